// The key codes the program tests: 1-255 a character, 256 + scan code a
// key without one.
#pragma once

inline constexpr int key_backspace = 8;
inline constexpr int key_tab = 9;
inline constexpr int key_enter = 13;
inline constexpr int key_esc = 27;
inline constexpr int key_space = 32;
inline constexpr int key_shift_tab = 0x10F;
inline constexpr int key_f1 = 0x13B;
inline constexpr int key_f2 = 0x13C;
inline constexpr int key_f3 = 0x13D;
inline constexpr int key_home = 0x147;
inline constexpr int key_up = 0x148;
inline constexpr int key_page_up = 0x149;
inline constexpr int key_left = 0x14B;
inline constexpr int key_right = 0x14D;
inline constexpr int key_end = 0x14F;
inline constexpr int key_down = 0x150;
inline constexpr int key_page_down = 0x151;
inline constexpr int key_insert = 0x152;
inline constexpr int key_delete = 0x153;
