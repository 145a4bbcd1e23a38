// What the user types into the real program at any pace: before it takes
// the terminal over, during its pauses, a flood, and what terminals send
// besides keys, split across reads.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "e2e/pty_terminal.h"
#include "e2e/session.h"

namespace {

const std::string jivex = JIVEX_BINARY;
const std::string prompt = "[C:\\]";
const std::string release_line = "ƒJivex Release 10.0zß";

// VER's reply stands above the prompt the cursor is on: its release line
// five rows up.
bool ver_answered(const PtyTerminal& t) {
    return t.cursor_row() == prompt && t.cursor_y() > 5 && t.row(t.cursor_y() - 5) == release_line;
}

PtyTerminal& at_prompt(PtyTerminal& t) {
    EXPECT_TRUE(t.wait_for([&] { return t.row(1) == prompt; })) << t.screen_text();
    return t;
}

// Keys typed while the terminal was still the shell's (make run still
// building, say) were typed under its modes, where Enter arrives as a line
// feed: they are read as typed, Enter as Enter. A line feed typed later is
// Ctrl-J, which the line editor drops.
TEST(Typing, EnterTypedBeforeTheTakeOverIsEnter) {
    ScratchDir dir;
    PtyTerminal t(25, 80,
                  {"/bin/sh", "-c", "while [ ! -e \"$D/go\" ]; do sleep 0.01; done; exec \"$J\""},
                  {"J=" + jivex, "D=" + dir.path});
    // The terminal as the shell has it (ICRNL, ICANON, ECHO): the line is
    // echoed once the terminal has it queued.
    t.send("ver\r");
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == "ver"; })) << t.screen_text();
    std::ofstream(dir / "go").put('\n');
    ASSERT_TRUE(t.wait_for([&] { return ver_answered(t); })) << t.screen_text();

    t.send("x\ny");
    ASSERT_TRUE(t.wait_for([&] { return t.cursor_row() == prompt + "xy"; })) << t.screen_text();
}

// An Esc typed during a pause (SUBST's three-second beep) waits for the
// rest of a sequence on the clock, as at the prompt: a word typed half a
// second later in the same pause is Esc and the word, not Alt with its
// first letter.
TEST(Typing, EscTypedInAPauseIsEscBeforeTheWordAfterIt) {
    PtyTerminal t(25, 80, {jivex});
    at_prompt(t).send("subst\r");
    // Shown as the beep begins.
    ASSERT_TRUE(t.wait_for([&] { return t.screen_text().find("System Halted.") != std::string::npos; }))
        << t.screen_text();
    long long before = bytes_read(t.pid());
    // Enter for the wait after the beep, then Esc alone, read before the word comes.
    t.send("\r\x1b");
    ASSERT_TRUE(t.wait_for([&] { return bytes_read(t.pid()) >= before + 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    t.send("ver\r");
    // Esc empties the line, then VER.
    EXPECT_TRUE(t.wait_for([&] { return ver_answered(t); }, 10s)) << t.screen_text();
}

// Typing far more than the keyboard buffer holds while FORMAT counts: the
// program reads what fits and the terminal holds the rest until the line
// editor takes it; the break typed after the flood is heard, in its place,
// and the next line is answered.
TEST(Typing, AFloodDuringAPauseIsReadAfterItAndTheBreakAfterItHeard) {
    PtyTerminal t(25, 80, {jivex});
    at_prompt(t).send("format\r");
    ASSERT_TRUE(t.wait_for([&] { return t.screen_text().find("Current Cyliner") != std::string::npos; }))
        << t.screen_text();
    t.send_reading(std::string(256 * 1024, 'x') + "\x03");
    // The line editor keeps 50 of the x's; the break takes them as the line.
    ASSERT_TRUE(t.wait_for(
        [&] {
            return t.cursor_row() == prompt && t.cursor_y() > 6 &&
                   t.row(t.cursor_y() - 6) == prompt + std::string(50, 'x') &&
                   t.row(t.cursor_y() - 5) == "Don't try to break up, Please.";
        },
        30s))
        << t.screen_text();
    t.send("ver\r");
    EXPECT_TRUE(t.wait_for([&] { return ver_answered(t); })) << t.screen_text();
}

// What a terminal sends besides keys (its reports, its control strings, of
// any length) is read by the key decoder wherever the reads split it, with
// pauses between the pieces as a slow link has them: none of it is typed.
TEST(Typing, ReportsAndStringsSplitAcrossReadsAreNeverTyped) {
    const std::string osc_52 = "\x1b]52;c;" + std::string(300, 'Q') + "\x07";
    const std::string dcs = "\x1bP" + std::string(263, 'x') + "\x1b\\";
    const std::string pieces[] = {
        osc_52.substr(0, 100), osc_52.substr(100, 150), osc_52.substr(250),
        dcs.substr(0, 3),      dcs.substr(3, 264),      dcs.substr(267),
        "\x1b[?69;",           "2$y",
    };
    PtyTerminal t(25, 80, {jivex});
    at_prompt(t);
    for (const std::string& piece : pieces) {
        long long before = bytes_read(t.pid());
        t.send(piece);
        ASSERT_TRUE(t.wait_for([&] { return bytes_read(t.pid()) >= before + (long long)piece.size(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    t.send("ver");
    ASSERT_TRUE(t.wait_for([&] { return t.cursor_row() == prompt + "ver"; })) << t.screen_text();
    t.send("\r");
    EXPECT_TRUE(t.wait_for([&] { return ver_answered(t); })) << t.screen_text();
}

}  // namespace
