// The real program in a real (pseudo-)terminal: what the user sees and
// types, and the terminal given back on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>

#include "console/cp437.h"
#include "e2e/pty_terminal.h"
#include "e2e/session.h"
#include "replies/word_tables.h"
#include "screens/catalogue.h"

namespace {

const std::string jivex = JIVEX_BINARY;
const std::string prompt = "[C:\\]";
const std::string bad_command = "Bad command or file name.";

// Lines 1..n of the terminal as one picture.
std::string rows_of(const PtyTerminal& t, int from, int to) {
    std::string text;
    for (int y = from; y <= to; ++y) text += t.row(y) + (y < to ? "\n" : "");
    return text;
}

// Types a line and waits for the answer; returns the next prompt's row.
int enter_line(PtyTerminal& t, int prompt_row, const std::string& keys, const std::string& shown) {
    t.send(keys);
    EXPECT_TRUE(t.wait_for([&] { return t.row(prompt_row) == prompt + shown; }))
        << "typed " << testing::PrintToString(keys) << ", the line shows\n"
        << t.row(prompt_row);
    t.send("\r");
    int next = std::min(prompt_row + 4, 25);
    EXPECT_TRUE(t.wait_for([&] { return t.row(next - 2) == bad_command && t.row(next) == prompt; }))
        << t.screen_text();
    return next;
}

TEST(Terminal, DecodesTheEditingKeysAsTerminalsSendThem) {
    struct Line {
        const char* what;
        std::string keys;
        std::string shown;
    };
    const Line lines[] = {
        {"application cursor keys, Backspace as DEL", "abd\x1bODc\x1bOHX\x1bOF\x7f", "Xabc"},
        {"normal cursor keys, Backspace as BS", "abd\x1b[Dc\x1b[HX\x1b[F\x08", "Xabc"},
        {"Home and End as tmux sends them", "abd\x1b[Dc\x1b[1~X\x1b[4~\x7f", "Xabc"},
        {"Del, Right and Ins (overtype)", "abcd\x1b[H\x1b[3~\x1b[C\x1b[2~X", "bXd"},
        {"Alt+X is neither Esc nor X",
         "ab\x1bx"
         "c",
         "abc"},
        {"a sequence nobody maps is dropped whole", "ab\x1b[99~c", "abc"},
        // The field's first Space is dropped, but not after another key: the
        // editor has seen Ctrl+Left.
        {"Ctrl+Left reaches the editor", " \x1b[1;5D x", " x"},
        {"Alt+Down and Ctrl+F5 reach it too", "\x1b[1;3B\x1b[15;5~ y", " y"},
    };
    PtyTerminal t(25, 80, {jivex});
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
    int row = 1;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.what);
        row = enter_line(t, row, line.keys, line.shown);
    }
}

TEST(Terminal, LoneEscEmptiesTheField) {
    PtyTerminal t(25, 80, {jivex});
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
    t.send("junk");
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt + "junk"; }));
    t.send("\x1b");
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt && t.cursor_x() == 7; })) << t.row(1);
    enter_line(t, 1, "ok", "ok");
}

TEST(Terminal, CtrlCIsTheBreakAndNeverEndsTheProgram) {
    PtyTerminal t(25, 80, {jivex});
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
    t.send("dur\x03");
    // The break line, then the text typed so far taken as the line.
    ASSERT_TRUE(t.wait_for([&] { return t.row(7) == prompt; })) << t.screen_text();
    EXPECT_EQ(rows_of(t, 1, 7), prompt +
                                    "dur\n"
                                    "Don't try to break up, Please.\n"
                                    "\n"
                                    "\n" +
                                    bad_command + "\n\n" + prompt);

    // SIGINT from outside is the same break.
    kill(t.pid(), SIGINT);
    ASSERT_TRUE(t.wait_for([&] { return t.row(10) == prompt; })) << t.screen_text();
    EXPECT_EQ(t.row(8), "Don't try to break up, Please.");

    // Ctrl-\ and Ctrl-Z are keys like any other: nothing stops or quits.
    t.send("\x1c\x1a");
    enter_line(t, 10, "x", "x");
    EXPECT_FALSE(t.wait_exit(0ms).has_value());
}

