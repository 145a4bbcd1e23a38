// Frames and the pick list: what the list shows after each key, what it
// writes, what it returns and what it leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "popup_screens.h"
#include "replies/word_tables.h"
#include "screens/frame.h"
#include "screens/pick_list.h"

namespace {

// The F1 list shows the command words in table order.
const char* const* const words = command_words;
constexpr int word_count = 62;

// Opens the F1 list over the background with the keys given, then closes it.
class PickList : public OverBackground {
  protected:
    int open_f1_list(std::initializer_list<int> keys) {
        for (int k : keys) host.key(k);
        return pick_list(35, 6, 8, 12, " HELP ", words);
    }
};

// What the F1 list shows: the entries on rows 7-18, the bar, and each corner
// as its glyph and attribute letter.
struct View {
    int page_top;  // index of the entry on the first row
    int bar_row;   // 1-12
    std::string up, down;
    bool operator==(const View&) const = default;
};
std::ostream& operator<<(std::ostream& out, const View& v) {
    return out << "{top " << v.page_top << " (" << (v.page_top >= 0 ? words[v.page_top] : "?")
               << "), bar row " << v.bar_row << ", up " << v.up << ", down " << v.down << "}";
}

// Reads the view back from a screen; page_top is -1 unless the 12 rows
// hold 12 consecutive words, and bar_row 0 unless exactly one row is barred.
View view_of(const TextScreen& s) {
    View v{-1, 0, text_in(s, 46, 6, 1) + attrs_in(s, 46, 6, 1),
           text_in(s, 46, 19, 1) + attrs_in(s, 46, 19, 1)};
    for (int i = 0; i + 12 <= word_count; ++i) {
        bool all = true;
        for (int row = 0; row < 12 && all; ++row) {
            char field[9];
            std::snprintf(field, sizeof field, "%-8s", words[i + row]);
            all = text_in(s, 37, 7 + row, 8) == field;
        }
        if (all) v.page_top = i;
    }
    int barred = 0;
    for (int row = 1; row <= 12; ++row)
        if (attrs_in(s, 37, 6 + row, 8) == "bbbbbbbb") v.bar_row = row, ++barred;
    if (barred != 1) v.bar_row = 0;
    return v;
}

const int up = key_up, down = key_down;

std::vector<int> times(int n, int key) {
    return std::vector<int>(static_cast<std::size_t>(n), key);
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST_F(PickList, F1ListOpensWithItsFirstPage) {
    EXPECT_EQ(open_f1_list({key_esc}), -1);
    ASSERT_EQ(host.at_key.size(), 1u);
    const TextScreen& open = host.at_key[0];
    EXPECT_EQ(box_in(open, 35, 6, 46, 19), "▄▄▄ HELP ▄▄▄\n"
                                           "█ APPEND   █\n"
                                           "█ ASSIGN   █\n"
                                           "█ ATTRIB   █\n"
                                           "█ BACKUP   █\n"
                                           "█ BREAK    █\n"
                                           "█ CD       █\n"
                                           "█ CHCP     █\n"
                                           "█ CHDIR    █\n"
                                           "█ CHKDSK   █\n"
                                           "█ CLS      █\n"
                                           "█ COMMAND  █\n"
                                           "█ COMP     █\n"
                                           "▀▀▀▀▀▀▀▀▀▀▀↓");
    // The frame is drawn in the caller's attribute, the entries in attr_normal.
    EXPECT_EQ(attrs_in(open, 35, 6, 12), "xxxaaaaaaxxx");
    EXPECT_EQ(attrs_in(open, 35, 7, 12), "xxbbbbbbbbxx");
    EXPECT_EQ(attrs_in(open, 35, 8, 12), "xxnnnnnnnnxx");
    EXPECT_EQ(attrs_in(open, 35, 19, 12), "xxxxxxxxxxxa");
    EXPECT_EQ(open.cursor_shape, CursorShape::none);
    // Nothing outside the frame is touched.
    TextScreen outside = open;
    for (int y = 6; y <= 19; ++y)
        for (int x = 35; x <= 46; ++x) outside.cells[y - 1][x - 1] = before.cells[y - 1][x - 1];
    EXPECT_EQ(cell_differences(outside, before), "");
    EXPECT_EQ(host.allocations, std::vector<std::int64_t>{336});
}

TEST_F(PickList, KeysMoveTheBarAndThePage) {
    const int pgdn = key_page_down, pgup = key_page_up;
    struct Case {
        std::vector<int> keys;
        View shown;
    };
    const Case cases[] = {
        // The top corner keeps the frame's own attribute until the first key.
        {{}, {0, 1, "▄x", "↓a"}},
        {{up}, {0, 1, "▄n", "↓a"}},
        {times(11, down), {0, 12, "▄n", "↓a"}},
        {times(12, down), {1, 12, "↑a", "↓a"}},
        {{key_tab, key_space, key_right}, {0, 4, "▄n", "↓a"}},
        {{key_tab, key_tab, key_tab, key_shift_tab, key_backspace, key_left}, {0, 1, "▄n", "↓a"}},
        {{key_end}, {50, 12, "↑a", "▀n"}},
        {{key_end, down}, {50, 12, "↑a", "▀n"}},
        {{key_end, key_home}, {0, 1, "▄n", "↓a"}},
        {{key_end, pgdn}, {50, 12, "↑a", "▀n"}},
        {{pgdn}, {0, 12, "▄n", "↓a"}},
        {{pgdn, pgdn}, {12, 12, "↑a", "↓a"}},
        {{pgdn, pgdn, pgup}, {12, 1, "↑a", "↓a"}},
        {{pgdn, pgdn, pgup, pgup}, {0, 1, "▄n", "↓a"}},
        {{pgup}, {0, 1, "▄n", "↓a"}},
        {{down, down, pgup}, {0, 1, "▄n", "↓a"}},
        {{down, pgup}, {0, 1, "▄n", "↓a"}},
        // The bar on the first row of page 1: PgUp goes back no further than entry 0.
        {{pgdn, down, pgup, pgup}, {0, 1, "▄n", "↓a"}},
        // Near the end: PgUp twice from "Z:", then PgDn takes the bar down
        // and PgDn again shows the last full page.
        {{key_end, pgup}, {50, 1, "↑a", "▀n"}},
        {{key_end, pgup, pgup}, {38, 1, "↑a", "↓a"}},
        {{key_end, pgup, pgup, pgdn}, {38, 12, "↑a", "↓a"}},
        {{key_end, pgup, pgup, pgdn, pgdn}, {50, 12, "↑a", "▀n"}},
        // Up on the first row scrolls back one entry; PgDn with less than a
        // page left below stops on the last entry.
        {join({{key_end}, times(12, up)}), {49, 1, "↑a", "↓a"}},
        {join({{key_end}, times(12, up), {pgdn}}), {49, 12, "↑a", "↓a"}},
        {join({{key_end}, times(12, up), {pgdn, pgdn}}), {50, 12, "↑a", "▀n"}},
        {{key_end, up}, {50, 11, "↑a", "▀n"}},
        // Keys the list does not know change nothing.
        {{'a', key_f2, key_insert, down}, {0, 2, "▄n", "↓a"}},
    };
    for (const Case& c : cases) {
        host.at_key.clear();
        for (int k : c.keys) host.key(k);
        EXPECT_EQ(open_f1_list({key_esc}), -1);
        ASSERT_EQ(host.at_key.size(), c.keys.size() + 1);
        View seen = view_of(host.at_key.back());
        std::string keys;
        for (int k : c.keys) keys += std::to_string(k) + " ";
        EXPECT_EQ(seen, c.shown) << "keys " << keys;
        EXPECT_EQ(cell_differences(console_screen(), before), "") << "keys " << keys;
    }
}

// A move by one entry rewrites only the unmarked row and the bar's row (and
// so do PgUp and PgDn while the bar can still jump within the page), and at
// the page edge the window's rows move with insert/delete line. A mark
// put in column 44 of every list row shows which rows moved and which were
// written: any write of an entry blanks that column.
TEST_F(PickList, MovingByOneWritesOnlyTheRowsItMust) {
    struct Case {
        std::vector<int> keys;  // the marks go in before the last one
        std::string column_44;  // rows 7-18
    };
    const Case cases[] = {
        {{down}, "  ##########"},
        {{down, down, up}, "#  #########"},
        {times(12, down), "##########  "},
        {join({times(12, down), times(12, up)}), "  ##########"},
        // The bar's jumps within the page rewrite only its two rows too.
        {{key_page_down}, " ########## "},
        {{key_page_down, key_page_up}, " ########## "},
    };
    for (const Case& c : cases) {
        host.at_key.clear();
        std::size_t mark_at = c.keys.size() - 1;
        host.before_key = [&](std::size_t index) {
            if (index != mark_at) return;
            int x = cursor_x(), y = cursor_y(), attr = current_attribute();
            for (int row = 1; row <= 12; ++row) {  // the list window is current
                set_cursor(8, row);
                put_char('#');
            }
            set_cursor(x, y);
            set_attribute(attr);
        };
        for (int k : c.keys) host.key(k);
        open_f1_list({key_esc});
        std::string column;
        for (int y = 7; y <= 18; ++y) column += text_in(host.at_key.back(), 44, y, 1);
        EXPECT_EQ(column, c.column_44) << "after " << c.keys.size() << " keys";
    }
}

TEST_F(PickList, EndsWithEnterEscF1OrBreakAndPutsTheScreenBack) {
    struct Case {
        std::vector<int> keys;  // -1: Ctrl-C while the list waits for a key
        int result;
    };
    const Case cases[] = {
        {{key_enter}, 0},
        {{down, down, key_enter}, 2},
        {{key_end, key_enter}, 61},
        {{down, key_esc}, -1},
        {{down, key_f1}, -1},
        // The break message goes into the list window in attr_alert and the
        // break becomes Enter.
        {{down, down, -1}, 2},
    };
    for (const Case& c : cases) {
        set_attribute(0x5A);
        for (int k : c.keys) k < 0 ? host.at(host.now_ms + 100).brk() : host.key(k);
        EXPECT_EQ(pick_list(35, 6, 8, 12, " HELP ", words), c.result);
        EXPECT_TRUE(host.script_done());
        EXPECT_EQ(cell_differences(console_screen(), before), "") << "result " << c.result;
        EXPECT_EQ(current_attribute(), test_normal);
        EXPECT_EQ(console_screen().cursor_shape, CursorShape::none);
        EXPECT_EQ(shell.break_flag, 0);
        set_cursor(80, 25);  // the window is the whole screen again
        EXPECT_EQ(console_screen().cursor_x * 100 + console_screen().cursor_y, 8025);
    }
}

TEST_F(PickList, ShortListsShrinkTheFrame) {
    const char* const none[] = {nullptr};
    const char* const one[] = {"ONLY", nullptr};
    const char* const three[] = {"ONE", "TWO", "THREE", nullptr};

    // One entry: every movement key does nothing and no arrow shows.
    for (int k : {down, up, key_end, key_home, key_page_down, key_page_up, key_tab, key_enter})
        host.key(k);
    EXPECT_EQ(pick_list(10, 3, 6, 5, " T ", one), 0);
    ASSERT_EQ(host.at_key.size(), 8u);
    for (const TextScreen& s : host.at_key) {
        EXPECT_EQ(box_in(s, 10, 3, 19, 5), "▄▄ T ▄▄▄▄▄\n"
                                           "█ ONLY   █\n"
                                           "▀▀▀▀▀▀▀▀▀▀");
        EXPECT_EQ(attrs_in(s, 10, 4, 10), "xxbbbbbbxx");
    }
    EXPECT_EQ(text_in(host.at_key[0], 10, 6, 10), text_in(before, 10, 6, 10));

    // Fewer entries than rows: three rows, never an arrow.
    host.at_key.clear();
    for (int k : {key_end, key_page_up, down, key_enter}) host.key(k);
    EXPECT_EQ(pick_list(10, 3, 6, 5, " T ", three), 1);
    ASSERT_EQ(host.at_key.size(), 4u);
    EXPECT_EQ(box_in(host.at_key[0], 10, 3, 19, 7), "▄▄ T ▄▄▄▄▄\n"
                                                    "█ ONE    █\n"
                                                    "█ TWO    █\n"
                                                    "█ THREE  █\n"
                                                    "▀▀▀▀▀▀▀▀▀▀");
    EXPECT_EQ(box_in(host.at_key[1], 10, 3, 19, 7), box_in(host.at_key[0], 10, 3, 19, 7));
    EXPECT_EQ(attrs_in(host.at_key[1], 12, 6, 6), "bbbbbb");
    for (const TextScreen& s : host.at_key) {
        EXPECT_EQ(text_in(s, 19, 3, 1), "▄");
        EXPECT_EQ(text_in(s, 19, 7, 1), "▀");
    }
    EXPECT_EQ(cell_differences(console_screen(), before), "");

    // No entries: nothing is read, drawn or taken, and the cursor keeps its shape.
    set_cursor_shape(CursorShape::normal);
    host.key(key_enter);
    std::size_t allocations = host.allocations.size();
    EXPECT_EQ(pick_list(10, 3, 6, 5, " T ", none), -1);
    EXPECT_FALSE(host.script_done());
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::normal);
    EXPECT_EQ(host.allocations.size(), allocations);
    EXPECT_EQ(cell_differences(console_screen(), before), "");
}

// Without the screen under it saved the list must not open: it returns -1,
// not a choice of the first entry, and draws nothing.
TEST_F(PickList, NoRoomToSaveTheScreenChoosesNothing) {
    host.key(key_enter);
    host.allocations_to_fail = 1;
    EXPECT_EQ(pick_list(35, 6, 8, 12, " HELP ", words), -1);
    EXPECT_EQ(host.allocations, std::vector<std::int64_t>{336});
    EXPECT_FALSE(host.script_done());
    EXPECT_EQ(cell_differences(console_screen(), before), "");

    // A rectangle that leaves the screen cannot be saved: its columns 75 to 86.
    EXPECT_EQ(pick_list(75, 6, 8, 3, " HELP ", words), -1);
    EXPECT_EQ(host.allocations.size(), 2u);
    EXPECT_FALSE(host.script_done());
    EXPECT_EQ(cell_differences(console_screen(), before), "");
    host.key(key_enter);  // the list still opens once there is room
    EXPECT_EQ(pick_list(35, 6, 8, 12, " HELP ", words), 0);
}

TEST_F(PickList, CatalogueFrameFillsTheBorderWithoutScrolling) {
    set_attribute(0x1E);
    draw_frame(1, 1, 80, 25, catalogue_frame);
    EXPECT_EQ(scroll_at_end, 1);
    const TextScreen& s = console_screen();
    EXPECT_EQ(
        text_in(s, 1, 1, 80), "█" + std::string() + [] {
            std::string fill;
            for (int i = 0; i < 78; ++i) fill += "▀";
            return fill;
        }() + "█");
    std::string bottom = "█";
    for (int i = 0; i < 78; ++i) bottom += "▄";
    EXPECT_EQ(text_in(s, 1, 25, 80), bottom + "█");
    for (int y = 2; y <= 24; ++y)
        EXPECT_EQ(text_in(s, 1, y, 80), "█" + std::string(78, ' ') + "█") << "row " << y;
    EXPECT_EQ(attrs_in(s, 1, 25, 80), std::string(80, 'b'));
    EXPECT_EQ(attrs_in(s, 1, 1, 80), std::string(80, 'b'));
    EXPECT_EQ(attr_at(80, 25), 0x1E);
}

// --- F1 in the line editor, through the prompt. ---

// F1 closes the list as Esc does; with an empty command table both F1s
// pass the editor by, so the line is the same either way.
TEST(PickListAtThePrompt, F1TwiceLeavesTheLineAsItWas) {
    SnapshotHost host;
    host.keys("di").key(key_f1).key(key_f1).keys("r");
    run_shell(host);
    ASSERT_EQ(host.at_key.size(), 5u);
    EXPECT_EQ(cell_differences(host.at_key[4], host.at_key[2]), "");  // before F1, after it
    EXPECT_EQ(screen_text(), "[C:\\]dir");
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);
    EXPECT_EQ(console_screen().cursor_x, 10);
}

TEST(PickListAtThePrompt, F1ChoosesAWordForTheLineOrEscKeepsIt) {
    const int diskcopy = 18;
    ASSERT_STREQ(command_words[diskcopy], "DISKCOPY");

    SnapshotHost host;
    host.keys("dir").key(key_f1);
    for (int i = 0; i < diskcopy; ++i) host.key(key_down);
    host.key(key_enter).keys(" a:");
    run_shell(host);
    EXPECT_EQ(text_in(host.at_key[4], 37, 7, 8), "APPEND  ");  // the list opened on F1
    EXPECT_EQ(screen_text(), "[C:\\]DISKCOPY a:");
    EXPECT_EQ(console_screen().cursor_x, 6 + 11 + 1);
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);
    EXPECT_EQ(attrs_in(console_screen(), 1, 1, 16), std::string(16, 'n'));

    SnapshotHost esc;
    esc.keys("di").key(key_f1).key(key_down).key(key_esc).keys("r");
    run_shell(esc);
    EXPECT_EQ(cell_differences(esc.at_key[5], esc.at_key[2]), "");
    EXPECT_EQ(screen_text(), "[C:\\]dir");
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);
}
