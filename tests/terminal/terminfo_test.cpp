// Delays in the terminal's sequences, by the rules ncurses pads them by.
#include "terminal/terminfo.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

#include <cstdlib>
#include <string>

namespace {

// The expected count is the milliseconds (times the lines affected where the delay has a *), times
// the speed, over 9000, rounded down: 20 ms at 9600 gives 21.33, so 21 characters. The fraction of
// a millisecond goes before that: $<1.9> counts as 1 ms and gives 1 character, where 1.9 ms would
// give 2.
TEST(Terminfo, SendsDelaysAsPadCharactersAtTheLinesSpeed) {
    // With the first flag false only delays marked / are sent. The third flag tells whether a pad
    // character exists at all, which '\0' can't show, being a valid one itself.
    const PaddingRules every{true, 9600, true, '\0'};
    const PaddingRules mandatory_only{false, 9600, true, '\0'};
    struct Case {
        const char* what;
        std::string sequence;
        int affected;
        PaddingRules rules;
        std::string sent;
    };
    // At 9600 bits per second 9 bits a character: 50 ms is 53 characters.
    const Case cases[] = {
        {"a delay", "\x1b[J$<50>", 1, every, "\x1b[J" + std::string(53, '\0')},
        {"in the middle", "a$<10>b", 1, every, "a" + std::string(10, '\0') + "b"},
        {"tenths of a millisecond dropped, as ncurses rounds", "$<1.9>", 1, every,
         std::string(1, '\0')},
        {"per line affected", "\x1b[L$<2*>", 5, every, "\x1b[L" + std::string(10, '\0')},
        {"none where only the mandatory ones go", "\x1b[J$<50>", 1, mandatory_only, "\x1b[J"},
        {"a mandatory one all the same", "\x1b[?5h$<20/>\x1b[?5l", 1, mandatory_only,
         "\x1b[?5h" + std::string(21, '\0') + "\x1b[?5l"},
        {"mandatory and per line", "$<1*/>", 9, mandatory_only, std::string(9, '\0')},
        {"the entry's pad character", "$<3>", 1, PaddingRules{true, 9600, true, '\x7f'},
         std::string(3, '\x7f')},
        {"none without a pad character (npc)", "x$<50/>", 1, PaddingRules{true, 9600, false, '\0'},
         "x"},
        {"no time at all on a line of no speed", "x$<50>", 1, PaddingRules{true, 0, true, '\0'},
         "x"},
        {"not a delay: kept as it is", "$<x>$5$", 1, every, "$<x>$5$"},
        {"not closed: kept as it is", "a$<5", 1, every, "a$<5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(with_padding(c.sequence, c.affected, c.rules), c.sent) << c.what;
}

// The rules of an entry on a terminal line of a given speed.
TEST(Terminfo, PadsOnlyWhereTheEntryAndTheLineAskForIt) {
    struct Case {
        const char* what;
        const char* type;
        // A termios code, which on Linux is not the bit rate itself, so line_speed below spells
        // out the number expected from it.
        speed_t speed;
        bool no_padding;  // NCURSES_NO_PADDING set
        bool every_delay;
        long line_speed;
    };
    // The two vt320-k3 rows pin the boundary: a speed equal to the padding speed still pads, 4800
    // against 9600 does not.
    const Case cases[] = {
        {"flow control (xon): none", "vt100", B38400, false, false, 38400},
        {"no xon, no padding speed: at any speed", "vt320", B300, false, true, 300},
        {"at the entry's padding speed (pb#9600)", "vt320-k3", B9600, false, true, 9600},
        {"below it", "vt320-k3", B4800, false, false, 4800},
        {"NCURSES_NO_PADDING", "vt320", B9600, true, false, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int master = -1, slave = -1;
        // A pseudo-terminal gives a line whose speed can be set without hardware. If it fails the
        // test stops here, with nothing open to close.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios modes{};
        // Read first, so that only the output speed differs when the modes are written back.
        tcgetattr(slave, &modes);
        cfsetospeed(&modes, c.speed);
        tcsetattr(slave, TCSANOW, &modes);
        if (c.no_padding) setenv("NCURSES_NO_PADDING", "1", 1);
        std::string error;
        EXPECT_TRUE(load_terminfo(c.type, slave, error)) << error;
        // Cleared before the rules are checked and before the next case: the setting has to take
        // effect during load_terminfo.
        unsetenv("NCURSES_NO_PADDING");
        EXPECT_EQ(padding_rules().every_delay, c.every_delay);
        EXPECT_EQ(padding_rules().line_speed, c.line_speed);
        close(master);
        close(slave);
    }
}

}  // namespace
