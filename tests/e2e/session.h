// Jivex under a shell in the pseudo-terminal. The shell writes the terminal
// modes down before and after Jivex runs, and the status Jivex ended with;
// the inner shell leaves its pid, which exec hands on to what it runs.
#pragma once

#include <string>

#include "e2e/pty_terminal.h"

// A scratch directory, removed with everything in it.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const char* file) const { return path + "/" + file; }
};

std::string read_file(const std::string& path);
// Empty where strace can trace a program here; else why not.
std::string strace_cannot_trace();
bool file_exists(const std::string& path);

// How many bytes the program's main thread, the one that reads the
// terminal, has read so far from it and any file (the kernel's count); -1
// once it is gone, or where the system does not show it (Linux's /proc).
// The sound device's threads read on their own.
long long bytes_read(pid_t pid);

// The script, with Jivex at $J and the scratch directory at $D. command runs
// in place of Jivex's inner shell (inside single quotes).
std::string wrapper_script(const std::string& command = "exec \"$J\"");

// What the shell wrote down, and the terminal as the program left it.
struct Restored {
    std::string before, after, status;
    std::string flags;  // the shared terminal's file flags after, where the system shows them
    PtyTerminal::Modes modes;
    std::string rows;
    std::string output;  // every byte written to the terminal
};
Restored read_back(const ScratchDir& dir, const PtyTerminal& t);

// Whether the terminal's file description was left not to block.
bool left_non_blocking(const Restored& r);

// The last cursor style written (DECSCUSR, CSI n SP q), or "" if none was.
std::string last_cursor_style(const std::string& output);
// Whether the keypad's application mode (xterm's smkx) was left on.
bool keypad_left_on(const std::string& output);

// "" if strace can trace a program here; else why not.
std::string strace_cannot_trace();
