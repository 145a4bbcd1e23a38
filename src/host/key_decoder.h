// Turns what the curses library reads from the terminal into DOS key codes:
// 1-255 a character, 256 + PC scan code a key without one. This is the one
// place that knows what terminals send; nothing else sees an escape byte.
#pragma once

#include <cstdint>

// One result of reading the terminal: a character (a Unicode code point) or
// a key code of the curses library for a sequence it recognised.
struct TerminalInput {
    bool is_key_code = false;
    std::uint32_t value = 0;
};

// The DOS key codes that one input completed: none, one, or two (an Esc
// that turned out not to start anything, then the key after it).
struct DecodedKeys {
    int count = 0;
    int codes[2] = {};
};

class KeyDecoder {
  public:
    DecodedKeys feed(TerminalInput input);
    // Nothing more is waiting: an Esc held back was a lone Esc.
    DecodedKeys flush();

  private:
    // An Esc is held back, since the key that follows it at once makes it an
    // Alt key, or the start of a sequence the curses library did not know.
    enum class State { ground, escape, csi, ss3 };
    State state_ = State::ground;

    DecodedKeys ground(TerminalInput input);
    DecodedKeys after_escape(TerminalInput input);
};

// Tells the curses library the key sequences that terminals in normal
// cursor mode, tmux and rxvt send but the terminal's description may lack.
void define_missing_keys();