TEST(Terminal, ShowsGlyphsAndReadsUtf8WhateverTheLocale) {
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
        SCOPED_TRACE(locale);
        PtyTerminal t(25, 80, {jivex}, {locale});
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
        // A typed character beyond ASCII neither stalls the keyboard nor
        // reaches the line (the editor takes 32 to 126 only).
        t.send("a\xc2\xa2"
               "b");
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt + "ab"; })) << t.row(1);
        t.send("\x1b");
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
        t.send("vrek\r");
        EXPECT_TRUE(t.wait_for([&] { return t.row(4) == "Press the ƒ key to end ƒJivex."; }))
            << t.screen_text();
    }
}

// Six answered lines leave the prompt on row 25.
std::string six_answers_then_prompt() {
    std::string rows;
    for (int i = 0; i < 6; ++i) rows += prompt + "x\n\n" + bad_command + "\n\n";
    return rows + prompt;
}

TEST(Terminal, ShowsTheCursorRowOfASmallerTerminalAndRedrawsOnResize) {
    PtyTerminal t(25, 80, {jivex});
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
    int row = 1;
    for (int i = 0; i < 6; ++i) row = enter_line(t, row, "x", "x");
    ASSERT_EQ(t.screen_text(), six_answers_then_prompt());

    // 24 rows: screen rows 2 to 25, the cursor on the last.
    t.resize(24, 80);
    std::string rows_2_to_25 = six_answers_then_prompt().substr(prompt.size() + 2);
    ASSERT_TRUE(t.wait_for([&] { return t.screen_text() == rows_2_to_25; })) << t.screen_text();
    EXPECT_EQ(t.cursor_y(), 24);

    // Larger again: the whole screen at the top left, the rest blank.
    t.resize(30, 100);
    ASSERT_TRUE(t.wait_for([&] { return t.screen_text() == six_answers_then_prompt(); }))
        << t.screen_text();
    t.send("y");
    EXPECT_TRUE(t.wait_for([&] { return t.row(25) == prompt + "y" && t.cursor_x() == 8; }));
}

std::string utf8(const char* cp437) {
    std::string out;
    for (; *cp437; ++cp437) {
        char bytes[4];
        out.append(bytes, static_cast<std::size_t>(utf8_encode(
                              cp437_glyphs[static_cast<unsigned char>(*cp437)], bytes)));
    }
    return out;
}

