#include "terminal/key_sequences.h"

#include <algorithm>

#include "console/cp437.h"
#include "terminal/terminfo.h"

namespace {

constexpr unsigned char escape = 0x1B;
constexpr unsigned char csi_8bit = 0x9B;  // the one-byte form of ESC [
constexpr unsigned char bell = 0x07;      // ends an OSC, as ST (ESC \) ends every string

// A key's sequence is a few bytes; one longer than this is none, and the
// rest of it is dropped as it comes rather than kept.
constexpr std::size_t longest_sequence = 64;
// A key's parameters are a key number, the modifiers, a code point.
constexpr std::size_t most_parameters = 16;
constexpr std::size_t longest_parameter = 7;  // U+10FFFF has seven digits
// An old-style mouse report: CSI M, then button, column and row as bytes.
constexpr std::size_t mouse_report_bytes = 3;

constexpr TerminalKey named(KeyName name, int modifiers = 0) { return {name, 0, modifiers}; }
constexpr TerminalKey function_key(unsigned number, int modifiers = 0) {
    return {KeyName::function, number, modifiers};
}

// A character as a key: the control bytes that are keys of their own by
// their names, the others as they are.
constexpr TerminalKey character_key(std::uint32_t code_point, int modifiers = 0) {
    switch (code_point) {
    case 0x08:
    case 0x7F: return named(KeyName::backspace, modifiers);  // BS, or DEL as most terminals send it
    case 0x09: return named(KeyName::tab, modifiers);
    case 0x0D: return named(KeyName::enter, modifiers);
    case 0x1B: return named(KeyName::escape, modifiers);
    case 0x20: return named(KeyName::space, modifiers);
    default: return {KeyName::character, code_point, modifiers};
    }
}

KeyRead key_of(std::size_t length, TerminalKey key) { return {KeyRead::complete, length, key}; }
KeyRead no_key(std::size_t length) { return {KeyRead::complete, length, {}}; }
constexpr KeyRead incomplete{KeyRead::incomplete, 0, {}};
// Bytes that begin as a sequence but are none (cut short by a pause, say):
// the caller takes them apart.
constexpr KeyRead not_a_sequence{KeyRead::complete, 0, {}};

// The terminfo key strings and the keys they name, with F1-F63 besides.
// The keypad's corners (ka1 ... kc3) and F0 (vt100's keypad 9) are left to
// SS3, which reads each as the character on its key.
struct KeyCapability {
    const char* name;
    TerminalKey key;
};
constexpr KeyCapability key_capabilities[] = {
    {"kcuu1", named(KeyName::up)},
    {"kcud1", named(KeyName::down)},
    {"kcub1", named(KeyName::left)},
    {"kcuf1", named(KeyName::right)},
    {"khome", named(KeyName::home)},
    {"kend", named(KeyName::end)},
    {"kpp", named(KeyName::page_up)},
    {"knp", named(KeyName::page_down)},
    {"kich1", named(KeyName::insert)},
    {"kdch1", named(KeyName::del)},
    // The names vt220-style keyboards give Home and End.
    {"kfnd", named(KeyName::home)},
    {"kslt", named(KeyName::end)},
    {"kcbt", named(KeyName::tab, mod_shift)},
    {"kent", named(KeyName::enter)},
    {"kri", named(KeyName::up, mod_shift)},
    {"kind", named(KeyName::down, mod_shift)},
    {"kLFT", named(KeyName::left, mod_shift)},
    {"kRIT", named(KeyName::right, mod_shift)},
    {"kHOM", named(KeyName::home, mod_shift)},
    {"kEND", named(KeyName::end, mod_shift)},
    {"kPRV", named(KeyName::page_up, mod_shift)},
    {"kNXT", named(KeyName::page_down, mod_shift)},
    {"kIC", named(KeyName::insert, mod_shift)},
    {"kDC", named(KeyName::del, mod_shift)},
    {nullptr, {}},
};
constexpr unsigned last_function_key = 63;

// The keys of SS3 and CSI by final byte. Both end the cursor and editing
// keys, F1-F4 and Shift+Tab alike (CSI with the key number, if any, as its
// first parameter and the modifiers as the second).
struct FinalKey {
    unsigned char final;
    TerminalKey key;
};
constexpr FinalKey shared_finals[] = {
    {'A', named(KeyName::up)},
    {'B', named(KeyName::down)},
    {'C', named(KeyName::right)},
    {'D', named(KeyName::left)},
    {'H', named(KeyName::home)},
    {'F', named(KeyName::end)},
    {'P', function_key(1)},
    {'Q', function_key(2)},
    {'R', function_key(3)},
    {'S', function_key(4)},
    {'Z', named(KeyName::tab, mod_shift)},
    {0, {}},
};
// SS3 alone: the keypad in application mode (as the characters it stands
// for), and rxvt's Ctrl with the arrows.
constexpr FinalKey ss3_finals[] = {
    {'M', named(KeyName::enter)},
    {'X', character_key('=')},
    {'j', character_key('*')},
    {'k', character_key('+')},
    {'l', character_key(',')},
    {'m', character_key('-')},
    {'n', character_key('.')},
    {'o', character_key('/')},
    {'p', character_key('0')},
    {'q', character_key('1')},
    {'r', character_key('2')},
    {'s', character_key('3')},
    {'t', character_key('4')},
    {'u', character_key('5')},
    {'v', character_key('6')},
    {'w', character_key('7')},
    {'x', character_key('8')},
    {'y', character_key('9')},
    {'a', named(KeyName::up, mod_ctrl)},
    {'b', named(KeyName::down, mod_ctrl)},
    {'c', named(KeyName::right, mod_ctrl)},
    {'d', named(KeyName::left, mod_ctrl)},
    {0, {}},
};
// CSI alone: rxvt's Shift with the arrows.
constexpr FinalKey csi_finals[] = {
    {'a', named(KeyName::up, mod_shift)},
    {'b', named(KeyName::down, mod_shift)},
    {'c', named(KeyName::right, mod_shift)},
    {'d', named(KeyName::left, mod_shift)},
    {0, {}},
};

// The keys of CSI number ~ (as vt220s number them); rxvt ends the same
// numbers in $ for Shift, ^ for Ctrl and @ for both.
struct NumberedKey {
    unsigned number;
    TerminalKey key;
};
constexpr NumberedKey numbered_keys[] = {
    {1, named(KeyName::home)},  // Find
    {2, named(KeyName::insert)},
    {3, named(KeyName::del)},
    {4, named(KeyName::end)},  // Select
    {5, named(KeyName::page_up)},
    {6, named(KeyName::page_down)},
    {7, named(KeyName::home)},
    {8, named(KeyName::end)},
    {11, function_key(1)},
    {12, function_key(2)},
    {13, function_key(3)},
    {14, function_key(4)},
    {15, function_key(5)},
    {17, function_key(6)},
    {18, function_key(7)},
    {19, function_key(8)},
    {20, function_key(9)},
    {21, function_key(10)},
    {23, function_key(11)},
    {24, function_key(12)},
    {25, function_key(13)},
    {26, function_key(14)},
    {28, function_key(15)},
    {29, function_key(16)},
    {31, function_key(17)},
    {32, function_key(18)},
    {33, function_key(19)},
    {34, function_key(20)},
    {0, {}},
};
// CSI 27 ; modifiers ; code point ~ is xterm's form of a modified character.
constexpr unsigned modified_character = 27;

TerminalKey with_modifiers(TerminalKey key, int modifiers) {
    key.modifiers |= modifiers;
    return key;
}

// The key of a final byte: the form's own first, then the shared ones.
TerminalKey final_key(const FinalKey* own, unsigned char final) {
    for (const FinalKey* table : {own, shared_finals})
        for (; table->final; ++table)
            if (table->final == final) return table->key;
    return {};
}

TerminalKey numbered_key(unsigned number) {
    for (const NumberedKey* k = numbered_keys; k->number; ++k)
        if (k->number == number) return k->key;
    return {};
}

// xterm's modifier parameter, 1 + the bits; its Meta bit (8) has no PC key.
int modifiers_from(unsigned parameter) {
    return parameter > 1 ? static_cast<int>((parameter - 1) & (mod_shift | mod_alt | mod_ctrl)) : 0;
}

TerminalKey code_point_key(unsigned code_point, int modifiers) {
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return {};
    return character_key(code_point, modifiers);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A key's parameters: numbers of a few digits between ';'s (an empty one
// is 0, its default), or none.
struct Parameters {
    unsigned numbers[most_parameters] = {};
    std::size_t count = 0;
    // The number at i; 0 where there is none.
    unsigned operator[](std::size_t i) const { return i < count ? numbers[i] : 0; }
};

// False for anything else: a private marker, ':', too many, too long.
bool parse_parameters(std::string_view text, Parameters& p) {
    p.count = 0;
    if (text.empty()) return true;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view digits = text.substr(start, end - start);
        if (digits.size() > longest_parameter || p.count == most_parameters) return false;
        unsigned n = 0;
        for (char c : digits) {
            if (!is_digit(c)) return false;
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        p.numbers[p.count++] = n;
        if (end == text.size()) return true;
        start = end + 1;
    }
}

// ECMA-48's parts of a control sequence: parameter bytes 0x30-0x3F and
// intermediate bytes 0x20-0x2F (taken in any order here), then a final
// byte 0x40-0x7E.
bool is_body(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
// No key's CSI begins with a private marker (< = > ?) or holds an
// intermediate byte (rxvt's Shift aside): a terminal's report does.
bool is_private_marker(unsigned char b) { return b >= 0x3C && b <= 0x3F; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

// rxvt's Shift with the editing keys: ESC [ number $, with no final byte.
bool is_rxvt_shifted(std::string_view body) {
    return body.size() >= 2 && body.back() == '$' &&
           std::all_of(body.begin(), body.end() - 1, is_digit);
}

// The key of a whole CSI: its body (parameters and intermediates) and
// final byte.
TerminalKey csi_key(std::string_view body, unsigned char final) {
    Parameters p;
    if (final == '$') {
        if (!parse_parameters(body.substr(0, body.size() - 1), p) || p.count != 1) return {};
        return with_modifiers(numbered_key(p[0]), mod_shift);
    }
    if (!parse_parameters(body, p)) return {};
    // The modifiers come second, after a key number (1 where there is none).
    int modifiers = modifiers_from(p[1]);
    switch (final) {
    case '~':
        if (p.count == 0) return {};
        if (p[0] == modified_character && p.count == 3) return code_point_key(p[2], modifiers);
        return with_modifiers(numbered_key(p[0]), modifiers);
    case '^':
    case '@':
        if (p.count != 1) return {};
        return with_modifiers(numbered_key(p[0]), final == '^' ? mod_ctrl : mod_ctrl | mod_shift);
    case 'u':
        if (p.count == 0) return {};
        return code_point_key(p[0], modifiers);
    default: break;
    }
    // rxvt's shifted arrows carry no parameters.
    if (final >= 'a' && final <= 'd' && p.count > 0) return {};
    return with_modifiers(final_key(csi_finals, final), modifiers);
}

// A CSI whose introducer takes `start` bytes.
KeyRead read_csi(std::string_view bytes, std::size_t start, bool more_may_come) {
    std::size_t i = start;
    for (; i < bytes.size() && is_body(static_cast<unsigned char>(bytes[i])); ++i) {
        if (i >= longest_sequence) return {KeyRead::too_long, i, {}};
        std::string_view body = bytes.substr(start, i + 1 - start);
        if (is_rxvt_shifted(body)) return key_of(i + 1, csi_key(body, '$'));
        auto b = static_cast<unsigned char>(bytes[i]);
        if ((i == start && is_private_marker(b)) || is_intermediate(b))
            return {KeyRead::report, start, {}};
    }
    if (i == bytes.size()) {
        if (more_may_come) return incomplete;
        // Cut short by a pause: Esc and what follows are taken as typed.
        return not_a_sequence;
    }
    auto final = static_cast<unsigned char>(bytes[i]);
    // A byte no sequence holds (a control, DEL, a byte beyond ASCII) ends it
    // as no key and is read as what it is: a Ctrl-C is never swallowed.
    if (!is_final(final)) return no_key(i);
    std::string_view body = bytes.substr(start, i - start);
    std::size_t length = i + 1;
    if (final == 'M' && body.empty()) {
        // An old-style mouse report carries its three bytes raw.
        if (bytes.size() - length >= mouse_report_bytes || !more_may_come)
            return no_key(std::min(bytes.size(), length + mouse_report_bytes));
        return incomplete;
    }
    return key_of(length, csi_key(body, final));
}

// SS3: ESC O and one final byte. Before anything else it is Alt+O.
KeyRead read_ss3(std::string_view bytes, bool more_may_come) {
    if (bytes.size() < 3) return more_may_come ? incomplete : not_a_sequence;
    auto final = static_cast<unsigned char>(bytes[2]);
    if (!is_final(final)) return not_a_sequence;
    return key_of(3, final_key(ss3_finals, final));
}

// The introducer of a control string (DCS, OSC, SOS, PM, APC): a string
// where a byte of one follows in the same burst; alone at a pause, or
// before a control byte, Alt with its letter. An empty string is no key.
KeyRead read_string_start(std::string_view bytes, bool more_may_come) {
    if (bytes.size() < 3) return more_may_come ? incomplete : not_a_sequence;
    auto first = static_cast<unsigned char>(bytes[2]);
    if (first == bell && bytes[1] == ']') return no_key(3);
    if (first == escape) {
        if (bytes.size() < 4) return more_may_come ? incomplete : not_a_sequence;
        return bytes[3] == '\\' ? no_key(4) : not_a_sequence;
    }
    if (is_control(first)) return not_a_sequence;
    return {KeyRead::string, 2, {KeyName::none, static_cast<unsigned char>(bytes[1]), 0}};
}

// An escape sequence at the front of bytes (ESC or the one-byte CSI): a key
// string of the terminal's, or one of the standard forms; not_a_sequence
// where it is none (Esc with a key, Esc alone).
KeyRead read_sequence(std::string_view bytes, bool more_may_come, const KeyStrings& strings) {
    // The terminal's own strings first, the longest that matches; wait
    // while a longer one may still come.
    const KeyString* match = nullptr;
    bool longer_may_come = false;
    for (const KeyString& s : strings) {
        // Every string has two bytes at least: one whose second differs is
        // neither the bytes' start nor begun by them.
        if (bytes.size() > 1 && s.bytes[1] != bytes[1]) continue;
        if (bytes.starts_with(s.bytes)) {
            if (!match || s.bytes.size() > match->bytes.size()) match = &s;
        } else if (s.bytes.starts_with(bytes)) {
            longer_may_come = true;
        }
    }
    if (longer_may_come && more_may_come) return incomplete;
    if (match) return key_of(match->bytes.size(), match->key);

    if (static_cast<unsigned char>(bytes[0]) == csi_8bit) return read_csi(bytes, 1, more_may_come);
    if (bytes.size() < 2) return more_may_come ? incomplete : not_a_sequence;
    switch (bytes[1]) {
    case '[': return read_csi(bytes, 2, more_may_come);
    case 'O': return read_ss3(bytes, more_may_come);
    case 'P':  // DCS
    case ']':  // OSC
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
        return read_string_start(bytes, more_may_come);
    default: return not_a_sequence;
    }
}

// A character: ASCII or a control byte, or UTF-8 of two to four bytes;
// malformed UTF-8 is no key, a byte at a time.
KeyRead read_character(std::string_view bytes, bool more_may_come) {
    auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return key_of(1, character_key(lead));
    // What a lead byte says is still to come (a byte that leads nothing is
    // passed over alone).
    std::size_t needed = std::max(utf8_length(lead), 1);
    if (bytes.size() < needed && more_may_come) {
        bool continued = true;
        for (std::size_t i = 1; i < bytes.size(); ++i)
            continued = continued && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
        if (continued) return incomplete;
    }
    std::size_t length = 0;
    long code_point = utf8_next(bytes.data(), bytes.size(), length);
    if (code_point < 0) return no_key(length);
    return key_of(length, character_key(static_cast<std::uint32_t>(code_point)));
}

}  // namespace

KeyStrings key_strings_of(const char* terminal_type) {
    KeyStrings strings;
    if (!terminal_type || !*terminal_type) return strings;
    std::vector<std::string> names;
    std::vector<TerminalKey> keys;
    for (const KeyCapability* c = key_capabilities; c->name; ++c) {
        names.push_back(c->name);
        keys.push_back(c->key);
    }
    for (unsigned n = 1; n <= last_function_key; ++n) {
        names.push_back("kf" + std::to_string(n));
        keys.push_back(function_key(n));
    }
    std::vector<std::string> values = terminfo_strings_of(terminal_type, names);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The control bytes (^H as Backspace, say) keep their own meaning;
        // a string longer than any key's would never be waited for whole.
        const std::string& bytes = values[i];
        if (bytes.size() >= 2 && bytes.size() <= longest_sequence &&
            static_cast<unsigned char>(bytes[0]) == escape)
            strings.push_back({bytes, keys[i]});
    }
    return strings;
}

KeyRead read_key(std::string_view bytes, bool more_may_come, const KeyStrings& strings) {
    auto first = static_cast<unsigned char>(bytes[0]);
    if (first != escape && first != csi_8bit) return read_character(bytes, more_may_come);
    KeyRead read = read_sequence(bytes, more_may_come, strings);
    if (read.outcome != KeyRead::complete || read.length > 0) return read;
    if (first == csi_8bit) return no_key(1);  // cut short by a pause
    if (bytes.size() == 1) return key_of(1, named(KeyName::escape));
    // Esc before another sequence: Alt with it, or Esc alone when it is none.
    std::string_view rest = bytes.substr(1);
    auto second = static_cast<unsigned char>(rest[0]);
    if (second == escape || second == csi_8bit) {
        read = read_sequence(rest, more_may_come, strings);
        if (read.outcome == KeyRead::incomplete) return read;
        if (read.outcome == KeyRead::complete && read.length == 0)
            return key_of(1, named(KeyName::escape));
    } else {
        // Esc with a key: Alt with it.
        read = read_character(rest, more_may_come);
        if (read.outcome == KeyRead::incomplete) return read;
    }
    read.key.modifiers |= mod_alt;
    read.length += 1;
    return read;
}

SequenceRest rest_of_sequence(unsigned char byte) {
    if (is_body(byte)) return SequenceRest::body;
    if (is_final(byte)) return SequenceRest::final;
    return SequenceRest::other;
}

StringRest rest_of_string(unsigned char byte, bool osc) {
    if (byte == escape) return StringRest::escape;
    if (byte == bell) return osc ? StringRest::end : StringRest::body;
    return is_control(byte) ? StringRest::other : StringRest::body;
}
