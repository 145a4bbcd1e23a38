// The writer of fixed text: a reply that is nothing but its lines.
#pragma once

#include "core/shell.h"

// Writes the lines in code page 437 with one line break between two of them
// and none after the last; an empty line leaves an empty row.
//
//   say<"Appended.", "For permanence, use RirazAro.">();
template <Utf8Literal first, Utf8Literal... rest> void say() {
    put_string(cp437_text<first>.bytes);
    ((new_lines(1), put_string(cp437_text<rest>.bytes)), ...);
}
