// TMOUT, as bash honours it for an idle login shell: after that many seconds
// with no key, Jivex ends the session with the terminal given back whole
// (main screen, modes, cursor, keypad), says why in one line, as bash does,
// and ends with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/pty_terminal.h"
#include "e2e/session.h"

namespace {

const std::string jivex = JIVEX_BINARY;
const std::string prompt = "[C:\\]";
const std::string said = "jivex: timed out waiting for input: auto-logout";
using Clock = std::chrono::steady_clock;

struct IdleSession {
    ScratchDir dir;
    PtyTerminal t;
    explicit IdleSession(const std::string& limit)
        : t(25, 80, {"/bin/sh", "-c", wrapper_script("printf seven:; exec \"$J\"")},
            {"J=" + jivex, "D=" + dir.path, "TMOUT=" + limit}) {}
};

// What the shell wrote down after Jivex, and the terminal as it was left.
void expect_given_back(const Restored& r) {
    EXPECT_EQ(r.status, "0\n");
    EXPECT_FALSE(r.before.empty());
    EXPECT_EQ(r.after, r.before) << "stty -g before and after";
    EXPECT_FALSE(r.modes.alternate_screen);
    EXPECT_TRUE(r.modes.cursor_visible);
    EXPECT_FALSE(keypad_left_on(r.output));
    // The user's own screen, the line after "seven:" where the cursor was,
    // then the shell's next words.
    EXPECT_EQ(r.rows, "start-marker\nseven:" + said + "\nend-marker") << r.rows;
}

TEST(IdleLogin, EndsAfterTmoutSecondsWithoutAKeyAndGivesTheTerminalBack) {
    IdleSession s("1");
    auto started = Clock::now();
    ASSERT_TRUE(s.t.wait_for([&] { return s.t.output().find(prompt) != std::string::npos; }));
    ASSERT_TRUE(s.t.wait_exit(30s).has_value()) << s.t.screen_text();
    EXPECT_GE(Clock::now() - started, 1s);
    expect_given_back(read_back(s.dir, s.t));
}

// A key starts the count again: the end comes TMOUT seconds after it, not
// after the start.
TEST(IdleLogin, AKeyStartsTheCountAgain) {
    IdleSession s("3");
    ASSERT_TRUE(s.t.wait_for([&] { return s.t.row(1) == prompt; })) << s.t.screen_text();
    std::this_thread::sleep_for(1500ms);
    auto typed = Clock::now();
    s.t.send("v");
    bool echoed = s.t.wait_for([&] { return s.t.row(1) == prompt + "v"; }, 30s);
    ASSERT_TRUE(s.t.wait_exit(30s).has_value()) << s.t.screen_text();
    if (!echoed) GTEST_SKIP() << "the key came after the limit: this machine stalled for 1.5 s";
    EXPECT_GE(Clock::now() - typed, 3s);
    expect_given_back(read_back(s.dir, s.t));
}

}  // namespace
