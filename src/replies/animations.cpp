// CLS, DISKCOMP and FORMAT: replies that move on the screen.
#include "replies/animations.h"

#include "core/shell.h"

void reply_cls() {
    const char* pattern = "ƒJivex"_cp;
    constexpr int pattern_length = 6;
    constexpr int screen_cells = screen_columns * screen_rows;
    // From the last row on, nothing may scroll: the final characters wrap
    // onto the start of the bottom row instead.
    constexpr int last_row_start = screen_cells - screen_columns;
    shell.screen_cleared = 1;
    set_cursor(1, 1);
    int k = 0;
    while (k < screen_cells) {
        for (int i = 0; i < pattern_length; ++i, ++k) {
            set_background(k % 9);
            set_foreground(k % 16);
            put_char(pattern[i]);
        }
        if (k > last_row_start) scroll_at_end = 0;
    }
    scroll_at_end = 1;
    set_cursor(1, 1);
}

void reply_diskcomp() {
    say<"Disk comparison in progress", "Please wait...">();
    new_lines(1);
    for (int i = 0; i < 30; ++i) {
        set_cursor_shape(CursorShape::normal);
        delay_ms(200);
        put_string("─"_cp);
        set_cursor_shape(CursorShape::solid);
    }
    new_lines(1);
    say<"Ha HAAA!!!", "My disk is bigger than yours.">();
}

void reply_format() {
    // Below "C": the diskette drives A and B, digits and punctuation.
    if (shell.line_words[1] && static_cast<unsigned char>(shell.line_words[1][0]) < 'C') {
        say<"Diskette formatting not supported.", "Use only preformatted diskettes.">();
        return;
    }
    say<"Formatting only the first 100 cylinders", "for efficiency reasons.",
        "120 Sectors/Track for maximum capacity.">();
    new_lines(2);
    for (int n = 0; n < 100; ++n) {
        put_format("\rCurrent Cyliner %d", n);
        delay_ms(80);
    }
    // The two blanks cover the tail of the last count.
    say<"\rFormat Complete.  ", "All files RE-Formatted.">();
}
