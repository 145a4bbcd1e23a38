#include "host/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Up to `most` short-name characters made from part of a host name: name
// characters upper-cased, blanks and dots left out, a character code page
// 437 has kept as its byte, anything else (control bytes, marks DOS forbids,
// characters 437 lacks, malformed UTF-8) made "_". No control byte survives,
// so nothing of the host name can steer the screen.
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
        out += byte >= 0x80 ? static_cast<char>(byte) : '_';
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

    // The long-file-name style: the first six characters of the name before
    // its last dot, "~" and the lowest free number, the first three of the
    // extension. Leading dots do not begin an extension.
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

struct HostEntry {
    std::string host_name;
    std::uint8_t attributes;
};

// The regular files and directories (links followed) of the open directory,
// in host-name byte order; false if it cannot be read.
bool list_directory(DIR* dir, std::vector<HostEntry>& out) {
    int fd = dirfd(dir);
    for (;;) {
        errno = 0;
        dirent* e = readdir(dir);
        if (!e) return errno == 0;
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;  // C: is a root directory
        struct stat st;
        if (fstatat(fd, e->d_name, &st, 0) != 0) continue;  // a broken link, or gone
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        std::uint8_t attributes = attr_archive;
        if (S_ISDIR(st.st_mode)) attributes |= attr_directory;
        if (name[0] == '.') attributes |= attr_hidden;
        // No write bit at all counts as well, so root sees a 0444 file as read-only.
        if ((st.st_mode & 0222) == 0 || faccessat(fd, e->d_name, W_OK, 0) != 0)
            attributes |= attr_read_only;
        out.push_back(HostEntry{name, attributes});
    }
}

}  // namespace

DriveStatus read_host_directory(int drive, std::vector<DirEntry>& entries) {
    if (drive == 0 || drive == 1) return DriveStatus::not_ready;
    if (drive != host_current_drive) return DriveStatus::absent;
    DIR* dir = opendir(".");
    if (!dir) return DriveStatus::absent;
    std::vector<HostEntry> found;
    bool read = list_directory(dir, found);
    closedir(dir);
    if (!read) return DriveStatus::absent;
    std::sort(found.begin(), found.end(), [](const HostEntry& a, const HostEntry& b) {
        return a.host_name < b.host_name;  // std::string compares bytes as unsigned
    });

    // Names that are 8.3 already come first, so that no made name takes one.
    ShortNames names;
    std::vector<std::string> short_names(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        if (names.keep(found[i].host_name)) short_names[i] = upper(found[i].host_name);
    for (std::size_t i = 0; i < found.size(); ++i)
        if (short_names[i].empty()) short_names[i] = names.make(found[i].host_name);

    entries.clear();
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!short_names[i].empty())
            entries.push_back(DirEntry{short_names[i], found[i].attributes});
    return DriveStatus::ok;
}
