// The key codes the program tests: 1-255 a character, extended_key + scan
// code a key without one (the keyboard gives it as 0, then the scan code).
#pragma once

inline constexpr int extended_key = 256;

inline constexpr int key_backspace = 8;
inline constexpr int key_tab = 9;
inline constexpr int key_enter = 13;
inline constexpr int key_esc = 27;
inline constexpr int key_space = 32;
inline constexpr int key_shift_tab = extended_key + 0x0F;
inline constexpr int key_f1 = extended_key + 0x3B;
inline constexpr int key_f2 = extended_key + 0x3C;
inline constexpr int key_f3 = extended_key + 0x3D;
inline constexpr int key_home = extended_key + 0x47;
inline constexpr int key_up = extended_key + 0x48;
inline constexpr int key_page_up = extended_key + 0x49;
inline constexpr int key_left = extended_key + 0x4B;
inline constexpr int key_right = extended_key + 0x4D;
inline constexpr int key_end = extended_key + 0x4F;
inline constexpr int key_down = extended_key + 0x50;
inline constexpr int key_page_down = extended_key + 0x51;
inline constexpr int key_insert = extended_key + 0x52;
inline constexpr int key_delete = extended_key + 0x53;

// Keys the program does not test but a PC keyboard gives. F1 to F10 have
// the scan codes 0x3B to 0x44, in order: function_key(n) is Fn's code.
constexpr int function_key(int n) { return key_f1 + n - 1; }

// Alt with a letter gives that letter key's scan code, counted along the
// keyboard's rows; Alt with a digit has a code of its own, from Alt+1
// (0x78) to Alt+0 (0x81).
struct AltKeyRow {
    const char* keys;
    int first_scan;
};
inline constexpr AltKeyRow alt_key_rows[] = {
    {"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}, {"1234567890", 0x78},
    {nullptr, 0}};

// The key code of Alt with the upper-case letter or digit c; 0: none.
constexpr int alt_key(int c) {
    for (const AltKeyRow* row = alt_key_rows; row->keys; ++row)
        for (int i = 0; row->keys[i]; ++i)
            if (row->keys[i] == c) return extended_key + row->first_scan + i;
    return 0;
}
