#include "terminal/key_decoder.h"

#include <termkey.h>

#include <cstdlib>

#include "console/cp437.h"
#include "console/keys.h"

namespace {

// The scan codes a key gives alone and with each modifier; 0: none. The
// PC's keyboard routine looks at Alt first, then Ctrl, then Shift.
struct Scans {
    int plain, shift, ctrl, alt;
};

int scan_for(const Scans& scans, int modifiers) {
    if (modifiers & TERMKEY_KEYMOD_ALT) return scans.alt;
    if (modifiers & TERMKEY_KEYMOD_CTRL) return scans.ctrl;
    if (modifiers & TERMKEY_KEYMOD_SHIFT) return scans.shift;
    return scans.plain;
}

// The key without a character for a scan code; 0 stays no key.
int extended(int scan) { return scan ? extended_key + scan : 0; }

struct SymbolScans {
    TermKeySym symbol;
    Scans scans;
};

// The grey keys of the PC keyboard: Shift leaves them as they are.
constexpr Scans home_scans = {0x47, 0x47, 0x77, 0x97};
constexpr Scans end_scans = {0x4F, 0x4F, 0x75, 0x9F};
constexpr SymbolScans grey_keys[] = {
    {TERMKEY_SYM_UP, {0x48, 0x48, 0x8D, 0x98}},
    {TERMKEY_SYM_DOWN, {0x50, 0x50, 0x91, 0xA0}},
    {TERMKEY_SYM_LEFT, {0x4B, 0x4B, 0x73, 0x9B}},
    {TERMKEY_SYM_RIGHT, {0x4D, 0x4D, 0x74, 0x9D}},
    {TERMKEY_SYM_HOME, home_scans},
    {TERMKEY_SYM_END, end_scans},
    {TERMKEY_SYM_PAGEUP, {0x49, 0x49, 0x84, 0x99}},
    {TERMKEY_SYM_PAGEDOWN, {0x51, 0x51, 0x76, 0xA1}},
    {TERMKEY_SYM_INSERT, {0x52, 0x52, 0x92, 0xA2}},
    {TERMKEY_SYM_DELETE, {0x53, 0x53, 0x93, 0xA3}},
    // The names vt220-style keyboards give Home and End.
    {TERMKEY_SYM_FIND, home_scans},
    {TERMKEY_SYM_SELECT, end_scans},
};

// F1 to F12.
constexpr Scans f1_to_f12_scans[12] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};

// terminfo numbers the modified F-keys on: F13-F24 with Shift, F25-F36
// with Ctrl, F37-F48 with both, F49-F60 with Alt, F61-F63 with Alt and Shift.
// Terminals whose entry lacks them send the modifier with F1-F12.
constexpr int function_key_groups[] = {
    0,
    TERMKEY_KEYMOD_SHIFT,
    TERMKEY_KEYMOD_CTRL,
    TERMKEY_KEYMOD_CTRL | TERMKEY_KEYMOD_SHIFT,
    TERMKEY_KEYMOD_ALT,
    TERMKEY_KEYMOD_ALT | TERMKEY_KEYMOD_SHIFT,
};

int function_key_scan(int number, int modifiers) {
    if (number < 1 || number > 63) return 0;
    int group = (number - 1) / 12;
    return scan_for(f1_to_f12_scans[(number - 1) % 12], modifiers | function_key_groups[group]);
}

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

int alt_scan(long c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    for (const LetterRow* row = letter_rows; row->letters; ++row)
        for (int i = 0; row->letters[i]; ++i)
            if (row->letters[i] == c) return row->first_scan + i;
    for (int i = 0; alt_digits[i]; ++i)
        if (alt_digits[i] == c) return alt_digit_first_scan + i;
    return 0;
}

// A character key: Ctrl gives the control byte, Alt a scan code, text
// beyond ASCII its code page 437 byte; 0 where the PC has no key for it.
int character_code(long c, int modifiers) {
    if (modifiers & TERMKEY_KEYMOD_CTRL) {
        // Ctrl-@ (the terminal's 0x00) has no DOS character.
        if (c < 0x40 || c > 0x7E) return 0;
        return static_cast<int>(c & 0x1F);
    }
    if (modifiers & TERMKEY_KEYMOD_ALT) return extended(alt_scan(c));
    if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
    // Glyphs that stand for control bytes (a pasted arrow or note) would
    // act as Esc or Enter, so only the upper half is taken.
    int byte = c >= 0x80 ? cp437_byte(static_cast<char32_t>(c)) : -1;
    return byte >= 0x80 ? byte : 0;
}

