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
