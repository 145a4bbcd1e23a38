#include "terminal/screen_painter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>

#include "console/cp437.h"
#include "console/pc.h"
#include "terminal/terminfo.h"

namespace {

// The xterm palette entries nearest the VGA colours, in VGA order. The
// terminal's own first 16 colours are left alone: users theme them.
constexpr int vga_in_xterm_256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                      240, 63, 83, 87, 203, 207, 227, 231};
// VGA orders the colours black, blue, green, cyan, red, magenta, brown, grey;
// ANSI black, red, green, yellow, blue, magenta, cyan, white.
constexpr int vga_in_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A direct-colour entry sends its lowest values (below 8, 16 or 256) through
// the palette. A colour it would map gets one step more green (1/255, too
// little to see), which no entry maps.
constexpr int beyond_palette = 0x000100;

// Solid and normal as the PC shows them: a blinking block, a blinking
// underline (DECSCUSR 1 and 3, through the terminal's Ss).
constexpr int blinking_block = 1, blinking_underline = 3;

// More moves than this between two paints are not worth keeping apart.
constexpr std::size_t most_moves = 16;

// CSI, its parameters (digits and ';' only) and the final m: one SGR.
bool is_sgr(std::string_view s) {
    if (s.size() < 3 || s.substr(0, 2) != "\x1b[" || s.back() != 'm') return false;
    return std::all_of(s.begin() + 2, s.end() - 1,
                       [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// Whether a colour sequence carries the value's red, green and blue as its
// last three numbers (38;2;r;g;b, 38:2::r:g:b and the like), not a palette
// index.
bool carries_rgb(std::string_view sequence, int rgb) {
    std::vector<long> numbers;
    for (std::size_t i = 0; i < sequence.size();) {
        if (sequence[i] < '0' || sequence[i] > '9') {
            ++i;
            continue;
        }
        long n = 0;
        for (; i < sequence.size() && sequence[i] >= '0' && sequence[i] <= '9'; ++i)
            n = std::min(n * 10 + (sequence[i] - '0'), 1L << 30);
        numbers.push_back(n);
    }
    std::size_t k = numbers.size();
    return k >= 3 && numbers[k - 3] == (rgb >> 16 & 0xFF) && numbers[k - 2] == (rgb >> 8 & 0xFF) &&
           numbers[k - 1] == (rgb & 0xFF);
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

// The DEC private mode that a sequence sets first (CSI ? n h), or 0.
int private_mode_set(std::string_view s) {
    if (s.substr(0, 3) != "\x1b[?") return 0;
    int mode = 0;
    std::size_t i = 3;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && mode < 100000; ++i)
        mode = mode * 10 + (s[i] - '0');
    return i > 3 && i < s.size() && s[i] == 'h' ? mode : 0;
}

}  // namespace

Palette choose_palette(bool monochrome_asked, std::string_view colorterm) {
    std::string setaf = terminfo_string("setaf"), setab = terminfo_string("setab");
    if (monochrome_asked || setaf.empty() || setab.empty()) return Palette::mono;
    // A direct-colour entry (the RGB flag's, say) carries the channels.
    constexpr int probe = 0x123456;
    if (carries_rgb(terminfo_with(setaf, probe), probe) &&
        carries_rgb(terminfo_with(setab, probe), probe))
        return Palette::rgb;
    int colours = terminfo_number("colors");
    if (colours >= 256)
        return colorterm == "truecolor" || colorterm == "24bit" ? Palette::rgb_sgr
                                                                : Palette::vga_256;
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
    c.csr = terminfo_string("csr");
    c.ind = terminfo_string("ind");
    c.indn = terminfo_string("indn");
    c.ri = terminfo_string("ri");
    c.rin = terminfo_string("rin");
    c.il = terminfo_string("il");
    c.il1 = terminfo_string("il1");
    c.dl = terminfo_string("dl");
    c.dl1 = terminfo_string("dl1");
    c.smglr = terminfo_string("smglr");
    c.mgc = terminfo_string("mgc");
    c.rmam = terminfo_string("rmam");
    c.smam = terminfo_string("smam");
    c.smir = terminfo_string("smir");
    c.rmir = terminfo_string("rmir");
    c.ich1 = terminfo_string("ich1");
    c.ich = terminfo_string("ich");
    c.ip = terminfo_string("ip");
    c.move_in_standout = terminfo_flag("msgr");
    c.wraps_at_bottom_right = terminfo_flag("am") && !terminfo_flag("xenl");
    c.erases_in_background = terminfo_flag("bce");
    // Margins are set only where a region of rows can be too.
    margin_mode_ = c.csr.empty() ? 0 : private_mode_set(c.smglr);
    for (int i = 0; i < 16; ++i) {
        int v = vga_palette[i];
        if (palette_ == Palette::rgb && !(carries_rgb(terminfo_with(c.setaf, v), v) &&
                                          carries_rgb(terminfo_with(c.setab, v), v)))
            v |= beyond_palette;
        rgb_values_[i] = v;
    }
}

void ScreenPainter::set_size(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    forget();
}

void ScreenPainter::forget() {
    known_ = false;
    moves_.clear();
}

void ScreenPainter::rows_moved(const RowMove& move) {
    if (!known_) return;
    if (!moves_.empty()) {
        RowMove& last = moves_.back();
        if (last.left == move.left && last.top == move.top && last.right == move.right &&
            last.bottom == move.bottom && (last.by < 0) == (move.by < 0)) {
            last.by += move.by;
            return;
        }
    }
    // Any of the moves may be left out: the cells are compared after them.
    if (moves_.size() < most_moves) moves_.push_back(move);
}

int ScreenPainter::colour(int vga) const {
    switch (palette_) {
    case Palette::rgb:
    case Palette::rgb_sgr: return rgb_values_[vga];
    case Palette::vga_256: return vga_in_xterm_256[vga];
    case Palette::ansi_16: return vga_in_ansi[vga & 7] + (vga & 8);
    case Palette::ansi_8: return vga_in_ansi[vga & 7];
    case Palette::mono: break;
    }
    return -1;
}

void ScreenPainter::blank_as_found(Cell found) {
    found_blank_ = found;
    forget();
}

ScreenPainter::Shown ScreenPainter::shown_for(Cell cell) const {
    if (cell == found_blank_) return Shown{U' ', Pen{}};
    Shown shown;
    // Every byte becomes its glyph, so no text can reach the terminal as a
    // control sequence; 0x00 and 0xFF show as blanks, as on the PC.
    shown.glyph = cell.ch == 0x00 || cell.ch == 0xFF ? U' ' : cp437_glyphs[cell.ch];
    int foreground = cell.attr & 0x0F, background = (cell.attr >> 4) & 0x07;
    Pen& pen = shown.pen;
    pen.blink = cell.attr & 0x80;
    if (palette_ != Palette::mono) {
        pen.foreground = colour(palette_ == Palette::ansi_8 ? foreground & 7 : foreground);
        pen.background = colour(background);
        pen.bold = palette_ == Palette::ansi_8 && (foreground & 8);
        return shown;
    }
    // As the MDA shows an attribute: reverse for black on grey, nothing for
    // black on black, underline for blue, bright and blink by bit.
    if ((cell.attr & 0x77) == 0x70)
        pen.reverse = true;
    else if ((cell.attr & 0x77) == 0)
        shown.glyph = U' ';
    else if ((cell.attr & 0x07) == 0x01)
        pen.underline = true;
    pen.bold = foreground & 8;
    return shown;
}

namespace {

// Whether two cells look the same: a blank shows only its background,
// unless an effect that shows on a blank is on.
template <typename Shown> bool looks_alike(const Shown& a, const Shown& b) {
    if (a == b) return true;
    if (a.glyph != U' ' || b.glyph != U' ') return false;
    auto plain = [](const auto& p) { return !p.reverse && !p.underline && !p.blink; };
    return plain(a.pen) && plain(b.pen) && a.pen.background == b.pen.background;
}

}  // namespace

void ScreenPainter::start_afresh(std::string& out) {
    // Plain attributes first: the clear then leaves the terminal's own
    // background where the 80x25 screen does not reach.
    append_padded(out, caps_.sgr0);
    append_padded(out, caps_.clear, rows_);
    seen_.pen = Pen{};
    for (auto& row : seen_.cells) std::fill(std::begin(row), std::end(row), Shown{U' ', Pen{}});
    seen_.row = seen_.column = 0;
    seen_.cursor_visible.reset();
    seen_.cursor_shape.reset();
    painted_top_ = -1;
    moves_.clear();
    known_ = true;
}

void ScreenPainter::paint(const TextScreen& screen, std::string& out) {
    if (std::min(rows_, screen_rows) <= 0 || std::min(columns_, screen_columns) <= 0) return;
    if (!known_) start_afresh(out);
    // A terminal with fewer rows shows the rows that hold the cursor; while
    // the cursor is hidden (the catalogue, a crash) the bottom rows, where
    // those screens say how to leave them.
    int rows = std::min(rows_, screen_rows);
    int top = screen.cursor_shape == CursorShape::none ? screen_rows - rows
                                                       : std::max(0, screen.cursor_y - rows);
    // Rows are moved only on a terminal that shows the whole screen and
    // showed it at the last paint too.
    bool movable =
        !moves_.empty() && painted_top_ == 0 && rows_ >= screen_rows && columns_ >= screen_columns;
    if (!movable) {
        moves_.clear();
        draw(screen, top, painted_top_ == top, out);
        return;
    }
    // Each way is tried on what the terminal shows; the fewest bytes win.
    // The cells are compared anew each time, as rows moved.
    const Seen before = seen_;
    std::string best;
    draw(screen, top, false, best);
    Seen best_seen = seen_;
    for (Span span : {Span::rows, Span::margins}) {
        if (span == Span::margins && !margins_allowed_) continue;
        seen_ = before;
        std::string trial;
        move_rows(screen, span, trial);
        draw(screen, top, false, trial);
        if (trial.size() < best.size()) {
            best = std::move(trial);
            best_seen = seen_;
        }
    }
    seen_ = best_seen;
    moves_.clear();
    out += best;
}

void ScreenPainter::draw(const TextScreen& screen, int top, bool compare, std::string& out) {
    int rows = std::min(rows_, screen_rows), columns = std::min(columns_, screen_columns);
    // Rows are compared as bytes: a cell is two bytes with nothing between.
    static_assert(std::has_unique_object_representations_v<Cell>);
    for (int r = 0; r < rows; ++r) {
        const Cell* source = screen.cells[top + r];
        if (compare && std::memcmp(source, painted_[r], columns * sizeof(Cell)) == 0) continue;
        for (int c = 0; c < columns; ++c) {
            if (compare && source[c] == painted_[r][c]) continue;
            painted_[r][c] = source[c];
            Shown want = shown_for(source[c]);
            if (looks_alike(seen_.cells[r][c], want)) continue;
            if (caps_.wraps_at_bottom_right && r == rows_ - 1 && c == columns_ - 1) {
                if (c > 0) fill_last_cell(r, c, want, shown_for(source[c - 1]), out);
                continue;
            }
            move_to(r, c, out);
            set_pen(want.pen, out);
            append_glyph(out, want.glyph);
            seen_.cells[r][c] = want;
            // In the last column the cursor waits to wrap, in a way that
            // differs between terminals: its place is not known.
            if (++seen_.column >= columns_) seen_.row = seen_.column = -1;
        }
    }
    painted_top_ = top;
    show_cursor(screen, top, rows, columns, out);
}

void ScreenPainter::move_rows(const TextScreen& screen, Span span, std::string& out) {
    for (const RowMove& move : moves_) move_region(screen, move, span, out);
}

// Moves a region's rows on the terminal and in what it is known to show;
// nothing where the span cannot move them.
void ScreenPainter::move_region(const TextScreen& screen, const RowMove& move, Span span,
                                std::string& out) {
    int top = move.top - 1, bottom = move.bottom - 1, lines = std::abs(move.by);
    bool up = move.by < 0;
    if (lines == 0 || lines > bottom - top) return;  // nothing of the region stays
    int left = 0, right = columns_ - 1;
    if (span == Span::margins) {
        left = move.left - 1, right = move.right - 1;
        if (left == 0 && right >= columns_ - 1) return;  // whole rows: the other span
    }
    std::optional<std::string> bytes =
        scroll_bytes(top, bottom, left, lines, up, span == Span::margins ? right : -1);
    if (!bytes) return;
    int last = std::min(right, screen_columns - 1);
    int first_in = up ? bottom - lines + 1 : top;  // the rows that come in
    // The rows that come in are blank in the pen's background where the
    // terminal erases in it (bce): the one most of their cells want, where
    // the terminal's rows end with the machine's. Elsewhere the pen is plain
    // and they come in the terminal's own background.
    Pen pen;
    if (caps_.erases_in_background && (span == Span::margins || columns_ == screen_columns)) {
        std::map<int, int> counts;
        for (int r = first_in; r < first_in + lines; ++r)
            for (int c = left; c <= last; ++c)
                ++counts[shown_for(screen.cells[r][c]).pen.background];
        auto most = std::max_element(counts.begin(), counts.end(),
                                     [](auto a, auto b) { return a.second < b.second; });
        pen.foreground = seen_.pen.foreground;
        pen.background = most->first;
    }
    set_pen(pen, out);
    Shown incoming{U' ', Pen{-1, pen.background}};
    out += *bytes;
    seen_.row = seen_.column = -1;
    for (int i = 0; i <= bottom - top; ++i) {
        int r = up ? top + i : bottom - i;
        int from = up ? r + lines : r - lines;
        bool stays = up ? from <= bottom : from >= top;
        for (int c = left; c <= last; ++c)
            seen_.cells[r][c] = stays ? seen_.cells[from][c] : incoming;
    }
}

// The cheapest bytes that move terminal rows top..bottom by lines, up or
// down. With margin_right >= 0 only columns left..margin_right move, between
// margins; else whole rows. Every region set is set back.
std::optional<std::string> ScreenPainter::scroll_bytes(int top, int bottom, int left, int lines,
                                                       bool up, int margin_right) const {
    const Capabilities& c = caps_;
    int height = bottom - top + 1;
    auto at = [&](int row) -> std::optional<std::string> {
        if (c.cup.empty()) return std::nullopt;
        return padded(terminfo_with(c.cup, row, left));
    };
    // A capability n times, or once with n as its parameter: the cheaper.
    auto times = [&](const std::string& one, const std::string& many) {
        Cheapest n;
        if (!one.empty()) n.consider(repeated(padded(one, height), lines));
        if (!many.empty()) n.consider(padded(terminfo_with(many, lines), height));
        return n.best;
    };
    // Lines deleted or inserted at a row, the rows below moving.
    auto deleted_at = [&](int row) { return then(at(row), times(c.dl1, c.dl)); };
    auto inserted_at = [&](int row) { return then(at(row), times(c.il1, c.il)); };
    // Within a region that ends where these rows end.
    auto within = [&]() {
        Cheapest move;
        if (up) {
            move.consider(then(at(bottom), times(c.ind, c.indn)));
            move.consider(deleted_at(top));
        } else {
            move.consider(then(at(top), times(c.ri, c.rin)));
            move.consider(inserted_at(top));
        }
        return move.best;
    };
    bool all_rows = top == 0 && bottom == rows_ - 1;
    auto region = [&](int from, int to) -> std::optional<std::string> {
        if (c.csr.empty()) return std::nullopt;
        return padded(terminfo_with(c.csr, from, to));
    };
    std::optional<std::string> set_rows = all_rows ? std::string() : region(top, bottom);
    std::optional<std::string> whole_rows = all_rows ? std::string() : region(0, rows_ - 1);
    if (margin_right >= 0) {
        if (c.smglr.empty()) return std::nullopt;
        std::string margins = padded(terminfo_with(c.smglr, left, margin_right));
        std::string no_margins =
            c.mgc.empty() ? padded(terminfo_with(c.smglr, 0, columns_ - 1)) : padded(c.mgc);
        return then(then(then(margins, set_rows), within()), then(whole_rows, no_margins));
    }
    Cheapest move;
    move.consider(then(then(set_rows, within()), whole_rows));
    // Without a region: the lines deleted on one side and inserted on the
    // other, so that the rows below stay where they are.
    std::optional<std::string> below = std::string();
    if (up) {
        if (bottom < rows_ - 1) below = inserted_at(bottom - lines + 1);
        move.consider(then(deleted_at(top), below));
    } else {
        if (bottom < rows_ - 1) below = deleted_at(bottom - lines + 1);
        move.consider(then(below, inserted_at(top)));
    }
    return move.best;
}

void ScreenPainter::show_cursor(const TextScreen& screen, int top, int rows, int columns,
                                std::string& out) {
    int row = std::clamp(screen.cursor_y - 1 - top, 0, rows - 1);
    int column = std::min(screen.cursor_x - 1, columns - 1);
    if (screen.cursor_shape == CursorShape::none) {
        if (seen_.cursor_visible != false) append_padded(out, caps_.civis);
        seen_.cursor_visible = false;
        // A terminal that cannot hide it shows it where the machine has it.
        if (caps_.civis.empty()) move_to(row, column, out);
        return;
    }
    move_to(row, column, out);
    if (seen_.cursor_visible != true) {
        append_padded(out, caps_.cnorm);
        // It may set the style too (xterm's stops the blinking).
        seen_.cursor_shape.reset();
    }
    seen_.cursor_visible = true;
    if (seen_.cursor_shape != screen.cursor_shape && !caps_.ss.empty())
        append_padded(out, terminfo_with(caps_.ss, screen.cursor_shape == CursorShape::solid
                                                       ? blinking_block
                                                       : blinking_underline));
    seen_.cursor_shape = screen.cursor_shape;
}

// The terminal's last cell, where writing it would scroll the screen (am
// without xenl), as ncurses fills it: with the margins off for a moment;
// or written one cell to the left, and the cell before it inserted there,
// which pushes it into the corner. An entry with none of these keeps the
// corner as it was.
void ScreenPainter::fill_last_cell(int row, int column, const Shown& last, const Shown& before,
                                   std::string& out) {
    const Capabilities& c = caps_;
    auto write = [&](const Shown& cell) {
        set_pen(cell.pen, out);
        append_glyph(out, cell.glyph);
    };
    if (!c.rmam.empty() && !c.smam.empty()) {
        move_to(row, column, out);
        append_padded(out, c.rmam);
        write(last);
        append_padded(out, c.smam);
    } else if ((!c.smir.empty() && !c.rmir.empty()) || !c.ich1.empty() || !c.ich.empty()) {
        move_to(row, column - 1, out);
        write(last);
        seen_.column = column;
        move_to(row, column - 1, out);
        bool insert_mode = !c.smir.empty() && !c.rmir.empty();
        if (insert_mode)
            append_padded(out, c.smir);
        else
            append_padded(out, c.ich1.empty() ? terminfo_with(c.ich, 1) : c.ich1);
        write(before);
        append_padded(out, c.ip);
        if (insert_mode) append_padded(out, c.rmir);
        seen_.cells[row][column - 1] = before;
    } else {
        return;
    }
    seen_.cells[row][column] = last;
    seen_.row = seen_.column = -1;  // where each terminal leaves it differs
}

void ScreenPainter::move_to(int row, int column, std::string& out) {
    if (row == seen_.row && column == seen_.column) return;
    // Some terminals cannot move safely with bold or reverse on.
    if (!caps_.move_in_standout && seen_.pen.has_effects()) {
        append_padded(out, caps_.sgr0);
        seen_.pen = Pen{};
    }
    Cheapest relative;
    if (seen_.row >= 0) {
        std::optional<std::string> down_or_up = vertical(seen_.row, row);
        relative.consider(then(down_or_up, horizontal(row, seen_.column, column)));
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
    seen_.row = row;
    seen_.column = column;
}

// The bytes that take the cursor along a row: moves, or the cells between
// written again as they stand (where the pen set shows them the same).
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
        const Shown& cell = seen_.cells[row][c];
        if (cell.glyph == 0 || !looks_alike(cell, Shown{cell.glyph, seen_.pen})) return move.best;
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

// A colour as the palette sends it: the entry's setaf or setab, or for
// 24-bit colour that the entry does not describe, ISO 8613-6's SGR with
// the channels between semicolons, the form every such terminal reads.
std::string ScreenPainter::colour_sequence(bool foreground, int value) const {
    if (palette_ != Palette::rgb_sgr)
        return terminfo_with(foreground ? caps_.setaf : caps_.setab, value);
    char sgr[32];
    std::snprintf(sgr, sizeof sgr, "\x1b[%d;2;%d;%d;%dm", foreground ? 38 : 48, value >> 16 & 0xFF,
                  value >> 8 & 0xFF, value & 0xFF);
    return sgr;
}

void ScreenPainter::set_pen(const Pen& pen, std::string& out) {
    if (pen == seen_.pen) return;
    Pen from = seen_.pen;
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
    if (pen.foreground != from.foreground && pen.foreground >= 0)
        add_sgr(sequence, colour_sequence(true, pen.foreground));
    if (pen.background != from.background && pen.background >= 0)
        add_sgr(sequence, colour_sequence(false, pen.background));
    append_padded(out, sequence);
    seen_.pen = pen;
}
