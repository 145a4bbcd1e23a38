/*
 * Pops a framed list over the screen, moves a bar through it by key and returns the chosen index
 * or -1. One PickList holds the state: the key handlers change selected and bar_row, and the
 * page's first entry is derived from the two. They repaint entries in the normal attribute, so
 * after_key has to follow to draw the bar and the corner arrows. The covered cells are saved
 * before any drawing and put back at the end.
 */
#include "screens/pick_list.h"

#include <algorithm>

#include "core/shell.h"
#include "screens/frame.h"

namespace {

// The open list: its geometry and the bar's place.
struct PickList {
    const char* const* list;
    const char* title;
    int entry_count;
    int x, y, width, rows;  // rows no more than entry_count
    int selected = 0;       // the entry under the bar
    // With rows at least 1 this stays within 0 to rows - 1, and page_top() within 0 to entry_count
    // - rows, so a page has no empty rows.
    int bar_row = 0;        // the bar's row in the list window, from 0

    // With x 10 and width 20 the frame's sides are in columns 10 and 33 and the entries in 12 to
    // 31.
    int right() const { return x + width + 3; }
    int bottom() const { return y + rows + 1; }
    int page_top() const { return selected - bar_row; }
    int last() const { return entry_count - 1; }
};

void set_full_window() { set_window(1, 1, screen_columns, screen_rows); }

// The entries' window: one blank column inside each side of the frame.
void set_list_window(const PickList& p) {
    // The window is one column wider than the entry field, so a padded entry that fits the field
    // stops short of the window's edge.
    set_window(p.x + 2, p.y + 1, p.x + p.width + 2, p.y + p.rows);
}

void write_entry(const PickList& p, int index, int row, int attr) {
    set_attribute(attr);
    set_cursor(1, row);
    put_format("%-*s", p.width, p.list[index]);
    set_attribute(shell.attr_normal);
}

// Must run before selected or bar_row changes, since it finds the old bar through both.
void unmark(const PickList& p) { write_entry(p, p.selected, p.bar_row + 1, shell.attr_normal); }

void draw_page(const PickList& p, int top) {
    for (int row = 0; row < p.rows; ++row) write_entry(p, top + row, row + 1, shell.attr_normal);
}

void previous_entry(PickList& p) {
    if (p.selected == 0) return;
    unmark(p);
    --p.selected;
    if (p.bar_row > 0) {
        --p.bar_row;
        return;
    }
    // The bar is on the top row: the page moves down a line under it and bar_row stays 0.
    set_cursor(1, 1);
    insert_line();
    write_entry(p, p.selected, 1, shell.attr_normal);
}

void next_entry(PickList& p) {
    if (p.selected == p.last()) return;
    unmark(p);
    ++p.selected;
    if (p.bar_row < p.rows - 1) {
        ++p.bar_row;
        return;
    }
    set_cursor(1, 1);
    delete_line();
    write_entry(p, p.selected, p.rows, shell.attr_normal);
}

void first_entry(PickList& p) {
    if (p.selected == 0) return;
    p.selected = p.bar_row = 0;
    // Repaints every row, the old bar's included, so no unmark is needed.
    draw_page(p, 0);
}

void page_up(PickList& p) {
    if (p.selected == 0) return;
    if (p.bar_row > 0) {
        unmark(p);
        // page_top() depends on bar_row, so it is read before bar_row is cleared.
        p.selected = p.page_top();
        p.bar_row = 0;
        return;
    }
    // bar_row is 0 here, so selected is also the page's top; entry 3 with 5 rows gives -2, held at
    // 0.
    p.selected = std::max(p.selected - p.rows, 0);
    draw_page(p, p.selected);
}

void last_entry(PickList& p) {
    if (p.selected == p.last()) return;
    p.bar_row = p.rows - 1;
    p.selected = p.last();
    draw_page(p, p.entry_count - p.rows);
}

void page_down(PickList& p) {
    if (p.selected == p.last()) return;
    if (p.bar_row < p.rows - 1) {
        unmark(p);
        p.selected += p.rows - 1 - p.bar_row;
        p.bar_row = p.rows - 1;
        return;
    }
    // With 12 entries and 5 rows, entry 4 leads to page 5 to 9 with 9 selected; from there 14 is
    // past the end, so page 7 to 11 is drawn with 11 selected.
    if (p.selected + p.rows < p.entry_count) {
        draw_page(p, p.selected + 1);
        p.selected += p.rows;
    } else {
        p.selected = p.last();
        draw_page(p, p.entry_count - p.rows);
    }
}

void write_corner(int x, int y, bool more, const char* arrow, const char* plain) {
    set_cursor(x, y);
    set_attribute(more ? shell.attr_accent : shell.attr_normal);
    put_string(more ? arrow : plain);
}

// The frame's right-hand corners tell whether entries lie beyond the page;
// then the bar is drawn where it now stands.
void after_key(const PickList& p) {
    // The corners lie outside the list window.
    set_full_window();
    write_corner(p.right(), p.bottom(), p.page_top() + p.rows < p.entry_count, "↓"_cp, "▀"_cp);
    write_corner(p.right(), p.y, p.page_top() > 0, "↑"_cp, "▄"_cp);
    set_list_window(p);
    write_entry(p, p.selected, p.bar_row + 1, shell.attr_bar);
}

// Clears the rectangle, draws the frame, the title, the more-below arrow and
// the first page with the bar on entry 0.
void open_list(const PickList& p) {
    set_window(p.x, p.y, p.right(), p.bottom());
    clear_window();
    set_full_window();
    draw_frame(static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y),
               static_cast<std::int16_t>(p.right()), static_cast<std::int16_t>(p.bottom()),
               popup_frame);
    set_cursor(p.x + (p.width - 1) / 2, p.y);
    set_attribute(shell.attr_accent);
    put_string(p.title);
    if (p.rows < p.entry_count) {
        set_cursor(p.right(), p.bottom());
        put_string("↓"_cp);
    }
    set_attribute(shell.attr_normal);
    set_list_window(p);
    draw_page(p, 0);
    write_entry(p, 0, 1, shell.attr_bar);
}

