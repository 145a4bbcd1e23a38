// The one-line input field that every line of text is read with.
#pragma once

#include <cstdint>

// Edits buffer at column x, row y of the current window until Enter; writes
// one line break and returns 1. filter: the accepted characters ("" = all
// printable); limit: the longest line typing may make.
std::int16_t edit_line(std::int16_t x, std::int16_t y, char* buffer, const char* filter,
                       std::int16_t limit);
