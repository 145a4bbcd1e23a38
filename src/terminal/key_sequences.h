// What a terminal sends for one key, read off the front of its bytes: a
// character in UTF-8, a control byte, or an escape sequence. The terminal's
// own key strings (its terminfo entry's) come first; then the ECMA-48 forms
// every ANSI terminal uses: CSI and SS3, with xterm's and rxvt's ways of
// adding modifiers. A terminal's report (a CSI that no key has) and its
// control strings are told apart here and read by the decoder. Only the
// bytes given are read, and no sequence longer than a key's is kept whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The keys terminals send; how they sit on the PC keyboard is the decoder's.
enum class KeyName : std::uint8_t {
    none,       // bytes that are no key (a report, a form nobody maps)
    character,  // TerminalKey::value is the code point; below 0x20 a control byte
    function,   // F1-F63 by terminfo's numbers, in TerminalKey::value
    backspace,
    tab,
    enter,
    escape,
    space,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
};

// Modifier bits as xterm numbers them: its parameter is 1 + these.
inline constexpr int mod_shift = 1;
inline constexpr int mod_alt = 2;
inline constexpr int mod_ctrl = 4;

struct TerminalKey {
    KeyName name = KeyName::none;
    std::uint32_t value = 0;
    int modifiers = 0;
    bool operator==(const TerminalKey&) const = default;
};

// A key string of the terminal's entry and the key it stands for.
struct KeyString {
    std::string bytes;
    TerminalKey key;
};
using KeyStrings = std::vector<KeyString>;

// The key strings of a terminal type that begin with Esc; none for a null
// or empty type or one the terminfo database lacks.
KeyStrings key_strings_of(const char* terminal_type);

struct KeyRead {
    enum Outcome : std::uint8_t {
        complete,    // `key` (none: no key) took `length` bytes
        incomplete,  // the bytes may begin a key: wait for more
        too_long,    // a control sequence longer than any key's: drop it to its final byte
        report,      // a CSI that no key has (a private marker, an intermediate byte):
                     // a terminal's report, whose body begins after `length` bytes
        string,      // a control string (DCS, OSC, SOS, PM, APC) after `length` bytes
                     // of its introducer, whose letter is key.value: drop it to its end
    };
    Outcome outcome = complete;
    std::size_t length = 0;
    TerminalKey key;
};

// The key at the front of bytes (at least one). Where the bytes end before
// the key can: incomplete while more may come, else they are taken apart
// (a lone Esc is Esc, Esc and a letter Alt with it, and so on).
KeyRead read_key(std::string_view bytes, bool more_may_come, const KeyStrings& strings);

// The rest of a report, or of a sequence too long for a key: a byte of its
// body, its final byte, which ends it, or any other byte, which ends it
// unended and is read as what it is.
enum class SequenceRest : std::uint8_t { body, final, other };
SequenceRest rest_of_sequence(unsigned char byte);

// The rest of a control string: a byte of its own is dropped, BEL ends an
// OSC (and is one of the others' bytes), an Esc ends it with ST (ESC \) or
// begins what follows, and any other control byte ends it unended and is
// read as the key it is (an Enter or a Ctrl-C is never swallowed).
enum class StringRest : std::uint8_t { body, end, escape, other };
StringRest rest_of_string(unsigned char byte, bool osc);