// Where the screen is full, the pick list at its foot and the catalogue
// move rows with the terminal's own operations (a scroll region, margins
// where the terminal says it has them): the pictures are those the machine
// has, in every kind of terminal.
TEST(Terminal, ShowsTheSamePicturesWhenRowsMove) {
    constexpr int margins = 69;  // xterm's DECLRMM, the mode of its entry's smglr
    const char* set_margins = "\x1b[?69h";
    struct Case {
        const char* term;
        const char* sent;         // part of what the pick list's move sends
        int margins_answer = -1;  // what the terminal says of its margins; -1: the emulator's
        const char* unsent = "";  // what nothing sends
    };
    const Case cases[] = {
        {"xterm-256color", set_margins},  // the emulator says it has them
        // The terminal does not know the mode, or cannot set it: no margins.
        {"xterm-256color", "", 0, set_margins},
        {"xterm-256color", "", 4, set_margins},
        {"tmux-256color", ""},
        {"screen", ""},
        {"linux", ""},
        {"vt100", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + ", margins answered " + std::to_string(c.margins_answer));
        PtyTerminal t(25, 80, {jivex}, {std::string("TERM=") + c.term});
        if (c.margins_answer >= 0) t.answer_mode(margins, c.margins_answer);
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; })) << t.screen_text();
        int row = 1;
        for (int i = 0; i < 8; ++i) row = enter_line(t, row, "x", "x");
        ASSERT_EQ(t.screen_text(), six_answers_then_prompt());

        // F1, then Down to the list's foot and one further: entries 1 to 12.
        t.send(c.term == std::string("linux") ? "\x1b[[A" : "\x1bOP");
        std::size_t mark = t.output().size();
        for (int i = 0; i < 12; ++i) t.send("\x1b[B");
        // Each row of the list from its left side on (the answers stand left of it).
        auto shows_entry = [&](int y, int i) {
            std::string row = t.row(y);
            std::string entry = "█ " + std::string(command_words[i]) +
                                std::string(9 - std::strlen(command_words[i]), ' ') + "█";
            return row.size() >= entry.size() && row.substr(row.size() - entry.size()) == entry;
        };
        ASSERT_TRUE(t.wait_for([&] {
            for (int y = 7; y <= 18; ++y)
                if (!shows_entry(y, y - 6)) return false;
            return true;
        })) << t.screen_text();
        EXPECT_NE(t.output().find(c.sent, mark), std::string::npos);
        if (*c.unsent) {
            EXPECT_EQ(t.output().find(c.unsent), std::string::npos);
        }
        t.send("\x1b");
        ASSERT_TRUE(t.wait_for([&] { return t.row(7).find("█") == std::string::npos; }))
            << t.screen_text();

        // The catalogue, three lines down and one back: lines 3 to 25.
        t.send("\x1bOQ");
        ASSERT_TRUE(t.wait_for([&] { return t.row(1).find("CATALOGUE") != std::string::npos; }));
        t.send("\x1b[B\x1b[B\x1b[B\x1b[A");
        auto shows_line = [&](int y, int line) {
            std::string text = utf8(catalogue_lines[line]);
            text.erase(text.find_last_not_of(' ') + 1);
            return t.row(y).rfind("█" + text, 0) == 0 && t.row(y).size() > 0 &&
                   t.row(y).substr(t.row(y).size() - 3) == "█";
        };
        ASSERT_TRUE(t.wait_for([&] {
            for (int y = 2; y <= 24; ++y)
                if (!shows_line(y, y + 1)) return false;
            return true;
        })) << t.screen_text();
        t.send("\x1b");
        ASSERT_TRUE(t.wait_for([&] { return t.row(25) == prompt; })) << t.screen_text();
        EXPECT_EQ(t.screen_text(), six_answers_then_prompt());
    }
}

// The catalogue hides the cursor: a terminal one row short shows its
// bottom rows, where it says how to leave.
TEST(Terminal, ShowsTheCataloguesWayOutInA24RowTerminal) {
    PtyTerminal t(24, 80, {jivex});
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
    t.send("\x1bOQ");
    ASSERT_TRUE(t.wait_for([&] { return t.row(24).find("[ESC] - Exit") != std::string::npos; }))
        << t.screen_text();
    t.send("\x1b[B\x1b[B");
    t.settle();
    EXPECT_NE(t.row(24).find("[ESC] - Exit"), std::string::npos) << t.screen_text();
    t.send("\x1b");
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt && t.cursor_y() == 1; }))
        << t.screen_text();
    enter_line(t, 1, "x", "x");
}

TEST(Terminal, StartsInA24RowTerminal) {
    PtyTerminal t(24, 80, {jivex});
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
    for (int i = 0; i < 6; ++i) {
        t.send("x\r");
        int answers = i + 1;
        ASSERT_TRUE(t.wait_for([&] {
            return t.row(std::min(1 + 4 * answers, 24)) == prompt &&
                   t.row(std::min(1 + 4 * answers, 24) - 2) == bad_command;
        })) << t.screen_text();
    }
    EXPECT_EQ(t.screen_text(), six_answers_then_prompt().substr(prompt.size() + 2));
    EXPECT_EQ(t.cursor_y(), 24);
}

