// Directory search, first and next, with DOS wildcards over 8.3 names and
// the critical error of a drive that is not ready.
#include <cctype>
#include <cstring>

#include "console/console_state.h"

int dos_error = 0;

constexpr int error_drive_not_ready = 2;
constexpr int error_path_not_found = 3;
constexpr int error_no_more_files = 18;

namespace {
struct RequestFailed {
    int code;
};

// A name or pattern in the 11-character form "NAME    EXT": name and
// extension padded with blanks, "*" filling the rest of its field with "?".
void to_fcb_form(const char* text, char out[11]) {
    std::memset(out, ' ', 11);
    int field_start = 0, field_size = 8, k = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '.' && field_start == 0) {
            field_start = 8, field_size = 3, k = 0;
            continue;
        }
        if (k >= field_size) continue;  // longer than its field: cut
        if (*p == '*') {
            while (k < field_size) out[field_start + k++] = '?';
            continue;
        }
        out[field_start + k++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
}
}  // namespace

bool dos_name_matches(const char* pattern, const char* name) {
    char want[11], have[11];
    to_fcb_form(pattern, want);
    to_fcb_form(name, have);
    for (int i = 0; i < 11; ++i)
        if (want[i] != '?' && want[i] != have[i]) return false;
    return true;
}

[[noreturn]] void fail_request(int code) { throw RequestFailed{code}; }

// Runs the critical-error handler; it ends by failing the request.
// The web build compiles exception catching into this function alone, by its
// name (src/CMakeLists.txt).
static int critical_error(int code, int drive) {
    if (!machine.critical_error_hook) return code;
    try {
        machine.critical_error_hook(static_cast<unsigned>(code), static_cast<unsigned>(drive), 0,
                                    0);
    } catch (const RequestFailed& failed) {
        return failed.code;
    }
    return code;
}

int find_first(const char* pattern, int attribute_mask, FindBlock& block) {
    int drive = current_drive();
    if (pattern[0] && pattern[1] == ':') {
        int letter = std::toupper(static_cast<unsigned char>(pattern[0]));
        drive = (letter >= 'A' && letter <= 'Z') ? letter - 'A' : -1;
        pattern += 2;
    }
    machine.found.clear();
    block.next_index = 0;
    std::vector<DirEntry> entries;
    DriveStatus status =
        drive < 0 ? DriveStatus::absent : machine.host->read_directory(drive, entries);
    if (status == DriveStatus::not_ready) {
        dos_error = critical_error(error_drive_not_ready, drive);
        return -1;
    }
    if (status == DriveStatus::absent) {
        dos_error = error_path_not_found;
        return -1;
    }
    // Hidden, system, directory and volume entries come only when asked for.
    const int special = attr_hidden | attr_system | attr_directory | attr_volume;
    for (const DirEntry& entry : entries)
        if ((entry.attributes & special & ~attribute_mask) == 0 &&
            dos_name_matches(pattern, entry.name.c_str()))
            machine.found.push_back(entry);
    return find_next(block);
}

int find_next(FindBlock& block) {
    if (block.next_index < 0 ||
        static_cast<std::size_t>(block.next_index) >= machine.found.size()) {
        dos_error = error_no_more_files;
        return -1;
    }
    const DirEntry& entry = machine.found[static_cast<std::size_t>(block.next_index++)];
    std::size_t length = entry.name.size() < 12 ? entry.name.size() : 12;
    std::memcpy(block.name, entry.name.data(), length);
    block.name[length] = 0;
    block.attributes = entry.attributes;
    return 0;
}
