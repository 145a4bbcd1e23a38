// What the program reads about the machine: the current drive and the BIOS
// model byte.
#include "console/console_state.h"

int current_drive() { return machine.host->current_drive(); }
std::uint8_t model_byte() { return machine.host->model_byte(); }