// The wrapper started Jivex after "seven:" on the line below start-marker.
void expect_restored(const Restored& r, const std::string& status) {
    EXPECT_FALSE(r.before.empty());
    EXPECT_EQ(r.after, r.before) << "stty -g before and after";
    EXPECT_EQ(r.status, status + "\n");
    EXPECT_FALSE(r.modes.alternate_screen);
    EXPECT_TRUE(r.modes.cursor_visible);
    // The cursor's style as xterm-256color's Se resets it (CSI 2 SP q, by
    // infocmp), not the block Jivex set (libvterm reports the shapes alike:
    // the bytes tell).
    EXPECT_EQ(last_cursor_style(r.output), "2");
    // The cursor keys as the shell reads them, and its terminal blocking
    // again as the shell expects.
    EXPECT_FALSE(keypad_left_on(r.output));
    EXPECT_FALSE(left_non_blocking(r));
    // The main screen as the shell left it, the cursor where it was: the
    // shell's next word (its end-marker, or what it says of a signal) follows
    // "seven:" in the same row; its output goes on below.
    std::vector<std::string> rows;
    for (std::size_t at = 0; at <= r.rows.size();) {
        std::size_t end = std::min(r.rows.find('\n', at), r.rows.size());
        rows.push_back(r.rows.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GE(rows.size(), 2u) << r.rows;
    EXPECT_EQ(rows[0], "start-marker");
    EXPECT_EQ(rows[1].substr(0, 6), "seven:") << r.rows;
    EXPECT_GT(rows[1].size(), 6u) << r.rows;
    EXPECT_NE(rows[1][6], ' ') << r.rows;
    EXPECT_EQ(
        rows.back().substr(rows.back().size() - std::min<std::size_t>(rows.back().size(), 10)),
        "end-marker")
        << r.rows;
}

// Runs Jivex under the wrapper, after "seven:", until its prompt shows, lets
// end() end it, and reads back what the shell wrote down. The shell runs it
// with `command` ($J is Jivex).
Restored run_and_end(const std::function<void(PtyTerminal&, pid_t)>& end,
                     const std::string& command = "exec \"$J\"",
                     std::vector<std::string> environment = {}) {
    ScratchDir dir;
    environment.push_back("J=" + jivex);
    environment.push_back("D=" + dir.path);
    PtyTerminal t(25, 80, {"/bin/sh", "-c", wrapper_script("printf seven:; " + command)},
                  environment);
    EXPECT_TRUE(t.wait_for([&] { return t.row(1) == prompt && file_exists(dir / "pid"); }))
        << t.screen_text();
    pid_t pid = std::atoi(read_file(dir / "pid").c_str());
    end(t, pid);
    EXPECT_TRUE(t.wait_exit().has_value());
    return read_back(dir, t);
}

void type_the_exit_word(PtyTerminal& t) {
    t.send("vrek\r");
    ASSERT_TRUE(t.wait_for([&] {
        return t.screen_text().find("Now you can go back to MS DOS") != std::string::npos;
    })) << t.screen_text();
    EXPECT_FALSE(t.modes().cursor_visible);
    t.send("\r");
}

// The terminal's rows 1 to 25 as they stand.
std::vector<std::string> picture_of(const PtyTerminal& t) {
    std::vector<std::string> rows;
    for (int y = 1; y <= 25; ++y) rows.push_back(t.row(y));
    return rows;
}

// A terminal of rows x columns shows a run of the picture's rows, cut at its
// right edge.
bool shows_part_of(const PtyTerminal& t, const std::vector<std::string>& picture, int rows,
                   int columns) {
    auto cut = [&](const std::string& row) {
        // Glyphs beyond ASCII: count characters, not bytes.
        std::size_t end = 0;
        for (int n = 0; end < row.size() && n < columns; ++n)
            for (++end; end < row.size() && (row[end] & 0xC0) == 0x80;) ++end;
        std::string part = row.substr(0, end);
        part.erase(part.find_last_not_of(' ') + 1);
        return part;
    };
    for (std::size_t top = 0; top + rows <= picture.size(); ++top) {
        bool same = true;
        for (int y = 1; y <= rows && same; ++y) same = t.row(y) == cut(picture[top + y - 1]);
        if (same) return true;
    }
    return false;
}

// Types keys and resizes to 20x5, where a part of the picture shows, then
// back to 80x25, where all of it comes back; close leads to the prompt. The
// resize comes at once, or once ready() holds, when the picture is taken.
std::function<void(PtyTerminal&, pid_t)> resized_while(std::string keys,
                                                       std::vector<std::string> picture,
                                                       std::function<bool(PtyTerminal&)> ready,
                                                       std::string close) {
    return [=](PtyTerminal& t, pid_t) {
        t.send(keys);
        std::vector<std::string> shown = picture;
        if (ready) {
            ASSERT_TRUE(t.wait_for([&] { return ready(t); })) << t.screen_text();
            t.settle();
            shown = picture_of(t);
        }
        t.resize(5, 20);
        EXPECT_TRUE(t.wait_for([&] { return shows_part_of(t, shown, 5, 20); })) << t.screen_text();
        t.resize(25, 80);
        ASSERT_TRUE(t.wait_for([&] { return picture_of(t) == shown; })) << t.screen_text();
        if (!close.empty()) {
            // Alone: Esc and a letter at once would be an Alt key.
            t.send(close);
            ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; })) << t.screen_text();
        }
        type_the_exit_word(t);
    };
}

