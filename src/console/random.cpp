// Random numbers: a small linear congruential generator, 15 bits out of a
// 32-bit state.
#include "console/console_state.h"

void random_seed(unsigned seed) { machine.random_state = seed; }

int random_value() {
    machine.random_state = machine.random_state * 1103515245u + 12345u;
    return static_cast<int>((machine.random_state >> 16) & 0x7FFF);
}
