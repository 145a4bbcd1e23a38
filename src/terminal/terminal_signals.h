// The signals the terminal host answers, as events of its wait: a handler
// only notes its signal and writes a byte to a pipe that the wait polls, so
// the work (a repaint, a stop, the end) happens in the main flow. A fatal
// signal has no main flow left: its handler writes the prepared reset and
// the terminal modes found, then the process dies of the same signal.
#pragma once

#include <termios.h>

#include <string>

// Watched: SIGWINCH, SIGCONT, SIGTSTP, SIGINT, SIGTERM, SIGHUP, SIGQUIT;
// fatal: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT. A signal that was ignored
// when the program started stays ignored (nohup, a background job).
void install_signal_handlers();
// The signal actions found at start, back in place.
void restore_signal_handlers();

// The read end of the pipe that every watched signal writes a byte to.
int signal_wake_fd();
// Empties that pipe, once its bytes have woken the wait.
void drain_signal_wake();

// Whether the signal came since the last take (which consumes it).
bool take_signal(int sig);
bool signal_waiting(int sig);

// What a fatal signal writes to the terminal and the modes it sets back;
// empty bytes and no modes: nothing.
void prepare_fatal_reset(const std::string& bytes, const termios* modes);

// Stops the process as SIGTSTP would have, and returns once it is continued.
void stop_process();
