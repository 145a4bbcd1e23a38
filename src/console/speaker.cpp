// The PC speaker, driven through the timer's divisor.
#include "console/console_state.h"

void speaker_on(unsigned frequency) {
    // At 18 Hz or less the divisor would not fit the timer's 16 bits.
    if (frequency <= 18) return;
    machine.host->speaker_on(static_cast<std::uint16_t>(timer_clock_hz / frequency));
}

void speaker_off() { machine.host->speaker_off(); }