TEST(Terminal, GivesTheTerminalBackExactlyOnEveryWayOut) {
    // Its input another terminal, which closes while the screen stays.
    int input_master = -1, input_slave = -1;
    ASSERT_EQ(openpty(&input_master, &input_slave, nullptr, nullptr, nullptr), 0);
    // The program opens the input by name; it must inherit neither end.
    fcntl(input_master, F_SETFD, FD_CLOEXEC);
    std::string input_name = ttyname(input_slave);
    close(input_slave);

    // CLS draws the whole screen at once: a resize comes while its picture
    // is still being written. The picture it must come back to, from a run
    // left alone:
    std::vector<std::string> cls_picture;
    {
        PtyTerminal t(25, 80, {jivex});
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
        t.send("cls\r");
        ASSERT_TRUE(t.wait_for([&] { return t.row(25).size() >= 80; })) << t.screen_text();
        t.settle();
        cls_picture = picture_of(t);
    }
    auto signal = [](int sig) { return [sig](PtyTerminal&, pid_t pid) { kill(pid, sig); }; };
    struct Case {
        const char* what;
        std::function<void(PtyTerminal&, pid_t)> end;
        int status;
        std::string command = "exec \"$J\"";  // how the shell runs it
        std::vector<std::string> environment = {};
    };
    // A signal the shell was told to ignore (trap '', as nohup does for
    // SIGHUP) stays ignored: the program goes on answering, and ends only
    // by the exit word.
    auto ignored = [](int sig) {
        return [sig](PtyTerminal& t, pid_t pid) {
            kill(pid, sig);
            t.send("x");
            ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt + "x"; })) << t.screen_text();
            t.send("\x1b");
            ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; })) << t.screen_text();
            type_the_exit_word(t);
        };
    };
    const Case cases[] = {
        {"the exit word, after a SIGINT from outside (a break, not an end)",
         [](PtyTerminal& t, pid_t pid) {
             kill(pid, SIGINT);
             ASSERT_TRUE(t.wait_for([&] {
                 return t.row(2) == "Don't try to break up, Please." && t.row(4) == prompt;
             })) << t.screen_text();
             type_the_exit_word(t);
         },
         0},
        {"the exit word after a resize to 20x5 in the middle of CLS",
         resized_while("cls\r", cls_picture, nullptr, ""), 0},
        {"the exit word after a resize to 20x5 in the catalogue",
         resized_while(
             "\x1bOQ", {},
             [](PtyTerminal& t) { return t.row(1).find("PRODUCT CATALOGUE") != std::string::npos; },
             "\x1b"),
         0},
        {"SIGTERM", signal(SIGTERM), 128 + SIGTERM},
        {"SIGHUP", signal(SIGHUP), 128 + SIGHUP},
        {"SIGQUIT", signal(SIGQUIT), 128 + SIGQUIT},
        // What else ends a program by default: timers (timeout -s ALRM, a
        // profiler), limits (ulimit -t, ulimit -f), a closed pipe, a user's
        // own signals.
        {"SIGPIPE", signal(SIGPIPE), 128 + SIGPIPE},
        {"SIGALRM", signal(SIGALRM), 128 + SIGALRM},
        {"SIGVTALRM", signal(SIGVTALRM), 128 + SIGVTALRM},
        {"SIGPROF", signal(SIGPROF), 128 + SIGPROF},
        {"SIGUSR1", signal(SIGUSR1), 128 + SIGUSR1},
        {"SIGUSR2", signal(SIGUSR2), 128 + SIGUSR2},
        {"SIGXCPU", signal(SIGXCPU), 128 + SIGXCPU},
        {"SIGXFSZ", signal(SIGXFSZ), 128 + SIGXFSZ},
#ifdef SIGRTMIN
        {"a real-time signal", signal(SIGRTMIN + 3), 128 + SIGRTMIN + 3},
#endif
        {"a fatal signal, through the prepared reset", signal(SIGSEGV), 128 + SIGSEGV},
        {"SIGTRAP, the same way", signal(SIGTRAP), 128 + SIGTRAP},
        {"SIGSYS, the same way", signal(SIGSYS), 128 + SIGSYS},
        {"SIGTERM, ignored by the shell that started it", ignored(SIGTERM), 0,
         "trap \"\" TERM; exec \"$J\""},
        {"SIGHUP, ignored as nohup ignores it", ignored(SIGHUP), 0, "trap \"\" HUP; exec \"$J\""},
        // A sound library's own fault, on the device's thread: a stand-in for
        // the server's client that faults as the first key loads it.
        {"a fault in the sound library, on the sound device's thread",
         [](PtyTerminal& t, pid_t) { t.send("x"); },
         128 + SIGSEGV,
         "exec \"$J\"",
         {"LD_LIBRARY_PATH=" JIVEX_FAULTING_LIBRARY_DIR, "PULSE_SERVER=unix:/nonexistent"}},
        {"its input closed (as a hang-up)",
         [&](PtyTerminal& t, pid_t) {
             // The terminal's answers would not reach the program: it asks
             // nothing, or the answer (a report, "...$y") would be echoed and
             // left as the shell's input afterwards.
             t.settle();
             EXPECT_EQ(t.output().find("$y"), std::string::npos) << t.output();
             close(input_master);
         },
         128 + SIGHUP, "exec \"$J\" <\"$IN\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> environment = c.environment;
        environment.push_back("IN=" + input_name);
        expect_restored(run_and_end(c.end, c.command, environment), std::to_string(c.status));
    }
}

