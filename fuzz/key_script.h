// How a fuzz input reads as a session at the keyboard of the test host, and
// how a session is written down as one. The first byte sets up the machine;
// every byte after it is a key, a break or a pause, some with one byte more:
//
//   0x00         a break (Ctrl-C / Ctrl-Break)
//   0x7F s       the extended key extended_key + s (0x7F 0x3B is F1)
//   0xFE c       the character c itself (for 0x7F, 0xFE and 0xFF; 0 is no key)
//   0xFF n       what follows comes (n + 1) x 50 ms later on the virtual clock
//   any other    that character
//
// Machine byte: bits 0-1 the start mode (CO80, MONO, BW80, 43/50 rows),
// bit 2 drive A current instead of C, bit 3 the first allocation fails,
// bit 4 a long directory on C.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/keys.h"
#include "test_host.h"

namespace key_script {

constexpr std::uint8_t brk = 0x00;
constexpr std::uint8_t extended = 0x7F;
constexpr std::uint8_t literal = 0xFE;
constexpr std::uint8_t pause = 0xFF;
constexpr std::int64_t pause_step_ms = 50;

// More keys than any session needs to reach every screen; the rest is cut.
constexpr std::size_t max_items = 2000;

constexpr int start_modes[4] = {mode_co80, mode_mono, mode_bw80, mode_c4350};
constexpr std::uint8_t drive_a_current = 0x04;
constexpr std::uint8_t first_allocation_fails = 0x08;
constexpr std::uint8_t long_directory = 0x10;

// The machine a session starts on, and whether the shell keeps its mode (then
// the exit sequence must give back exactly the screen found at start).
struct Machine {
    int mode;
    bool mode_kept;
};

// Sets host up by the machine byte. The screen found at start is not blank,
// and the cursor not at the top left, so that giving them back shows.
inline Machine set_up(TestHost& host, std::uint8_t machine_byte) {
    Machine m{start_modes[machine_byte & 0x03], (machine_byte & 0x03) != 3};
    host.mode = m.mode;
    host.drive = (machine_byte & drive_a_current) ? 0 : 2;
    host.allocations_to_fail = (machine_byte & first_allocation_fails) ? 1 : 0;
    for (int y = 0; y < screen_rows; ++y)
        for (int x = 0; x < screen_columns; ++x)
            host.initial.cells[y][x] = Cell{static_cast<std::uint8_t>(' ' + (y * 7 + x) % 95),
                                            static_cast<std::uint8_t>(0x07 + y % 2)};
    host.initial.cursor_x = 9;
    host.initial.cursor_y = 17;
    host.initial.cursor_shape = CursorShape::solid;

    host.drives.clear();
    host.drives[0] = FakeDrive{DriveStatus::not_ready, {}};  // a diskette drive, empty
    FakeDrive c;
    c.entries = {{"COMMAND.COM", attr_read_only},
                 {"IO.SYS", attr_hidden | attr_system},
                 {"DOS", attr_directory},
                 {"DISK1", attr_volume},
                 {"AUTOEXEC.BAT", attr_archive}};
    if (machine_byte & long_directory)
        for (int i = 0; i < 60; ++i)
            c.entries.push_back({"FILE" + std::to_string(i) + ".TXT", attr_archive});
    host.drives[2] = c;
    host.drives[3] = FakeDrive{};  // D: present and empty
    return m;
}

// Appends the session in data[0..size) to host's script.
inline void read_script(TestHost& host, const std::uint8_t* data, std::size_t size) {
    std::int64_t due_ms = 0;
    std::size_t items = 0;
    for (std::size_t i = 0; i < size && items < max_items; ++i, ++items) {
        std::uint8_t b = data[i];
        bool has_operand = b == extended || b == literal || b == pause;
        if (has_operand && i + 1 == size) break;
        if (b == brk) {
            host.brk();
        } else if (b == extended) {
            host.key(extended_key + data[++i]);
        } else if (b == literal) {
            if (int c = data[++i]) host.key(c);
        } else if (b == pause) {
            due_ms += (data[++i] + 1) * pause_step_ms;
            host.at(due_ms);
        } else {
            host.key(b);
        }
    }
}

// Writing a session down: keys as the script above reads them.
inline std::string encode_key(int code) {
    if (code >= extended_key)
        return {static_cast<char>(extended), static_cast<char>(code - extended_key)};
    if (code == extended || code == literal || code == pause)
        return {static_cast<char>(literal), static_cast<char>(code)};
    return std::string(1, static_cast<char>(code));
}
inline std::string encode_text(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) out += encode_key(static_cast<unsigned char>(*p));
    return out;
}

}  // namespace key_script
