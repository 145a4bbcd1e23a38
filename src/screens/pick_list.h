// A framed, scrolling list popped up over the screen; the user moves a bar
// through it and picks one entry.
#pragma once

#include <cstdint>

// Opens the list with its frame's top-left corner at screen column x, row y,
// entries written in fields of width columns, rows of them shown at once.
// list ends with a null entry. Returns the index chosen with Enter, or -1:
// Esc or F1, an empty list, or no memory to save the screen under it.
// The screen is put back; the cursor is left hidden, the attribute attr_normal.
std::int16_t pick_list(std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t rows,
                       const char* title, const char* const list[]);
