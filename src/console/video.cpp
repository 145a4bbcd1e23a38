// The text screen: window, cursor, writing, scrolling, rectangles, modes.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/console_state.h"

// Keeps an 80x25 grid of character and attribute cells in memory and changes it as text is
// written, scrolled, cleared or restored; show_screen hands the result to the host. Cells and
// cursor are stored in 1-based screen coordinates, while set_cursor, cursor_x and cursor_y count
// from the current window's corner. Writers set screen_changed, so many small writes cost one
// present at the next show_screen. console_start has to run first, since it supplies the host and
// the starting screen.
ConsoleState machine;
int scroll_at_end = 1;

void console_start(Host& host) {
    // The fresh state also drops the hooks and the exit list, so those must be registered after
    // this call.
    machine = ConsoleState{};
    machine.host = &host;
    host.start_screen(machine.screen);
    machine.mode = machine.last_mode = host.start_mode();
    const TextScreen& s = machine.screen;
    // The colour already under the cursor becomes the one that set_text_mode goes back to.
    machine.start_attribute = s.cells[s.cursor_y - 1][s.cursor_x - 1].attr;
    machine.attribute = machine.start_attribute;
    scroll_at_end = 1;
}

const TextScreen& console_screen() { return machine.screen; }

void show_screen() {
    if (!machine.screen_changed) return;
    machine.host->present(machine.screen);
    machine.screen_changed = false;
}

static Cell& cell_at(int x, int y) { return machine.screen.cells[y - 1][x - 1]; }
static Cell blank() { return Cell{' ', static_cast<std::uint8_t>(machine.attribute)}; }

// Blanks take the current attribute, so a new colour must be set before clearing. Setting
// screen_changed is left to the callers.
static void fill_rows(int from, int to) {
    for (int y = from; y <= to; ++y)
        for (int x = machine.left; x <= machine.right; ++x) cell_at(x, y) = blank();
}

// Moves the window's rows top..bottom by one row, up (-1) or down (+1), and
// tells the host; the caller blanks the row left behind. With one row
// nothing moves.
static void move_rows(int top, int by) {
    int bottom = machine.bottom;
    if (top >= bottom) return;
    for (int i = 0; i < bottom - top; ++i) {
        // The copy starts at the end the rows move toward, so no row is overwritten before it is
        // read: in rows 1 to 25, up copies 2 to 1 first, down copies 24 to 25 first.
        int y = by < 0 ? top + i : bottom - i;
        for (int x = machine.left; x <= machine.right; ++x) cell_at(x, y) = cell_at(x, y - by);
    }
    machine.host->rows_moved(RowMove{machine.left, top, machine.right, bottom, by});
}

// Keeps the column. On the window's last row the text moves up and the cursor stays.
static void line_feed() {
    TextScreen& s = machine.screen;
    if (s.cursor_y < machine.bottom) {
        ++s.cursor_y;
        return;
    }
    move_rows(machine.top, -1);
    fill_rows(machine.bottom, machine.bottom);
}

static bool on_screen(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= screen_columns && bottom <= screen_rows &&
           left <= right && top <= bottom;
}

void set_window(int left, int top, int right, int bottom) {
    if (!on_screen(left, top, right, bottom)) return;
    machine.left = left, machine.top = top, machine.right = right, machine.bottom = bottom;
    machine.screen.cursor_x = left, machine.screen.cursor_y = top;
    machine.screen_changed = true;
}

void clear_window() {
    fill_rows(machine.top, machine.bottom);
    machine.screen.cursor_x = machine.left, machine.screen.cursor_y = machine.top;
    machine.screen_changed = true;
}

// In a window from column 10 to 20, x may be 1 to 11, and 3 means screen column 12. A position
// outside the window leaves the cursor alone.
void set_cursor(int x, int y) {
    if (x < 1 || y < 1 || x > machine.right - machine.left + 1 ||
        y > machine.bottom - machine.top + 1)
        return;
    machine.screen.cursor_x = machine.left + x - 1;
    machine.screen.cursor_y = machine.top + y - 1;
    machine.screen_changed = true;
}

int cursor_x() { return machine.screen.cursor_x - machine.left + 1; }
int cursor_y() { return machine.screen.cursor_y - machine.top + 1; }

void put_char(char c) {
    TextScreen& s = machine.screen;
    machine.screen_changed = true;
    if (c == '\n') return line_feed();
    if (c == '\r') {
        s.cursor_x = machine.left;
        return;
    }
    cell_at(s.cursor_x, s.cursor_y) =
        Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(machine.attribute)};
    if (s.cursor_x < machine.right) {
        ++s.cursor_x;
        return;
    }
    // With scroll_at_end zero the cursor returns to the start of the same row, so the window's
    // last cell can be filled without scrolling.
    s.cursor_x = machine.left;
    if (scroll_at_end) line_feed();
}

void put_string(const char* text) {
    while (*text) put_char(*text++);
}

void put_format(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof small) return put_string(small);
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    // The first pass used up args, so the list is started again. Text of up to 255 characters
    // never gets here.
    va_start(args, format);
    std::vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    put_string(large.data());
}

void set_attribute(int attr) { machine.attribute = attr & 0xFF; }
int current_attribute() { return machine.attribute; }
// Bit 7 comes from value, so a plain colour also stops blinking: 0x8C with value 0x0E becomes
// 0x0E.
void set_foreground(int value) { machine.attribute = (machine.attribute & 0x70) | (value & 0x8F); }
void set_background(int value) {
    machine.attribute = (machine.attribute & 0x8F) | ((value & 0x07) << 4);
}

// Takes screen coordinates, not the window's. The buffer needs two bytes a cell, 4000 for the
// whole screen.
bool save_rect(int left, int top, int right, int bottom, void* buffer) {
    if (!on_screen(left, top, right, bottom)) return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            *out++ = cell_at(x, y).ch;
            *out++ = cell_at(x, y).attr;
        }
    return true;
}

bool restore_rect(int left, int top, int right, int bottom, const void* buffer) {
    if (!on_screen(left, top, right, bottom)) return false;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            cell_at(x, y) = Cell{in[0], in[1]};
            in += 2;
        }
    machine.screen_changed = true;
    return true;
}

// On the window's bottom row nothing moves and the row is only blanked. The cursor stays put.
void insert_line() {
    int row = machine.screen.cursor_y;
    move_rows(row, +1);
    fill_rows(row, row);
    machine.screen_changed = true;
}

void delete_line() {
    int row = machine.screen.cursor_y;
    move_rows(row, -1);
    fill_rows(machine.bottom, machine.bottom);
    machine.screen_changed = true;
}

void set_cursor_shape(CursorShape shape) {
    machine.screen.cursor_shape = shape;
    machine.screen_changed = true;
}

void hint_view(const ViewHint& view) { machine.host->view_changed(view); }

int text_mode() { return machine.mode; }

void set_text_mode(int mode) {
    // Window and attribute are reset first, so that clear_window blanks the full screen in the
    // starting colour. If the mode is unchanged, text and cursor stay.
    machine.left = 1, machine.top = 1, machine.right = screen_columns, machine.bottom = screen_rows;
    machine.attribute = machine.start_attribute;
    if (mode != machine.mode) {
        machine.mode = mode;
        clear_window();
    }
    machine.last_mode = mode;
}

void set_last_mode() { set_text_mode(machine.last_mode); }
