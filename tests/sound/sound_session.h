// Jivex in a pseudo-terminal, as the sound tests drive it: its prompt, a
// reply whose sound they listen for, SUBST's three seconds, the exit word.
// Settings of the user's that would steer the sound path are cleared from
// this process before any test, so that every session sets its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/pty_terminal.h"

inline const std::string jivex = JIVEX_BINARY;
inline const std::string prompt = "[C:\\]";

int count_on_screen(const PtyTerminal& t, const std::string& text);
void wait_for_prompt(PtyTerminal& t);
void end_with_the_exit_word(PtyTerminal& t);

struct Reply {
    const char* word;
    double planned_s;   // the sound's length by the timeline
    const char* shown;  // a line the reply shows before its sound
    const char* keys;   // typed at once after it: they wait while the sound plays
    bool clears;        // the reply ends on a cleared screen
};
inline const Reply subst{"SUBST", 3.000, "System Halted.", "\r", false};
inline const Reply chkdsk{"CHKDSK", 2.400, "Attempting to eliminate aliens", "", false};
inline const Reply join{"JOIN", 1.500, "Press any key for a system crash.", "x\r", true};

// The reply, its keys typed as soon as it shows its line; until the next
// prompt.
void play(PtyTerminal& t, const Reply& reply);

// The screen after SUBST as the first line of a session, and nothing else.
inline const std::string subst_screen =
    "[C:\\]SUBST\n\nSubstitution too complex.\nParser stack overflow...\nSystem Halted.\n\n"
    "[C:\\]";

// SUBST takes its three seconds, sound or none: typed with its Enter, its
// next prompt comes no sooner.
void expect_subst_keeps_its_time(PtyTerminal& t);

// What each of a process's open file descriptors names: a path, or
// "socket:[inode]", "pipe:[inode]" and the like.
std::vector<std::string> open_files(pid_t pid);
// Whether the process holds a socket (the sound server's client is its only
// user of one).
bool holds_a_socket(pid_t pid);
// The signals a thread of the process blocks, by the thread's name; and
// how many threads of that name it has.
std::uint64_t blocked_signals(pid_t pid, const std::string& thread);
int threads_named(pid_t pid, const std::string& thread);
inline const std::string audio_thread = "jivex-audio";

// The calls in an strace log that created, changed or removed a file under
// one of `folders`.
std::vector<std::string> writes_under(const std::string& log,
                                      const std::vector<std::string>& folders);
// Jivex under strace, its file calls and its threads' written to `log`;
// `first` is a shell command run before it.
std::vector<std::string> traced_jivex(const std::string& log, const std::string& first = "");
