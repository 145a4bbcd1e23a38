// The catalogue viewer and the catalogue: the first page, scrolling, the
// keys it ignores, what Esc puts back, and the text's own shape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "popup_screens.h"
#include "screens/catalogue.h"

namespace {

const std::string title_line =
    "                     VREK ── PRODUCT CATALOGUE JANUARY 1994                     ";
const std::string status_bar =
    "                   [↓] ─ Down  │  [↑] ─ Up  │ [ESC] - Exit                      ";

// Catalogue line n as the 77-column window shows it.
std::string window_row(int n) {
    std::string line = utf8_of(catalogue_lines[n], std::strlen(catalogue_lines[n]));
    return line + std::string(77 - std::strlen(catalogue_lines[n]), ' ');
}

// "" when the window shows lines top to top + 22, else the first row that does not.
std::string shows_from(const TextScreen& s, int top) {
    for (int row = 0; row < 23; ++row) {
        std::string seen = text_in(s, 2, 2 + row, 77);
        if (seen != window_row(top + row))
            return "row " + std::to_string(2 + row) + ": \"" + seen + "\"";
    }
    return "";
}

// The bars and the frame's sides, which no key may move.
void expect_bars_and_sides(const TextScreen& s) {
    EXPECT_EQ(text_in(s, 1, 1, 80), title_line);
    EXPECT_EQ(text_in(s, 1, 25, 80), status_bar);
    EXPECT_EQ(attrs_in(s, 1, 1, 80), std::string(80, 'b'));
    EXPECT_EQ(attrs_in(s, 1, 25, 80), std::string(80, 'b'));
    for (int y = 2; y <= 24; ++y) {
        EXPECT_EQ(text_in(s, 1, y, 1) + text_in(s, 79, y, 2), "█ █") << "row " << y;
        EXPECT_EQ(attrs_in(s, 79, y, 2), "nn") << "row " << y;
    }
}

std::vector<int> times(int n, int key) {
    return std::vector<int>(static_cast<std::size_t>(n), key);
}

class Catalogue : public OverBackground {};

}  // namespace

TEST_F(Catalogue, OpensOnTheFirstPageAndPutsEverythingBackOnEsc) {
    host.key(key_esc);
    show_catalogue();
    ASSERT_EQ(host.at_key.size(), 1u);
    const TextScreen& open = host.at_key[0];
    EXPECT_EQ(shows_from(open, 1), "");
    expect_bars_and_sides(open);
    // Only the written characters take the catalogue's attribute; the rest
    // of the window is the frame's blank inside.
    for (int y = 2; y <= 24; ++y) {
        int length = static_cast<int>(std::strlen(catalogue_lines[y - 1]));
        EXPECT_EQ(attrs_in(open, 2, y, 77),
                  std::string(static_cast<std::size_t>(length), 'c') +
                      std::string(static_cast<std::size_t>(77 - length), 'n'))
            << "row " << y;
    }
    EXPECT_EQ(open.cursor_shape, CursorShape::none);
    EXPECT_EQ(host.allocations, std::vector<std::int64_t>{4000});

    EXPECT_EQ(cell_differences(console_screen(), before), "");
    EXPECT_EQ(console_screen().cursor_x, 17);
    EXPECT_EQ(console_screen().cursor_y, 12);
    EXPECT_EQ(current_attribute(), 0x0B);
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::none);
    EXPECT_EQ(scroll_at_end, 1);
    set_cursor(80, 25);  // the window is the whole screen again
    EXPECT_EQ(console_screen().cursor_x * 100 + console_screen().cursor_y, 8025);
}

TEST_F(Catalogue, UpAndDownScrollWithinTheCatalogue) {
    struct Case {
        std::vector<int> keys;
        int top;
    };
    std::vector<int> down_up = times(93, key_down);
    for (int k : times(93, key_up)) down_up.push_back(k);
    std::vector<int> five_down_two_up = times(5, key_down);
    five_down_two_up.insert(five_down_two_up.end(), {key_up, key_up});
    const Case cases[] = {
        {{key_up}, 1},
        {{key_down}, 2},
        {{key_down, key_up}, 1},
        {{key_down, key_up, key_up}, 1},
        {five_down_two_up, 4},
        {times(93, key_down), 94},
        {times(100, key_down), 94},
        {down_up, 1},
    };
    for (const Case& c : cases) {
        host.at_key.clear();
        for (int k : c.keys) host.key(k);
        host.key(key_esc);
        show_catalogue();
        const TextScreen& last = host.at_key.back();
        EXPECT_EQ(shows_from(last, c.top), "") << c.keys.size() << " keys, top " << c.top;
        expect_bars_and_sides(last);
        EXPECT_EQ(cell_differences(console_screen(), before), "");
    }
}

