// The terminal host's input path on a clock of the test's own: bytes read
// at given times, the keyboard buffer they fill, the Esc's wait, what was
// typed before the take-over.
#include "terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = TerminalInput::Clock;
using std::chrono::milliseconds;

const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
constexpr int brk = -1;  // a break, where the machine notices it

// What the machine reads, in order: each key, and brk for each break.
std::vector<int> read_all(TerminalInput& input) {
    std::vector<int> keys;
    for (;;) {
        if (input.take_break())
            keys.push_back(brk);
        else if (int key = input.next_key(); key >= 0)
            keys.push_back(key);
        else
            return keys;
    }
}

// Bytes read at a time, or (bytes empty) the time passing to then.
struct Event {
    int at_ms;
    std::string bytes;
};

std::vector<int> keys_of(const std::vector<Event>& events, std::size_t typed_ahead = 0) {
    TerminalInput input("xterm-256color");
    input.typed_ahead_with_lf_as_enter(typed_ahead);
    for (const Event& e : events) {
        Clock::time_point now = t0 + milliseconds(e.at_ms);
        input.pass_time(now);
        if (!e.bytes.empty()) input.take(e.bytes.data(), e.bytes.size(), now);
        input.pass_time(now);
    }
    input.pass_time(t0 + std::chrono::hours(1));
    return read_all(input);
}

// The lone-Esc wait runs on the time the bytes came, whatever the machine
// does meanwhile (a pause of VERIFY's siren, say): an Esc, then a word
// 0.2 s later, is Esc and the word, never Alt with its first letter.
TEST(TerminalInput, EscWaitsForItsRestOnTheClock) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"Esc, a word 0.2 s later", {{0, "\x1b"}, {200, "ver\r"}}, {27, 'v', 'e', 'r', 13}},
        {"Esc, then the time passing, then a word",
         {{0, "\x1b"}, {30, ""}, {31, "ver\r"}},
         {27, 'v', 'e', 'r', 13}},
        {"Esc and a letter within the wait: Alt with it", {{0, "\x1b"}, {20, "v"}}, {0x12F}},
        {"an arrow's bytes within the wait", {{0, "\x1b["}, {24, "A"}}, {0x148}},
        {"an arrow's bytes past it: no arrow", {{0, "\x1b["}, {26, "A"}}, {'A'}},
        {"a slow link's bytes, each within the wait of the one before",
         {{0, "\x1b"}, {20, "["}, {40, "1;5"}, {60, "D"}},
         {0x173}},
        {"two Escs, each alone", {{0, "\x1b"}, {100, "\x1b"}, {300, "x"}}, {27, 27, 'x'}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.events), c.keys) << c.what;
}

// Keys that waited in the terminal before the take-over were typed under
// its modes as found, where Enter came as a line feed; from the take-over
// on, a line feed is Ctrl-J (the editor drops it) and a carriage return,
// pasted alone, is Enter.
TEST(TerminalInput, EnterTypedAheadAndPasted) {
    struct Case {
        const char* what;
        std::size_t typed_ahead;
        std::vector<Event> events;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"typed ahead: the line feed is Enter", 4, {{0, "ver\n"}}, {'v', 'e', 'r', 13}},
        {"only the bytes typed ahead", 4, {{0, "ver\nx\n"}}, {'v', 'e', 'r', 13, 'x', 10}},
        {"typed ahead, read in pieces", 6, {{0, "v"}, {1, "er\nx"}, {2, "\nx\n"}},
         {'v', 'e', 'r', 13, 'x', 13, 'x', 10}},
        {"nothing typed ahead", 0, {{0, "ver\n"}}, {'v', 'e', 'r', 10}},
        {"a pasted lone CR", 0, {{0, "ver\rdir\r"}}, {'v', 'e', 'r', 13, 'd', 'i', 'r', 13}},
        {"a pasted CR LF", 0, {{0, "x\r\ny"}}, {'x', 13, 10, 'y'}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.events, c.typed_ahead), c.keys) << c.what;
}