// A process's state by /proc (Linux): R, S, T for stopped, Z ended and not
// yet waited for; 0 once gone.
char process_state(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
}

// How often a process's main thread has gone to sleep of itself, by /proc.
long long sleeps(pid_t pid) {
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("\nvoluntary_ctxt_switches:");
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + 26);
}

// Stopped from outside while a job-control shell runs it, then brought back
// with fg: the screen comes back whole, in raw modes, and answers keys.
TEST(Terminal, RepaintsAndAnswersAfterAStopAndFg) {
    struct Case {
        const char* what;
        int stop;
        bool given_back;     // while stopped: the main screen, the cursor as found
        bool in_background;  // bg before fg: it waits and touches nothing
    };
    const Case cases[] = {
        {"SIGTSTP", SIGTSTP, true, false},
        {"SIGSTOP: the shell's word lands on Jivex's screen", SIGSTOP, false, false},
        {"SIGTSTP, then bg, then fg", SIGTSTP, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        PtyTerminal t(25, 80, {"/bin/bash", "--norc", "--noprofile", "-i"},
                      {"J=" + jivex, "D=" + dir.path, "PS1=$ ", "HISTFILE="});
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == "$"; })) << t.screen_text();
        t.send("sh -c 'echo $$ > \"$D/pid\"; exec \"$J\"'\r");
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt && file_exists(dir / "pid"); }))
            << t.screen_text();
        pid_t pid = std::atoi(read_file(dir / "pid").c_str());
        t.send("ab");
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt + "ab"; }));

        kill(pid, c.stop);
        auto shell_says = [&](const char* word) {
            return t.screen_text().find(word) != std::string::npos;
        };
        ASSERT_TRUE(t.wait_for([&] { return shell_says("Stopped"); })) << t.screen_text();
        EXPECT_EQ(t.modes().alternate_screen, !c.given_back);
        if (c.given_back) {
            EXPECT_TRUE(t.modes().cursor_visible);
            EXPECT_EQ(last_cursor_style(t.output()), "2");
            EXPECT_FALSE(keypad_left_on(t.output()));
        }
        if (c.in_background) {
            std::size_t written = t.output().size();
            long long slept = sleeps(pid);
            t.send("bg\r");
            ASSERT_TRUE(t.wait_for([&] { return shell_says("$ bg"); })) << t.screen_text();
            // It runs, looking now and then whether it is in front: it wakes
            // and sleeps again, and is never stopped for touching the
            // terminal from the background (SIGTTOU, SIGTTIN).
            ASSERT_TRUE(t.wait_for([&] { return sleeps(pid) >= slept + 3; }))
                << "not running in the background: state " << process_state(pid);
            EXPECT_NE(process_state(pid), 'T');
            EXPECT_FALSE(t.modes().alternate_screen);
            EXPECT_EQ(t.output().find("\x1b[?1049h", written), std::string::npos)
                << "written from the background";
        }
        t.send("fg\r");
        // The whole picture again, the cursor last: the block of the line
        // editor (its style was the terminal's own meanwhile).
        ASSERT_TRUE(t.wait_for([&] {
            return t.modes().alternate_screen && t.row(1) == prompt + "ab" && t.row(2) == "" &&
                   t.row(3) == "" && t.cursor_x() == 9 && last_cursor_style(t.output()) == "1";
        })) << t.screen_text()
            << "\nthe cursor style: " << last_cursor_style(t.output());
        EXPECT_FALSE(t.terminal_modes().c_lflag & (ICANON | ECHO)) << "raw modes again";
        EXPECT_TRUE(keypad_left_on(t.output())) << "the keypad keys again";
        t.send("c");
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt + "abc"; })) << t.screen_text();
        t.send("\r");
        ASSERT_TRUE(t.wait_for([&] { return t.row(5) == prompt; })) << t.screen_text();
        type_the_exit_word(t);
        ASSERT_TRUE(t.wait_for([&] { return !t.modes().alternate_screen && shell_says("$"); }));
    }
}

