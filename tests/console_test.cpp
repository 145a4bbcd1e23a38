// The console semantics that the rest of the program relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/keys.h"
#include "test_host.h"

namespace {
// Checks the console layer through its plain functions: a test drives the cursor, window,
// attribute, keyboard or disk search, then reads back the screen cells or what the host recorded.
// The fixture starts the console on a new TestHost before each test, and the console goes on using
// that host for keys, time, drives and sound. Tests that queue keys or breaks, or change the
// drives or the initial screen, do so first and then call console_start again. Settings such as
// scroll_at_end and the hooks are program-wide, not part of the fixture.
class Console : public ::testing::Test {
  protected:
    TestHost host;
    void SetUp() override { console_start(host); }
};
}  // namespace

TEST_F(Console, WritesAtTheCursorInTheCurrentAttribute) {
    set_attribute(0x1E);
    set_cursor(3, 2);
    put_string("Hi");
    EXPECT_EQ(text_at(3, 2, 2), "Hi");
    EXPECT_EQ(attr_at(3, 2), 0x1E);
    EXPECT_EQ(cursor_x(), 5);
    put_string("\n");  // line feed: down, same column
    EXPECT_EQ(cursor_x(), 5);
    EXPECT_EQ(cursor_y(), 3);
    put_string("\r");
    EXPECT_EQ(cursor_x(), 1);
    put_char('\x19');  // other control bytes are glyphs
    EXPECT_EQ(text_at(1, 3, 1), "↓");
}

TEST_F(Console, WrapsByScrollAtEnd) {
    // The bottom-right cell, then one more character: with the flag at 1
    // the screen scrolls and "A" moves up a row; at 0 nothing scrolls.
    struct Case {
        int flag;
        int a_row;
    };
    // The flag is set after each restart, so the restart cannot override it. With 0, "A" stays at
    // column 80 of row 25 while "B" lands in column 1 of the same row, hence the 78 blanks between
    // them. With 1, "A" ends up in row 24 and the "T" of row 1 is gone.
    for (Case c : {Case{1, 24}, Case{0, 25}}) {
        console_start(host);
        scroll_at_end = c.flag;
        set_cursor(1, 1);
        put_char('T');
        set_cursor(80, 25);
        put_char('A');
        EXPECT_EQ(cursor_x(), 1);
        EXPECT_EQ(cursor_y(), 25);
        put_char('B');
        EXPECT_EQ(row_trimmed(25), c.flag ? "B" : "B" + std::string(78, ' ') + "A");
        EXPECT_EQ(text_at(80, c.a_row, 1), "A") << "flag " << c.flag;
        EXPECT_EQ(text_at(1, 1, 1), c.flag ? " " : "T") << "flag " << c.flag;
    }
    // The last case left this global at 0; later tests in the same process expect scrolling.
    scroll_at_end = 1;
}

TEST_F(Console, ScrollsOnlyTheWindowWithABlankRowInTheAttribute) {
    for (int y = 1; y <= 25; ++y) {
        set_cursor(1, y);
        put_format("row %d", y);
    }
    // The window has three rows, so the fourth line pushes "one" out. Each line needs both \n and
    // \r, because a line feed alone keeps the column.
    set_window(10, 5, 20, 7);
    set_attribute(0x4E);
    EXPECT_EQ(cursor_x(), 1);
    EXPECT_EQ(cursor_y(), 1);
    put_string("one\n\rtwo\n\rthree\n\rfour");
    EXPECT_EQ(screen_text(4, 8), "row 4\n"
                                 "row 5    two\n"
                                 "row 6    three\n"
                                 "row 7    four\n"
                                 "row 8");
    // No text reaches column 20, so its attribute comes from the blank row that the scroll brought
    // in; column 21 lies outside the window and keeps 0x07.
    EXPECT_EQ(attr_at(20, 7), 0x4E);
    EXPECT_EQ(attr_at(21, 7), 0x07);
}

TEST_F(Console, WindowAndCursorRefuseWhatDoesNotFit) {
    set_window(1, 1, 81, 25);
    set_window(5, 5, 4, 6);
    set_cursor(40, 12);
    set_window(10, 5, 20, 7);
    set_cursor(12, 1);  // outside the 11-column window: ignored
    EXPECT_EQ(cursor_x(), 1);
    // The last cell of the window: column 10 + 11 - 1 = 20 and row 5 + 3 - 1 = 7 on the screen.
    set_cursor(11, 3);
    EXPECT_EQ(console_screen().cursor_x, 20);
    EXPECT_EQ(console_screen().cursor_y, 7);
}

