// Start-up, the prompt loop, tokenising, the exit test, the handlers and
// the exit sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/prompt_loop.h"
#include "core/shell.h"
#include "test_host.h"

namespace {
// Copies the words split_line left in shell.line_words, up to the first null. The bound is needed
// as well, because a line of 25 words leaves no null entry to stop at.
std::vector<std::string> words_of_line() {
    std::vector<std::string> words;
    for (int i = 0; i < max_line_words && shell.line_words[i]; ++i)
        words.push_back(shell.line_words[i]);
    return words;
}
// Looks through the whole array, where words_of_line stops at the first null or the bound;
// together they tell a full array from one that merely ends.
bool line_has_null_entry() {
    for (char* w : shell.line_words)
        if (!w) return true;
    return false;
}
}  // namespace

TEST(StartUp, ColourRolesByStartMode) {
    struct Case {
        int mode;
        int mode_after;
        int normal, bar, accent, alert;
    };
    // Modes 7 and 2 get the colourless roles and are kept; the other three end in mode 3 with the
    // colour roles. The reply attribute is 0x0B in each case.
    for (Case c : {
             Case{7, 7, 0x07, 0x70, 0x0F, 0x8C}, Case{2, 2, 0x07, 0x70, 0x0F, 0x8C},
             Case{3, 3, 0x03, 0x1E, 0x4E, 0x0C},
             Case{1, 3, 0x03, 0x1E, 0x4E, 0x0C},   // 40 columns: switched
             Case{64, 3, 0x03, 0x1E, 0x4E, 0x0C},  // 43/50 rows: switched
         }) {
        TestHost host;
        host.mode = c.mode;
        run_shell(host);
        EXPECT_EQ(text_mode(), c.mode_after) << "mode " << c.mode;
        // Comparing the five roles as one vector makes a failure print them side by side.
        EXPECT_EQ((std::vector<int>{shell.attr_normal, shell.attr_bar, shell.attr_accent,
                                    shell.attr_alert, shell.attr_reply}),
                  (std::vector<int>{c.normal, c.bar, c.accent, c.alert, 0x0B}))
            << "mode " << c.mode;
        EXPECT_EQ(row_trimmed(1), "[C:\\]");
        EXPECT_EQ(attr_at(1, 1), c.normal);
        EXPECT_EQ(attr_at(80, 25), c.normal);  // cleared in attr_normal
    }
}

TEST(StartUp, PromptShowsTheCurrentDrive) {
    TestHost host;
    // Drive numbers start at 0 for A, so 3 is D.
    host.drive = 3;
    run_shell(host);
    EXPECT_EQ(row_trimmed(1), "[D:\\]");
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);
    // The prompt "[D:\]" fills columns 1 to 5 and the field begins at column 6.
    EXPECT_EQ(console_screen().cursor_x, 7);  // one column right of the empty field
}

TEST(PromptLoop, TokenisesInPlace) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Space, slash, backslash, hyphen, dot and asterisk separate words, but comma and colon don't.
    // A run of separators gives no empty word: "  -/dir  x" yields just DIR and X.
    for (const Case& c : std::vector<Case>{
             {"dir/w", {"DIR", "W"}},
             {"copy a.b c", {"COPY", "A", "B", "C"}},
             {"  -/dir  x", {"DIR", "X"}},
             {"//", {}},
             {"--", {}},
             {"a,b c:d", {"A,B", "C:D"}},
             {"cd..", {"CD"}},
             {"md\\temp", {"MD", "TEMP"}},
             {"del*.bak", {"DEL", "BAK"}},
             {"type*", {"TYPE"}},
             {"**", {}},
         }) {
        // split_line takes no argument: it works on shell.command_line and leaves its result in
        // shell.line_words, so the line has to be copied in first.
        std::strcpy(shell.command_line, c.line);
        // split_line leaves case alone, as the "y" in the next test shows, so the capitals are
        // made here.
        for (char* p = shell.command_line; *p; ++p) *p = static_cast<char>(std::toupper(*p));
        split_line();
        EXPECT_EQ(words_of_line(), c.words) << c.line;
        // The cases share one array, so this and the comparison above also show that words of an
        // earlier, longer line don't linger: "//" comes after DIR and X and must give none.
        EXPECT_TRUE(line_has_null_entry()) << c.line;
    }
}

