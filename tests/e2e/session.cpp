/*
 * Sets up a run of Jivex under a shell and gathers what that shell recorded. The generated script
 * leaves small files in a scratch directory, finding it and the program through $D and $J in its
 * environment. Once the script has ended, those files and the terminal's final state are combined
 * into one record. The other helpers judge the raw text of such a record, or ask /proc and strace
 * what the system shows.
 */
#include "e2e/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDir::ScratchDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char name[] = "/tmp/jivex-e2e-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path = name;
}

ScratchDir::~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }

// A file that cannot be opened reads as "", just like an empty one.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

long long bytes_read(pid_t pid) {
    std::string thread = std::to_string(pid);
    std::ifstream io("/proc/" + thread + "/task/" + thread + "/io");
    std::string name;
    long long value = -1;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

// command lands inside single quotes, so it must contain none. The status line has to come
// straight after the inner shell, as $? holds the last command's result.
std::string wrapper_script(const std::string& command) {
    // No core files from the signals that dump them by default. The file
    // flags of the terminal that the shell and Jivex share are read where
    // the system shows them (Linux).
    return "ulimit -c 0\n"
           "printf 'start-marker\\n'\n"
           "stty -g > \"$D/before\"\n"
           "sh -c 'echo $$ > \"$D/pid\"; " +
           command +
           "'\n"
           "echo $? > \"$D/status\"\n"
           "stty -g > \"$D/after\"\n"
           "grep '^flags' /proc/$$/fdinfo/1 > \"$D/flags\" 2>/dev/null\n"
           ": > \"$D/done\"\n"
           "printf 'end-marker\\n'\n";
}

Restored read_back(const ScratchDir& dir, const PtyTerminal& t) {
    return Restored{read_file(dir / "before"),
                    read_file(dir / "after"),
                    read_file(dir / "status"),
                    read_file(dir / "flags"),
                    t.modes(),
                    t.screen_text(),
                    t.output()};
}

bool left_non_blocking(const Restored& r) {
    std::size_t at = r.flags.find_first_of("0123456789");
    if (at == std::string::npos) return false;  // not shown here
    // Linux prints these flags in octal: 0104002 contains 04000, which is O_NONBLOCK on x86.
    return std::stoul(r.flags.substr(at), nullptr, 8) & O_NONBLOCK;
}

// Whether the last keypad mode set (smkx, CSI ? 1 h) was not ended again (rmkx).
bool keypad_left_on(const std::string& output) {
    std::size_t on = output.rfind("\x1b[?1h"), off = output.rfind("\x1b[?1l");
    return on != std::string::npos && (off == std::string::npos || off < on);
}

std::string last_cursor_style(const std::string& output) {
    // Ordinary text may also contain " q", so the search steps backwards past mismatches. At
    // position 0, end - 1 would wrap to npos and restart it.
    for (std::size_t end = output.rfind(" q"); end != std::string::npos && end > 0;
         end = output.rfind(" q", end - 1)) {
        std::size_t csi = output.rfind("\x1b[", end);
        if (csi == std::string::npos) break;
        // With ESC [ 2 SP q at 0, end is 3, leaving one character, "2".
        std::string style = output.substr(csi + 2, end - csi - 2);
        if (!style.empty() && style.find_first_not_of("0123456789") == std::string::npos)
            return style;
    }
    return "";
}

std::string strace_cannot_trace() {
    FILE* out = popen("strace -f -qq -o /dev/null true 2>&1", "r");
    if (!out) return "cannot run strace";
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    int status = pclose(out);
    if (status == 0) return "";
    return text.empty() ? "strace is not installed" : text;
}
