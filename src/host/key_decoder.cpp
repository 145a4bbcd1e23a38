#include "host/key_decoder.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "console/cp437.h"

namespace {

constexpr int extended = 256;  // a key without a character: 256 + scan code
constexpr std::uint32_t esc = 0x1B;

struct KeyCodeScan {
    int key_code;  // the curses library's
    int scan;      // the PC keyboard's
};

constexpr KeyCodeScan function_keys[] = {
    {KEY_F(1), 0x3B},
    {KEY_F(2), 0x3C},
    {KEY_F(3), 0x3D},
    {KEY_F(4), 0x3E},
    {KEY_F(5), 0x3F},
    {KEY_F(6), 0x40},
    {KEY_F(7), 0x41},
    {KEY_F(8), 0x42},
    {KEY_F(9), 0x43},
    {KEY_F(10), 0x44},
    {KEY_F(11), 0x85},
    {KEY_F(12), 0x86},
    {KEY_UP, 0x48},
    {KEY_DOWN, 0x50},
    {KEY_LEFT, 0x4B},
    {KEY_RIGHT, 0x4D},
    {KEY_HOME, 0x47},
    {KEY_END, 0x4F},
    {KEY_PPAGE, 0x49},
    {KEY_NPAGE, 0x51},
    {KEY_IC, 0x52},
    {KEY_DC, 0x53},
    {KEY_BTAB, 0x0F},
    // The keypad's corners, and the names vt220-style keyboards give Home and End.
    {KEY_A1, 0x47},
    {KEY_A3, 0x49},
    {KEY_C1, 0x4F},
    {KEY_C3, 0x51},
    {KEY_FIND, 0x47},
    {KEY_SELECT, 0x4F},
    {0, 0},
};

// The PC keyboard's letter rows, each with the scan code of its first key;
// Alt+letter gives the letter's scan code.
struct LetterRow {
    const char* letters;
    int first_scan;
};
constexpr LetterRow letter_rows[] = {
    {"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}, {nullptr, 0}};

// Alt+1 to Alt+9 and Alt+0 have scan codes of their own, in this order.
constexpr const char* alt_digits = "1234567890";
constexpr int alt_digit_first_scan = 0x78;

DecodedKeys none() { return DecodedKeys{}; }
DecodedKeys one(int code) { return DecodedKeys{1, {code, 0}}; }

DecodedKeys then(DecodedKeys first, DecodedKeys second) {
    for (int i = 0; i < second.count; ++i) first.codes[first.count++] = second.codes[i];
    return first;
}

int alt_scan(std::uint32_t c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    for (const LetterRow* row = letter_rows; row->letters; ++row)
        for (int i = 0; row->letters[i]; ++i)
            if (static_cast<std::uint32_t>(row->letters[i]) == c) return row->first_scan + i;
    for (int i = 0; alt_digits[i]; ++i)
        if (static_cast<std::uint32_t>(alt_digits[i]) == c) return alt_digit_first_scan + i;
    return 0;
}

bool is_control(std::uint32_t c) { return c < 0x20 || c == 0x7F; }

}  // namespace

DecodedKeys KeyDecoder::feed(TerminalInput input) {
    switch (state_) {
    case State::ground: return ground(input);
    case State::escape: return after_escape(input);
    case State::csi:
        // Parameter and intermediate bytes, then one final byte: a sequence
        // nobody maps, dropped whole.
        if (!input.is_key_code && input.value >= 0x20 && input.value <= 0x7E) {
            if (input.value >= 0x40) state_ = State::ground;
            return none();
        }
        state_ = State::ground;
        return ground(input);
    case State::ss3:
        state_ = State::ground;
        if (!input.is_key_code && input.value >= 0x20 && input.value <= 0x7E) return none();
        return ground(input);
    }
    return none();
}

DecodedKeys KeyDecoder::flush() {
    State was = state_;
    state_ = State::ground;
    if (was == State::escape) return one(0x1B);
    if (was == State::ss3) return one(extended + alt_scan('O'));  // Esc O alone is Alt+O
    return none();
}

DecodedKeys KeyDecoder::ground(TerminalInput input) {
    std::uint32_t c = input.value;
    if (input.is_key_code) {
        if (static_cast<int>(c) == KEY_BACKSPACE) return one(8);
        if (static_cast<int>(c) == KEY_ENTER) return one(13);
        for (const KeyCodeScan* key = function_keys; key->key_code; ++key)
            if (key->key_code == static_cast<int>(c)) return one(extended + key->scan);
        return none();
    }
    if (c == esc) {
        state_ = State::escape;
        return none();
    }
    if (c == 0x7F || c == 0x08) return one(8);  // Backspace, whichever the terminal sends
    if (c == 0) return none();                  // Ctrl-@: no DOS character
    if (c < 0x80) return one(static_cast<int>(c));
    // Typed text beyond ASCII becomes its code page 437 byte. Glyphs that
    // stand for control bytes (a pasted arrow or note) would act as Esc or
    // Enter, so only the upper half is taken; the rest has no key.
    int byte = cp437_byte(static_cast<char32_t>(c));
    if (byte >= 0x80) return one(byte);
    return none();
}

DecodedKeys KeyDecoder::after_escape(TerminalInput input) {
    std::uint32_t c = input.value;
    state_ = State::ground;
    if (input.is_key_code) return none();  // Alt with a function key: nobody maps it
    if (c == esc) {
        state_ = State::escape;
        return one(0x1B);
    }
    if (c == '[') {
        state_ = State::csi;
        return none();
    }
    if (c == 'O') {
        state_ = State::ss3;
        return none();
    }
    // Esc before a control key is an Esc of its own, so that a Ctrl-C or an
    // Enter typed right after it is never lost.
    if (is_control(c)) return then(one(0x1B), ground(input));
    if (int scan = alt_scan(c)) return one(extended + scan);
    return none();
}

void define_missing_keys() {
    struct Sequence {
        const char* sent;
        int key_code;
    };
    static constexpr Sequence sequences[] = {
        {"\x1b[A", KEY_UP},      {"\x1b[B", KEY_DOWN},
        {"\x1b[C", KEY_RIGHT},   {"\x1b[D", KEY_LEFT},
        {"\x1bOA", KEY_UP},      {"\x1bOB", KEY_DOWN},
        {"\x1bOC", KEY_RIGHT},   {"\x1bOD", KEY_LEFT},
        {"\x1b[H", KEY_HOME},    {"\x1b[F", KEY_END},
        {"\x1bOH", KEY_HOME},    {"\x1bOF", KEY_END},
        {"\x1b[1~", KEY_HOME},   {"\x1b[4~", KEY_END},
        {"\x1b[7~", KEY_HOME},   {"\x1b[8~", KEY_END},
        {"\x1b[2~", KEY_IC},     {"\x1b[3~", KEY_DC},
        {"\x1b[5~", KEY_PPAGE},  {"\x1b[6~", KEY_NPAGE},
        {"\x1b[Z", KEY_BTAB},    {"\x1bOP", KEY_F(1)},
        {"\x1bOQ", KEY_F(2)},    {"\x1bOR", KEY_F(3)},
        {"\x1bOS", KEY_F(4)},    {"\x1b[11~", KEY_F(1)},
        {"\x1b[12~", KEY_F(2)},  {"\x1b[13~", KEY_F(3)},
        {"\x1b[14~", KEY_F(4)},  {"\x1b[15~", KEY_F(5)},
        {"\x1b[17~", KEY_F(6)},  {"\x1b[18~", KEY_F(7)},
        {"\x1b[19~", KEY_F(8)},  {"\x1b[20~", KEY_F(9)},
        {"\x1b[21~", KEY_F(10)}, {"\x1b[23~", KEY_F(11)},
        {"\x1b[24~", KEY_F(12)}, {"\x1b[[A", KEY_F(1)},
        {"\x1b[[B", KEY_F(2)},   {"\x1b[[C", KEY_F(3)},
        {"\x1b[[D", KEY_F(4)},   {"\x1b[[E", KEY_F(5)},
        {"\x1bOM", KEY_ENTER},   {nullptr, 0},
    };
    // Only where the terminal's description has nothing: its own entry wins,
    // and a sequence that is the prefix of another must not be bound.
    for (const Sequence* s = sequences; s->sent; ++s)
        if (key_defined(s->sent) == 0) define_key(s->sent, s->key_code);
}
