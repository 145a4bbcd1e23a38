#include "terminal/key_decoder.h"

#include <string_view>
#include <utility>

#include "console/cp437.h"
#include "console/keys.h"

namespace {

// The scan codes a key gives alone and with each modifier; 0: none. The
// PC's keyboard routine looks at Alt first, then Ctrl, then Shift.
struct Scans {
    int plain, shift, ctrl, alt;
};

int scan_for(const Scans& scans, int modifiers) {
    if (modifiers & mod_alt) return scans.alt;
    if (modifiers & mod_ctrl) return scans.ctrl;
    if (modifiers & mod_shift) return scans.shift;
    return scans.plain;
}

// The key without a character for a scan code; 0 stays no key.
int extended(int scan) { return scan ? extended_key + scan : 0; }

// The grey keys of the PC keyboard: Shift leaves them as they are.
struct NameScans {
    KeyName name;
    Scans scans;
};
constexpr NameScans grey_keys[] = {
    {KeyName::up, {0x48, 0x48, 0x8D, 0x98}},
    {KeyName::down, {0x50, 0x50, 0x91, 0xA0}},
    {KeyName::left, {0x4B, 0x4B, 0x73, 0x9B}},
    {KeyName::right, {0x4D, 0x4D, 0x74, 0x9D}},
    {KeyName::home, {0x47, 0x47, 0x77, 0x97}},
    {KeyName::end, {0x4F, 0x4F, 0x75, 0x9F}},
    {KeyName::page_up, {0x49, 0x49, 0x84, 0x99}},
    {KeyName::page_down, {0x51, 0x51, 0x76, 0xA1}},
    {KeyName::insert, {0x52, 0x52, 0x92, 0xA2}},
    {KeyName::del, {0x53, 0x53, 0x93, 0xA3}},
    {KeyName::none, {}},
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
    0, mod_shift, mod_ctrl, mod_ctrl | mod_shift, mod_alt, mod_alt | mod_shift,
};

int function_key_scan(unsigned number, int modifiers) {
    if (number < 1 || number > 63) return 0;
    unsigned group = (number - 1) / 12;
    return scan_for(f1_to_f12_scans[(number - 1) % 12], modifiers | function_key_groups[group]);
}

// Alt+letter takes the letter's key whatever its case.
int alt_code(std::uint32_t c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c < 0x80 ? alt_key(static_cast<int>(c)) : 0;
}

// A character key: a control byte as it is, Ctrl gives the control byte,
// Alt a scan code, text beyond ASCII its code page 437 byte; 0 where the
// PC has no key for it.
int character_code(std::uint32_t c, int modifiers) {
    // Ctrl-@ (the terminal's 0x00) has no DOS character.
    if (c < 0x20) return static_cast<int>(c);
    if (modifiers & mod_ctrl) return c >= 0x40 && c <= 0x7E ? static_cast<int>(c & 0x1F) : 0;
    if (modifiers & mod_alt) return alt_code(c);
    if (c < 0x7F) return static_cast<int>(c);
    // Glyphs that stand for control bytes (a pasted arrow or note) would
    // act as Esc or Enter, so only the upper half is taken.
    int byte = c >= 0x80 ? cp437_byte(static_cast<char32_t>(c)) : -1;
    return byte >= 0x80 ? byte : 0;
}

bool is_control(int code) { return code > 0 && code < 0x20; }

// The DOS key code of a key with these modifiers, or 0.
int key_code(const TerminalKey& key, int modifiers) {
    switch (key.name) {
    case KeyName::none: return 0;
    case KeyName::character: return character_code(key.value, modifiers);
    case KeyName::function: return extended(function_key_scan(key.value, modifiers));
    case KeyName::backspace: return key_backspace;
    case KeyName::tab: return modifiers & mod_shift ? key_shift_tab : key_tab;
    case KeyName::enter: return key_enter;
    case KeyName::escape: return key_esc;
    case KeyName::space: return key_space;
    default: break;
    }
    for (const NameScans* grey = grey_keys; grey->name != KeyName::none; ++grey)
        if (grey->name == key.name) return extended(scan_for(grey->scans, modifiers));
    return 0;
}

void append_key(const TerminalKey& key, std::vector<int>& keys) {
    // Alt with a control key is Esc, then the key: an Esc typed just before
    // Enter or Ctrl-C must not swallow it.
    if (key.modifiers & mod_alt) {
        int plain = key_code(key, key.modifiers & ~mod_alt);
        if (is_control(plain)) {
            keys.push_back(key_esc);
            keys.push_back(plain);
            return;
        }
    }
    if (int code = key_code(key, key.modifiers)) keys.push_back(code);
}

}  // namespace

