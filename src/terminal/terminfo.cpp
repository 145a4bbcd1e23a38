#include "terminal/terminfo.h"

#include <termios.h>

#include <cstdlib>
#include <cstring>

#include "terminal/quoted.h"

// term.h defines a macro for every capability name (lines, columns, ...):
// it is included here and nowhere else. It is the terminfo library's own
// header; the curses screen's is not needed.
#include <term.h>

namespace {

// The names field of a compiled entry holds at most this many bytes
// (term(5)): no longer TERM can name one.
constexpr std::size_t longest_name = 128;

PaddingRules rules;

// The library takes names as char*, though it never writes to them.
char* name_of(const char* name) { return const_cast<char*>(name); }

// Bits per second of a termios speed (on Linux a code, elsewhere the number).
long bits_per_second(speed_t speed) {
    constexpr struct {
        speed_t code;
        long bps;
    } speeds[] = {
        {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},     {B150, 150},
        {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},   {B1800, 1800},
        {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200}, {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
    };
    for (const auto& s : speeds)
        if (s.code == speed) return s.bps;
    return speed > 230400 ? static_cast<long>(speed) : 0;
}

PaddingRules rules_of_loaded(int fd) {
    PaddingRules r;
    termios modes{};
    if (fd >= 0 && tcgetattr(fd, &modes) == 0) r.line_speed = bits_per_second(cfgetospeed(&modes));
    // pb absent: padding at every speed.
    int padding_speed = terminfo_number("pb");
    r.every_delay = !terminfo_flag("xon") && padding_speed != 0 && r.line_speed >= padding_speed &&
                    !std::getenv("NCURSES_NO_PADDING");
    r.has_pad = !terminfo_flag("npc");
    std::string pad = terminfo_string("pad");
    r.pad = pad.empty() ? '\0' : pad[0];
    return r;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool load_terminfo(const char* type, int fd, std::string& error) {
    // ncurses would say only that it found no database.
    if (std::strlen(type) > longest_name) {
        error = "jivex: TERM " + quoted(type) + " is too long for terminfo";
        return false;
    }
    if (cur_term) del_curterm(cur_term);
    int status = 0;
    if (setupterm(type, fd, &status) != 0) {  // 0: OK, -1: ERR
        error = status == -1 ? "jivex: no terminfo database"
                             : "jivex: cannot drive terminal type " + quoted(type);
        return false;
    }
    rules = rules_of_loaded(fd);
    return true;
}

std::string terminfo_string(const char* name) {
    const char* value = tigetstr(name_of(name));
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? "" : value;
}

int terminfo_number(const char* name) {
    int value = tigetnum(name_of(name));
    return value < 0 ? -1 : value;
}

bool terminfo_flag(const char* name) { return tigetflag(name_of(name)) > 0; }

std::string terminfo_with(const std::string& capability, int p1, int p2) {
    if (capability.empty()) return "";
    const char* value = tiparm(capability.c_str(), p1, p2);
    return value ? value : "";
}

const PaddingRules& padding_rules() { return rules; }

std::string with_padding(std::string_view s, int affected, const PaddingRules& r) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // $< a number of milliseconds (one decimal), then * and / in any order, >.
        bool delay = s.compare(i, 2, "$<") == 0 && i + 2 < s.size() &&
                     (is_digit(s[i + 2]) || s[i + 2] == '.') &&
                     s.find('>', i + 2) != std::string_view::npos;
        if (!delay) {
            out += s[i++];
            continue;
        }
        i += 2;
        long tenths = 0;
        for (; is_digit(s[i]); ++i) tenths = std::min(tenths * 10 + (s[i] - '0'), 1L << 24);
        tenths *= 10;
        if (s[i] == '.') {
            if (is_digit(s[++i])) tenths += s[i++] - '0';
            while (is_digit(s[i])) ++i;
        }
        bool mandatory = false;
        for (; s[i] == '*' || s[i] == '/'; ++i) {
            if (s[i] == '*') tenths *= affected;
            if (s[i] == '/') mandatory = true;
        }
        i = s.find('>', i) + 1;
        if (!(mandatory || r.every_delay) || !r.has_pad) continue;
        // A character is 9 bits on the line, as ncurses counts.
        long characters = (tenths / 10) * r.line_speed / 9000;
        out.append(static_cast<std::size_t>(std::max(characters, 0L)), r.pad);
    }
    return out;
}

void append_padded(std::string& out, const std::string& sequence, int affected) {
    out += with_padding(sequence, affected, rules);
}

std::string padded(const std::string& sequence, int affected) {
    return with_padding(sequence, affected, rules);
}

std::vector<std::string> terminfo_strings_of(const char* type,
                                             const std::vector<std::string>& names) {
    std::vector<std::string> values(names.size());
    TERMINAL* loaded = cur_term;
    int status = 0;
    // No terminal: this entry is only read, never written to one.
    if (setupterm(type, -1, &status) != 0) return values;
    for (std::size_t i = 0; i < names.size(); ++i) values[i] = terminfo_string(names[i].c_str());
    // Back to the description loaded above, for every later look-up.
    del_curterm(set_curterm(loaded));
    return values;
}
