// Time: the millisecond delay, the time of day and the calendar clock.
#include "console/console_state.h"

void delay_ms(unsigned milliseconds) {
    show_screen();
    machine.host->delay(milliseconds);
}

TimeOfDay time_of_day() { return machine.host->time_of_day(); }
std::int64_t calendar_seconds() { return machine.host->calendar_seconds(); }
