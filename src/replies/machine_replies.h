// The replies that name the machine and its drives.
#pragma once

#include <cstdint>

// The models of the BIOS model bytes 0xF8 to 0xFF, in that order; null-ended.
extern const char* const machine_names[];
// The name TYPE gives a model byte, including those machine_names lacks.
const char* machine_name(std::uint8_t model_byte);

void reply_type();   // TYPE: the machine model
void reply_vol();    // VOL: the volume line of a drive
void reply_drive();  // every drive word (A:, C:, 1: ...)