TEST(PromptLoop, TwentyFiveWordsFillEveryEntry) {
    std::string line24, line25;
    for (int i = 0; i < 25; ++i) {
        // The words are the letters a to y; line24 leaves out the y.
        std::string w(1, static_cast<char>('a' + i));
        if (i < 24) line24 += (i ? " " : "") + w;
        line25 += (i ? " " : "") + w;
    }
    // 25 letters and 24 spaces.
    ASSERT_EQ(line25.size(), 49u);
    std::strcpy(shell.command_line, line25.c_str());
    split_line();
    EXPECT_FALSE(line_has_null_entry());
    EXPECT_STREQ(shell.line_words[24], "y");
    // Word i begins at offset 2 * i, so the last one, with i = 24, is at 48.
    EXPECT_STREQ(shell.command_line + 48, "y");  // the line's end stays its terminator

    // The array is still full from the line before, so entry 24 must be set back to null and not
    // keep its "y".
    std::strcpy(shell.command_line, line24.c_str());
    split_line();
    EXPECT_EQ(words_of_line().size(), 24u);
    EXPECT_EQ(shell.line_words[24], nullptr);
}

TEST(PromptLoop, ExitWordEndsOnlyAtTheStartOfTheLine) {
    struct Case {
        const char* line;
        bool ends;
    };
    // The word counts in either case when the line starts with it and then ends or goes on with a
    // separator. A separator in front, a further letter or a missing one makes it an ordinary
    // unknown word.
    for (Case c :
         {Case{"vrek", true}, Case{"VREK /X", true}, Case{"Vrek.bat", true}, Case{"vReK-now", true},
          Case{"-VREK", false}, Case{"VREKS", false}, Case{"VRE", false}}) {
        TestHost host;
        // The extra Enter is for the exit sequence, which waits for it before the run ends. In the
        // other cases it is just an empty line at the prompt.
        host.line(c.line).key(key_enter);
        RunResult r = run_shell(host);
        EXPECT_EQ(r.ended, c.ends) << c.line;
        // After a real exit the earlier screen is back, so the message can be looked for only when
        // the shell goes on.
        if (!c.ends) {
            EXPECT_EQ(row_trimmed(3), "Bad command or file name.") << c.line;
        }
    }
    // The exit word behind a leading space: the space is dropped as the
    // field's first key, so type another key first and delete it.
    TestHost host;
    host.keys("x").key(key_backspace).keys(" vrek").key(key_enter);
    EXPECT_FALSE(run_shell(host).ended);
    EXPECT_EQ(row_trimmed(1), "[C:\\] vrek");
    EXPECT_EQ(row_trimmed(3), "Bad command or file name.");
}

TEST(PromptLoop, UnknownWordsAndEmptyLines) {
    TestHost host;
    // An empty line brings the next prompt on the very next row, with no message. "//" holds no
    // word either but isn't empty, so it gets the message. The colon doesn't separate, so C:DIR
    // isn't taken for DIR.
    host.line("hello world").line("").line("//").line("A:FOO").line("C:DIR");
    run_shell(host);
    EXPECT_EQ(screen_text(), "[C:\\]hello world\n"
                             "\n"
                             "Bad command or file name.\n"
                             "\n"
                             "[C:\\]\n"
                             "[C:\\]//\n"
                             "\n"
                             "Bad command or file name.\n"
                             "\n"
                             "[C:\\]A:FOO\n"
                             "\n"
                             "Bad command or file name.\n"
                             "\n"
                             "[C:\\]C:DIR\n"
                             "\n"
                             "Bad command or file name.\n"
                             "\n"
                             "[C:\\]");
    EXPECT_EQ(attr_at(1, 3), 0x0C);
    EXPECT_EQ(attr_at(1, 5), 0x03);
    EXPECT_EQ(attr_at(6, 1), 0x03);  // the input in attr_normal
}