bool is_control(int code) { return code > 0 && code < 0x20; }

// The DOS key of a key without modifiers' Alt, or 0.
int key_code(const TermKeyKey& key, int modifiers) {
    switch (key.type) {
    case TERMKEY_TYPE_UNICODE: return character_code(key.code.codepoint, modifiers);
    case TERMKEY_TYPE_FUNCTION: return extended(function_key_scan(key.code.number, modifiers));
    case TERMKEY_TYPE_KEYSYM:
        switch (key.code.sym) {
        case TERMKEY_SYM_BACKSPACE: return key_backspace;
        case TERMKEY_SYM_TAB: return modifiers & TERMKEY_KEYMOD_SHIFT ? key_shift_tab : key_tab;
        case TERMKEY_SYM_ENTER: return key_enter;
        case TERMKEY_SYM_ESCAPE: return key_esc;
        case TERMKEY_SYM_SPACE: return key_space;
        default: break;
        }
        for (const SymbolScans& grey : grey_keys)
            if (grey.symbol == key.code.sym) return extended(scan_for(grey.scans, modifiers));
        return 0;
    default: return 0;  // mouse, reports, sequences nobody maps
    }
}

}  // namespace

KeyDecoder::KeyDecoder(const char* terminal_type) {
    // UTF-8 whatever the locale, as the host writes it; the keypad's keys
    // as the keys they stand for.
    termkey_ = termkey_new_abstract(terminal_type ? terminal_type : "",
                                    TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP);
    if (!termkey_) std::abort();  // out of memory: the library fails for nothing else
    // DEL is the Backspace key of most terminals.
    termkey_set_canonflags(termkey_, termkey_get_canonflags(termkey_) | TERMKEY_CANON_DELBS);
}

KeyDecoder::~KeyDecoder() { termkey_destroy(termkey_); }

void KeyDecoder::feed(const char* bytes, std::size_t size, std::vector<int>& keys) {
    while (size > 0) {
        std::string passed;
        std::size_t used = filter_.feed(bytes, size, passed);
        bytes += used, size -= used;
        push(passed, filter_.ends_without_final(), keys);
    }
}

void KeyDecoder::flush(std::vector<int>& keys) {
    std::string held;
    filter_.flush(held);
    push(held, true, keys);
}

// Hands bytes to the library and takes the keys they complete; force: what
// waits is taken as it stands.
void KeyDecoder::push(const std::string& bytes, bool force, std::vector<int>& keys) {
    const char* rest = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        std::size_t taken = termkey_push_bytes(termkey_, rest, size);
        // A buffer full of one unfinished sequence (the library says -1, or
        // takes nothing) is taken as it stands.
        if (taken == static_cast<std::size_t>(-1)) taken = 0;
        rest += taken, size -= taken;
        take_keys(taken == 0, keys);
    }
    if (force) take_keys(true, keys);
}

void KeyDecoder::take_keys(bool force, std::vector<int>& keys) {
    TermKeyKey key;
    TermKeyResult result;
    while ((result = force ? termkey_getkey_force(termkey_, &key)
                           : termkey_getkey(termkey_, &key)) == TERMKEY_RES_KEY) {
        int modifiers = key.modifiers;
        // Alt with a control key is Esc, then the key: an Esc typed just
        // before Enter or Ctrl-C must not swallow it.
        if (modifiers & TERMKEY_KEYMOD_ALT) {
            int plain = key_code(key, modifiers & ~TERMKEY_KEYMOD_ALT);
            if (is_control(plain)) {
                keys.push_back(key_esc);
                keys.push_back(plain);
                continue;
            }
        }
        if (int code = key_code(key, modifiers)) keys.push_back(code);
    }
    holding_ = result == TERMKEY_RES_AGAIN;
}
