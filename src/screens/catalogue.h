// The maker's product catalogue on the whole screen, scrolled a line at a
// time with Up and Down and closed with Esc.
#pragma once

// The catalogue's lines in display order, numbered from 1: entry 0 and the
// entry after the last line are null. An empty line is one blank.
extern const char* const catalogue_lines[];
// Lines are at most this long, two columns short of the 77-column window; a
// line that scrolls in is written padded to it.
inline constexpr int catalogue_line_width = 75;

// Shows the catalogue from its first page until Esc, then puts back every
// screen cell and the cursor, with the whole screen as window. The cursor is
// left hidden and the attribute at 11. Without memory for the copy of the
// screen it shows nothing and changes nothing.
void show_catalogue();
