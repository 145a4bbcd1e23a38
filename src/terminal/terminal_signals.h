// The signals the terminal host answers, as events of its wait: a handler
// only notes its signal and writes a byte to a pipe that the wait polls, so
// the work (a repaint, a stop, the end) happens in the main flow. Every
// signal whose default is to end the program is caught, so that the
// terminal is given back first. A fault has no main flow left to go back
// to: its handler, on whichever thread faulted, writes the prepared reset
// and the terminal modes found, then the process dies of the same signal.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

// Watched: SIGWINCH, SIGCONT, SIGTSTP, SIGINT and the signals that end the
// program (SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGXCPU,
// ...); the faults of host/fault_signals.h. A signal that was ignored when
// the program started stays ignored (nohup, a background job).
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
// A signal come that ends the program, or 0.
int ending_signal();

// What a fault writes to the terminal (through fd, which does not block)
// and the modes it sets back; empty bytes and no modes: nothing.
void prepare_fatal_reset(const std::string& bytes, const termios* modes, int fd);

// Writes to a file descriptor that does not block, waiting at most ms for
// the terminal to take the bytes; what it has not taken by then is dropped.
// Async-signal-safe. False if not all were written.
bool write_within(int fd, const char* bytes, std::size_t size, int ms);

// Stops the process as SIGTSTP would have, and returns once it is continued.
void stop_process();