KeyDecoder::KeyDecoder(const char* terminal_type, ReportSink report)
    : strings_(key_strings_of(terminal_type)), report_sink_(std::move(report)) {}

void KeyDecoder::feed(const char* bytes, std::size_t size, std::vector<int>& keys) {
    pending_.append(bytes, size);
    take_keys(true, keys);
}

void KeyDecoder::flush(std::vector<int>& keys) { take_keys(false, keys); }

void KeyDecoder::take_keys(bool more_may_come, std::vector<int>& keys) {
    std::string_view bytes = pending_;
    std::size_t start = 0;
    while (start < bytes.size()) {
        if (inside_ == Inside::sequence) {
            if (take_sequence_byte(static_cast<unsigned char>(bytes[start]))) ++start;
            continue;
        }
        if (inside_ == Inside::string || inside_ == Inside::osc) {
            start += take_string_bytes(bytes.substr(start), more_may_come);
            if (inside_ != Inside::nothing) break;  // all of it taken, or an Esc held back
            continue;
        }
        KeyRead read = read_key(bytes.substr(start), more_may_come, strings_);
        if (read.outcome == KeyRead::incomplete) break;
        if (read.outcome == KeyRead::too_long || read.outcome == KeyRead::report) {
            inside_ = Inside::sequence;
            report_.clear();
            keeping_report_ = read.outcome == KeyRead::report;
        } else if (read.outcome == KeyRead::string) {
            inside_ = read.key.value == ']' ? Inside::osc : Inside::string;
        } else {
            append_key(read.key, keys);
        }
        start += read.length;
    }
    pending_.erase(0, start);
}

// A byte of a report or of a sequence too long for a key, which only its
// final byte ends (a report is handed on then); false where the byte ends it
// unended and is to be read as what it is.
bool KeyDecoder::take_sequence_byte(unsigned char byte) {
    switch (rest_of_sequence(byte)) {
    case SequenceRest::body:
        if (report_.size() + 1 >= longest_report) keeping_report_ = false;
        if (keeping_report_) report_ += static_cast<char>(byte);
        return true;
    case SequenceRest::final:
        inside_ = Inside::nothing;
        if (keeping_report_ && report_sink_) {
            report_ += static_cast<char>(byte);
            report_sink_(report_);
        }
        return true;
    case SequenceRest::other: break;
    }
    inside_ = Inside::nothing;
    return false;
}

// A string's bytes, dropped up to its end: how many were taken. It stops
// inside the string at an Esc that may begin its ST (held back until the
// next byte or a pause, after which it is Esc), or after the string where
// a byte ends it that is read as what it is.
std::size_t KeyDecoder::take_string_bytes(std::string_view bytes, bool more_may_come) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        switch (rest_of_string(static_cast<unsigned char>(bytes[i]), inside_ == Inside::osc)) {
        case StringRest::body: continue;
        case StringRest::end: inside_ = Inside::nothing; return i + 1;
        case StringRest::other: inside_ = Inside::nothing; return i;
        case StringRest::escape:
            if (i + 1 == bytes.size()) {
                if (!more_may_come) inside_ = Inside::nothing;
                return i;
            }
            inside_ = Inside::nothing;
            return bytes[i + 1] == '\\' ? i + 2 : i;
        }
    }
    return bytes.size();
}
