// What a terminal sends for one key, read off the front of its bytes: a
// character in UTF-8, a control byte, or an escape sequence. The terminal's
// own key strings (its terminfo entry's) come first; then the ECMA-48 forms
// every ANSI terminal uses: CSI and SS3, with xterm's and rxvt's ways of
// adding modifiers, and the control strings that terminals send as reports.
// Only the bytes given are read, and no sequence longer than a key's is
// kept whole.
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
    };
    Outcome outcome = complete;
    std::size_t length = 0;
    TerminalKey key;
};

// The key at the front of bytes (at least one). Where the bytes end before
// the key can: incomplete while more may come, else they are taken apart
// (a lone Esc is Esc, Esc and a letter Alt with it, and so on).
KeyRead read_key(std::string_view bytes, bool more_may_come, const KeyStrings& strings);

// The rest of a sequence that was too long: a byte of its body is dropped,
// its final byte is dropped and ends it, any other byte ends it and is read
// as what it is.
enum class SequenceRest : std::uint8_t { body, final, other };
SequenceRest rest_of_sequence(unsigned char byte);
