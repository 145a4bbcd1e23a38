#include "terminal/terminfo.h"

// term.h defines a macro for every capability name (lines, columns, ...):
// it is included here and nowhere else. It is the terminfo library's own
// header; the curses screen's is not needed.
#include <term.h>

namespace {

// tputs hands its bytes to a function of one int.
std::string* padded_out = nullptr;
int put_byte(int byte) {
    padded_out->push_back(static_cast<char>(byte));
    return byte;
}

// The library takes names as char*, though it never writes to them.
char* name_of(const char* name) { return const_cast<char*>(name); }

}  // namespace

bool load_terminfo(const char* type, int fd, std::string& error) {
    if (cur_term) del_curterm(cur_term);
    int status = 0;
    if (setupterm(type, fd, &status) == 0) return true;  // 0: OK, -1: ERR
    error = status == -1 ? "jivex: no terminfo database"
                         : std::string("jivex: cannot drive terminal type \"") + type + "\"";
    return false;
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

void append_padded(std::string& out, const std::string& sequence) {
    if (sequence.empty()) return;
    padded_out = &out;
    tputs(sequence.c_str(), 1, put_byte);
    padded_out = nullptr;
}

std::string padded(const std::string& sequence) {
    std::string out;
    append_padded(out, sequence);
    return out;
}

std::vector<std::string> terminfo_strings_of(const char* type,
                                             const std::vector<std::string>& names) {
    std::vector<std::string> values(names.size());
    TERMINAL* loaded = cur_term;
    int status = 0;
    // No terminal: this entry is only read, never written to one.
    if (setupterm(type, -1, &status) != 0) return values;
    for (std::size_t i = 0; i < names.size(); ++i) values[i] = terminfo_string(names[i].c_str());
    // Back to the loaded description, with the line speed its padding reads.
    del_curterm(set_curterm(loaded));
    return values;
}
