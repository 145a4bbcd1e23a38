// The machine's screen on a real terminal. The painter keeps what the
// terminal shows and, for each new screen, writes only the cells that
// differ: each run reached by the cheapest cursor move, attributes changed
// only where they change and kept from one paint to the next. Every
// sequence comes from the terminal's terminfo description.
#pragma once

#include <optional>
#include <string>

#include "console/host.h"

// How the VGA colours reach the terminal.
enum class Palette {
    vga_256,  // the nearest entries of the 256-colour palette
    ansi_16,  // the 16 ANSI colours
    ansi_8,   // 8 ANSI colours, bold for the bright foregrounds
    mono,     // as the monochrome adapter shows attributes
};

// The best palette the loaded terminal description offers.
Palette choose_palette(bool monochrome_asked);

class ScreenPainter {
  public:
    // Reads the capabilities of the terminal description loaded now.
    explicit ScreenPainter(Palette palette);

    // The terminal's size; a change makes what it shows unknown.
    void set_size(int rows, int columns);
    // What the terminal shows is unknown (a resize, a stop): the next paint
    // clears it and draws every cell, the cursor and its shape.
    void forget() { known_ = false; }
    // Appends the bytes that make the terminal show this screen.
    void paint(const TextScreen& screen, std::string& out);

  private:
    // The attributes of a terminal cell: colours as palette indices
    // (-1 the terminal's own) and the four effects terminfo can turn on.
    struct Pen {
        int foreground = -1, background = -1;
        bool bold = false, blink = false, reverse = false, underline = false;
        bool operator==(const Pen&) const = default;
        bool has_effects() const { return bold || blink || reverse || underline; }
    };
    // A cell as the terminal shows it; glyph 0: not known.
    struct Shown {
        char32_t glyph = 0;
        Pen pen;
        bool operator==(const Shown&) const = default;
    };

    Shown shown_for(Cell cell) const;
    void put_cell(int row, int column, const Shown& cell, std::string& out);
    void move_to(int row, int column, std::string& out);
    std::optional<std::string> horizontal(int row, int from, int to) const;
    std::optional<std::string> vertical(int from, int to) const;
    void set_pen(const Pen& pen, std::string& out);
    void show_cursor(const TextScreen& screen, int top, int rows, int columns, std::string& out);

    Palette palette_;
    int rows_ = 0, columns_ = 0;  // the terminal's
    bool known_ = false;  // shown_, pen_, the cursor and its shape are what the terminal has
    Shown shown_[screen_rows][screen_columns];  // at the terminal's top left
    // The machine's cells that shown_ was last brought to, and the screen row
    // at the terminal's top then (-1: none yet). A cell that has not changed
    // since needs no look: a key changes a cell or two of 2000.
    Cell painted_[screen_rows][screen_columns];
    int painted_top_ = -1;
    Pen pen_;
    int row_ = -1, column_ = -1;  // the terminal's cursor, -1: not known
    // What the cursor was last set to; nothing: not known.
    std::optional<bool> cursor_visible_;
    std::optional<CursorShape> cursor_shape_;

    // The capabilities, as terminfo holds them ("" where absent).
    struct Capabilities {
        std::string cup, home, cr, cub1, cuf1, cuu1, cud1, cub, cuf, cuu, cud, hpa;
        std::string sgr0, op, setaf, setab, bold, blink, rev, smul;
        std::string clear, civis, cnorm, ss;
        bool move_in_standout = false;       // msgr
        bool wraps_at_bottom_right = false;  // am without xenl: the last cell scrolls
    } caps_;
};
