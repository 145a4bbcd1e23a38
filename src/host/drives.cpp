#include "host/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

// A host name that already is a DOS 8.3 name: up to 8 characters, an
// optional dot and up to 3 more, nothing but letters, digits and a few marks.
static bool is_short_name(const std::string& name) {
    auto dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto valid = [](const std::string& part, std::size_t most) {
        if (part.size() > most) return false;
        return std::all_of(part.begin(), part.end(), [](unsigned char c) {
            return std::isalnum(c) || std::strchr("!#$%&'()-@^_`{}~", c);
        });
    };
    return !base.empty() && valid(base, 8) && valid(ext, 3) &&
           (dot == std::string::npos || !ext.empty());
}

DriveStatus read_host_directory(int drive, std::vector<DirEntry>& entries) {
    if (drive == 0 || drive == 1) return DriveStatus::not_ready;
    if (drive != host_current_drive) return DriveStatus::absent;
    DIR* dir = opendir(".");
    if (!dir) return DriveStatus::absent;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    entries.clear();
    for (const std::string& name : names) {
        struct stat st;
        if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_short_name(name)) continue;
        DirEntry entry;
        for (char c : name) entry.name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        entry.attributes = attr_archive;
        if (access(name.c_str(), W_OK) != 0) entry.attributes |= attr_read_only;
        entries.push_back(entry);
    }
    return DriveStatus::ok;
}
