// Facts of the PC that the machine, the shell and every host share, each
// named once.
#pragma once

#include <cstdint>

// --- The text screen. ---
inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;
// A copy of the whole screen: a character byte and an attribute byte a cell.
inline constexpr int screen_bytes = screen_columns * screen_rows * 2;

// The BIOS video modes the program tells apart. The first three are 80x25
// text; 64 stands for the 43- and 50-row modes of the EGA and VGA.
inline constexpr int mode_bw80 = 2;  // black and white
inline constexpr int mode_co80 = 3;  // colour
inline constexpr int mode_mono = 7;  // the monochrome adapter
inline constexpr int mode_c4350 = 64;

// Attribute bytes (foreground bits 0-3, background 4-6, blink 7) that the
// program uses whatever the display.
inline constexpr int light_green_on_black = 0x0A;
inline constexpr int light_cyan_on_black = 0x0B;
inline constexpr int bright_white_on_black = 0x0F;

// The VGA's sixteen text colours, 0xRRGGBB, by attribute value: the
// foreground takes any of them, the background the first eight. The
// channels are 0x00, 0x55, 0xAA and 0xFF; brown halves its green (0xAA5500).
inline constexpr int vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// --- The timer and the speaker. ---
// The program's divisor is this over the frequency, rounded down: the whole
// hertz that DOS programs divide by.
inline constexpr unsigned timer_clock_hz = 1'193'181;
// What the timer really counts: the 14.31818 MHz crystal (4 x 315/88 MHz,
// the colour subcarrier) divided by 12, about 1,193,181.8 Hz. A speaker
// model sounds this over the divisor.
inline constexpr double timer_oscillator_hz = 157'500'000.0 / 11 / 12;

// --- DOS and the BIOS. ---
// Drive numbers: drive n has the letter 'A' + n. A and B are diskette
// drives, C the first hard disk.
inline constexpr int drive_a = 0;
inline constexpr int drive_b = 1;
inline constexpr int drive_c = 2;

// The BIOS model byte (at F000:FFFE) of an AT-class PC, the class every
// later PC belongs to: what the hosts report.
inline constexpr std::uint8_t model_byte_at = 0xFC;