TEST_F(Console, InsertAndDeleteLineInsideTheWindow) {
    for (int y = 1; y <= 6; ++y) {
        set_cursor(1, y);
        put_format("line %d", y);
    }
    set_window(1, 2, 80, 5);  // rows 2..5
    set_attribute(0x70);
    set_cursor(1, 2);  // row 3
    insert_line();
    EXPECT_EQ(screen_text(1, 6), "line 1\nline 2\n\nline 3\nline 4\nline 6");
    EXPECT_EQ(attr_at(1, 3), 0x70);
    delete_line();
    EXPECT_EQ(screen_text(1, 6), "line 1\nline 2\nline 3\nline 4\n\nline 6");
    EXPECT_EQ(attr_at(1, 5), 0x70);
}

TEST_F(Console, RectangleRoundTripAndOffScreenRefusal) {
    put_string("ABCDEF");
    // Three columns by two rows, two bytes a cell: the character, then its attribute.
    std::vector<std::uint8_t> saved(3 * 2 * 2);
    ASSERT_TRUE(save_rect(2, 1, 4, 2, saved.data()));
    EXPECT_EQ(saved[0], 'B');
    EXPECT_EQ(saved[1], 0x07);
    clear_window();
    ASSERT_TRUE(restore_rect(2, 1, 4, 2, saved.data()));
    EXPECT_EQ(row_trimmed(1), " BCD");

    // The 0xAA fill shows that a refused save writes nothing. The refusals cover column 0, column
    // 81, row 26 and, for the restore, row 0.
    std::vector<std::uint8_t> big(81 * 26 * 2, 0xAA);
    EXPECT_FALSE(save_rect(0, 1, 4, 2, big.data()));
    EXPECT_FALSE(save_rect(78, 24, 81, 25, big.data()));
    EXPECT_FALSE(save_rect(1, 25, 4, 26, big.data()));
    EXPECT_EQ(big[0], 0xAA);
    EXPECT_FALSE(restore_rect(1, 0, 4, 2, big.data()));
    EXPECT_EQ(row_trimmed(1), " BCD");
}

// The foreground call keeps bits 4-6 and takes bits 0-3 and 7 from the value: 0x97 with 0x0E gives
// 0x10 | 0x0E = 0x1E. The background call keeps bits 0-3 and 7 and puts the value's low three bits
// in 4-6: 0x9E with 12 gives 0x8E | 0x40 = 0xCE.
TEST_F(Console, ForegroundAndBackgroundBitRules) {
    struct Case {
        int before;
        bool foreground;
        int value;
        int after;
    };
    for (Case c : {
             Case{0x17, true, 0x0E, 0x1E},   // background kept
             Case{0x97, true, 0x0E, 0x1E},   // blink cleared by a value without it
             Case{0x17, true, 0x8E, 0x9E},   // bit 7 of the value sets blink
             Case{0x17, true, 0x7E, 0x1E},   // bits 4-6 of the value ignored
             Case{0x9E, false, 0x0C, 0xCE},  // only 3 bits: 12 -> 4
             Case{0x1E, false, 8, 0x0E},     // 8 comes out black
         }) {
        set_attribute(c.before);
        c.foreground ? set_foreground(c.value) : set_background(c.value);
        EXPECT_EQ(current_attribute(), c.after) << std::hex << c.before << " " << c.value;
    }
}

TEST_F(Console, SetsAModeOnlyWhenItDiffers) {
    host.initial.cells[0][0] = Cell{'X', 0x1F};
    console_start(host);  // cursor at (1,1): the start attribute is 0x1F
    set_cursor(5, 5);
    put_string("text");
    set_window(10, 10, 20, 20);
    set_attribute(0x4E);
    // Asking for the current mode keeps the text but still resets the attribute and the window.
    set_text_mode(mode_co80);  // the same mode: nothing cleared
    EXPECT_EQ(text_at(5, 5, 4), "text");
    EXPECT_EQ(current_attribute(), 0x1F);
    // Column 30 would be refused in the 11-column window set above, so reaching it proves the
    // reset.
    set_cursor(30, 12);  // the window is the whole screen again
    EXPECT_EQ(console_screen().cursor_x, 30);
    set_text_mode(mode_mono);
    EXPECT_EQ(text_mode(), mode_mono);
    EXPECT_EQ(row_trimmed(5), "");
    EXPECT_EQ(attr_at(5, 5), 0x1F);
    set_text_mode(mode_co80);
    // This stays in the colour mode just set and does not swap back to mono.
    set_last_mode();
    EXPECT_EQ(text_mode(), mode_co80);
}

