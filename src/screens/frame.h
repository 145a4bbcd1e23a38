// Boxes drawn from a frame style: 9 characters read as three rows of three
// (left corner or side, fill, right corner or side).
#pragma once

#include <cstdint>

#include "console/cp437.h"

// The pick list's box: half blocks along top and bottom, full blocks at the sides.
inline constexpr const char* popup_frame = "▄▄▄"
                                           "█ █"
                                           "▀▀▀"_cp;
// The catalogue's full-screen border.
inline constexpr const char* catalogue_frame = "█▀█"
                                               "█ █"
                                               "█▄█"_cp;

// Draws the box with corners (left, top) and (right, bottom), inclusive, in
// the current window and attribute. The inside is filled too. Writing the
// last cell of the screen does not scroll it.
void draw_frame(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                const char* style);
