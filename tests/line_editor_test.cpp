// The line editor's keys, through scripts of keys that stop mid-edit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/line_editor.h"
#include "core/shell.h"
#include "test_host.h"

namespace {
// Runs edit_line against a TestHost loaded with keys beforehand and checks the text, the cursor
// and the screen row it leaves. A script without Enter ends in a ScriptExhausted exception, which
// freezes the field as it stood while waiting for the next key. edit() wraps that for a single
// field; the last two tests drive the host themselves, because they need two calls on one script
// or a break. The console and the shell state are shared by all tests, so each run starts them
// afresh before editing.
constexpr int ins = key_insert, bs = key_backspace, del = key_delete, home = key_home,
              end = key_end, left = key_left, right = key_right, esc = key_esc;

struct Edited {
    std::string buffer;
    // The field starts at column 3 and the cursor stands one to the right of the insertion point,
    // so this is 4 plus the characters before it: 7 after DIR.
    int cursor_column;  // screen column of the cursor while waiting
    // Trailing blanks are cut, so a buffer holding one space shows as an empty row; the two
    // leading spaces are columns 1 and 2.
    std::string row;    // the field's row as shown
    bool returned;
};

// Edits a 10-column field at (3, 2) from the given text, and stops where
// the script runs out (or returns at Enter).
Edited edit(std::vector<int> keys, const char* start = "", int limit = 10,
            const char* filter = "") {
    // Static, so the host outlives the call and a test can still look at the console afterwards;
    // the next call deletes it.
    static TestHost* host;
    delete host;
    host = new TestHost;
    for (int k : keys) host->key(k);
    console_start(*host);
    reset_shell_state();
    // strcpy does not check the length: start may have at most 129 characters.
    char buffer[130] = {};
    std::strcpy(buffer, start);
    bool returned = false;
    try {
        // When the keys run out the exception leaves from inside this check, so the result is not
        // compared and returned stays false.
        EXPECT_EQ(edit_line(3, 2, buffer, filter, static_cast<std::int16_t>(limit)), 1);
        returned = true;
    } catch (const ScriptExhausted&) {
    }
    return Edited{buffer, console_screen().cursor_x, row_trimmed(2), returned};
}

using keys = std::vector<int>;
std::vector<int> text(const char* s) { return std::vector<int>(s, s + std::strlen(s)); }
// Takes the left script by value and extends that copy, so keys play from left to right.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

TEST(LineEditor, KeyScripts) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        const char* start;
        const char* buffer;
        int cursor_column;
        const char* row;
    };
    // At the limit a key is refused even in overwrite mode, where it would not lengthen the text:
    // X over the 0 of ten digits leaves the buffer and column 4 as they were.
    const std::vector<Case> cases = {
        {"empty field: cursor one right of x", {}, "", "", 4, ""},
        {"starting text kept, cursor after it", {}, "DIR", "DIR", 7, "  DIR"},
        {"first key Space dropped", text(" a"), "", "a", 5, "  a"},
        {"Space after A + Backspace taken", text("a") + keys{bs} + text(" b"), "", " b", 6, "   b"},
        {"Backspace at the start re-arms the drop", text("a") + keys{home, bs, ' '}, "", "a", 4,
         "  a"},
        {"Home, Backspace on DIR: nothing deleted, Space dropped",
         {home, bs, ' '},
         "DIR",
         "DIR",
         4,
         "  DIR"},
        {"a refused key still allows Space", {key_up, ' ', 'x'}, "", " x", 6, "   x"},
        {"Esc does not reset spaces_allowed", text("ab") + keys{esc, ' '}, "", " ", 5, ""},
        {"insert in the middle", text("ac") + keys{left, 'b'}, "", "abc", 6, "  abc"},
        {"Backspace in the middle", text("abc") + keys{left, bs}, "", "ac", 5, "  ac"},
        {"Del under the cursor", text("abc") + keys{home, del}, "", "bc", 4, "  bc"},
        {"Del at the end does nothing", text("abc") + keys{del}, "", "abc", 7, "  abc"},
        {"overwrite replaces", text("abc") + keys{home, ins, 'X'}, "", "Xbc", 5, "  Xbc"},
        {"overwrite at the end extends", text("ab") + keys{ins, 'c'}, "", "abc", 7, "  abc"},
        {"limit in insert mode", text("0123456789X"), "", "0123456789", 14, "  0123456789"},
        {"limit in overwrite mode, inside the text", text("0123456789") + keys{home, ins, 'X'}, "",
         "0123456789", 4, "  0123456789"},
        {"at the limit Backspace, Del and arrows still work",
         text("0123456789") + keys{bs, home, del, right}, "", "12345678", 5, "  12345678"},
        {"End and Right stop at the end", text("ab") + keys{home, right, right, right, end}, "",
         "ab", 6, "  ab"},
        {"Left stops at the start", text("ab") + keys{left, left, left}, "", "ab", 4, "  ab"},
        {"characters outside 32..126 refused", {'a', 127, 200, 9, 'b'}, "", "ab", 6, "  ab"},
        {"F4, F10, Alt-X and PgUp change nothing",
         {0x13E, 0x144, 0x12D, key_page_up, 'q'},
         "",
         "q",
         5,
         "  q"},
        {"Esc blanks the old text, editing goes on", text("hello") + keys{esc}, "", "", 4, ""},
        {"Esc then typing starts afresh", text("hello") + keys{esc} + text("x"), "", "x", 5, "  x"},
    };
    for (const Case& c : cases) {
        Edited e = edit(c.keys, c.start);
        // No script here holds Enter, so a return would mean that some other key ended the edit.
        EXPECT_FALSE(e.returned) << c.what;
        EXPECT_EQ(e.buffer, c.buffer) << c.what;
        EXPECT_EQ(e.cursor_column, c.cursor_column) << c.what;
        EXPECT_EQ(e.row, c.row) << c.what;
    }
}