// Down then Up gives back the first page's text exactly; the row that came
// back was blanked by the line insert in attribute 11.
TEST_F(Catalogue, DownThenUpGivesBackTheFirstPage) {
    for (int k : {key_down, key_up, key_esc}) host.key(k);
    show_catalogue();
    const TextScreen &first = host.at_key[0], &again = host.at_key[2];
    EXPECT_EQ(box_in(again, 1, 1, 80, 25), box_in(first, 1, 1, 80, 25));
    for (int y = 3; y <= 24; ++y) EXPECT_EQ(attrs_in(again, 2, y, 77), attrs_in(first, 2, y, 77));
    EXPECT_EQ(attrs_in(again, 2, 2, 77), std::string(77, 'c'));
}

// Marks in window columns 75 and 77 of every row: a scroll moves them with
// the rows, and only the row that comes into view loses its mark.
TEST_F(Catalogue, ScrollingMovesTheRowsAndWritesOneLine) {
    struct Case {
        std::vector<int> keys;  // the marks go in before the last one
        std::string marks;      // screen rows 2-24
    };
    const Case cases[] = {
        {{key_down}, std::string(22, '#') + " "},
        {{key_down, key_down, key_up}, " " + std::string(22, '#')},
    };
    for (const Case& c : cases) {
        host.at_key.clear();
        std::size_t mark_at = c.keys.size() - 1;
        host.before_key = [&](std::size_t index) {
            if (index != mark_at) return;
            int x = cursor_x(), y = cursor_y();
            for (int row = 1; row <= 23; ++row)  // the catalogue window is current
                for (int column : {75, 77}) {
                    set_cursor(column, row);
                    put_char('#');
                }
            set_cursor(x, y);
        };
        for (int k : c.keys) host.key(k);
        host.key(key_esc);
        show_catalogue();
        std::string at_76, at_78;
        for (int y = 2; y <= 24; ++y) {
            at_76 += text_in(host.at_key.back(), 76, y, 1);
            at_78 += text_in(host.at_key.back(), 78, y, 1);
        }
        EXPECT_EQ(at_76, c.marks) << c.keys.size() << " keys";
        EXPECT_EQ(at_78, c.marks) << c.keys.size() << " keys";
    }
}

TEST_F(Catalogue, OnlyEscClosesIt) {
    const int ignored[] = {key_enter,     'a',      'Q',       key_page_up, key_page_down,
                           key_home,      key_end,  key_f2,    key_f3,      key_f1,
                           key_backspace, key_left, key_right, key_space,   key_tab};
    host.key(key_down).key(key_down);
    for (int k : ignored) host.key(k);
    host.key(key_esc);
    show_catalogue();
    ASSERT_EQ(host.at_key.size(), 3u + std::size(ignored));
    EXPECT_EQ(shows_from(host.at_key[2], 3), "");
    for (std::size_t i = 3; i < host.at_key.size(); ++i)
        EXPECT_EQ(cell_differences(host.at_key[i], host.at_key[2]), "") << "after key " << i;
    EXPECT_EQ(cell_differences(console_screen(), before), "");
}

TEST_F(Catalogue, WithoutMemoryShowsNothingAndChangesNothing) {
    host.key(key_esc);
    host.allocations_to_fail = 1;
    scroll_at_end = 1;
    show_catalogue();
    EXPECT_FALSE(host.script_done());
    EXPECT_EQ(cell_differences(console_screen(), before), "");
    EXPECT_EQ(console_screen().cursor_x, 17);
    EXPECT_EQ(console_screen().cursor_y, 12);
    EXPECT_EQ(console_screen().cursor_shape, before.cursor_shape);
    EXPECT_EQ(current_attribute(), 0x5A);
    EXPECT_EQ(scroll_at_end, 1);
    show_catalogue();  // the Esc still waiting closes the next opening
    EXPECT_TRUE(host.script_done());
}

// The break message goes to the cursor inside the catalogue window; the
// Enter the break turns into is one more ignored key.
TEST_F(Catalogue, BreakWritesInsideTheWindowAndEscStillRestores) {
    host.brk().at(100).key(key_esc);
    show_catalogue();
    ASSERT_EQ(host.at_key.size(), 1u);
    const TextScreen& open = host.at_key[0];
    expect_bars_and_sides(open);
    // The message scrolled the window twice: two line breaks around it.
    EXPECT_EQ(shows_from(open, 3).substr(0, 7), "row 23:");
    for (int row = 0; row < 21; ++row)
        EXPECT_EQ(text_in(open, 2, 2 + row, 77), window_row(3 + row)) << "row " << 2 + row;
    EXPECT_EQ(text_in(open, 2, 23, 77), "Don't try to break up, Please." + std::string(47, ' '));
    EXPECT_EQ(attrs_in(open, 2, 23, 30), std::string(30, 'r'));
    EXPECT_EQ(text_in(open, 2, 24, 77), std::string(77, ' '));
    EXPECT_EQ(shell.break_flag, 0);
    EXPECT_EQ(cell_differences(console_screen(), before), "");
    EXPECT_EQ(console_screen().cursor_x, 17);
}

