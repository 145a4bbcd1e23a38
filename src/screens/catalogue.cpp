#include "screens/catalogue.h"

#include <cstdint>
#include <string>

#include "core/shell.h"
#include "screens/frame.h"

// Both bars cover a whole row of the frame, the last cell of the screen included.
static constexpr const char* title_line =
    "                     VREK ── PRODUCT CATALOGUE JANUARY 1994                     "_cp;
static constexpr const char* status_bar =
    "                   [↓] ─ Down  │  [↑] ─ Up  │ [ESC] - Exit                      "_cp;
static_assert(std::char_traits<char>::length(title_line) == screen_columns);
static_assert(std::char_traits<char>::length(status_bar) == screen_columns);

constexpr int catalogue_attribute = light_cyan_on_black;  // in every mode
constexpr int page_rows = 23;  // the text window: columns 2-78 of rows 2-24

void show_catalogue() {
    auto* saved = static_cast<std::uint8_t*>(allocate(screen_bytes));
    if (!saved) return;
    int entry_x = cursor_x(), entry_y = cursor_y();
    save_rect(1, 1, screen_columns, screen_rows, saved);

    set_attribute(shell.attr_normal);
    draw_frame(1, 1, screen_columns, screen_rows, catalogue_frame);
    scroll_at_end = 0;  // until closing: the status bar ends in the screen's last cell
    set_cursor(1, 1);
    set_attribute(shell.attr_bar);
    put_string(title_line);
    set_cursor(1, screen_rows);
    set_attribute(shell.attr_bar);
    put_string(status_bar);
    set_attribute(catalogue_attribute);
    set_cursor_shape(CursorShape::none);
    set_window(2, 2, screen_columns - 2, screen_rows - 1);

    // The last row of the page gets no line break, or the window would scroll.
    for (int line = 1; line < page_rows; ++line) put_format("%s\n\r", catalogue_lines[line]);
    put_string(catalogue_lines[page_rows]);
    int top = 1, bottom = page_rows;

    // The line that came in last: the top one at Up, the bottom one at Down,
    // tried at either end too.
    int came_in = top;
    for (int key = 0; key != key_esc;) {
        // Lines are counted from the table's first text (its entry 1).
        hint_view(ViewHint{ViewHint::Kind::document, title_line, status_bar, catalogue_lines + 1,
                           came_in - 1, top - 1, bottom - 1});
        key = get_key();
        if (key == key_up && top > 1) {
            set_cursor(1, 1);
            insert_line();
            --top, --bottom;
            put_format("%-*s", catalogue_line_width, catalogue_lines[top]);
        } else if (key == key_down && catalogue_lines[bottom + 1]) {
            set_cursor(1, 1);
            delete_line();
            set_cursor(1, page_rows);
            ++top, ++bottom;
            put_format("%-*s", catalogue_line_width, catalogue_lines[bottom]);
        }
        if (key == key_up) came_in = top;
        if (key == key_down) came_in = bottom;
    }

    set_window(1, 1, screen_columns, screen_rows);
    set_cursor(entry_x, entry_y);
    restore_rect(1, 1, screen_columns, screen_rows, saved);
    scroll_at_end = 1;
    release(saved);
    hint_view(ViewHint{});
}