// A Ctrl-C is the break, noticed where it was typed: the keys before it
// come first, those after it wait behind it.
TEST(TerminalInput, TheBreakWaitsInItsPlace) {
    TerminalInput input("xterm-256color");
    const std::string typed = "a\x03" "b";
    input.take(typed.data(), typed.size(), t0);
    EXPECT_TRUE(input.key_ready());
    EXPECT_FALSE(input.take_break());
    EXPECT_EQ(input.next_key(), 'a');
    EXPECT_FALSE(input.key_ready());
    EXPECT_EQ(input.next_key(), -1);
    EXPECT_TRUE(input.take_break());
    EXPECT_EQ(input.next_key(), 'b');
    EXPECT_TRUE(input.empty());
}

// The buffer holds buffer_keys keys. Full, it takes no more bytes (the
// terminal holds them); nothing is dropped, and a break typed after a flood
// is heard once the keys before it are read.
TEST(TerminalInput, AFloodFillsTheBufferAndWaitsWithNothingLost) {
    const std::size_t full = TerminalInput::buffer_keys;
    TerminalInput input("xterm-256color");
    std::string flood(3 * full, 'x');
    flood += "\x03";
    std::size_t sent = 0;
    auto send_what_fits = [&] {
        std::size_t n = std::min(input.room(), flood.size() - sent);
        if (n > 0) input.take(flood.data() + sent, n, t0);
        sent += n;
    };
    send_what_fits();
    EXPECT_EQ(sent, full);
    EXPECT_EQ(input.room(), 0u);
    send_what_fits();
    EXPECT_EQ(sent, full) << "taken while full";

    // An Esc held back counts: its key has a place kept.
    EXPECT_EQ(input.next_key(), 'x');
    input.take("\x1b", 1, t0);
    EXPECT_EQ(input.room(), 0u);
    input.pass_time(t0 + milliseconds(25));
    std::vector<int> keys = read_all(input);
    ASSERT_EQ(keys.size(), full);
    EXPECT_EQ(keys.back(), 27);

    // The rest of the flood, read as the machine takes keys, then the break.
    std::size_t xs = 0;
    bool heard = false;
    while (sent < flood.size() || !input.empty()) {
        send_what_fits();
        for (int key : read_all(input)) {
            if (key == 'x') ++xs;
            if (key == brk) heard = true;
        }
    }
    EXPECT_EQ(xs, 3 * full - full);
    EXPECT_TRUE(heard);
    EXPECT_EQ(input.room(), full);
}

// A paste read as the machine reads keys arrives whole and in order.
TEST(TerminalInput, APasteArrivesWholeAndInOrder) {
    std::string paste;
    for (int i = 0; i < 100000; ++i) paste += static_cast<char>('!' + i % 94);
    TerminalInput input("xterm-256color");
    std::string seen;
    for (std::size_t at = 0; at < paste.size() || !input.empty();) {
        // Reads of 4 KB at most, as the terminal host makes them, and a few
        // keys read between, as the line editor takes them.
        std::size_t n = std::min({input.room(), paste.size() - at, std::size_t{4096}});
        if (n > 0) input.take(paste.data() + at, n, t0);
        at += n;
        for (int i = 0; i < 1000 && input.key_ready(); ++i)
            seen += static_cast<char>(input.next_key());
    }
    EXPECT_EQ(seen, paste);
}

// The terminal's answers reach whoever asked, whole; none is typed.
TEST(TerminalInput, ReportsGoToWhoeverAsked) {
    std::vector<std::string> reports;
    TerminalInput input("xterm-256color",
                        [&](std::string_view report) { reports.emplace_back(report); });
    const std::string first = "a\x1b[?69", rest = ";2$yb";
    input.take(first.data(), first.size(), t0);
    input.pass_time(t0 + milliseconds(100));  // a slow link's pause
    input.take(rest.data(), rest.size(), t0 + milliseconds(150));
    EXPECT_EQ(read_all(input), (std::vector<int>{'a', 'b'}));
    EXPECT_EQ(reports, std::vector<std::string>{"?69;2$y"});
}

}  // namespace
