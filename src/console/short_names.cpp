#include "console/short_names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "console/cp437.h"

namespace {

// The marks a DOS file name may hold besides letters and digits.
constexpr const char* name_marks = "!#$%&'()-@^_`{}~";

bool is_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c && std::strchr(name_marks, c));
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = upper(c);
    return out;
}

// Code page 437's lower-case letters beyond ASCII that have a capital in
// it, as a DOS directory stores them; the others (â, ï, ÿ ...) have none
// and keep their byte.
constexpr struct {
    unsigned char lower, capital;
} cp437_capitals[] = {
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x87, 0x80},  // ç Ç
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
};

unsigned char cp437_upper(unsigned char byte) {
    for (const auto& pair : cp437_capitals)
        if (pair.lower == byte) return pair.capital;
    return byte;
}

// A host name that already is an 8.3 name: 1 to 8 name characters, and
// if there is a dot, 1 to 3 more after it.
bool is_short_name(const std::string& name) {
    auto dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto valid = [](const std::string& part, std::size_t most) {
        return part.size() <= most && std::all_of(part.begin(), part.end(), [](char c) {
                   return is_name_char(static_cast<unsigned char>(c));
               });
    };
    return !base.empty() && valid(base, 8) && valid(ext, 3) &&
           (dot == std::string::npos || !ext.empty());
}

// Up to `most` short-name characters made from part of a host name. No
// control byte survives, so nothing of the host name can steer the screen.
std::string short_name_chars(const std::string& part, std::size_t most) {
    std::string out;
    for (std::size_t i = 0; i < part.size() && out.size() < most;) {
        long cp = utf8_next(part.data(), part.size(), i);
        if (cp == ' ' || cp == '.') continue;
        if (cp >= 0 && cp < 0x80) {
            out +=
                is_name_char(static_cast<unsigned char>(cp)) ? upper(static_cast<char>(cp)) : '_';
            continue;
        }
        int byte = cp < 0 ? -1 : cp437_byte(static_cast<char32_t>(cp));
        out +=
            byte >= 0x80 ? static_cast<char>(cp437_upper(static_cast<unsigned char>(byte))) : '_';
    }
    return out;
}

// Gives each host name of a directory a short name unique within it.
class ShortNames {
  public:
    // A valid 8.3 name keeps its upper-case form unless an earlier name took it.
    bool keep(const std::string& name) {
        if (!is_short_name(name)) return false;
        return taken_.insert(upper(name)).second;
    }

    // The first six characters of the name before its last dot, "~" and
    // the lowest free number, the first three of the extension. Leading
    // dots do not begin an extension.
    std::string make(const std::string& name) {
        std::size_t start = std::min(name.find_first_not_of('.'), name.size());
        std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot < start) dot = name.size();
        std::string base = short_name_chars(name.substr(start, dot - start), 6);
        std::string ext = dot < name.size() ? short_name_chars(name.substr(dot + 1), 3) : "";
        if (base.empty()) base = "_";
        int& next = next_number_[base + '.' + ext];
        for (int n = next + 1; n <= 999'999; ++n) {
            std::string tail = "~" + std::to_string(n);
            std::string candidate = base.substr(0, 8 - tail.size()) + tail;  // still 8 at most
            if (!ext.empty()) candidate += "." + ext;
            if (taken_.insert(candidate).second) {
                next = n;
                return candidate;
            }
        }
        return "";  // a million names alike: the rest stay unlisted
    }

  private:
    std::set<std::string> taken_;
    std::map<std::string, int> next_number_;  // by stem, the last number given
};

}  // namespace

std::vector<std::string> short_names(const std::vector<std::string>& host_names) {
    // Names that are 8.3 already come first, so that no made name takes one.
    ShortNames names;
    std::vector<std::string> out(host_names.size());
    for (std::size_t i = 0; i < host_names.size(); ++i)
        if (names.keep(host_names[i])) out[i] = upper(host_names[i]);
    for (std::size_t i = 0; i < host_names.size(); ++i)
        if (out[i].empty()) out[i] = names.make(host_names[i]);
    return out;
}