// Reads keys until one ends the list; returns the list's result.
int take_keys(PickList& p) {
    for (;;) {
        hint_view(ViewHint{ViewHint::Kind::list, p.title, nullptr, p.list, p.selected, p.page_top(),
                           p.page_top() + p.rows - 1});
        int key = get_key();
        set_list_window(p);
        switch (key) {
        case key_backspace:
        case key_shift_tab:
        case key_up:
        case key_left: previous_entry(p); break;
        case key_tab:
        case key_space:
        case key_right:
        case key_down: next_entry(p); break;
        case key_home: first_entry(p); break;
        case key_page_up: page_up(p); break;
        case key_end: last_entry(p); break;
        case key_page_down: page_down(p); break;
        case key_enter: return p.selected;
        case key_esc:
        case key_f1: return -1;
        default: break;
        }
        after_key(p);
    }
}

}  // namespace

std::int16_t pick_list(std::uint8_t x, std::uint8_t y, std::uint8_t width, std::uint8_t rows,
                       const char* title, const char* const list[]) {
    int entry_count = 0;
    while (list[entry_count]) ++entry_count;
    if (entry_count == 0) return -1;
    set_cursor_shape(CursorShape::none);

    PickList p{list, title, entry_count, x, y, width, std::min<int>(rows, entry_count)};
    // Without the screen under it saved there is nothing to put back: the
    // list stays shut and nothing counts as chosen.
    auto cells = static_cast<std::size_t>((p.right() - p.x + 1) * (p.bottom() - p.y + 1));
    // Two bytes a cell, frame included: width 20 and 5 rows make 24 by 7 cells, 336 bytes.
    void* saved_area = allocate(cells * 2);
    if (!saved_area) return -1;
    if (!save_rect(p.x, p.y, p.right(), p.bottom(), saved_area)) {
        release(saved_area);
        return -1;
    }

    open_list(p);
    int result = take_keys(p);

    // The list window is still set here; the caller gets the whole screen as window, whatever it
    // had before.
    set_full_window();
    restore_rect(p.x, p.y, p.right(), p.bottom(), saved_area);
    release(saved_area);
    set_attribute(shell.attr_normal);
    hint_view(ViewHint{});
    return static_cast<std::int16_t>(result);
}
