#include "terminal/screen_painter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "console/cp437.h"
#include "terminal/terminfo.h"

namespace {

// The xterm palette entries nearest the VGA colours (channels 0x00, 0x55,
// 0xAA, 0xFF; brown 0xAA5500), in VGA order. The terminal's own first 16
// colours are left alone: users theme them.
constexpr int vga_in_xterm_256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                      240, 63, 83, 87, 203, 207, 227, 231};
// VGA orders the colours black, blue, green, cyan, red, magenta, brown, grey;
// ANSI black, red, green, yellow, blue, magenta, cyan, white.
constexpr int vga_in_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Solid and normal as the PC shows them: a blinking block, a blinking
// underline (DECSCUSR 1 and 3, through the terminal's Ss).
constexpr int blinking_block = 1, blinking_underline = 3;

// CSI, its parameters (digits and ';' only) and the final m: one SGR.
bool is_sgr(std::string_view s) {
    if (s.size() < 3 || s.substr(0, 2) != "\x1b[" || s.back() != 'm') return false;
    return std::all_of(s.begin() + 2, s.end() - 1,
                       [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// Adds next to sequence. ECMA-48 lets one SGR carry any number of
// parameters, so where sequence ends in an SGR and next is one, a single CSI
// carries both (an empty parameter list stands for 0).
void add_sgr(std::string& sequence, const std::string& next) {
    std::size_t csi = sequence.rfind("\x1b[");
    if (csi == std::string::npos || !is_sgr(std::string_view(sequence).substr(csi)) ||
        !is_sgr(next)) {
        sequence += next;
        return;
    }
    std::string first = sequence.substr(csi + 2, sequence.size() - csi - 3);
    std::string second = next.substr(2, next.size() - 3);
    sequence.erase(csi);
    sequence +=
        "\x1b[" + (first.empty() ? "0" : first) + ";" + (second.empty() ? "0" : second) + "m";
}

void append_glyph(std::string& out, char32_t glyph) {
    char utf8[4];
    out.append(utf8, static_cast<std::size_t>(utf8_encode(glyph, utf8)));
}

std::string repeated(const std::string& bytes, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += bytes;
    return out;
}

// The shortest of the moves that can be made; none if none can.
struct Cheapest {
    std::optional<std::string> best;
    void consider(std::optional<std::string> candidate) {
        if (candidate && (!best || candidate->size() < best->size())) best = std::move(candidate);
    }
    // A move with a parameter carries its number as well as its command, two
    // bytes at the least: it is not worth expanding against one byte.
    bool worth_a_parameter() const { return !best || best->size() > 1; }
};

std::optional<std::string> then(const std::optional<std::string>& a,
                                const std::optional<std::string>& b) {
    if (!a || !b) return std::nullopt;
    return *a + *b;
}

}  // namespace

Palette choose_palette(bool monochrome_asked) {
    if (monochrome_asked || terminfo_string("setaf").empty() || terminfo_string("setab").empty())
        return Palette::mono;
    int colours = terminfo_number("colors");
    if (colours >= 256) return Palette::vga_256;
    if (colours >= 16) return Palette::ansi_16;
    if (colours >= 8) return Palette::ansi_8;
    return Palette::mono;
}

ScreenPainter::ScreenPainter(Palette palette) : palette_(palette) {
    Capabilities& c = caps_;
    c.cup = terminfo_string("cup");
    c.home = padded(terminfo_string("home"));
    c.cr = padded(terminfo_string("cr"));
    c.cub1 = padded(terminfo_string("cub1"));
    c.cuf1 = padded(terminfo_string("cuf1"));
    c.cuu1 = padded(terminfo_string("cuu1"));
    c.cud1 = padded(terminfo_string("cud1"));
    c.cub = terminfo_string("cub");
    c.cuf = terminfo_string("cuf");
    c.cuu = terminfo_string("cuu");
    c.cud = terminfo_string("cud");
    c.hpa = terminfo_string("hpa");
    c.sgr0 = terminfo_string("sgr0");
    c.op = terminfo_string("op");
    c.setaf = terminfo_string("setaf");
    c.setab = terminfo_string("setab");
    c.bold = terminfo_string("bold");
    c.blink = terminfo_string("blink");
    c.rev = terminfo_string("rev");
    c.smul = terminfo_string("smul");
    c.clear = terminfo_string("clear");
    c.civis = terminfo_string("civis");
    c.cnorm = terminfo_string("cnorm");
    c.ss = terminfo_string("Ss");
    c.move_in_standout = terminfo_flag("msgr");
    c.wraps_at_bottom_right = terminfo_flag("am") && !terminfo_flag("xenl");
}

void ScreenPainter::set_size(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    known_ = false;
}

ScreenPainter::Shown ScreenPainter::shown_for(Cell cell) const {
    Shown shown;
    // Every byte becomes its glyph, so no text can reach the terminal as a
    // control sequence; 0x00 and 0xFF show as blanks, as on the PC.
    shown.glyph = cell.ch == 0x00 || cell.ch == 0xFF ? U' ' : cp437_glyphs[cell.ch];
    int foreground = cell.attr & 0x0F, background = (cell.attr >> 4) & 0x07;
    Pen& pen = shown.pen;
    pen.blink = cell.attr & 0x80;
    switch (palette_) {
    case Palette::vga_256:
        pen.foreground = vga_in_xterm_256[foreground];
        pen.background = vga_in_xterm_256[background];
        break;
    case Palette::ansi_16:
        pen.foreground = vga_in_ansi[foreground & 7] + (foreground & 8);
        pen.background = vga_in_ansi[background];
        break;
    case Palette::ansi_8:
        pen.foreground = vga_in_ansi[foreground & 7];
        pen.background = vga_in_ansi[background];
        pen.bold = foreground & 8;
        break;
    case Palette::mono:
        // As the MDA shows an attribute: reverse for black on grey, nothing
        // for black on black, underline for blue, bright and blink by bit.
        if ((cell.attr & 0x77) == 0x70)
            pen.reverse = true;
        else if ((cell.attr & 0x77) == 0)
            shown.glyph = U' ';
        else if ((cell.attr & 0x07) == 0x01)
            pen.underline = true;
        pen.bold = foreground & 8;
        break;
    }
    return shown;
}

void ScreenPainter::paint(const TextScreen& screen, std::string& out) {
    int rows = std::min(rows_, screen_rows), columns = std::min(columns_, screen_columns);
    if (rows <= 0 || columns <= 0) return;
    if (!known_) {
        // Plain attributes first: the clear then leaves the terminal's own
        // background where the 80x25 screen does not reach.
        append_padded(out, caps_.sgr0);
        append_padded(out, caps_.clear);
        pen_ = Pen{};
        for (auto& row : shown_) std::fill(std::begin(row), std::end(row), Shown{U' ', Pen{}});
        row_ = column_ = 0;
        cursor_visible_.reset();
        cursor_shape_.reset();
        painted_top_ = -1;
        known_ = true;
    }
    // A terminal with fewer rows shows the rows that hold the cursor; while
    // the cursor is hidden (the catalogue, a crash) the bottom rows, where
    // those screens say how to leave them.
    int top = 0;
    if (screen.cursor_shape == CursorShape::none)
        top = screen_rows - rows;
    else
        top = std::max(0, screen.cursor_y - rows);

    // Rows are compared as bytes: a cell is two bytes with nothing between.
    static_assert(std::has_unique_object_representations_v<Cell>);
    bool compare = painted_top_ == top;
    for (int r = 0; r < rows; ++r) {
        const Cell* source = screen.cells[top + r];
        if (compare && std::memcmp(source, painted_[r], columns * sizeof(Cell)) == 0) continue;
        for (int c = 0; c < columns; ++c) {
            if (compare && source[c] == painted_[r][c]) continue;
            painted_[r][c] = source[c];
            Shown want = shown_for(source[c]);
            if (shown_[r][c] == want) continue;
            // Where writing the last cell would scroll the screen, it stays as it was.
            if (caps_.wraps_at_bottom_right && r == rows_ - 1 && c == columns_ - 1) continue;
            move_to(r, c, out);
            set_pen(want.pen, out);
            append_glyph(out, want.glyph);
            shown_[r][c] = want;
            // In the last column the cursor waits to wrap, in a way that
            // differs between terminals: its place is not known.
            if (++column_ >= columns_) row_ = column_ = -1;
        }
    }
    painted_top_ = top;
    show_cursor(screen, top, rows, columns, out);
}

void ScreenPainter::show_cursor(const TextScreen& screen, int top, int rows, int columns,
                                std::string& out) {
    int row = std::clamp(screen.cursor_y - 1 - top, 0, rows - 1);
    int column = std::min(screen.cursor_x - 1, columns - 1);
    if (screen.cursor_shape == CursorShape::none) {
        if (cursor_visible_ != false) append_padded(out, caps_.civis);
        cursor_visible_ = false;
        // A terminal that cannot hide it shows it where the machine has it.
        if (caps_.civis.empty()) move_to(row, column, out);
        return;
    }
    move_to(row, column, out);
    if (cursor_visible_ != true) append_padded(out, caps_.cnorm);
    cursor_visible_ = true;
    if (cursor_shape_ != screen.cursor_shape && !caps_.ss.empty())
        append_padded(out, terminfo_with(caps_.ss, screen.cursor_shape == CursorShape::solid
                                                       ? blinking_block
                                                       : blinking_underline));
    cursor_shape_ = screen.cursor_shape;
}

void ScreenPainter::move_to(int row, int column, std::string& out) {
    if (row == row_ && column == column_) return;
    // Some terminals cannot move safely with bold or reverse on.
    if (!caps_.move_in_standout && pen_.has_effects()) {
        append_padded(out, caps_.sgr0);
        pen_ = Pen{};
    }
    Cheapest relative;
    if (row_ >= 0) {
        std::optional<std::string> down_or_up = vertical(row_, row);
        relative.consider(then(down_or_up, horizontal(row, column_, column)));
        if (!caps_.cr.empty())
            relative.consider(then(then(down_or_up, caps_.cr), horizontal(row, 0, column)));
        if (!caps_.hpa.empty() && relative.worth_a_parameter())
            relative.consider(then(down_or_up, padded(terminfo_with(caps_.hpa, column))));
    }
    // Of moves as short, the absolute one: it does not depend on where the
    // terminal's cursor is believed to be.
    Cheapest move;
    if (!caps_.cup.empty() && relative.worth_a_parameter())
        move.consider(padded(terminfo_with(caps_.cup, row, column)));
    if (row == 0 && column == 0 && !caps_.home.empty()) move.consider(caps_.home);
    move.consider(relative.best);
    out += move.best.value_or("");
    row_ = row;
    column_ = column;
}

// The bytes that take the cursor along a row: moves, or the cells between
// written again as they stand (where they are in the pen already set).
// Cells left of the target are final by then: the painter goes row by row
// from the left, and places the cursor last.
std::optional<std::string> ScreenPainter::horizontal(int row, int from, int to) const {
    Cheapest move;
    if (to == from) return std::string();
    if (to < from) {
        if (!caps_.cub1.empty()) move.consider(repeated(caps_.cub1, from - to));
        if (!caps_.cub.empty() && move.worth_a_parameter())
            move.consider(padded(terminfo_with(caps_.cub, from - to)));
        return move.best;
    }
    if (!caps_.cuf1.empty()) move.consider(repeated(caps_.cuf1, to - from));
    if (!caps_.cuf.empty() && move.worth_a_parameter())
        move.consider(padded(terminfo_with(caps_.cuf, to - from)));
    std::string cells;
    for (int c = from; c < to; ++c) {
        const Shown& cell = shown_[row][c];
        if (cell.glyph == 0 || !(cell.pen == pen_)) return move.best;
        append_glyph(cells, cell.glyph);
    }
    move.consider(cells);
    return move.best;
}

std::optional<std::string> ScreenPainter::vertical(int from, int to) const {
    Cheapest move;
    if (to == from) return std::string();
    const std::string& one = to > from ? caps_.cud1 : caps_.cuu1;
    const std::string& many = to > from ? caps_.cud : caps_.cuu;
    int rows = std::abs(to - from);
    if (!one.empty()) move.consider(repeated(one, rows));
    if (!many.empty() && move.worth_a_parameter()) move.consider(padded(terminfo_with(many, rows)));
    return move.best;
}

void ScreenPainter::set_pen(const Pen& pen, std::string& out) {
    if (pen == pen_) return;
    Pen from = pen_;
    std::string sequence;
    bool effect_ends = (from.bold && !pen.bold) || (from.blink && !pen.blink) ||
                       (from.reverse && !pen.reverse) || (from.underline && !pen.underline);
    bool colour_ends = (from.foreground >= 0 && pen.foreground < 0) ||
                       (from.background >= 0 && pen.background < 0);
    // Only sgr0 ends an effect; op ends both colours.
    if (effect_ends || (colour_ends && caps_.op.empty())) {
        sequence = caps_.sgr0;
        from = Pen{};
    } else if (colour_ends) {
        sequence = caps_.op;
        from.foreground = from.background = -1;
    }
    if (pen.bold && !from.bold) add_sgr(sequence, caps_.bold);
    if (pen.blink && !from.blink) add_sgr(sequence, caps_.blink);
    if (pen.reverse && !from.reverse) add_sgr(sequence, caps_.rev);
    if (pen.underline && !from.underline) add_sgr(sequence, caps_.smul);
    if (pen.foreground != from.foreground)
        add_sgr(sequence, terminfo_with(caps_.setaf, pen.foreground));
    if (pen.background != from.background)
        add_sgr(sequence, terminfo_with(caps_.setab, pen.background));
    append_padded(out, sequence);
    pen_ = pen;
}
