// The program's hooks: the break and critical-error handlers it installs,
// and the exit list that runs at its end.
#include "console/console_state.h"

void set_break_hook(BreakHandler handler) { machine.break_hook = handler; }
void set_critical_error_hook(CriticalErrorHandler handler) {
    machine.critical_error_hook = handler;
}

bool add_exit_proc(void (*proc)()) {
    if (machine.exit_proc_count == max_exit_procs) return false;
    machine.exit_procs[machine.exit_proc_count++] = proc;
    return true;
}

int exit_program(int status) {
    while (machine.exit_proc_count > 0) machine.exit_procs[--machine.exit_proc_count]();
    show_screen();
    return status;
}
