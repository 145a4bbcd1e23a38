// The bytes the painter sends, for the terminfo entries of real terminals.
#include "terminal/screen_painter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/terminfo.h"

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
    };
    const Case cases[] = {
        {"xterm-256color", false, Palette::vga_256},
        {"xterm-16color", false, Palette::ansi_16},
        {"xterm", false, Palette::ansi_8},
        {"linux", false, Palette::ansi_8},
        {"vt100", false, Palette::mono},
        {"xterm-256color", true, Palette::mono},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(load_terminfo(c.type, -1, error)) << error;
        EXPECT_EQ(choose_palette(c.monochrome), c.palette) << c.type;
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
        {"shown", screen_of("[C:\\]xa", cyan, 41, 11), "\x1b[?12l\x1b[?25h"},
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

TEST(ScreenPainter, LeavesWhatTheTerminalCannotTakeSafely) {
    // Writing the last cell scrolls a terminal with automatic margins that
    // does not wait at the edge (am without xenl).
    for (const char* type : {"xterm-256color", "ansi"}) {
        SCOPED_TRACE(type);
        Painted p(type, screen_of("", 0x07, 1, 1));
        TextScreen s = screen_of("", 0x07, 1, 1);
        s.cells[24][79] = Cell{'Z', 0x07};
        bool waits_at_edge = std::string(type) != "ansi";
        EXPECT_EQ(p.paint(s).find('Z') != std::string::npos, waits_at_edge);
    }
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

}  // namespace
