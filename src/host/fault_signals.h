// The signals a fault raises: the instruction that failed raises it on its
// own thread, which cannot go on, so it is answered there, whichever thread
// it is (a sound library's own fault on the device's thread included). A
// thread that blocked one would die of it without a handler run, the
// terminal left raw. Every other signal is the main thread's to answer.
#pragma once

#include <signal.h>

inline constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// What a thread besides the main one blocks: every signal but the faults.
inline sigset_t all_but_fault_signals() {
    sigset_t set;
    sigfillset(&set);
    for (int sig : fault_signals) sigdelset(&set, sig);
    return set;
}
