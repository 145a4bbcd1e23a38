// The keyboard as DOS sees it: a ready test, a read without echo that gives
// an extended key as 0 and then its scan code, and the idle call. A break
// (Ctrl-C, Ctrl-Break) is noticed inside these requests and runs the hook.
#include "console/console_state.h"

// Runs the break hook if a break came. Its answer: nonzero goes on, zero
// ends the program at once.
static bool notice_break() {
    if (!machine.host->take_break()) return false;
    if (!machine.break_hook || machine.break_hook() == 0) machine.host->terminate(0);
    return true;
}

// A request in which a break was noticed reports no key, so the program
// sees the break before any key typed after it.
bool key_ready() {
    show_screen();
    if (notice_break()) return false;
    return machine.pending_scan_code >= 0 || machine.host->key_ready();
}

int read_char() {
    show_screen();
    for (;;) {
        notice_break();
        if (machine.pending_scan_code >= 0) {
            int scan = machine.pending_scan_code;
            machine.pending_scan_code = -1;
            return scan;
        }
        int key = machine.host->next_key();
        if (key >= extended_key) {
            machine.pending_scan_code = key - extended_key;
            return 0;
        }
        if (key > 0) return key;
        machine.host->idle();
    }
}

void idle_call() {
    show_screen();
    machine.host->idle();
}
