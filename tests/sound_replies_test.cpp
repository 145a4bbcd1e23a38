// The speaker replies and the fake crashes, through the recorded speaker
// timeline and the screen.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/keys.h"
#include "core/shell.h"
#include "test_host.h"
#include "text_attribute.h"

namespace {

constexpr std::uint16_t off = 0;

// A run of tones of one length, each frequency sounding from `at` on.
void add_tones(std::vector<SpeakerEvent>& events, std::int64_t& at, const std::vector<unsigned>& hz,
               int ms) {
    for (unsigned f : hz) {
        events.push_back({at, divisor_for(f)});
        at += ms;
    }
}

// `count` frequencies from `first` on, `step` apart.
std::vector<unsigned> steps(int first, int count, int step) {
    std::vector<unsigned> out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<unsigned>(first + i * step));
    return out;
}

// What CHKDSK writes, naming this drive letter.
std::string chkdsk_lines(char drive) {
    return std::string("Alien viruses detected in the BOOT SECTOR of Drive ") + drive +
           "\n"
           "Attempting to eliminate aliens with laser blasts.\n"
           "\n"
           "↓↓↓↓↓↓↓↓↓↓↓↓\n"
           "Unsuccessful.\n"
           "\n"
           "Buy The Scrubnik from VREK TODAY!!!\n"
           "              Press [F3] for Details.\n";
}

TEST(Chkdsk, TwelveLaserBlastsAndTheAdvert) {
    TestHost host;
    host.line("chkdsk");
    run_shell(host);
    EXPECT_EQ(screen_text(), "[C:\\]chkdsk\n\n" + chkdsk_lines('C') + "\n[C:\\]");
    const int attrs[] = {0x0B, 0x0B, -1, 15, 0x0C, -1, 10, 10, -1, 0x03};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(text_attribute(3 + i), attrs[i]) << "row " << 3 + i;

    std::vector<SpeakerEvent> expected;
    std::int64_t at = 0;
    for (int blast = 0; blast < 12; ++blast) {
        add_tones(expected, at, steps(5000, 10, -500), 20);
        expected.push_back({at, off});
    }
    EXPECT_EQ(at, 2400);
    EXPECT_EQ(host.speaker, expected);
}

TEST(Chkdsk, NamesTheArgumentOrThePromptDrive) {
    struct Case {
        const char* line;
        int drive;
        const char* named;
    };
    const Case cases[] = {
        {"chkdsk", 2, "Drive C"},     {"CHKDSK", 3, "Drive D"},   {"chkdsk a:", 2, "Drive A"},
        {"chkdsk 7up", 2, "Drive 7"}, {"chkdsk/f", 2, "Drive F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TestHost host;
        host.drive = c.drive;
        host.drives[c.drive] = FakeDrive{};
        host.line(c.line);
        run_shell(host);
        EXPECT_EQ(row_trimmed(3),
                  "Alien viruses detected in the BOOT SECTOR of " + std::string(c.named));
    }
}

TEST(Fdisk, GrowlsAndLeavesThePromptOnF) {
    TestHost host;
    host.line("fdisk");
    run_shell(host);
    EXPECT_EQ(screen_text(), "[C:\\]fdisk\n\nChanging to disk F at Owner's Risk.\n\n[F:\\]");

    // 10 to 18 Hz are silent but take their 20 ms each.
    std::vector<SpeakerEvent> expected;
    std::int64_t at = 9 * 20;
    add_tones(expected, at, steps(19, 81, 1), 20);
    expected.push_back({at, off});
    EXPECT_EQ(at, 1800);
    EXPECT_EQ(host.speaker, expected);
}

TEST(Fdisk, TheDriveStaysFForLaterReplies) {
    TestHost host;
    host.line("fdisk").line("chkdsk").line("fdisk");
    run_shell(host);
    EXPECT_EQ(screen_text(5), "[F:\\]chkdsk\n\n" + chkdsk_lines('F') +
                                  "\n[F:\\]fdisk\n\nChanging to disk F at Owner's Risk.\n\n[F:\\]");
}

TEST(Subst, BeepsThreeSecondsThenWaitsForEnter) {
    TestHost host;
    host.line("subst").key('x');  // not Enter: the wait goes on
    run_shell(host);
    EXPECT_EQ(screen_text(), "[C:\\]subst\n\n"
                             "Substitution too complex.\n"
                             "Parser stack overflow...\n"
                             "System Halted.");
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::none);
    EXPECT_EQ(host.speaker, (std::vector<SpeakerEvent>{{0, divisor_for(1000)}, {3000, off}}));
}

