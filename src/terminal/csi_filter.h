// What the terminal sends, on its way to the terminal-key library: a
// control sequence (CSI) that the library's parser would take out of its
// bounds is dropped whole. The library looks up its CSI keys by the final
// byte with an initial ('<' to '?') or intermediate (' ' to '/') byte folded
// in, so that "ESC [ , A" reads far beyond its table; it keeps 16
// parameters but writes a 17th, and it takes an empty one for -1, which
// becomes a code point below zero. A key's CSI carries a few numbers between
// ';'s at most. Everything else goes on unchanged and in order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CsiFilter {
  public:
    // Appends to out the bytes that may go on, and returns how many of the
    // given bytes it took; a sequence not yet complete (an Esc that may start
    // one, say) is kept back. It stops early after a key that has no final
    // byte (see below).
    std::size_t feed(const char* bytes, std::size_t size, std::string& out);
    // The bytes handed on end in ESC [ digits $, the form of rxvt's shifted
    // editing keys, which its terminfo entry names: the library must take
    // them as they stand now, before a later final byte makes them a CSI.
    bool ends_without_final() const { return ends_without_final_; }
    bool holding() const { return state_ != State::between_keys; }
    // Nothing more came: what is kept back goes on as it stands. Without its
    // final byte no sequence is parsed: the library takes it apart as keys.
    void flush(std::string& out);

  private:
    void take(unsigned char byte, std::string& out);
    std::string_view parameters() const;
    void end_sequence(std::string& out);

    enum class State {
        between_keys,
        escape,      // an Esc: alone, Alt with the next key, or an introducer's start
        alt_escape,  // two: Alt with an Esc or with a sequence
        sequence,    // a CSI, up to its final byte
        discarding,  // a CSI too long for a key, dropped up to its final byte
    };

    State state_ = State::between_keys;
    std::string held_;                   // from the Esc or the introducer on
    std::size_t introducer_length_ = 0;  // of held_: Alt's Esc, and ESC [ or its one-byte form
    bool ends_without_final_ = false;
    int continuations_ = 0;  // UTF-8 continuation bytes the library counts into one character
    int mouse_bytes_ = 0;    // the raw bytes of an old-style mouse report, after CSI M
};
