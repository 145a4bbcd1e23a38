// The replies that animate the screen, read the machine or hold a short
// dialogue with the user.
#pragma once

#include <cstdint>

// The models of the BIOS model bytes 0xF8 to 0xFF, in that order; null-ended.
extern const char* const machine_names[];
// The name TYPE gives a model byte, including those machine_names lacks.
const char* machine_name(std::uint8_t model_byte);

void reply_cls();       // CLS: the screen full of product names
void reply_copy();      // COPY: a password that nothing checks
void reply_dir();       // DIR: lists real names and claims to have deleted them
void reply_diskcomp();  // DISKCOMP: a line of dashes under a flickering cursor
void reply_format();    // FORMAT: refuses diskettes, counts fake cylinders
void reply_time();      // TIME: the real time, and no new one accepted
void reply_type();      // TYPE: the machine model
void reply_vol();       // VOL: the volume line of a drive
void reply_drive();     // every drive word (A:, C:, 1: ...)