TEST(Subst, EnterTypedDuringTheBeepEndsItAfterTheBeep) {
    TestHost host;
    host.line("subst").at(1000).key(key_enter);
    run_shell(host);
    EXPECT_EQ(row_trimmed(7), "[C:\\]");
    EXPECT_EQ(host.now_ms, 3000);
    EXPECT_EQ(host.speaker, (std::vector<SpeakerEvent>{{0, divisor_for(1000)}, {3000, off}}));
}

std::vector<SpeakerEvent> siren(int sweeps) {
    std::vector<SpeakerEvent> events;
    for (int s = 0; s < sweeps; ++s) {
        std::int64_t at = s * 690;
        add_tones(events, at, {200, 264, 328, 392, 456}, 10);
        events.push_back({at, off});
    }
    return events;
}

TEST(Verify, SirenUntilAKeyWhichIsConsumed) {
    TestHost host;
    // The key comes during the second pause: that sweep ends, then the reply.
    host.line("verify").at(1000).key('x').line("fc");
    run_shell(host);
    EXPECT_EQ(host.speaker, siren(2));
    EXPECT_EQ(screen_text(), "[C:\\]verify\n\n"
                             "Serious Data Leak detected.\n"
                             "Get a good plumber to fix it.\n\n"
                             "[C:\\]fc\n\nFC you, too.\n\n"
                             "[C:\\]");
}

TEST(Verify, AKeyAlreadyWaitingStopsItBeforeAnySound) {
    TestHost host;
    host.line("verify").key('x').line("fc");
    run_shell(host);
    EXPECT_TRUE(host.speaker.empty());
    EXPECT_EQ(row_trimmed(6), "[C:\\]fc");
    EXPECT_EQ(row_trimmed(8), "FC you, too.");
}

// A break serves as the key: the sweep it came in ends, then the reply, and
// the next prompt gets nothing of it.
TEST(Verify, ABreakStopsItAndTheNextPromptIsEmpty) {
    TestHost host;
    host.line("verify").at(1000).brk();
    run_shell(host);
    EXPECT_EQ(host.speaker, siren(2));
    EXPECT_EQ(screen_text(), "[C:\\]verify\n\n"
                             "Serious Data Leak detected.\n"
                             "Get a good plumber to fix it.\n"
                             "Don't try to break up, Please.\n\n\n"
                             "[C:\\]");
    EXPECT_EQ(cursor_x(), 7);  // the empty field's cursor
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);

    TestHost typed_on;  // a key after the break is the next line's
    typed_on.line("verify").at(1000).brk().at(3000).line("fc");
    run_shell(typed_on);
    EXPECT_EQ(typed_on.speaker, siren(2));
    EXPECT_EQ(screen_text(8), "[C:\\]fc\n\nFC you, too.\n\n[C:\\]");
}

TEST(Verify, NeverStopsWithoutAKey) {
    TestHost host;
    host.line("verify");
    run_shell(host);  // ends when the test host sees the program waiting for ever
    int sweeps = static_cast<int>(host.speaker.size()) / 6;
    EXPECT_GT(sweeps, 100);
    EXPECT_EQ(host.speaker, siren(sweeps));
    EXPECT_EQ(screen_text(), "[C:\\]verify\n\n"
                             "Serious Data Leak detected.\n"
                             "Get a good plumber to fix it.");
}

