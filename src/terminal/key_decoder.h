// Turns what the terminal sends into DOS key codes: 1-255 a character,
// extended_key + PC scan code a key without one. The terminal-key library
// splits the bytes into keys (the sequences of the terminal's terminfo entry
// and the CSI forms of ANSI terminals, modifiers included), behind a filter
// that keeps from it the forms it would misread; this is the one place that
// maps them onto the PC keyboard. Nothing else sees an escape byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "terminal/csi_filter.h"

struct TermKey;

class KeyDecoder {
  public:
    // A terminal sends a whole sequence at once; a person types Esc alone.
    // The rest of a sequence is waited for this long.
    static constexpr int escape_wait_ms = 25;

    // Keys as a terminal of this type sends them (null, or a type the
    // database lacks: the forms every ANSI terminal uses).
    explicit KeyDecoder(const char* terminal_type);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // Bytes as read from the terminal: the keys they complete are appended.
    void feed(const char* bytes, std::size_t size, std::vector<int>& keys);
    // The start of a sequence (a lone Esc, say) waits for the rest.
    bool holding() const { return holding_ || filter_.holding(); }
    // Nothing more came: what waits is taken as typed (a lone Esc is Esc).
    void flush(std::vector<int>& keys);

  private:
    void take_keys(bool force, std::vector<int>& keys);

    void push(const std::string& bytes, bool force, std::vector<int>& keys);

    CsiFilter filter_;  // what the library would misread never reaches it
    TermKey* termkey_;
    bool holding_ = false;
};
