// Turns what the terminal sends into DOS key codes: 1-255 a character,
// extended_key + PC scan code a key without one. key_sequences reads the
// bytes as keys (the terminal's terminfo key strings, the CSI and SS3 forms
// of ANSI terminals, modifiers included); this is the one place that maps
// them onto the PC keyboard. Nothing else sees an escape byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "terminal/key_sequences.h"

class KeyDecoder {
  public:
    // A terminal sends a whole sequence at once; a person types Esc alone.
    // The rest of a sequence is waited for this long.
    static constexpr int escape_wait_ms = 25;

    // Keys as a terminal of this type sends them (null, or a type the
    // database lacks: the forms every ANSI terminal uses).
    explicit KeyDecoder(const char* terminal_type);

    // Bytes as read from the terminal: the keys they complete are appended.
    void feed(const char* bytes, std::size_t size, std::vector<int>& keys);
    // The start of a key (a lone Esc, say) waits for the rest.
    bool holding() const { return !pending_.empty() || dropping_sequence_; }
    // Nothing more came: what waits is taken as typed (a lone Esc is Esc).
    void flush(std::vector<int>& keys);

    // The most bytes held back at any time: a report's string at most.
    static constexpr std::size_t most_pending = 512;

  private:
    void take_keys(bool more_may_come, std::vector<int>& keys);

    KeyStrings strings_;              // the terminal's own key strings
    std::string pending_;             // the start of a key, waiting for the rest
    bool dropping_sequence_ = false;  // inside a sequence too long to be a key
};
