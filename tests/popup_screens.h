// What the pop-up tests share: a host that keeps the screen as each key is
// taken, readers for kept screens, and a machine set up with the shell's
// colours over a busy background.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/shell.h"
#include "test_host.h"

// Keeps a copy of the screen each time a scripted key is taken, that is, as
// the program shows it while waiting for that key. before_key, if set, runs
// right after the copy, with the key's index in the script.
class SnapshotHost : public TestHost {
  public:
    std::vector<TextScreen> at_key;
    std::function<void(std::size_t)> before_key;

    int next_key() override {
        int code = TestHost::next_key();
        if (code >= 0) {
            at_key.push_back(console_screen());
            if (before_key) before_key(at_key.size() - 1);
        }
        return code;
    }
};

// The colour roles of a colour screen, as the shell sets them.
inline constexpr int test_normal = 0x03, test_bar = 0x1E, test_accent = 0x4E, test_alert = 0x0C;

// The rectangle's rows, joined with "\n".
inline std::string box_in(const TextScreen& s, int left, int top, int right, int bottom) {
    std::string out;
    for (int y = top; y <= bottom; ++y)
        out += (y > top ? "\n" : "") + text_in(s, left, y, right - left + 1);
    return out;
}

// The attributes of cells (x, y) to (x + length - 1, y) as letters: n normal,
// b bar, a accent, r alert, c the catalogue's 11, x the 0x5A a test starts
// in, ? anything else.
inline std::string attrs_in(const TextScreen& s, int x, int y, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        int a = s.cells[y - 1][x - 1 + i].attr;
        out += a == test_normal   ? 'n'
               : a == test_bar    ? 'b'
               : a == test_accent ? 'a'
               : a == test_alert  ? 'r'
               : a == 0x0B        ? 'c'
               : a == 0x5A        ? 'x'
                                  : '?';
    }
    return out;
}

// Starts the machine on host with the shell's colours and break handler,
// paints every cell with a character and attribute of its own, and leaves
// the cursor at (17, 12) in attribute 0x5A.
inline void start_over_background(TestHost& host) {
    console_start(host);
    reset_shell_state();
    shell.attr_normal = test_normal, shell.attr_bar = test_bar, shell.attr_accent = test_accent;
    shell.attr_alert = test_alert, shell.attr_reply = 0x0B;
    set_break_hook(on_break);
    scroll_at_end = 0;
    for (int y = 1; y <= screen_rows; ++y) {
        set_cursor(1, y);
        for (int x = 1; x <= screen_columns; ++x) {
            set_attribute(0x10 * (y % 7) + (x % 15) + 1);
            put_char(static_cast<char>('!' + (x * 7 + y * 3) % 90));
        }
    }
    scroll_at_end = 1;
    set_attribute(0x5A);
    set_cursor(17, 12);
}

// A pop-up test over the busy background: `before` is the screen the
// pop-up opens on.
class OverBackground : public ::testing::Test {
  protected:
    SnapshotHost host;
    TextScreen before;
    void SetUp() override {
        start_over_background(host);
        before = console_screen();
    }
    void TearDown() override { scroll_at_end = 1; }
};