// Waits, without reading the terminal, until condition() holds.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 5s) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        usleep(2000);
    }
    return true;
}

// Whether a process runs (or, ended, still waits for its parent to see it).
bool running(pid_t pid) {
    char state = process_state(pid);
    return state && state != 'Z';
}

// Whether a process waits in a poll of two files without a time limit, as
// the program waits for a terminal that takes nothing (and, its output all
// taken, for keys), by the call it is in (Linux).
bool waits_without_limit(pid_t pid) {
    std::istringstream call(read_file("/proc/" + std::to_string(pid) + "/syscall"));
    long long number = -1;
    unsigned long long fds = 0, count = 0, timeout = 0;
    call >> number >> std::hex >> fds >> count >> timeout;
#ifdef SYS_poll
    if (number == SYS_poll) return count == 2 && static_cast<int>(timeout) == -1;
#endif
    return number == SYS_ppoll && count == 2 && timeout == 0;  // no timespec
}

// How long in all, by an strace log of its polls, a program asked to wait
// for a terminal to take bytes (POLLOUT) once the signal named came; -1 for
// a wait without end.
long long ms_waited_to_write_after(const std::string& log, const std::string& signal) {
    std::size_t from = log.find("--- " + signal + " ");
    if (from == std::string::npos) return 0;
    const std::regex poll_call(R"(\bpoll\(\[([^\]]*)\], \d+, (-?\d+))");
    const std::regex ppoll_call(
        R"(\bppoll\(\[([^\]]*)\], \d+, (NULL|\{tv_sec=(\d+), tv_nsec=(\d+)\}))");
    long long total = 0;
    std::istringstream lines(log.substr(from));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        long long ms = 0;
        if (std::regex_search(line, m, poll_call))
            ms = std::stoll(m[2]);
        else if (std::regex_search(line, m, ppoll_call))
            ms = m[2] == "NULL" ? -1 : std::stoll(m[3]) * 1000 + std::stoll(m[4]) / 1000000;
        else
            continue;
        if (m[1].str().find("POLLOUT") == std::string::npos) continue;
        if (ms < 0) return -1;
        total += ms;
    }
    return total;
}

