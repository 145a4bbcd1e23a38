// The bytes the painter sends, for the terminfo entries of real terminals,
// and what a terminal shows of them.
#include "terminal/screen_painter.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "terminal/terminfo.h"
#include "test_host.h"

namespace {

constexpr std::uint8_t cyan = 0x03, bright_cyan = 0x0B;

// A screen of blanks in one attribute with text from the top left, the
// cursor at (x, y), 1-based.
TextScreen screen_of(const char* text, std::uint8_t attr, int x, int y,
                     CursorShape shape = CursorShape::solid) {
    TextScreen s;
    for (auto& row : s.cells)
        for (Cell& cell : row) cell = Cell{' ', attr};
    for (std::size_t i = 0; i < std::strlen(text); ++i)
        s.cells[0][i].ch = static_cast<std::uint8_t>(text[i]);
    s.cursor_x = x;
    s.cursor_y = y;
    s.cursor_shape = shape;
    return s;
}

// A painter for a terminal type, whose terminal already shows the screen.
struct Painted {
    ScreenPainter painter;
    std::string first;  // the bytes of the first paint
    Painted(const char* type, const TextScreen& screen, int rows = 25, int columns = 80,
            bool monochrome = false)
        : painter(load(type, monochrome)) {
        painter.set_size(rows, columns);
        painter.paint(screen, first);
    }
    // The bytes that bring the terminal to the next screen.
    std::string paint(const TextScreen& screen) {
        std::string out;
        painter.paint(screen, out);
        return out;
    }
    static Palette load(const char* type, bool monochrome) {
        std::string error;
        EXPECT_TRUE(load_terminfo(type, -1, error)) << error;
        return choose_palette(monochrome);
    }
};

TEST(ScreenPainter, ChoosesThePaletteTheEntryOffers) {
    struct Case {
        const char* type;
        bool monochrome;
        Palette palette;
        const char* colorterm = "";
    };
    const Case cases[] = {
        {"xterm-256color", false, Palette::vga_256},
        {"xterm-16color", false, Palette::ansi_16},
        {"xterm", false, Palette::ansi_8},
        {"linux", false, Palette::ansi_8},
        {"vt100", false, Palette::mono},
        {"xterm-256color", true, Palette::mono},
        // 24-bit colour: the entry's own direct-colour setaf, or COLORTERM
        // beside a 256-colour entry, and only there.
        {"xterm-direct", false, Palette::rgb},
        {"kitty-direct", false, Palette::rgb},
        {"xterm-direct256", false, Palette::rgb, "truecolor"},
        {"xterm-256color", false, Palette::rgb_sgr, "truecolor"},
        {"tmux-256color", false, Palette::rgb_sgr, "24bit"},
        {"xterm-256color", false, Palette::vga_256, "yes"},
        {"xterm", false, Palette::ansi_8, "truecolor"},
        {"xterm-direct", true, Palette::mono},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(load_terminfo(c.type, -1, error)) << error;
        EXPECT_EQ(choose_palette(c.monochrome, c.colorterm), c.palette)
            << c.type << " COLORTERM=" << c.colorterm;
    }
}

// The VGA colours exactly: channels 0x00, 0xAA, 0x55, 0xFF and brown
// 0xAA5500, in the form the entry takes. A direct-colour entry sends its
// lowest values through the palette; a colour there gets 1/255 more green.
TEST(ScreenPainter, SendsTheExactVgaColoursInTwentyFourBits) {
    struct Case {
        const char* type;
        const char* colorterm;
        std::uint8_t attr;
        std::string pen;  // what the cell takes after the first paint's grey on black
    };
    const Case cases[] = {
        {"xterm-256color", "truecolor", 0x6E, "\x1b[38;2;255;255;85;48;2;170;85;0m"},
        {"xterm-256color", "truecolor", 0x19, "\x1b[38;2;85;85;255;48;2;0;0;170m"},
        {"xterm-direct", "", 0x6E, "\x1b[38:2::255:255:85m\x1b[48:2::170:85:0m"},
        // Black is 0, which xterm-direct would send as palette colour 0.
        {"xterm-direct", "", 0x70, "\x1b[38:2::0:1:0m\x1b[48:2::170:170:170m"},
        // Blue is 170, which xterm-direct256 would send as palette colour 170.
        {"xterm-direct256", "", 0x1F, "\x1b[38:2::255:255:255m\x1b[48:2::0:1:170m"},
        {"kitty-direct", "", 0x4A, "\x1b[38:2:85:255:85m\x1b[48:2:170:0:0m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " attr " + std::to_string(c.attr));
        std::string error;
        ASSERT_TRUE(load_terminfo(c.type, -1, error)) << error;
        ScreenPainter painter(choose_palette(false, c.colorterm));
        painter.set_size(25, 80);
        std::string bytes;
        painter.paint(screen_of("", 0x07, 1, 1), bytes);
        TextScreen s = screen_of("", 0x07, 1, 1);
        s.cells[0][0] = Cell{'x', c.attr};
        bytes.clear();
        painter.paint(s, bytes);
        EXPECT_EQ(bytes, c.pen + "x\b");
    }
}

// The line editor as it echoes: the prompt, then each key.
TEST(ScreenPainter, SendsOnlyWhatAKeyChanged) {
    Painted p("xterm-256color", screen_of("[C:\\]", cyan, 7, 1));
    struct Step {
        const char* what;
        TextScreen screen;
        std::string bytes;
    };
    const Step steps[] = {
        // Back onto the cell, the character, the blank under the cursor
        // written again rather than a move over it.
        {"a character at the end", screen_of("[C:\\]a", cyan, 8, 1), "\ba "},
        {"another", screen_of("[C:\\]ab", cyan, 9, 1), "\bb "},
        {"Backspace at the end", screen_of("[C:\\]a", cyan, 8, 1), "\b\b "},
        {"Left", screen_of("[C:\\]a", cyan, 7, 1), "\b"},
        {"a character inserted", screen_of("[C:\\]xa", cyan, 8, 1), "\bxa"},
        {"nothing changed", screen_of("[C:\\]xa", cyan, 8, 1), ""},
        {"the cursor far away: one move", screen_of("[C:\\]xa", cyan, 41, 11), "\x1b[11;41H"},
        {"the cursor hidden, then shown as a block again",
         screen_of("[C:\\]xa", cyan, 41, 11, CursorShape::none), "\x1b[?25l"},
        // xterm's cnorm stops the blinking: the blinking block again.
        {"shown", screen_of("[C:\\]xa", cyan, 41, 11), "\x1b[?12l\x1b[?25h\x1b[1 q"},
        {"as the underline of the normal shape",
         screen_of("[C:\\]xa", cyan, 41, 11, CursorShape::normal), "\x1b[3 q"},
    };
    for (const Step& step : steps) EXPECT_EQ(p.paint(step.screen), step.bytes) << step.what;
}

TEST(ScreenPainter, KeepsThePenAndJoinsColoursIntoOneSgr) {
    Painted p("xterm-256color", screen_of("", cyan, 1, 1));
    // The first paint: plain, cleared, then every cell in the VGA shades.
    EXPECT_EQ(p.first.substr(0, 32), "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[38;5;37;48;5;16m ");

    TextScreen s = screen_of("", cyan, 1, 1);
    s.cells[2][0] = Cell{'A', 0x1E};  // yellow on blue: both colours change
    s.cells[2][1] = Cell{'B', 0x1E};  // the same pen: no escape
    s.cells[2][2] = Cell{'C', 0x1B};  // bright cyan on blue: the foreground only
    s.cells[2][3] = Cell{'D', 0x9B};  // and blinking
    s.cells[2][4] = Cell{'E', cyan};  // back: only sgr0 ends the blink
    EXPECT_EQ(p.paint(s), "\n\n\x1b[38;5;227;48;5;19mAB\x1b[38;5;87mC\x1b[5mD"
                          "\x1b(B\x1b[0;38;5;37;48;5;16mE\x1b[H");
    s.cells[2][5] = Cell{'F', cyan};  // the pen is still set from the last paint
    EXPECT_EQ(p.paint(s), "\x1b[3;6HF\x1b[H");
}

TEST(ScreenPainter, MapsAttributesForEachPalette) {
    struct Case {
        const char* type;
        bool monochrome;
        std::uint8_t attr;
        std::string pen;  // what the cell takes after grey on black
    };
    const Case cases[] = {
        {"xterm-16color", false, bright_cyan, "\x1b[96m"},
        {"xterm", false, bright_cyan, "\x1b[1;36m"},
        {"linux", false, 0x9E, "\x1b[1;5;33;44m"},
        {"vt100", false, 0x70, "\x1b[7m"},
        {"vt100", false, 0x01, "\x1b[4m"},
        {"vt100", false, 0x0F, "\x1b[1m"},
        {"xterm-256color", true, 0x8A, "\x1b[1;5m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " attr " + std::to_string(c.attr));
        Painted p(c.type, screen_of("", 0x07, 1, 1), 25, 80, c.monochrome);
        TextScreen s = screen_of("", 0x07, 1, 1);
        s.cells[0][0] = Cell{'x', c.attr};
        EXPECT_EQ(p.paint(s), c.pen + "x\b");
    }
}

// Writing the last cell scrolls a terminal whose automatic margins do not
// wait at the edge (am without xenl). Such an entry gets it as ncurses
// gives it, by the entry's own sequences (infocmp): the margins off for the
// cell (rmam, smam); or the cell written one to the left and the one before
// it inserted there (smir and rmir, ich1, or ich with 1). An entry with none
// of them keeps the corner as it was.
TEST(ScreenPainter, FillsTheLastCellWhereTheEntryCan) {
    struct Case {
        const char* type;
        std::string sent;  // Y and Z into the bottom row's last two cells, then home
    };
    const Case cases[] = {
        {"xterm-256color", "\x1b[25;79HYZ\x1b[H"},  // xenl: it waits at the edge
        {"teraterm", "\x1b[25;79HY\x1b[?7lZ\x1b[?7h\x1b[H"},
        {"cygwin", "\x1b[25;79HY\bZ\b\x1b[4hY\x1b[4l\x1b[H"},
        {"cons25", "\x1b[25;79HY\bZ\b\x1b[@Y\x1b[H"},
        {"sun", "\x1b[25;79HY\bZ\b\x1b[@Y\x1b[1;1H"},
        {"ansi", "\x1b[25;79HY\x1b[DZ\x1b[D\x1b[1@Y\x1b[H"},
        {"pcansi", "\x1b[25;79HY\x1b[H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Painted p(c.type, screen_of("", 0x07, 1, 1));
        TextScreen s = screen_of("", 0x07, 1, 1);
        s.cells[24][78] = Cell{'Y', 0x07};
        s.cells[24][79] = Cell{'Z', 0x07};
        EXPECT_EQ(p.paint(s), c.sent);
    }
}

TEST(ScreenPainter, LeavesWhatTheTerminalCannotTakeSafely) {
    // A terminal that cannot move safely in standout mode (no msgr) leaves
    // it before the move.
    Painted p("mach", screen_of("", 0x07, 1, 1));
    TextScreen s = screen_of("", 0x07, 1, 1);
    s.cells[0][0] = Cell{'R', 0x70};
    s.cells[5][0] = Cell{'S', 0x70};
    EXPECT_EQ(p.paint(s), "\x1b[7mR\x1b[0m\x1b[5B\b\x1b[7mS\x1b[0m\x1b[H");
}

// Fewer rows than the machine's 25: the rows that hold the cursor, or with
// the cursor hidden the bottom rows.
TEST(ScreenPainter, ShowsTheRowsThatMatterOnASmallerTerminal) {
    TextScreen s = screen_of("top", 0x07, 1, 1);
    s.cells[24][0].ch = 'B';
    struct Case {
        const char* what;
        int cursor_y;
        CursorShape shape;
        char first_row;  // the screen row's text the terminal's row 1 shows
    };
    const Case cases[] = {
        {"the cursor on row 1", 1, CursorShape::solid, 't'},
        {"the cursor on row 25", 25, CursorShape::solid, ' '},
        {"the cursor hidden", 1, CursorShape::none, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.cursor_y = c.cursor_y;
        s.cursor_shape = c.shape;
        Painted p("vt100", s, 24, 80);
        bool shows_top = p.first.find('t') != std::string::npos;
        bool shows_bottom = p.first.find('B') != std::string::npos;
        EXPECT_EQ(shows_top, c.first_row == 't');
        EXPECT_EQ(shows_bottom, c.first_row != 't');
    }
}

// --- What a terminal shows of the bytes. ---

// A terminal emulator (libvterm, an xterm-like one) fed what a painter
// sends: the picture that a user of that terminal would see.
class Emulator {
  public:
    Emulator(int rows, int columns)
        : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = {
            nullptr, nullptr, nullptr, on_property, nullptr, nullptr, nullptr, nullptr,
        };
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(const std::string& bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen_);
    }

    // A cell as it looks: its glyph on its background, then what shows of
    // its foreground and effects (of a blank only reverse, underline and
    // blink show).
    std::string look(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        bool blank = cell.chars[0] == 0 || cell.chars[0] == ' ';
        char glyph[4];
        std::string out =
            blank ? " "
                  : std::string(glyph, static_cast<std::size_t>(utf8_encode(cell.chars[0], glyph)));
        out += " on " + colour(cell.bg, false);
        if (!blank || cell.attrs.reverse || cell.attrs.underline)
            out += " in " + colour(cell.fg, true) + (cell.attrs.bold ? " bold" : "");
        if (cell.attrs.reverse) out += " reverse";
        if (cell.attrs.underline) out += " underline";
        if (cell.attrs.blink) out += " blink";
        return out;
    }
    std::string text(int row) const {
        std::string out;
        for (int c = 0; c < columns_; ++c) out += look(row, c).substr(0, look(row, c).find(" on "));
        return out;
    }
    // Where the cursor shows and its shape, or that it does not show.
    std::string cursor() const {
        if (!cursor_visible_) return "hidden";
        const char* shapes[] = {"?", "block", "underline", "bar"};
        return cursor_place() + " " + (cursor_blinks_ ? "blinking " : "steady ") +
               shapes[cursor_shape_ & 3];
    }
    std::string cursor_place() const {
        if (!cursor_visible_) return "hidden";
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return std::to_string(pos.row + 1) + "," + std::to_string(pos.col + 1);
    }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // "" where both show the same, else where they first differ.
    friend std::string differences(const Emulator& a, const Emulator& b) {
        for (int r = 0; r < a.rows_; ++r)
            for (int c = 0; c < a.columns_; ++c)
                if (a.look(r, c) != b.look(r, c))
                    return "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                           ": \"" + a.look(r, c) + "\", not \"" + b.look(r, c) + "\"\n  " +
                           a.text(r) + "\n  " + b.text(r);
        if (a.cursor() != b.cursor()) return "the cursor " + a.cursor() + ", not " + b.cursor();
        return "";
    }

  private:
    static int on_property(VTermProp prop, VTermValue* value, void* user) {
        auto* e = static_cast<Emulator*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) e->cursor_visible_ = value->boolean;
        if (prop == VTERM_PROP_CURSORBLINK) e->cursor_blinks_ = value->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) e->cursor_shape_ = value->number;
        return 1;
    }
    static std::string colour(const VTermColor& c, bool foreground) {
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return "default";
        if (VTERM_COLOR_IS_INDEXED(&c)) return "#" + std::to_string(c.indexed.idx);
        char rgb[16];
        std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", c.rgb.red, c.rgb.green, c.rgb.blue);
        return rgb;
    }

    int rows_, columns_;
    VTerm* vt_;
    VTermScreen* screen_ = nullptr;
    bool cursor_visible_ = true;
    bool cursor_blinks_ = true;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
};

// --- What a terminal must show of a screen, from outside the painter. ---

// The VGA's 16 colours, 0xRRGGBB in attribute order: each channel 0x00,
// 0xAA, or with the bright bit 0x55 more (brown's green is 0x55: the
// colour IBM's monitors made of dark yellow).
constexpr int vga_colours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// xterm's 256-colour palette beyond its first 16 (the user's own): a
// 6x6x6 cube, channel levels 0 and 95 to 255 in steps of 40 (16 to 231),
// then 24 greys from 8 in steps of 10 (232 to 255).
int xterm_256_rgb(int index) {
    if (index >= 232) {
        int grey = 8 + 10 * (index - 232);
        return grey << 16 | grey << 8 | grey;
    }
    auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
    int cube = index - 16;
    return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

// The palette entry nearest a colour, by the distance of its channels.
int nearest_in_xterm_256(int rgb) {
    auto channel = [](int colour, int shift) { return colour >> shift & 0xFF; };
    int best = 16;
    long best_distance = -1;
    for (int index = 16; index < 256; ++index) {
        long distance = 0;
        for (int shift : {16, 8, 0}) {
            long d = channel(rgb, shift) - channel(xterm_256_rgb(index), shift);
            distance += d * d;
        }
        if (best_distance < 0 || distance < best_distance) best = index, best_distance = distance;
    }
    return best;
}

// ECMA-48's eight colours (SGR 30 to 37) are black, red, green, yellow,
// blue, magenta, cyan, white; the VGA's run black, blue, green, cyan, red,
// magenta, brown, grey.
constexpr int ansi_of_vga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A cell as the emulator shows it (Emulator::look), for a machine cell.
std::string expected_look(Cell cell, Palette palette) {
    int foreground = cell.attr & 0x0F, background = cell.attr >> 4 & 0x07;
    bool blink = cell.attr & 0x80, bold = false, reverse = false, underline = false;
    std::string fg = "default", bg = "default";
    char32_t glyph = cell.ch == 0x00 || cell.ch == 0xFF ? U' ' : cp437_glyphs[cell.ch];
    auto hex = [](int rgb) {
        char text[16];
        std::snprintf(text, sizeof text, "%06X", rgb);
        return std::string(text);
    };
    auto index = [](int n) { return "#" + std::to_string(n); };
    switch (palette) {
    case Palette::rgb:
        // xterm-direct2 sends a value below 8 as a palette colour (its setaf,
        // by infocmp): VGA black goes one step greener, #000100.
        fg = hex(vga_colours[foreground] < 8 ? 0x000100 : vga_colours[foreground]);
        bg = hex(vga_colours[background] < 8 ? 0x000100 : vga_colours[background]);
        break;
    case Palette::rgb_sgr:
        fg = hex(vga_colours[foreground]);
        bg = hex(vga_colours[background]);
        break;
    case Palette::vga_256: {
        static const auto nearest = [] {
            std::array<int, 16> n{};
            for (int i = 0; i < 16; ++i) n[i] = nearest_in_xterm_256(vga_colours[i]);
            return n;
        }();
        fg = index(nearest[foreground]);
        bg = index(nearest[background]);
        break;
    }
    case Palette::ansi_16:  // SGR 90 to 97 for the bright ones: palette 8 to 15
        fg = index(ansi_of_vga[foreground & 7] + (foreground & 8));
        bg = index(ansi_of_vga[background]);
        break;
    case Palette::ansi_8:  // bold for the bright ones
        fg = index(ansi_of_vga[foreground & 7]);
        bg = index(ansi_of_vga[background]);
        bold = foreground & 8;
        break;
    case Palette::mono:
        // As IBM's monochrome adapter shows an attribute: black on grey in
        // reverse, black on black not at all, blue as an underline, and the
        // bright and blink bits.
        if ((cell.attr & 0x77) == 0x70)
            reverse = true;
        else if ((cell.attr & 0x77) == 0)
            glyph = U' ';
        else if ((cell.attr & 0x07) == 0x01)
            underline = true;
        bold = foreground & 8;
        break;
    }
    bool blank = glyph == U' ';
    char utf8[4];
    std::string out =
        blank ? " " : std::string(utf8, static_cast<std::size_t>(utf8_encode(glyph, utf8)));
    out += " on " + bg;
    if (!blank || reverse || underline) out += " in " + fg + (bold ? " bold" : "");
    if (reverse) out += " reverse";
    if (underline) out += " underline";
    if (blink) out += " blink";
    return out;
}

// Where the picture differs from the screen as a terminal of that size must
// show it: the machine's screen at its top left, the rest blank in the
// terminal's own colours; on fewer rows the rows that hold the cursor, or,
// with the cursor hidden, the bottom rows (the manual's promise); the
// cursor where the machine has it, hidden where the entry can hide it (civis),
// and in the PC's shapes where it sets shapes (Ss, DECSCUSR): the solid
// cursor a blinking block, the normal one a blinking underline. "" if none.
std::string differences(const Emulator& shown, const TextScreen& screen, Palette palette) {
    int rows = std::min(shown.rows(), screen_rows),
        columns = std::min(shown.columns(), screen_columns);
    bool hidden = screen.cursor_shape == CursorShape::none;
    int top = hidden ? screen_rows - rows : std::max(0, screen.cursor_y - rows);
    for (int r = 0; r < shown.rows(); ++r)
        for (int c = 0; c < shown.columns(); ++c) {
            std::string want = r < rows && c < columns
                                   ? expected_look(screen.cells[top + r][c], palette)
                                   : "  on default";
            if (shown.look(r, c) != want)
                return "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                       ": \"" + shown.look(r, c) + "\", not \"" + want + "\"\n  " + shown.text(r);
        }
    std::string place = std::to_string(std::clamp(screen.cursor_y - 1 - top, 0, rows - 1) + 1) +
                        "," + std::to_string(std::min(screen.cursor_x, columns));
    std::string cursor = hidden && !terminfo_string("civis").empty() ? "hidden" : place;
    if (cursor != "hidden" && !terminfo_string("Ss").empty())
        cursor +=
            screen.cursor_shape == CursorShape::normal ? " blinking underline" : " blinking block";
    std::string seen = terminfo_string("Ss").empty() ? shown.cursor_place() : shown.cursor();
    if (seen != cursor) return "the cursor " + seen + ", not " + cursor;
    return "";
}

// A terminal type as the painter may meet it.
struct Terminal {
    const char* type;
    const char* colorterm = "";
    bool monochrome = false;  // NO_COLOR
    bool margins = false;     // the terminal has said it has the margins of its entry
    int rows = 25, columns = 80;
};
std::string name_of(const Terminal& t) {
    return std::string(t.type) + (*t.colorterm ? std::string(" COLORTERM=") + t.colorterm : "") +
           (t.monochrome ? " NO_COLOR" : "") + (t.margins ? " with margins" : "") + " " +
           std::to_string(t.rows) + "x" + std::to_string(t.columns);
}
Palette load(const Terminal& t) {
    std::string error;
    EXPECT_TRUE(load_terminfo(t.type, -1, error)) << error;
    return choose_palette(t.monochrome, t.colorterm);
}

// The machine's own screens, one after another as a session brings them,
// painted for one terminal. After each, that terminal must show the screen
// in the VGA's colours as the terminal takes them: whatever rows were
// moved, pens carried over or effects ended on the way.
class PaintedHost : public TestHost {
  public:
    PaintedHost(const Terminal& t, Palette palette)
        : terminal_(t), palette_(palette), painter_(palette), live_(t.rows, t.columns) {
        mode = palette == Palette::mono ? mode_mono : mode_co80;
        painter_.set_size(t.rows, t.columns);
        if (t.margins) painter_.allow_margins();
    }
    void present(const TextScreen& screen) override {
        TestHost::present(screen);
        std::string bytes;
        painter_.paint(screen, bytes);
        live_.feed(bytes);
        if (fault.empty())
            if (std::string d = differences(live_, screen, palette_); !d.empty())
                fault = "after screen " + std::to_string(presents) + ", " + d;
    }
    void rows_moved(const RowMove& move) override { painter_.rows_moved(move); }

    // Whatever the painter set up to move rows (a scroll region, margins)
    // is set back: text written at the foot of the terminal then scrolls
    // the whole of it, as on a terminal that only the last screen was
    // painted on.
    void expect_regions_set_back() {
        std::string bytes;
        ScreenPainter alone(palette_);
        alone.set_size(terminal_.rows, terminal_.columns);
        alone.paint(shown, bytes);
        Emulator reference(terminal_.rows, terminal_.columns);
        reference.feed(bytes);
        std::string probe = "\x1b[m\x1b[" + std::to_string(terminal_.rows) + ";1Hend\n\n\n";
        live_.feed(probe);
        reference.feed(probe);
        EXPECT_EQ(differences(live_, reference), "");
    }

    std::string fault;  // the first screen the terminal showed wrong

  private:
    Terminal terminal_;
    Palette palette_;
    ScreenPainter painter_;
    Emulator live_;
};

// Replies that scroll a full screen by one to many rows, in every colour
// role; the pick list and the catalogue scrolled both ways, at their edges
// and by pages; CLS; a break.
void type_a_session(TestHost& host) {
    host.drives[drive_c].entries = {{"AUTOEXEC.BAT"}, {"CONFIG.SYS"},   {"COMMAND.COM"},
                                    {"README.TXT"},   {"LONGFI~1.TXT"}, {"GAME.EXE"}};
    for (int i = 0; i < 7; ++i) host.line("x");
    for (const char* word : {"ver", "mem", "exit", "dir"}) host.line(word);
    host.keys("y");
    host.line("help").line("vol").keys("dur").brk();
    host.key(key_f1);
    for (int i = 0; i < 14; ++i) host.key(key_down);
    for (int i = 0; i < 14; ++i) host.key(key_up);
    for (int key : {key_page_down, key_page_down, key_end, key_up, key_up, key_page_up, key_home})
        host.key(key);
    host.key(key_down).key(key_enter).key(key_enter);
    host.key(key_f2);
    for (int i = 0; i < 30; ++i) host.key(key_down);
    for (int i = 0; i < 12; ++i) host.key(key_up);
    host.key(key_esc).keys("ab").key(key_f3).key(key_down).key(key_esc).key(key_enter);
    host.line("cls").line("ver").line("x").line("x");
}

TEST(ScreenPainter, ShowsEveryScreenOfASessionRightInEveryTerminalType) {
    const Terminal terminals[] = {
        {"xterm-256color"},
        {"xterm-256color", "", false, true},
        {"xterm-256color", "", false, true, 30, 100},
        {"xterm-256color", "", false, false, 30, 100},
        {"xterm-256color", "", false, false, 24, 80},
        {"xterm-256color", "truecolor"},
        {"xterm-256color", "", true},
        {"xterm-direct2", "", false, true},
        {"xterm-16color"},
        {"xterm"},
        {"tmux-256color"},
        {"tmux-256color", "", false, false, 30, 100},
        {"screen-256color"},
        {"screen"},
        {"linux"},
        {"vt100"},
        {"vt100", "", false, false, 30, 100},
        {"vt220"},
        {"ansi"},
    };
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(name_of(t));
        PaintedHost host(t, load(t));
        type_a_session(host);
        run_shell(host);
        EXPECT_TRUE(host.script_done());
        EXPECT_EQ(host.fault, "");
        host.expect_regions_set_back();
    }
}

// After forget() (a resize, a stop and fg) the terminal may show anything
// in any pen and cursor: the next paint takes nothing of what it painted
// before for granted.
TEST(ScreenPainter, PaintsEverythingAgainAfterForget) {
    // What the shell may have left meanwhile: text in an odd pen, the
    // cursor hidden or in another style, where the terminal has them.
    auto meanwhile = [] {
        return "\x1b[H\x1b[2J\x1b[1;4;5;7;31;42mwritten meanwhile\x1b[5;5Hmore" +
               terminfo_string("civis") + terminfo_with(terminfo_string("Ss"), 4);
    };
    const Terminal terminals[] = {{"xterm-256color"}, {"xterm-256color", "truecolor"},
                                  {"xterm"},          {"linux"},
                                  {"vt100"},          {"xterm-256color", "", true}};
    TextScreen s = screen_of("[C:\\]dir", 0x03, 9, 1);
    s.cells[2][0] = Cell{'R', 0x70};
    s.cells[2][1] = Cell{'B', 0x8C};
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(name_of(t));
        Palette palette = load(t);
        for (CursorShape shape : {CursorShape::solid, CursorShape::normal, CursorShape::none}) {
            s.cursor_shape = shape;
            ScreenPainter painter(palette);
            painter.set_size(t.rows, t.columns);
            Emulator live(t.rows, t.columns), reference(t.rows, t.columns);
            std::string bytes;
            painter.paint(s, bytes);
            reference.feed(bytes);
            live.feed(meanwhile());
            painter.forget();
            bytes.clear();
            painter.paint(s, bytes);
            live.feed(bytes);
            EXPECT_EQ(differences(live, reference), "") << static_cast<int>(shape);
        }
    }
}

// What each kind of terminal is sent when rows move, and that only the row
// that came in is written then. The screen: a frame's sides in columns 1
// and 80, a letter a row between them.
TEST(ScreenPainter, MovesRowsWithTheTerminalsOwnOperations) {
    struct Case {
        const char* what;
        Terminal terminal;
        RowMove move;
        std::string sent;  // what the move begins with
    };
    const RowMove page_up{2, 2, 78, 24, -1}, list_down{37, 7, 45, 18, +1},
        screen_up{1, 1, 80, 25, -3};
    const Case cases[] = {
        {"lines deleted and inserted back",
         {"xterm-256color"},
         page_up,
         "\x1b[2;1H\x1b[M\x1b[24;1H\x1b[L\x1b[24;1H|"},
        {"a region set, index, set back", {"vt100"}, page_up, "\x1b[2;24r\x1b[24;1H\n\x1b[1;25r"},
        {"the region set back to the taller terminal's rows",
         {"vt100", "", false, false, 30, 100},
         page_up,
         "\x1b[2;24r\x1b[24;1H\n\x1b[1;30r"},
        {"the whole screen: index at its foot", {"xterm-256color"}, screen_up, "\x1b[25;1H\n\n\n"},
        {"no region: lines deleted and inserted back",
         {"ansi"},
         page_up,
         "\x1b[39;49m\x1b[2;1H\x1b[M\x1b[24;1H\x1b[L"},
        {"margins between the columns",
         {"xterm-256color", "", false, true},
         list_down,
         "\x1b[?69h\x1b[37;45s\x1b[7;18r\x1b[7;37H\x1bM\x1b[1;25r\x1b[?69l"},
        {"no margins: the rows are written again", {"xterm-256color"}, list_down, "\x1b[7;37H"},
        {"not where the terminal is wider: its own background comes in",
         {"xterm-256color", "", false, false, 25, 100},
         screen_up,
         "\x1b[39;49m\x1b[25;1H\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenPainter painter(load(c.terminal));
        painter.set_size(c.terminal.rows, c.terminal.columns);
        if (c.terminal.margins) painter.allow_margins();
        TextScreen before = screen_of("", 0x07, 1, 1, CursorShape::none);
        for (int y = 1; y <= 25; ++y) {
            for (int x = 2; x <= 78; ++x) before.cells[y - 1][x - 1].ch = 'a' + y;
            before.cells[y - 1][0].ch = before.cells[y - 1][79].ch = '|';
        }
        std::string bytes;
        painter.paint(before, bytes);
        TextScreen after = before;
        const RowMove& m = c.move;
        for (int i = 0; i <= m.bottom - m.top; ++i) {
            int y = m.by < 0 ? m.top + i : m.bottom - i;
            bool stays = m.by < 0 ? y - m.by <= m.bottom : y - m.by >= m.top;
            for (int x = m.left; x <= m.right; ++x)
                after.cells[y - 1][x - 1] =
                    stays ? before.cells[y - m.by - 1][x - 1] : Cell{' ', 0x07};
        }
        painter.rows_moved(m);
        bytes.clear();
        painter.paint(after, bytes);
        EXPECT_EQ(bytes.substr(0, c.sent.size()), c.sent);
    }
}

}  // namespace
