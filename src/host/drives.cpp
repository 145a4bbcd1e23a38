#include "host/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/short_names.h"

namespace {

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
    if (drive == drive_a || drive == drive_b) return DriveStatus::not_ready;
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

    std::vector<std::string> host_names;
    for (const HostEntry& e : found) host_names.push_back(e.host_name);
    std::vector<std::string> dos_names = short_names(host_names);

    entries.clear();
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!dos_names[i].empty()) entries.push_back(DirEntry{dos_names[i], found[i].attributes});
    return DriveStatus::ok;
}
