// What the curses library reads from a terminal, turned into DOS key codes.
#include "host/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#define NCURSES_NOMACROS
// Both macros have to be defined before curses.h is read: NCURSES_NOMACROS keeps it from defining
// short function names such as move or erase as macros, which would rewrite the same names in C++
// code.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

// One step of input: a character, a curses key code, or a pause in which
// nothing more is waiting.
struct Step {
    // When set, decode() calls flush() and never looks at input.
    bool pause = false;
    TerminalInput input;
};
// The flag keeps characters and key codes apart, since their numbers overlap: KEY_UP is 259, and
// so is the character U+0103.
Step ch(char32_t c) { return Step{false, TerminalInput{false, static_cast<std::uint32_t>(c)}}; }
Step key(int code) { return Step{false, TerminalInput{true, static_cast<std::uint32_t>(code)}}; }
const Step pause{true, {}};
const Step esc = ch(0x1B);

// Feeds the steps to a fresh decoder, with a pause at the end.
std::vector<int> decode(const std::vector<Step>& steps) {
    // A new decoder for each call, so an Esc still held at the end of one case cannot change the
    // next.
    KeyDecoder decoder;
    std::vector<int> codes;
    // One call may yield no code or several, so only the first count entries are taken.
    auto take = [&](DecodedKeys keys) {
        codes.insert(codes.end(), keys.codes, keys.codes + keys.count);
    };
    for (const Step& step : steps) take(step.pause ? decoder.flush() : decoder.feed(step.input));
    // A trailing Esc is held back in case a key follows it; without this last pause the case {esc}
    // would give no code at all.
    take(decoder.flush());
    return codes;
}

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<int> codes;
};

void expect_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(decode(c.steps), c.codes) << c.what;
}

TEST(KeyDecoder, Characters) {
    expect_all({
        {"letters and digits", {ch('d'), ch('I'), ch('7')}, {'d', 'I', '7'}},
        {"Enter, Tab, Space", {ch('\r'), ch('\t'), ch(' ')}, {13, 9, 32}},
        {"Backspace as DEL, as BS and as the terminal describes it",
         {ch(0x7F), ch(0x08), key(KEY_BACKSPACE)},
         {8, 8, 8}},
        {"the keypad's Enter", {key(KEY_ENTER)}, {13}},
        {"Ctrl-C, Ctrl-Z and Ctrl-\\ are characters", {ch(3), ch(0x1A), ch(0x1C)}, {3, 0x1A, 0x1C}},
        {"Ctrl-@ has no DOS character", {ch(0), ch('a')}, {'a'}},
        {"typed text in its code page 437 byte",
         {ch(U'¢'), ch(U'ß'), ch(U'é'), ch(U'░')},
         {0x9B, 0xE1, 0x82, 0xB0}},
        {"the no-break space is 0xFF", {ch(U'\u00A0')}, {0xFF}},
        {"what code page 437 lacks is dropped", {ch(U'€'), ch(U'✓'), ch('x')}, {'x'}},
        {"glyphs of control bytes are no keys (a pasted arrow is not Esc)",
         {ch(U'←'), ch(U'♪'), ch(U'☺')},
         {}},
    });
}

// An extended key is 0x100 plus its PC scan code, which keeps it clear of the character bytes: F1
// is 0x3B and gives 0x13B. F11 and F12 do not follow on from F10's 0x44 but are 0x85 and 0x86.
TEST(KeyDecoder, ExtendedKeys) {
    expect_all({
        {"F1 to F12",
         {key(KEY_F(1)), key(KEY_F(2)), key(KEY_F(3)), key(KEY_F(10)), key(KEY_F(11)),
          key(KEY_F(12))},
         {0x13B, 0x13C, 0x13D, 0x144, 0x185, 0x186}},
        {"arrows",
         {key(KEY_UP), key(KEY_DOWN), key(KEY_LEFT), key(KEY_RIGHT)},
         {0x148, 0x150, 0x14B, 0x14D}},
        {"Home, End, PgUp, PgDn, Ins, Del",
         {key(KEY_HOME), key(KEY_END), key(KEY_PPAGE), key(KEY_NPAGE), key(KEY_IC), key(KEY_DC)},
         {0x147, 0x14F, 0x149, 0x151, 0x152, 0x153}},
        {"Shift+Tab", {key(KEY_BTAB)}, {0x10F}},
        {"Find and Select are Home and End", {key(KEY_FIND), key(KEY_SELECT)}, {0x147, 0x14F}},
        {"keys nobody maps are dropped",
         {key(KEY_F(13)), key(KEY_MOUSE), key(KEY_RESIZE), key(KEY_SUSPEND)},
         {}},
    });
}

// What comes after the Esc decides its meaning, and a pause settles it as a key of its own.
// Alt+letter codes follow the keyboard rows, not the alphabet: Q to P are 0x10 to 0x19, A to L
// start at 0x1E, Z to M at 0x2C.
TEST(KeyDecoder, EscAndAltKeys) {
    expect_all({
        {"a lone Esc", {esc}, {27}},
        {"a lone Esc between keys", {ch('a'), esc, pause, ch('b')}, {'a', 27, 'b'}},
        {"two Esc keys", {esc, esc}, {27, 27}},
        {"Alt+letter in either case", {esc, ch('a'), esc, ch('A')}, {0x11E, 0x11E}},
        {"Alt+ the ends of the letter rows",
         {esc, ch('q'), esc, ch('p'), esc, ch('l'), esc, ch('z'), esc, ch('m')},
         {0x110, 0x119, 0x126, 0x12C, 0x132}},
        {"Alt+digit", {esc, ch('1'), esc, ch('9'), esc, ch('0')}, {0x178, 0x180, 0x181}},
        {"Alt+O, though Esc O also starts a sequence", {esc, ch('O')}, {0x118}},
        {"Alt with a key nobody maps is dropped, not Esc then the key",
         {esc, ch('!'), esc, ch(U'é')},
         {}},
        {"Alt with a function key is dropped", {esc, key(KEY_UP)}, {}},
        {"Esc before Ctrl-C or Enter keeps both", {esc, ch(3), esc, ch('\r')}, {27, 3, 27, 13}},
    });
}

// A sequence is swallowed up to its final byte, so in Esc [ 1 ; 5 A the A ends it and x is the
// next key. Esc [ before a pause gives nothing, whereas Esc O before a pause counts as Alt+O.
TEST(KeyDecoder, SequencesNobodyMapsAreDroppedWhole) {
    expect_all({
        {"an unknown CSI sequence, then a key",
         {esc, ch('['), ch('1'), ch(';'), ch('5'), ch('A'), ch('x')},
         {'x'}},
        {"an unknown function key form", {esc, ch('['), ch('9'), ch('9'), ch('~'), ch('y')}, {'y'}},
        {"an unknown SS3 sequence", {esc, ch('O'), ch('j'), ch('z')}, {'z'}},
        {"a CSI cut short by a control key keeps the key", {esc, ch('['), ch('2'), ch('\r')}, {13}},
        {"Esc [ alone", {esc, ch('['), pause, ch('k')}, {'k'}},
    });
}

}  // namespace