// A terminal that takes nothing (a stalled connection, a pane held still)
// does not keep the program from ending: SIGTERM, SIGHUP and SIGQUIT end it
// at once, with the terminal's modes as found and nothing left on the
// terminal's file description (which the shell shares) that would make its
// reads and writes fail. It ends while the terminal still reads nothing,
// and, as its system calls show where strace can trace it, it has waited
// for the terminal no more than the twentieth of a second the README
// promises for the bytes that give the screen back.
TEST(Terminal, EndsBySignalWhileTheTerminalTakesNothing) {
    if (bytes_read(getpid()) < 0) GTEST_SKIP() << "no /proc/PID/io here";
    const bool traced = strace_cannot_trace().empty();
    const std::string command =
        traced ? "printf seven:; exec strace -f -qq -e trace=poll,ppoll -o \"$D/trace\" \"$J\""
               : "printf seven:; exec \"$J\"";
    const struct {
        int sig;
        const char* name;
    } signals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
    for (const auto& [sig, name] : signals) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        // The leak checker of a sanitizer build cannot run under a tracer.
        PtyTerminal t(25, 80, {"/bin/sh", "-c", wrapper_script(command)},
                      {"J=" + jivex, "D=" + dir.path, "ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt && file_exists(dir / "pid"); }))
            << t.screen_text();
        t.settle();
        pid_t pid = std::atoi(read_file(dir / "pid").c_str());
        if (traced) {  // the program is strace's child
            std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
            pid = std::atoi(read_file(task + "/children").c_str());
            ASSERT_GT(pid, 0) << "no child of strace's";
        }
        long long before = bytes_read(pid);
        // From here on nothing is read: CLS's picture, some 38 KB, is more
        // than the terminal holds.
        t.send("cls\rcls\r");
        ASSERT_TRUE(wait_until([&] { return bytes_read(pid) >= before + 4; })) << "keys not taken";
        // Until it waits for the terminal: two pictures are more than it holds.
        ASSERT_TRUE(wait_until([&] { return waits_without_limit(pid); })) << "never stalled";
        kill(pid, sig);
        ASSERT_TRUE(wait_until([&] { return !running(pid); }, 10s))
            << "still running: it waits for the terminal";
        // The terminal reads again: the shell goes on and writes down how
        // the terminal was left.
        ASSERT_TRUE(t.wait_exit().has_value());
        Restored r = read_back(dir, t);
        EXPECT_EQ(r.status, std::to_string(128 + sig) + "\n");
        EXPECT_EQ(r.after, r.before) << "stty -g before and after";
        EXPECT_FALSE(left_non_blocking(r));
        if (traced) {
            std::string log = read_file(dir / "trace");
            ASSERT_NE(log.find("--- " + std::string(name) + " "), std::string::npos) << log;
            long long waited = ms_waited_to_write_after(log, name);
            EXPECT_GE(waited, 0) << "a wait without end for the terminal";
            EXPECT_LE(waited, 50) << "ms waited for the terminal after the signal";
        }
    }
}

TEST(Terminal, EndsWhenItsTerminalCloses) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        bool signalled;  // ended by SIGHUP, or (SIGHUP ignored) exited with 129
    };
    const Case cases[] = {
        {"the hang-up signal", {jivex}, true},
        {"SIGHUP ignored: the closed input", {"/bin/sh", "-c", "trap '' HUP; exec \"$J\""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyTerminal t(25, 80, c.argv, {"J=" + jivex});
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }));
        t.hang_up();
        auto status = t.wait_exit(3s);
        ASSERT_TRUE(status.has_value()) << "still running: it must not wait on a closed terminal";
        if (c.signalled) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP);
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGHUP);
        }
    }
}

TEST(Terminal, RefusesToStartWithoutATerminal) {
    FILE* out = popen(("'" + jivex + "' </dev/null 2>&1").c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    int status = pclose(out);
    EXPECT_EQ(text, "jivex: needs a terminal\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
