// Speaker, delay, clock, machine facts, random numbers, memory, hooks and
// the exit list.
#include <cstdlib>

#include "console/console_state.h"

// The PIT's input clock; the speaker sounds this divided by the divisor.
constexpr unsigned timer_clock_hz = 1'193'182;

void speaker_on(unsigned frequency) {
    // At 18 Hz or less the divisor would not fit the timer's 16 bits.
    if (frequency <= 18) return;
    machine.host->speaker_on(static_cast<std::uint16_t>(timer_clock_hz / frequency));
}

void speaker_off() { machine.host->speaker_off(); }

void delay_ms(unsigned milliseconds) {
    show_screen();
    machine.host->delay(milliseconds);
}

TimeOfDay time_of_day() { return machine.host->time_of_day(); }
std::int64_t calendar_seconds() { return machine.host->calendar_seconds(); }
int current_drive() { return machine.host->current_drive(); }
std::uint8_t model_byte() { return machine.host->model_byte(); }

// A small linear congruential generator: 15 bits out of a 32-bit state.
void random_seed(unsigned seed) { machine.random_state = seed; }
int random_value() {
    machine.random_state = machine.random_state * 1103515245u + 12345u;
    return static_cast<int>((machine.random_state >> 16) & 0x7FFF);
}

void* allocate(std::size_t bytes) {
    if (!machine.host->may_allocate(bytes)) return nullptr;
    return std::malloc(bytes ? bytes : 1);
}

void release(void* block) { std::free(block); }

void set_break_hook(BreakHandler handler) { machine.break_hook = handler; }
void set_critical_error_hook(CriticalErrorHandler handler) {
    machine.critical_error_hook = handler;
}

bool add_exit_proc(void (*proc)()) {
    if (machine.exit_proc_count == 32) return false;
    machine.exit_procs[machine.exit_proc_count++] = proc;
    return true;
}

int exit_program(int status) {
    while (machine.exit_proc_count > 0) machine.exit_procs[--machine.exit_proc_count]();
    show_screen();
    return status;
}
