// CLS, COPY, DIR, DISKCOMP, FORMAT, TIME, TYPE, VOL and the drive words,
// through the whole shell on the test host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "core/shell.h"
#include "test_host.h"

namespace {

// The keys of a text, then the given keys (Enter unless told otherwise).
std::vector<int> typed(const std::string& text, std::vector<int> then = {key_enter}) {
    // Each char becomes one int key code, which is why the text has to be plain ASCII: where char
    // is signed, a byte above 127 would turn into a negative code.
    std::vector<int> keys(text.begin(), text.end());
    // A list passed as then replaces the default Enter instead of adding to it, so a caller that
    // edits the field first has to end its own list with key_enter.
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

// Queues the keys behind whatever the host already holds. Call it after host.line(), so that the
// command comes first, and before run_shell(), which works through the queue.
void script(TestHost& host, const std::vector<int>& keys) {
    for (int k : keys) host.key(k);
}

// The test host, noting at every pause what the cursor's row shows and the
// cursor's shape.
class PauseRecorder : public TestHost {
  public:
    // One pause as the user would see it: the cursor's row and the cursor shape while the program
    // waits, and the length asked for.
    struct Pause {
        std::string row;
        CursorShape shape;
        unsigned ms;
    };
    std::vector<Pause> pauses;
    // The screen is noted before the call is passed on, so a pause holds what was drawn up to that
    // moment. Passing it on to TestHost keeps the test clock running, which the now_ms checks rely
    // on.
    void delay(unsigned milliseconds) override {
        const TextScreen& s = console_screen();
        pauses.push_back({row_trimmed(s.cursor_y), s.cursor_shape, milliseconds});
        TestHost::delay(milliseconds);
    }
};

// A row as screen_text shows it: without trailing blanks.
std::string trimmed(std::string row) {
    // For a row of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // row is erased. "Enter password: " loses its last blank.
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// Takes a string because the dash it is used for is several bytes long in UTF-8, which the
// count-and-char constructor of std::string could not repeat. Zero times gives "", as the first
// pause of DISKCOMP needs.
std::string repeated(const std::string& text, int times) {
    std::string out;
    while (times-- > 0) out += text;
    return out;
}

}  // namespace

// The pattern is six characters long and runs for 2004 of them, 334 whole repeats, against 80 x 25
// = 2000 cells. The last four, "ivex", therefore land on columns 1 to 4 of row 25, over what was
// there.
TEST(Cls, FillsTheScreenWithoutScrollingAndThePromptReturnsHome) {
    TestHost host;
    host.line("cls");
    run_shell(host);

    // The pattern runs on row after row; the four characters beyond the
    // screen go to the start of row 25, and the prompt with its empty field
    // covers columns 1 to 8 of row 1.
    EXPECT_EQ(screen_text(),
              "[C:\\]   ivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJ\n"
              "ivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJiv\n"
              "exƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivex\n"
              "ƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJ\n"
              "ivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJiv\n"
              "exƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivex\n"
              "ƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJ\n"
              "ivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJiv\n"
              "exƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivex\n"
              "ƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJ\n"
              "ivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJiv\n"
              "exƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivex\n"
              "ƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJ\n"
              "ivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJiv\n"
              "exƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivex\n"
              "ƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJ\n"
              "ivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJiv\n"
              "exƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivex\n"
              "ƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJ\n"
              "ivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJiv\n"
              "exƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivex\n"
              "ƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJ\n"
              "ivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJiv\n"
              "exƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivex\n"
              "ivexexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJivexƒJ");
    // Character k in background (k mod 9) mod 8 (8 comes out black), foreground k mod 16.
    EXPECT_EQ(attrs_text(1, 1, 80), "03 03 03 03 03 03 03 03 08 09 1A 2B 3C 4D 5E 6F 70 01 02 13 "
                                    "24 35 46 57 68 79 0A 0B 1C 2D 3E 4F 50 61 72 03 04 15 26 37 "
                                    "48 59 6A 7B 0C 0D 1E 2F 30 41 52 63 74 05 06 17 28 39 4A 5B "
                                    "6C 7D 0E 0F 10 21 32 43 54 65 76 07 08 19 2A 3B 4C 5D 6E 7F");
    // k counts from 0, so this row starts at k = 80: 80 mod 9 is 8, which comes out as background
    // 0, and 80 mod 16 is 0, giving 00. The next cell, k = 81, gives 01.
    EXPECT_EQ(attrs_text(1, 2, 80), "00 01 12 23 34 45 56 67 78 09 0A 1B 2C 3D 4E 5F 60 71 02 03 "
                                    "14 25 36 47 58 69 7A 0B 0C 1D 2E 3F 40 51 62 73 04 05 16 27 "
                                    "38 49 5A 6B 7C 0D 0E 1F 20 31 42 53 64 75 06 07 18 29 3A 4B "
                                    "5C 6D 7E 0F 00 11 22 33 44 55 66 77 08 09 1A 2B 3C 4D 5E 6F");
    // The first four cells belong to the overflow, k = 2000 to 2003: 2000 mod 9 is 2 and 2000 mod
    // 16 is 0, giving 20. Column 5 still has its first colour, from k = 1924: 7 and 4, giving 74.
    EXPECT_EQ(attrs_text(1, 25, 80), "20 31 42 53 74 05 06 17 28 39 4A 5B 6C 7D 0E 0F 10 21 32 43 "
                                     "54 65 76 07 08 19 2A 3B 4C 5D 6E 7F 00 01 12 23 34 45 56 67 "
                                     "78 09 0A 1B 2C 3D 4E 5F 60 71 02 03 14 25 36 47 58 69 7A 0B "
                                     "0C 1D 2E 3F 40 51 62 73 04 05 16 27 38 49 5A 6B 7C 0D 0E 1F");
    // The prompt takes five columns and a blank follows, so typing starts at column 7; columns and
    // rows count from 1.
    EXPECT_EQ(console_screen().cursor_x, 7);
    EXPECT_EQ(console_screen().cursor_y, 1);
    EXPECT_EQ(scroll_at_end, 1);
}

TEST(Copy, AnyPasswordIsCorrectAndNoneIsRequired) {
    const std::string correct = "Password correct.\nAccess denied anyway!";
    const std::string not_required = "The password wasn't really required.";
    // keys is what is pressed at the password question, field what must be left in the row after
    // editing, and answer the reply that follows. Keys and field differ wherever a key is refused
    // or clears the field.
    struct Case {
        std::vector<int> keys;
        std::string field;
        std::string answer;
    };
    // The field holds ten characters. Once it is full, even an insert in the middle is refused, so
    // Left, Insert, Z leaves "abcdefghij" as it was. After F1, the first Enter takes the chosen
    // word into the field and the second one submits it; Esc leaves the list with the field still
    // empty, so one Enter is enough.
    const Case cases[] = {
        {typed(""), "", not_required},
        {typed("secret"), "secret", correct},
        {typed("x y"), "x y", correct},
        {typed(" "), "", not_required},  // a first Space is dropped
        {typed("abc", {key_esc, key_enter}), "", not_required},
        {typed("abc", {key_esc, 'x', key_enter}), "x", correct},
        {typed("abcdefghijk"), "abcdefghij", correct},  // the 11th is refused
        {typed("abcdefghij", {key_left, key_insert, 'Z', key_enter}), "abcdefghij", correct},
        {typed("", {key_f1, key_down, key_enter, key_enter}), "ASSIGN", correct},  // F1 fills it
        {typed("", {key_f1, key_esc, key_enter}), "", not_required},
    };
    for (const Case& c : cases) {
        // A host for each case, so that keys one case leaves unread cannot answer the question of
        // the next.
        TestHost host;
        host.line("copy");
        script(host, c.keys);
        run_shell(host);
        // screen_text drops trailing blanks, so the expected row has to lose the blank after the
        // colon when the field is empty.
        std::string field_row = trimmed("Enter password: " + c.field);
        // The whole screen is compared, up to the new prompt, so a stray line or a missing return
        // to the shell fails as well as a wrong answer.
        EXPECT_EQ(screen_text(), "[C:\\]copy\n\n"
                                 "Protected installation. No copying allowed.\n" +
                                     field_row + "\n" + c.answer + "\n\n[C:\\]")
            << "field " << c.field;
    }
}

TEST(Time, ShowsTwoDigitFieldsAndRejectsEveryNewTime) {
    const std::string rejected = "Invalid format.";
    const std::string no_entry = "Get a decent watch next TIME.";
    struct Case {
        TimeOfDay clock;
        std::string shown;
        std::vector<int> keys;
        std::string field;
        std::string answer;
    };
    // The clock fields are hours, minutes, seconds and hundredths, each shown with two digits: {9,
    // 5, 7, 3} becomes 09:05:07.03. The field takes 11 characters, the length of such a time, so
    // the twelfth digit is refused. Well-formed times are rejected like the rest; an empty field
    // gets the other answer.
    const Case cases[] = {
        {{9, 5, 7, 3}, "09:05:07.03", typed(""), "", no_entry},
        {{23, 59, 59, 99}, "23:59:59.99", typed("10:30"), "10:30", rejected},
        {{0, 0, 0, 0}, "00:00:00.00", typed("12:00:00.00"), "12:00:00.00", rejected},
        {{12, 0, 0, 0}, "12:00:00.00", typed("123456789012"), "12345678901", rejected},
        {{12, 0, 0, 0}, "12:00:00.00", typed("now", {key_esc, key_enter}), "", no_entry},
        {{12, 0, 0, 0},
         "12:00:00.00",
         typed("", {key_f1, key_end, key_enter, key_enter}),
         "Z:",
         rejected},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.clock = c.clock;
        host.line("time");
        script(host, c.keys);
        run_shell(host);
        // The blank in front of "Enter" is part of the row and stays, since trimmed cuts at the
        // end alone.
        std::string field_row = trimmed(" Enter new time: " + c.field);
        EXPECT_EQ(screen_text(), "[C:\\]time\n\nThe time is NOW: " + c.shown + "\n" + field_row +
                                     "\n" + c.answer + "\n\n[C:\\]")
            << c.shown << " " << c.field;
    }
}

TEST(Dir, TakesOnlyYesOrNoByTheLowByteOfTheKey) {
    // Opens with two line ends because it follows the echoed answer on the same row. Names are
    // padded to 12 columns, the longest 8.3 name, before the dash.
    const std::string listing = "\n\n"
                                "ONLY.TXT     ─ wiped clear & deleted.\n\n"
                                "1 file(s) utterly destroyed.";
    struct Case {
        std::vector<int> keys;
        std::string shown;  // the echo and what follows it
    };
    // 256 + 'y' is 0x179, whose low byte 0x79 is 'y', so it counts as a yes; 0x14E has the low
    // byte of 'N'. In the last case the keys before 'n' are neither answered nor echoed, so a
    // single "n" shows. No case needs Enter: the key itself is the answer.
    const Case cases[] = {
        {{'N'}, "N"},
        {{'n'}, "n"},
        {{'Y'}, "Y" + listing},
        {{'y'}, "y" + listing},
        {{256 + 'y'}, "y" + listing},  // an extended key with scan code 0x79
        {{0x14E}, "N"},                // scan code 0x4E, the keypad plus
        {{'a', 'x', key_enter, key_esc, key_space, key_f1, 0x131, 256 + 'z', 'q', 'n'}, "n"},
    };
    for (const Case& c : cases) {
        TestHost host;
        // Drives count from 0 for A, so index 2 is C, the drive the prompt names.
        host.drives[2].entries = {DirEntry{"ONLY.TXT", attr_archive}};
        host.line("dir");
        script(host, c.keys);
        run_shell(host);
        EXPECT_EQ(screen_text(), "[C:\\]dir\n\nAre you absolutely sure? " + c.shown + "\n\n[C:\\]")
            << "last key " << c.keys.back();
    }
}

TEST(Dir, ABreakDuringTheQuestionIsNoAnswer) {
    TestHost host;
    // The calls queue input in the order they are written, so the break arrives while the question
    // is open. Its message goes on a row of its own, the question is not asked again, and the 'n'
    // that follows still answers it.
    host.line("dir").brk().key('n');
    run_shell(host);
    EXPECT_EQ(screen_text(), "[C:\\]dir\n\n"
                             "Are you absolutely sure?\n"
                             "Don't try to break up, Please.\n"
                             "n\n\n[C:\\]");
}

TEST(Dir, ListsFilesIncludingHiddenAndSystemButNoDirectories) {
    TestHost host;
    // Of the eight entries the two directories and the volume label must be left out, which gives
    // the count of 5. Hidden, system and read-only files stay in.
    host.drives[2].entries = {
        {"AUTOEXEC.BAT", attr_archive},
        {"DOS", attr_directory},
        {"IO.SYS", attr_read_only | attr_hidden | attr_system | attr_archive},
        {"MSDOS.SYS", attr_hidden | attr_system},
        {"SECRET.TXT", attr_hidden},
        {"TEMP1.DAT", attr_archive},
        {"TEMPDIR", attr_directory | attr_hidden},
        {"JIVEX", attr_volume},
    };
    // The second command must still find TEMP1.DAT, although the first one claimed to have wiped
    // it. TEMPDIR also begins with the letters asked for, but it is a directory, so the count is
    // 1.
    host.line("dir").key('y').line("dir \\temp").key('Y');
    run_shell(host);
    EXPECT_EQ(screen_text(), "[C:\\]dir\n\n"
                             "Are you absolutely sure? y\n\n"
                             "AUTOEXEC.BAT ─ wiped clear & deleted.\n"
                             "IO.SYS       ─ wiped clear & deleted.\n"
                             "MSDOS.SYS    ─ wiped clear & deleted.\n"
                             "SECRET.TXT   ─ wiped clear & deleted.\n"
                             "TEMP1.DAT    ─ wiped clear & deleted.\n\n"
                             "5 file(s) utterly destroyed.\n\n"
                             "[C:\\]dir \\temp\n\n"
                             "Are you absolutely sure? Y\n\n"
                             "TEMP1.DAT    ─ wiped clear & deleted.\n\n"
                             "1 file(s) utterly destroyed.\n\n"
                             "[C:\\]");
}

TEST(Dir, NothingFoundIsSaidOnlyWhenNoHandlerSpoke) {
    struct Case {
        const char* line;
        std::string after;  // what follows the echoed answer
    };
    const Case cases[] = {
        {"dir", "\n\nNo files found."},          // an empty directory
        {"dir nothing", "\n\nNo files found."},  // no name matches
        {"dir z:", "\n\nNo files found."},       // no such drive: no critical error
        {"dir a:", "\n\nSECURITY BREACH\n"       // no diskette: the handler speaks
                   "Diskette has escaped from drive A"},
        {"dir b:", "\n\nSECURITY BREACH\n"
                   "Diskette has escaped from drive B"},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.drives[0] = {DriveStatus::not_ready, {}};
        // This drive has a file and is still not ready: the status must win over the entries, or
        // LOST.TXT would be listed.
        host.drives[1] = {DriveStatus::not_ready, {{"LOST.TXT", attr_archive}}};
        host.drives[2].entries = {{"README.TXT", attr_archive}};
        // Comparing with a std::string compares the text; two const char* would compare addresses.
        // The other cases keep README.TXT, so "dir nothing" fails by its name and not for want of
        // files.
        if (c.line == std::string("dir")) host.drives[2].entries.clear();
        host.line(c.line).key('y');
        run_shell(host);
        EXPECT_EQ(screen_text(), std::string("[C:\\]") + c.line + "\n\nAre you absolutely sure? y" +
                                     c.after + "\n\n[C:\\]")
            << c.line;
    }
}

TEST(Dir, TheDiskErrorIsInTheAlertColour) {
    TestHost host;
    host.drives[0] = {DriveStatus::not_ready, {}};
    host.line("dir a:").key('y');
    run_shell(host);
    // Fixes the row of the message first, so that the colour checks below are known to look at the
    // right rows.
    EXPECT_EQ(row_trimmed(5), "SECURITY BREACH");
    // An attribute has the background in its high four bits and the foreground in the low four:
    // 0x0C is bright red on black, 0x0B bright cyan on black.
    EXPECT_EQ(attr_at(1, 5), 0x0C);
    EXPECT_EQ(attr_at(1, 6), 0x0C);
    EXPECT_EQ(attr_at(1, 3), 0x0B);  // the question, in the reply colour
}

TEST(Diskcomp, GrowsADashEveryPauseUnderTheNormalCursor) {
    PauseRecorder host;
    host.line("diskcomp");
    run_shell(host);
    // ASSERT ends the test on a wrong count; with EXPECT the loop would go on and index past the
    // end of a shorter vector.
    ASSERT_EQ(host.pauses.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        // Each pause comes before its dash: pause 0 sees an empty row, pause 29 sees 29 dashes,
        // and the thirtieth appears after the last wait.
        EXPECT_EQ(host.pauses[i].row, repeated("─", i)) << "pause " << i;
        EXPECT_EQ(host.pauses[i].shape, CursorShape::normal) << "pause " << i;
        EXPECT_EQ(host.pauses[i].ms, 200u);
    }
    // 30 pauses of 200 ms, and no other time spent in the command.
    EXPECT_EQ(host.now_ms, 6000);
    EXPECT_EQ(screen_text(), "[C:\\]diskcomp\n\n"
                             "Disk comparison in progress\n"
                             "Please wait...\n" +
                                 repeated("─", 30) +
                                 "\n"
                                 "Ha HAAA!!!\n"
                                 "My disk is bigger than yours.\n\n"
                                 "[C:\\]");
}

TEST(Format, RefusesEveryArgumentBelowC) {
    // The first character decides, not a valid drive name: '!', '1', 'A' and 'B' come before 'C'
    // in ASCII. The lower-case letters come after it, so they must be compared as capitals.
    for (const char* line : {"format a:", "format b:", "format 1:", "format a", "format !x"}) {
        TestHost host;
        host.line(line);
        run_shell(host);
        EXPECT_EQ(screen_text(), std::string("[C:\\]") + line +
                                     "\n\n"
                                     "Diskette formatting not supported.\n"
                                     "Use only preformatted diskettes.\n\n"
                                     "[C:\\]")
            << line;
        // The refusal comes at once, without any of the pauses of the count.
        EXPECT_EQ(host.now_ms, 0) << line;
    }
}

TEST(Format, CountsAHundredCylindersOnOneLine) {
    std::vector<std::string> counts;
    // These must match the program's row letter for letter, spelling included. The count runs from
    // 0 to 99.
    for (int n = 0; n < 100; ++n) counts.push_back("Current Cyliner " + std::to_string(n));
    // No argument, C itself and a letter beyond it lead to the same count.
    for (const char* line : {"format", "format c:", "format z:"}) {
        PauseRecorder host;
        host.line(line);
        run_shell(host);
        std::vector<std::string> shown;
        for (const auto& pause : host.pauses) shown.push_back(pause.row);
        // Comparing the two vectors whole checks number, order and text together, so a missing or
        // extra pause fails here without a size check of its own.
        EXPECT_EQ(shown, counts) << line;
        // 100 pauses in 8000 ms, 80 ms each on average.
        EXPECT_EQ(host.now_ms, 8000) << line;
        // No count is left on the final screen: it was rewritten in place on one row, and the
        // closing text follows the blank line.
        EXPECT_EQ(screen_text(), std::string("[C:\\]") + line +
                                     "\n\n"
                                     "Formatting only the first 100 cylinders\n"
                                     "for efficiency reasons.\n"
                                     "120 Sectors/Track for maximum capacity.\n\n"
                                     "Format Complete.\n"
                                     "All files RE-Formatted.\n\n"
                                     "[C:\\]")
            << line;
    }
}

TEST(Type, NamesTheModelOfTheModelByte) {
    struct Case {
        std::uint8_t model;
        const char* name;
    };
    // The last two bytes are ones without a name of their own, and both must get the fallback.
    // 0xF7 lies right next to the named 0xF8, so a range test in place of an exact match would
    // show.
    for (Case c : {Case{0xFC, "PC/AT"}, Case{0xFF, "PC"}, Case{0xF8, "PS/2 Model 80"},
                   Case{0xFB, "PC/XT 256/640Kb"}, Case{0xF7, "Abacus"}, Case{0x00, "Abacus"}}) {
        TestHost host;
        host.model = c.model;
        host.line("type");
        run_shell(host);
        // The model is turned into an int for the failure message, since a uint8_t would be
        // printed as a character.
        EXPECT_EQ(screen_text(), std::string("[C:\\]type\n\nTYPE = IBM ") + c.name +
                                     " Compatible.\n(I Bought a MAC)\n\n[C:\\]")
            << std::hex << int{c.model};
    }
}

TEST(Vol, NamesTheArgumentsDriveOrThePrompts) {
    struct Case {
        int current_drive;
        const char* line;
        const char* prompt;
        const char* answer;
    };
    // The argument's first character is used as it is, even a digit that names no drive. Without
    // an argument the letter comes from the current drive: 2 is C, 3 is D.
    for (Case c : {Case{2, "vol", "[C:\\]", "Volume in drive C is ƒJivex"},
                   Case{2, "vol a:", "[C:\\]", "Volume in drive A is ƒJivex"},
                   Case{2, "vol 1", "[C:\\]", "Volume in drive 1 is ƒJivex"},
                   Case{3, "vol", "[D:\\]", "Volume in drive D is ƒJivex"}}) {
        TestHost host;
        host.drive = c.current_drive;
        host.line(c.line);
        run_shell(host);
        EXPECT_EQ(screen_text(),
                  std::string(c.prompt) + c.line + "\n\n" + c.answer + "\n\n" + c.prompt)
            << c.line;
    }
}

TEST(Vol, FallsBackToDriveFAfterFdisk) {
    TestHost host;
    // FDISK leaves the prompt at F, which VOL then names; the argument of the second VOL still
    // takes precedence.
    host.line("fdisk").line("vol").line("vol b");
    run_shell(host);
    // Starts at row 5 to pass over FDISK's own reply, and ends at the prompt on row 13.
    EXPECT_EQ(screen_text(5, 13), "[F:\\]vol\n\nVolume in drive F is ƒJivex\n\n"
                                  "[F:\\]vol b\n\nVolume in drive B is ƒJivex\n\n[F:\\]");
}

TEST(DriveWords, AnswerWithTheLetterAsTyped) {
    const std::string bad = "Bad command or file name.";
    struct Case {
        const char* line;
        std::string answer;
    };
    // The reply shows the letter as a capital, so "a:" and "A:" share one expected text.
    auto refused = [](const char* letter) {
        return std::string("Unable to comply.\nDrive ") + letter + " is not Microsoft Compatible.";
    };
    // A drive word is one character and a colon, alone or with a backslash after it. Other text
    // right after the colon makes it an unknown command: "C:DIR" does not run DIR.
    const Case cases[] = {
        {"a:", refused("A")}, {"A:", refused("A")},      {"Z:", refused("Z")}, {"c:", refused("C")},
        {"1:", refused("1")}, {"C:\\DOS", refused("C")}, {"A:FOO", bad},       {"C:DIR", bad},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.line(c.line);
        run_shell(host);
        EXPECT_EQ(screen_text(), std::string("[C:\\]") + c.line + "\n\n" + c.answer + "\n\n[C:\\]")
            << c.line;
    }
}
