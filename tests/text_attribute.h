// The attribute a row's text is written in, for checking a reply line by line.
#pragma once

#include "test_host.h"

// -1 for a blank row, -2 when the attribute changes along the text (up to
// its last non-blank cell).
inline int text_attribute(int y) {
    const auto& row = console_screen().cells[y - 1];
    int end = screen_columns;
    while (end > 0 && row[end - 1].ch == ' ') --end;
    if (end == 0) return -1;
    for (int x = 1; x < end; ++x)
        if (row[x].attr != row[0].attr) return -2;
    return row[0].attr;
}