TEST(CrashNoise, FifteenHundredTonesSeededFromTheClock) {
    auto noise_at = [](std::int64_t epoch) {
        TestHost host;
        host.epoch_seconds = epoch;
        host.line("join").key('x').key(key_enter);
        run_shell(host);
        return host.speaker;
    };
    const std::int64_t epoch = 1'700'000'123;
    std::vector<SpeakerEvent> noise = noise_at(epoch);
    ASSERT_EQ(noise.size(), 1501u);
    EXPECT_EQ(noise.back(), (SpeakerEvent{1500, off}));

    // r * 600 / 32768 + 40 from the generator seeded with the time's low 16 bits.
    random_seed(static_cast<unsigned>(epoch & 0xFFFF));
    std::set<unsigned> heard;
    for (int i = 0; i < 1500; ++i) {
        unsigned hz = static_cast<unsigned>(random_value() * 600 / 32768 + 40);
        ASSERT_EQ(noise[i], (SpeakerEvent{i, divisor_for(hz)})) << "tone " << i;
        ASSERT_TRUE(hz >= 40 && hz <= 639) << hz;
        heard.insert(hz);
    }
    EXPECT_GT(heard.size(), 400u) << "noise, not a few notes";

    // Only the low 16 bits of the time count.
    EXPECT_EQ(noise_at(epoch + 65536), noise);
    EXPECT_NE(noise_at(epoch + 1), noise);
}

TEST(CrashNoise, TakesTheTimeWhenItStarts) {
    // The key that starts the crash comes 5 s in: the seed is that second's.
    TestHost late;
    late.line("join").at(5000).key('x').key(key_enter);
    run_shell(late);
    TestHost early;
    early.epoch_seconds += 5;
    early.line("join").key('x').key(key_enter);
    run_shell(early);
    ASSERT_EQ(late.speaker.size(), early.speaker.size());
    for (std::size_t i = 0; i < late.speaker.size(); ++i) {
        EXPECT_EQ(late.speaker[i].divisor, early.speaker[i].divisor) << i;
        EXPECT_EQ(late.speaker[i].at_ms, early.speaker[i].at_ms + 5000) << i;
    }
}