TEST_F(Console, CursorShapeIsPartOfTheScreen) {
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::normal);
    set_cursor_shape(CursorShape::none);
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::none);
}

TEST_F(Console, ShowsTheScreenOnlyBeforeAWait) {
    // Counted from here, since starting the console may already have shown the screen.
    int before = host.presents;
    put_string("abc");
    put_string("def");
    EXPECT_EQ(host.presents, before);
    delay_ms(10);
    EXPECT_EQ(host.presents, before + 1);
    EXPECT_EQ(host.shown.cells[0][5].ch, 'f');
    delay_ms(10);  // nothing changed: nothing shown
    EXPECT_EQ(host.presents, before + 1);
}

TEST_F(Console, ExtendedKeysReadAsZeroThenScanCode) {
    host.key('a').key(key_f1);
    console_start(host);
    EXPECT_TRUE(key_ready());
    EXPECT_EQ(read_char(), 'a');
    // F1 takes two reads, a zero and then its scan code; key_ready is false only once both are
    // taken.
    EXPECT_EQ(read_char(), 0);
    EXPECT_EQ(read_char(), 0x3B);
    EXPECT_FALSE(key_ready());
}

// The hook takes no arguments, so its count and its answer are kept in globals. A nonzero answer
// lets the program go on.
int breaks_seen;
int break_answer;
int count_break() {
    ++breaks_seen;
    return break_answer;
}

TEST_F(Console, BreakRunsTheHookInsideAKeyboardRequest) {
    host.brk().key('x');
    console_start(host);
    breaks_seen = 0;
    break_answer = 1;
    set_break_hook(count_break);
    EXPECT_FALSE(key_ready());  // the break comes first, as no key
    EXPECT_EQ(breaks_seen, 1);
    EXPECT_TRUE(key_ready());
    EXPECT_EQ(read_char(), 'x');

    host.brk();
    console_start(host);
    break_answer = 0;  // zero ends the program, skipping the exit list
    set_break_hook(count_break);
    EXPECT_THROW(key_ready(), ProgramTerminated);
}

std::vector<int> order;
void first_proc() { order.push_back(1); }
void second_proc() { order.push_back(2); }

TEST_F(Console, ExitListRunsLastRegisteredFirstAndHoldsThirtyTwo) {
    order.clear();
    EXPECT_TRUE(add_exit_proc(first_proc));
    EXPECT_TRUE(add_exit_proc(second_proc));
    EXPECT_EQ(exit_program(7), 7);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    // Running the list also empties it: 32 more fit although two were registered before, and the
    // 33rd is refused.
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(add_exit_proc(first_proc));
    EXPECT_FALSE(add_exit_proc(first_proc));
}

unsigned seen_error, seen_drive;
// Fails the request with code 5, which replaces the drive's own error 2 in dos_error.
void fail_with_five(unsigned error, unsigned drive, unsigned, unsigned) {
    seen_error = error;
    seen_drive = drive;
    fail_request(5);
}

TEST_F(Console, CriticalErrorFailsTheSearch) {
    host.drives[0] = FakeDrive{DriveStatus::not_ready, {}};
    console_start(host);
    set_critical_error_hook(fail_with_five);
    FindBlock block;
    EXPECT_EQ(find_first("A:*.*", 0x27, block), -1);
    EXPECT_EQ(seen_error, 2u);  // drive not ready
    EXPECT_EQ(seen_drive, 0u);
    EXPECT_EQ(dos_error, 5);
    // A value the hook would overwrite, so finding it unchanged shows the hook did not run.
    seen_error = 99;
    EXPECT_EQ(find_first("Q:*.*", 0x27, block), -1);  // no such drive: no critical error
    EXPECT_EQ(seen_error, 99u);
}

