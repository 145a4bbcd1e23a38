// The machine tells its host which rows moved: the window scrolling at its
// foot, a line inserted or deleted. A host that moves those rows on its
// display and writes only what then differs must end with the machine's
// screen, and write little.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "test_host.h"

namespace {

// Keeps each screen presented, the moves told before it, and which screen
// was shown as each key was taken.
class MovesHost : public TestHost {
  public:
    std::vector<TextScreen> screens;
    std::vector<std::vector<RowMove>> moves;  // moves[i]: those told before screens[i]
    std::vector<RowMove> since;               // and since the last screen
    std::size_t shown_at_last_key = 0;
    void present(const TextScreen& screen) override {
        TestHost::present(screen);
        screens.push_back(screen);
        moves.push_back(since);
        since.clear();
    }
    void rows_moved(const RowMove& move) override { since.push_back(move); }
    int next_key() override {
        int code = TestHost::next_key();
        if (code >= 0) shown_at_last_key = screens.size() - 1;
        return code;
    }
};

// A move as its meaning says: the region's cells moved, those left behind blank.
void apply(const RowMove& m, TextScreen& s) {
    TextScreen before = s;
    for (int y = m.top; y <= m.bottom; ++y) {
        int from = y - m.by;
        for (int x = m.left; x <= m.right; ++x)
            s.cells[y - 1][x - 1] = from >= m.top && from <= m.bottom
                                        ? before.cells[from - 1][x - 1]
                                        : Cell{' ', before.cells[y - 1][x - 1].attr};
    }
}

// The rows whose characters differ between two screens, as "3 4 25".
std::string rows_that_differ(const TextScreen& a, const TextScreen& b) {
    std::string rows;
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x)
            if (a.cells[y - 1][x - 1].ch != b.cells[y - 1][x - 1].ch) {
                rows += (rows.empty() ? "" : " ") + std::to_string(y);
                break;
            }
    return rows;
}

TEST(RowMoves, TellTheHostWhatMovedSoThatOnlyNewRowsDiffer) {
    struct Case {
        const char* what;
        void (*script)(TestHost&);  // its screen at the end, where one more key is waited for
        std::vector<RowMove> moves;
        std::string new_rows;  // rows that differ from the last screen once the moves are made
    };
    const Case cases[] = {
        {"an answer at the foot: the whole screen four rows up, the prompt's row and the "
         "reply's new",
         [](TestHost& h) {
             for (int i = 0; i < 7; ++i) h.line("x");
         },
         {{1, 1, 80, 25, -1}, {1, 1, 80, 25, -1}, {1, 1, 80, 25, -1}, {1, 1, 80, 25, -1}},
         "23 25"},
        {"nothing moves while the screen fills", [](TestHost& h) { h.line("x"); }, {}, "3 5"},
        {"the catalogue: Down deletes its window's first line",
         [](TestHost& h) { h.key(key_f2).key(key_down); },
         {{2, 2, 78, 24, -1}},
         "24"},
        {"and Up inserts one",
         [](TestHost& h) { h.key(key_f2).key(key_down).key(key_down).key(key_up); },
         {{2, 2, 78, 24, +1}},
         "2"},
        {"the pick list at its foot: its window's columns only",
         [](TestHost& h) {
             h.key(key_f1);
             for (int i = 0; i < 12; ++i) h.key(key_down);
         },
         {{37, 7, 45, 18, -1}},
         "6 18"},
        {"and at its top",
         [](TestHost& h) {
             h.key(key_f1);
             for (int i = 0; i < 12; ++i) h.key(key_down);
             for (int i = 0; i < 12; ++i) h.key(key_up);
         },
         {{37, 7, 45, 18, +1}},
         "6 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MovesHost host;
        c.script(host);
        host.key(key_esc);  // closes what is open, so that the run ends at the prompt
        run_shell(host);
        // The screen shown while that key was waited for, and the one before.
        std::size_t last = host.shown_at_last_key;
        ASSERT_GE(last, 1u);
        EXPECT_EQ(host.moves[last], c.moves);
        TextScreen moved = host.screens[last - 1];
        for (const RowMove& m : host.moves[last]) apply(m, moved);
        EXPECT_EQ(rows_that_differ(moved, host.screens[last]), c.new_rows);
    }
}

// Text that fills the foot's last cell with scrolling turned off moves
// nothing; insert and delete on the window's last row only blank it.
TEST(RowMoves, NothingIsToldWhereNothingMoved) {
    MovesHost host;
    console_start(host);
    scroll_at_end = 0;
    set_cursor(80, 25);
    put_char('A');
    scroll_at_end = 1;
    set_window(1, 10, 80, 10);
    insert_line();
    delete_line();
    put_string("\n");
    EXPECT_TRUE(host.since.empty());
    set_window(1, 1, 80, 25);
}

}  // namespace
