// The machine's screen on a real terminal. The painter keeps what the
// terminal shows and, for each new screen, writes only the cells that
// differ: each run reached by the cheapest cursor move, attributes changed
// only where they change and kept from one paint to the next. Rows that the
// machine moved are moved by the terminal where that costs less than
// writing them again. Every sequence comes from the terminal's terminfo
// description.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.h"

// How the VGA colours reach the terminal.
enum class Palette {
    rgb,      // their exact 24-bit values, through the entry's direct-colour setaf
    rgb_sgr,  // the same as SGR 38;2 and 48;2: a 256-colour entry, COLORTERM says 24-bit
    vga_256,  // the nearest entries of the 256-colour palette
    ansi_16,  // the 16 ANSI colours
    ansi_8,   // 8 ANSI colours, bold for the bright foregrounds
    mono,     // as the monochrome adapter shows attributes
};

// The best palette the loaded terminal description offers; colorterm is
// COLORTERM's value, the convention by which terminals say they take 24-bit
// colour where terminfo has no word for it.
Palette choose_palette(bool monochrome_asked, std::string_view colorterm = "");

class ScreenPainter {
  public:
    // Reads the capabilities of the terminal description loaded now.
    explicit ScreenPainter(Palette palette);

    // The terminal's size; a change makes what it shows unknown.
    void set_size(int rows, int columns);
    // What the terminal shows is unknown (a resize, a stop): the next paint
    // clears it and draws every cell, the cursor and its shape.
    void forget();
    // Rows the machine moved since the last paint, in order.
    void rows_moved(const RowMove& move);
    // The DEC private mode that the entry's left and right margins (smglr)
    // need, or 0 where it has none: they are used only once the terminal
    // has said that it knows the mode (DECRQM), as not every terminal that
    // takes an entry with margins has them.
    int margin_mode() const { return margin_mode_; }
    void allow_margins() { margins_allowed_ = margin_mode_ > 0; }
    // From now on a cell equal to this one shows as the terminal's own
    // blank, in its own colours: the user's screen given back, where it was
    // that when found. The next paint starts afresh.
    void blank_as_found(Cell found);
    // Appends the bytes that make the terminal show this screen.
    void paint(const TextScreen& screen, std::string& out);

  private:
    // The attributes of a terminal cell: colours as palette indices or
    // 24-bit values (-1 the terminal's own) and the four effects terminfo
    // can turn on.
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
    // What the terminal shows, as far as the painter knows: its cells from
    // the top left, its pen, its cursor (-1: not known) and what the cursor
    // was last set to (nothing: not known).
    struct Seen {
        Shown cells[screen_rows][screen_columns];
        Pen pen;
        int row = -1, column = -1;
        std::optional<bool> cursor_visible;
        std::optional<CursorShape> cursor_shape;
    };
    // How rows are moved: whole terminal rows, or only the machine's
    // columns between left and right margins.
    enum class Span { rows, margins };

    Shown shown_for(Cell cell) const;
    int colour(int vga) const;
    void start_afresh(std::string& out);
    void draw(const TextScreen& screen, int top, bool compare, std::string& out);
    void move_rows(const TextScreen& screen, Span span, std::string& out);
    void move_region(const TextScreen& screen, const RowMove& move, Span span, std::string& out);
    std::optional<std::string> scroll_bytes(int top, int bottom, int left, int lines, bool up,
                                            int margin_right) const;
    void fill_last_cell(int row, int column, const Shown& last, const Shown& before,
                        std::string& out);
    void move_to(int row, int column, std::string& out);
    std::optional<std::string> horizontal(int row, int from, int to) const;
    std::optional<std::string> vertical(int from, int to) const;
    void set_pen(const Pen& pen, std::string& out);
    std::string colour_sequence(bool foreground, int value) const;
    void show_cursor(const TextScreen& screen, int top, int rows, int columns, std::string& out);

    Palette palette_;
    int rgb_values_[16] = {};     // the VGA colours as the entry's setaf takes them
    int rows_ = 0, columns_ = 0;  // the terminal's
    bool known_ = false;          // seen_ is what the terminal has
    Seen seen_;
    // The machine's cells that seen_ was last brought to, and the screen row
    // at the terminal's top then (-1: none yet). A cell that has not changed
    // since needs no look: a key changes a cell or two of 2000.
    Cell painted_[screen_rows][screen_columns];
    int painted_top_ = -1;
    // The rows moved since the last paint, runs of one region in one
    // direction joined.
    std::vector<RowMove> moves_;
    int margin_mode_ = 0;
    bool margins_allowed_ = false;
    std::optional<Cell> found_blank_;

    // The capabilities, as terminfo holds them ("" where absent).
    struct Capabilities {
        std::string cup, home, cr, cub1, cuf1, cuu1, cud1, cub, cuf, cuu, cud, hpa;
        std::string sgr0, op, setaf, setab, bold, blink, rev, smul;
        std::string clear, civis, cnorm, ss;
        std::string csr, ind, indn, ri, rin, il, il1, dl, dl1, smglr, mgc;
        std::string rmam, smam, smir, rmir, ich1, ich, ip;
        bool move_in_standout = false;       // msgr
        bool wraps_at_bottom_right = false;  // am without xenl: the last cell scrolls
        bool erases_in_background = false;   // bce: a row moved in takes the pen's background
    } caps_;
};