TEST_F(Console, SearchFiltersByAttributeAndPattern) {
    // Drive index 2 is C:, which is also searched when the pattern names no drive.
    host.drives[2].entries = {
        {"README.TXT", attr_archive}, {"HIDDEN.SYS", attr_hidden | attr_system},
        {"DOS", attr_directory},      {"TEMP1.DAT", attr_archive | attr_read_only},
        {"TEMPORAR.Y", attr_archive}, {"VOLUME", attr_volume},
    };
    console_start(host);
    auto list = [](const char* pattern, int mask) {
        std::vector<std::string> names;
        FindBlock block;
        for (int r = find_first(pattern, mask, block); r == 0; r = find_next(block))
            names.push_back(block.name);
        return names;
    };
    using V = std::vector<std::string>;
    // Hidden, system and directory entries appear only if the mask has their bit; archive and
    // read-only never exclude a file. So 0x00 drops HIDDEN.SYS, and 0x37 adds DOS to the four
    // names for 0x27, still without the volume label.
    EXPECT_EQ(list("*.*", 0x27), (V{"README.TXT", "HIDDEN.SYS", "TEMP1.DAT", "TEMPORAR.Y"}));
    EXPECT_EQ(list("*.*", 0x00), (V{"README.TXT", "TEMP1.DAT", "TEMPORAR.Y"}));
    EXPECT_EQ(list("C:TEMP*.*", 0x27), (V{"TEMP1.DAT", "TEMPORAR.Y"}));
    EXPECT_EQ(list("*.*", 0x37).size(), 5u);
    EXPECT_EQ(list("NOTHING*.*", 0x27), V{});
    // Left by the search just above, which found nothing.
    EXPECT_EQ(dos_error, 18);
}

TEST(DosWildcards, MatchNameAndExtensionFields) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    for (Case c : {
             Case{"*.*", "README.TXT", true},
             Case{"*.*", "NOEXT", true},
             Case{"TEMP*.*", "TEMP.DAT", true},
             Case{"TEMP*.*", "TEMPLATE.C", true},
             Case{"TEMP*.*", "TEM.DAT", false},
             Case{"temp*.*", "TEMP1.DAT", true},
             Case{"TE?P.*", "TEMP.X", true},
             Case{"FOO??.*", "FOO.C", true},
             Case{"FOO??.*", "FOOBAR.C", false},
             Case{"LONGPREFIXES*.*", "LONGPREF.TXT", true},
             Case{"LONGPREFIXES*.*", "LONGPRE.TXT", false},
             Case{"*.C", "MAIN.C", true},
             Case{"*.C", "MAIN.CPP", false},
             Case{"*", "MAIN.C", false},
         })
        EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST_F(Console, SpeakerIgnoresEighteenHertzAndBelow) {
    speaker_on(18);
    speaker_on(19);
    speaker_on(5000);
    delay_ms(20);
    speaker_off();
    // Each event is a time in milliseconds and a divisor, with 0 for off. The 18 Hz call leaves no
    // event: 1,193,181 / 18 is about 66,287, too large for 16 bits, while 19 Hz gives 62,799.
    EXPECT_EQ(host.speaker,
              (std::vector<SpeakerEvent>{{0, divisor_for(19)}, {0, divisor_for(5000)}, {20, 0}}));
}

// The divisor is 1,193,181 over the frequency, rounded down.
TEST_F(Console, SpeakerDivisorOfTheTimerClock) {
    struct Case {
        unsigned hz;
        std::uint16_t divisor;
    };
    for (Case c :
         {Case{19, 62799}, Case{41, 29101}, Case{82, 14550}, Case{1000, 1193}, Case{65535, 18}}) {
        // Drops the previous case's event, so exactly one is compared.
        host.speaker.clear();
        speaker_on(c.hz);
        EXPECT_EQ(host.speaker, (std::vector<SpeakerEvent>{{0, c.divisor}})) << c.hz << " Hz";
    }
}

TEST_F(Console, RandomValuesStayInRangeAndRepeatBySeed) {
    random_seed(1234);
    std::vector<int> first;
    for (int i = 0; i < 1000; ++i) {
        int r = random_value();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        first.push_back(r);
    }
    // The same seed must replay the whole sequence, not just its first value.
    random_seed(1234);
    for (int r : first) EXPECT_EQ(random_value(), r);
}

TEST_F(Console, AllocationCanBeRefused) {
    // The count is used up by the refusal, so the second request succeeds.
    host.allocations_to_fail = 1;
    EXPECT_EQ(allocate(100), nullptr);
    void* block = allocate(100);
    EXPECT_NE(block, nullptr);
    release(block);
}