// JOIN and NLSFUNC: hide the cursor, a key, the noise, a blank screen, Enter.
TEST(BlankingCrashes, BlankScreenWithoutCursorUntilEnter) {
    struct Case {
        const char* word;
        const char* lines;
    };
    const Case cases[] = {
        {"join", "CPU now joined to the RESET LINE.\nPress any key for a system crash."},
        {"NlsFunc", "What's that supposed to mean?\nTotal system failure."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        TestHost before;  // waiting for the key that starts the crash
        before.line(c.word);
        run_shell(before);
        EXPECT_EQ(screen_text(), "[C:\\]" + std::string(c.word) + "\n\n" + c.lines);
        EXPECT_EQ(console_screen().cursor_shape, CursorShape::none);
        EXPECT_TRUE(before.speaker.empty());

        TestHost during;  // waiting for Enter; other keys do not end it
        during.line(c.word).key('x').key(' ').key(key_f1);
        run_shell(during);
        EXPECT_EQ(during.speaker.size(), 1501u);
        EXPECT_EQ(cell_differences(console_screen(), screen_of(Cell{' ', 0x03})), "");
        EXPECT_EQ(console_screen().cursor_shape, CursorShape::none);

        TestHost after;
        after.mode = mode_mono;
        after.line(c.word).key('x').key(key_enter);
        run_shell(after);
        EXPECT_EQ(screen_text(), "[C:\\]");
        EXPECT_EQ(attr_at(1, 1), 0x07);
        EXPECT_EQ(attr_at(80, 25), 0x07);
        EXPECT_EQ(console_screen().cursor_x, 7);  // the empty field's cursor
        EXPECT_EQ(console_screen().cursor_y, 1);
    }
}

// DISKCOPY and RESTORE leave their text on the screen through the crash.
TEST(TextCrashes, KeepTheirText) {
    const std::string diskcopy = "[C:\\]diskcopy\n\n"
                                 "Fatal Error!!!\n"
                                 "\n"
                                 "No disk installed at that location.\n"
                                 "DOS Disk Control Blocks Destroyed.\n"
                                 "Press ¢ to continue or any other key to\n"
                                 "launch an emergency system crash.";
    const std::string restore = "[C:\\]restore\n\n"
                                "General Failure Reading Drive Z\n"
                                "Crash, Reboot, Halt?";

    TestHost host;  // the ¢ key is any key: it starts the crash
    host.line("diskcopy").key(0x9B).key('y').key(' ');
    run_shell(host);
    EXPECT_EQ(host.speaker.size(), 1501u);
    EXPECT_EQ(screen_text(), diskcopy) << "only Enter ends DISKCOPY";
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::none);
    for (int y = 3; y <= 8; ++y)
        if (y != 4) {
            EXPECT_EQ(text_attribute(y), 0x0B) << y;
        }

    TestHost ended;
    ended.line("diskcopy").key('n').key(key_enter);
    run_shell(ended);
    EXPECT_EQ(screen_text(), diskcopy + "\n\n[C:\\]");

    TestHost waiting;  // the cursor stays until the key that starts the crash
    waiting.line("restore");
    run_shell(waiting);
    EXPECT_EQ(screen_text(), restore);
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);

    TestHost crashed;
    crashed.line("restore").key('c');
    run_shell(crashed);
    EXPECT_EQ(crashed.speaker.size(), 1501u);
    EXPECT_EQ(screen_text(), restore);
    EXPECT_EQ(console_screen().cursor_shape, CursorShape::none);

    TestHost done;  // any key after the noise ends it
    done.line("restore").key('c').key('r');
    run_shell(done);
    EXPECT_EQ(screen_text(), restore + "\n\n[C:\\]");
}

// Keys typed during the noise wait in the buffer: an Enter ends the final
// wait the moment the noise is over.
TEST(Crashes, EnterTypedDuringTheNoiseEndsTheWaitWhenItStops) {
    for (const char* word : {"diskcopy", "join", "nlsfunc", "restore"}) {
        SCOPED_TRACE(word);
        TestHost host;
        host.line(word).key('x').at(700).key(key_enter);
        run_shell(host);
        ASSERT_FALSE(host.speaker.empty());
        EXPECT_EQ(host.speaker.back(), (SpeakerEvent{1500, off}));
        EXPECT_EQ(host.now_ms, 1500);
        EXPECT_EQ(row_trimmed(cursor_y()), "[C:\\]");
    }
}

// Every sound reply, played to its end: the speaker is off and the next
// prompt's editor has the cursor back.
TEST(SoundReplies, ReturnWithTheSpeakerOff) {
    struct Case {
        const char* word;
        std::vector<int> keys;  // typed 2 s in, during the sound
        const char* prompt;
    };
    const Case cases[] = {
        {"chkdsk", {}, "[C:\\]"},         {"diskcopy", {'x', 13}, "[C:\\]"},
        {"fdisk", {}, "[F:\\]"},          {"join", {'x', 13}, "[C:\\]"},
        {"nlsfunc", {'x', 13}, "[C:\\]"}, {"restore", {'x', 'y'}, "[C:\\]"},
        {"subst", {13}, "[C:\\]"},        {"verify", {'v'}, "[C:\\]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        TestHost host;
        host.line(c.word).at(2000);
        for (int k : c.keys) host.key(k);
        run_shell(host);
        ASSERT_FALSE(host.speaker.empty());
        EXPECT_EQ(host.speaker.back().divisor, off);
        EXPECT_EQ(row_trimmed(cursor_y()), c.prompt);
        EXPECT_EQ(cursor_x(), 7);  // the empty field's cursor
        EXPECT_EQ(console_screen().cursor_shape, CursorShape::solid);
    }
}

}  // namespace