TEST(CatalogueText, HasTheShapeOfThePage) {
    EXPECT_EQ(catalogue_lines[0], nullptr);
    int lines = 0, empty = 0, characters = 0, thin_rules = 0, double_rules = 0;
    const std::string thin = std::string(10, ' ') + [] {
        std::string r;
        for (int i = 0; i < 59; ++i) r += "─";
        return r;
    }();
    std::string double_rule = std::string(10, ' ');
    for (int i = 0; i < 59; ++i) double_rule += "═";
    for (int n = 1; catalogue_lines[n]; ++n) {
        const char* line = catalogue_lines[n];
        ++lines;
        int length = static_cast<int>(std::strlen(line));
        characters += length;
        EXPECT_LE(length, 75) << "line " << n;
        EXPECT_EQ(std::strpbrk(line, "\n\r"), nullptr) << "line " << n;
        if (std::strcmp(line, " ") == 0) ++empty;
        EXPECT_NE(length, 0) << "line " << n << ": an empty line is one blank";
        std::string text = utf8_of(line, std::strlen(line));
        thin_rules += text == thin;
        double_rules += text == double_rule;
        // A heading's underline is as long as the heading above it.
        if (text.find("──") != std::string::npos && text != thin && n > 1) {
            std::string above =
                utf8_of(catalogue_lines[n - 1], std::strlen(catalogue_lines[n - 1]));
            EXPECT_EQ(std::strlen(line), std::strlen(catalogue_lines[n - 1])) << "line " << n;
            EXPECT_EQ(above.substr(0, 10), std::string(10, ' ')) << "line " << n;
        }
    }
    EXPECT_EQ(lines, 116);
    EXPECT_EQ(catalogue_lines[117], nullptr);
    EXPECT_EQ(empty, 24);
    EXPECT_EQ(thin_rules, 2);
    EXPECT_EQ(double_rules, 2);
    EXPECT_NEAR(characters, 5400, 300);
}

// --- F2 and F3 in the line editor, through the prompt. ---

TEST(CatalogueAtThePrompt, F2AndF3ShowTheSameFirstPageAndPutTheLineBack) {
    SnapshotHost host;
    host.keys("dir").key(key_f2).key(key_down).key(key_down).key(key_esc);
    host.key(key_f3).key(key_esc).keys("x");
    run_shell(host);
    ASSERT_EQ(host.at_key.size(), 10u);
    const TextScreen &at_f2 = host.at_key[3], &from_f2 = host.at_key[4], &at_f3 = host.at_key[7],
                     &from_f3 = host.at_key[8];
    EXPECT_EQ(shows_from(from_f2, 1), "");
    EXPECT_EQ(cell_differences(from_f3, from_f2), "");
    // Every character is back, the prompt and the half-typed line included;
    // the editor then redraws its field in the attribute the catalogue left.
    EXPECT_EQ(box_in(at_f3, 1, 1, 80, 25), box_in(at_f2, 1, 1, 80, 25));
    EXPECT_EQ(attrs_in(at_f2, 1, 1, 12), "nnnnnnnnnnnn");
    EXPECT_EQ(attrs_in(at_f3, 1, 1, 12), "nnnnnccccccn");
    EXPECT_EQ(cell_differences(host.at_key[9], at_f3), "");
    EXPECT_EQ(at_f3.cursor_x * 100 + at_f3.cursor_y, at_f2.cursor_x * 100 + at_f2.cursor_y);
    EXPECT_EQ(at_f3.cursor_shape, CursorShape::solid);
    EXPECT_EQ(screen_text(), "[C:\\]dirx");
}

TEST(CatalogueAtThePrompt, BreakInsideTheCatalogueDoesNotEndTheLine) {
    SnapshotHost host;
    // The break falls due while the catalogue waits for a key.
    host.keys("di").key(key_f2).at(50).brk().at(100).key(key_esc).keys("r");
    run_shell(host);
    ASSERT_EQ(host.at_key.size(), 5u);
    EXPECT_EQ(text_in(host.at_key[3], 2, 23, 30), "Don't try to break up, Please.");
    EXPECT_EQ(screen_text(), "[C:\\]dir");
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);
}