TEST(Handlers, BreakAtAnEmptyPromptAndAfterTyping) {
    TestHost host;
    // A break acts as Enter after its message: at the empty prompt it gives an empty line, and
    // after DIR it submits what was typed.
    host.brk().keys("DIR").brk();
    run_shell(host);
    EXPECT_EQ(screen_text(),
              "[C:\\]\n"
              "Don't try to break up, Please.\n"
              "\n"
              "[C:\\]DIR\n"
              "Don't try to break up, Please.\n"
              "\n"
              "\n"
              "Are you absolutely sure?");  // DIR was taken as the line
    EXPECT_EQ(attr_at(1, 2), 0x0C);
    EXPECT_EQ(attr_at(1, 8), 0x0B);
    // Each break must have been used up; a flag still set would become another Enter at the next
    // key.
    EXPECT_EQ(shell.break_flag.load(), 0);
}

TEST(Handlers, DiskErrorWritesTwoLinesSetsTheFlagAndFailsTheRequest) {
    TestHost host;
    // Index 1 is drive B, the letter the message has to name.
    host.drives[1] = FakeDrive{DriveStatus::not_ready, {}};
    // This test calls find_first directly and not through run_shell, so the console, the alert
    // colour and the error handler are set up by hand.
    console_start(host);
    reset_shell_state();
    shell.attr_alert = 0x0C;
    set_critical_error_hook(on_disk_error);
    FindBlock block;
    EXPECT_EQ(find_first("B:*.*", 0x27, block), -1);
    // The failure shows only in the return value, as dos_error stays 0.
    EXPECT_EQ(dos_error, 0);
    EXPECT_EQ(shell.break_flag.load(), 1);
    EXPECT_EQ(screen_text(), "\nSECURITY BREACH\nDiskette has escaped from drive B");
    EXPECT_EQ(attr_at(1, 3), 0x0C);
    // The handler leaves its alert colour current and doesn't put back the one before.
    EXPECT_EQ(current_attribute(), 0x0C);
    EXPECT_EQ(get_key(), key_enter);  // the flag turns into one Enter
    EXPECT_EQ(shell.break_flag.load(), 0);
}

TEST(ExitSequence, RestoresTheScreenAndCursorAfterEnterOnly) {
    TestHost host;
    // Gives row 5 a pattern of letters in its own attribute, so that a screen that was only
    // cleared can't pass for one restored.
    for (int x = 0; x < 80; ++x)
        host.initial.cells[4][x] = Cell{static_cast<std::uint8_t>('a' + x % 26), 0x1F};
    host.initial.cursor_x = 7, host.initial.cursor_y = 5;
    // None of x, y, Esc and F1 may end the wait, so the script runs out with the farewell still on
    // the screen.
    host.line("vrek").keys("xy").key(key_esc).key(key_f1);
    RunResult waiting = run_shell(host);
    EXPECT_FALSE(waiting.ended);
    EXPECT_EQ(screen_text(), "[C:\\]vrek\n"
                             "\n"
                             "Now you can go back to MS DOS\n"
                             "Press the ƒ key to end ƒJivex.");
    EXPECT_EQ(attr_at(1, 3), 0x0A);
    EXPECT_EQ(attr_at(1, 4), 0x0A);
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::none);
    EXPECT_EQ(console_screen().cursor_y, 6);

    TestHost again;
    again.initial = host.initial;
    // The same stray keys come first, so it is the Enter alone that ends the run.
    again.line("vrek").keys("xy").key(key_enter);
    RunResult r = run_shell(again);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cell_differences(console_screen(), again.initial), "");
    EXPECT_EQ(console_screen().cursor_x, 7);
    EXPECT_EQ(console_screen().cursor_y, 5);
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);
    EXPECT_EQ(again.shown.cursor_x, 7);  // and the host was shown the end
}

TEST(ExitSequence, SwitchedModeStaysAndTheSwitchedScreenComesBack) {
    TestHost host;
    host.mode = 1;
    // A mark on the screen before the switch from mode 1 to 3. The switch clears it, and since the
    // exit brings back the screen as it was after the switch, the Q must not reappear.
    host.initial.cells[0][0] = Cell{'Q', 0x07};
    host.line("vrek").key(key_enter);
    EXPECT_TRUE(run_shell(host).ended);
    EXPECT_EQ(text_mode(), 3);
    EXPECT_EQ(row_trimmed(1), "");  // the screen as the switch left it
}
