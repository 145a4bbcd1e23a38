// What the fuzz targets of the terminal host's input share: the terminal
// types whose entries differ most, the key codes the machine reads, how a
// finding is reported, and how the input path's target reads its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/keys.h"

constexpr const char* terminal_types[] = {"xterm-256color", "screen", "tmux-256color",
                                          "linux",          "vt100",  "no-such-terminal",
                                          "rxvt-unicode"};
constexpr std::size_t type_count = sizeof terminal_types / sizeof *terminal_types;

// A character 1-255, or extended_key + a scan code of the PC keyboard from
// Shift+Tab (0x0F) to Alt+Del (0xA3); 0 and the negative codes mean "no key"
// and "break" to the terminal host, and anything wider is cut by the machine.
inline bool valid_key_code(int code) {
    constexpr int first_scan = 0x0F, last_scan = 0xA3;
    return (code >= 1 && code < extended_key) ||
           (code >= extended_key + first_scan && code <= extended_key + last_scan);
}

[[noreturn]] inline void fail(const char* what, long value) {
    std::fprintf(stderr, "fuzzer: %s (%ld)\n", what, value);
    std::abort();
}

// The input path's target (terminal_input_fuzzer.cpp): after a header of
// three bytes, each item is a byte whose top two bits say what happens and
// whose low six bits (n) how much.
namespace input_script {
constexpr std::uint8_t send = 0x00;   // the terminal sends the next n + 1 bytes
constexpr std::uint8_t flood = 0x40;  // the terminal sends the next byte (n + 1) x 1024 times
constexpr std::uint8_t pass = 0x80;   // 4n ms pass
constexpr std::uint8_t read = 0xC0;   // the machine reads n + 1 keys
constexpr std::uint8_t what = 0xC0, how_much = 0x3F;
constexpr std::uint8_t typed_ahead = 0x01;  // header byte 2: what is sent first was typed ahead
}  // namespace input_script