TEST(LineEditor, FilterAcceptsOnlyItsCharactersCaseSensitively) {
    // The filter lists b but neither a nor B, so of a1B2b only 1, 2 and b get in.
    Edited e = edit(text("a1B2b"), "", 10, "0123456789b");
    EXPECT_EQ(e.buffer, "12b");
}

TEST(LineEditor, EnterReturnsOneAndWritesOneLineBreak) {
    Edited e = edit({'h', 'i', key_enter});
    EXPECT_TRUE(e.returned);
    EXPECT_EQ(e.buffer, "hi");
    // The field is on row 2: a single line break puts the cursor at column 1 of row 3, a second
    // would put it on row 4.
    EXPECT_EQ(console_screen().cursor_y, 3);
    EXPECT_EQ(console_screen().cursor_x, 1);
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);

    Edited empty = edit({key_esc, key_enter}, "text");
    EXPECT_TRUE(empty.returned);
    EXPECT_EQ(empty.buffer, "");
}

TEST(LineEditor, InsertModeDoesNotCarryIntoTheNextCall) {
    TestHost host;
    // One script serves both calls: the first takes the keys up to Enter, the second the rest, and
    // then it runs dry.
    host.key(key_insert).keys("a").key(key_enter).keys("ab").key(key_home).keys("X");
    console_start(host);
    reset_shell_state();
    char first[20] = "xyz";
    edit_line(1, 1, first, "", 10);
    EXPECT_STREQ(first, "xyza");  // overwrite at the end extends
    char second[20] = {};
    EXPECT_THROW(edit_line(1, 2, second, "", 10), ScriptExhausted);
    // Had overwrite mode lasted, X would have replaced the a and left Xb.
    EXPECT_STREQ(second, "Xab");  // insert mode again
}

TEST(LineEditor, BreakEndsTheFieldWithTheTextSoFar) {
    TestHost host;
    host.keys("abc").brk();
    console_start(host);
    reset_shell_state();
    // Set after the reset, which could otherwise undo it.
    shell.attr_alert = 0x0C;
    set_break_hook(on_break);
    char buffer[20] = {};
    // With no Enter in the script, only the break can make this return 1; otherwise running out of
    // keys would throw.
    EXPECT_EQ(edit_line(1, 1, buffer, "", 10), 1);
    EXPECT_STREQ(buffer, "abc");
}
