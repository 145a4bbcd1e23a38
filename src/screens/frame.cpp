#include "screens/frame.h"

#include "console/console.h"

// One row of the box: a full 80-column row and its terminator, with room to spare.
static char frame_line[82];

static void build_row(int n, const char* three) {
    frame_line[0] = three[0];
    for (int i = 1; i < n; ++i) frame_line[i] = three[1];
    frame_line[n] = three[2];
    frame_line[n + 1] = 0;
}

void draw_frame(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                const char* style) {
    int n = right - left;
    if (n < 1 || n >= screen_columns) return;  // no box, or wider than a row
    scroll_at_end = 0;
    build_row(n, style);
    set_cursor(left, top);
    put_string(frame_line);
    build_row(n, style + 6);
    set_cursor(left, bottom);
    put_string(frame_line);
    build_row(n, style + 3);
    for (int row = top + 1; row < bottom; ++row) {
        set_cursor(left, row);
        put_string(frame_line);
    }
    scroll_at_end = 1;
}
