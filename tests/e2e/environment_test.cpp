// The real program among what it may meet: terminals of every kind, none at
// all, no sound device (the machines that run these tests have none), a
// directory of hostile file names, and a disk that it must leave as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>

#include "core/shell.h"
#include "e2e/pty_terminal.h"
#include "e2e/session.h"
#include "replies/word_tables.h"

namespace {

namespace fs = std::filesystem;

const std::string jivex = JIVEX_BINARY;
const std::string prompt = "[C:\\]";
const std::string goodbye = "Now you can go back to MS DOS";

bool on_screen(const PtyTerminal& t, const std::string& text) {
    return t.screen_text().find(text) != std::string::npos;
}

// Jivex under the wrapper shell, with dir as $D and dir/work as $W: what
// it runs is `command` (see wrapper_script).
struct Wrapped {
    const ScratchDir& dir;
    PtyTerminal t;
    Wrapped(const ScratchDir& scratch, const std::string& command,
            std::vector<std::string> environment, bool alternate_screen = true)
        : dir(scratch),
          t(25, 80, {"/bin/sh", "-c", wrapper_script(command)},
            with(environment, {"J=" + jivex, "D=" + scratch.path, "W=" + scratch.path + "/work"}),
            alternate_screen) {}
    std::string stderr_text() const { return read_file(dir / "stderr"); }

  private:
    static std::vector<std::string> with(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

// The exit word, then the Enter that the exit sequence waits for.
void end_with_the_exit_word(PtyTerminal& t, std::chrono::milliseconds deadline = 5s) {
    t.send("vrek\r");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, goodbye); }, deadline)) << t.screen_text();
    t.send("\r");
}

// A cell as the terminal shows it: palette indices (-1: the terminal's own
// colour) and its effects (PtyTerminal::Style).
struct Look {
    int foreground, background, style;
    bool operator==(const Look&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Look& l) {
    return out << "{" << l.foreground << ", " << l.background << ", " << l.style << "}";
}
Look look_at(const PtyTerminal& t, int x, int y) {
    return {t.foreground(x, y), t.background(x, y), t.style(x, y)};
}

TEST(Environment, ShowsTheSamePicturesAndEndsCleanInEveryTerminalType) {
    // The prompt, the reply of VER, the F1 list's title and its chosen word.
    struct Looks {
        Look prompt, reply, title, chosen;
    };
    constexpr int bold = PtyTerminal::style_bold, reverse = PtyTerminal::style_reverse;
    // The VGA shades in the 256-colour cube; the nearest of 8 ANSI colours,
    // bold for the bright ones; monochrome as the MDA shows attributes.
    const Looks vga = {{37, 16, 0}, {87, 16, 0}, {227, 124, 0}, {227, 19, 0}};
    // The VGA colours themselves, where the terminal takes 24-bit colour;
    // black one step greener where the entry would send it as palette
    // colour 0.
    constexpr int d = PtyTerminal::direct;
    const Looks rgb = {{d | 0x00AAAA, d | 0x000000, 0},
                       {d | 0x55FFFF, d | 0x000000, 0},
                       {d | 0xFFFF55, d | 0xAA0000, 0},
                       {d | 0xFFFF55, d | 0x0000AA, 0}};
    const Looks rgb_of_direct_entry = {{d | 0x00AAAA, d | 0x000100, 0},
                                       {d | 0x55FFFF, d | 0x000100, 0},
                                       {d | 0xFFFF55, d | 0xAA0000, 0},
                                       {d | 0xFFFF55, d | 0x0000AA, 0}};
    const Looks ansi_8 = {{6, 0, 0}, {6, 0, bold}, {3, 1, bold}, {3, 4, bold}};
    const Looks mono = {{-1, -1, 0}, {-1, -1, bold}, {-1, -1, bold}, {-1, -1, reverse}};
    struct Case {
        std::vector<std::string> environment;
        Looks looks;
        bool alternate_screen;  // the terminal has one: the user's screen comes back
        bool cursor_style;      // its entry sets the cursor's style (Ss) and resets it (Se)
        std::string f1 = "\x1bOP";
        bool keeps_one_screen = false;  // whatever the entry asks, as GNU screen with altscreen off
    };
    const Case cases[] = {
        {{"TERM=xterm-256color"}, vga, true, true},
        {{"TERM=xterm"}, ansi_8, true, true},
        {{"TERM=screen"}, ansi_8, true, false},
        {{"TERM=screen"}, ansi_8, false, false, "\x1bOP", true},
        {{"TERM=screen-256color"}, vga, true, false},
        {{"TERM=tmux-256color"}, vga, true, true},
        {{"TERM=linux"}, ansi_8, false, false, "\x1b[[A"},  // the console
        {{"TERM=vt100"}, mono, false, false},
        {{"TERM=xterm-256color", "NO_COLOR=1"}, mono, true, true},
        {{"TERM=xterm-256color", "COLORTERM=truecolor"}, rgb, true, true},
        {{"TERM=xterm-direct2"},
         rgb_of_direct_entry,
         false,
         true},  // its entry: no alternate screen
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& setting : c.environment) what += setting + " ";
        if (c.keeps_one_screen) what += "in a terminal of one screen";
        SCOPED_TRACE(what);
        ScratchDir dir;
        Wrapped w(dir, "printf seven:; exec \"$J\" 2>\"$D/stderr\"", c.environment,
                  !c.keeps_one_screen);
        PtyTerminal& t = w.t;
        // The whole first paint: the prompt, then the cursor, one column
        // right of the insertion point, and last its style.
        ASSERT_TRUE(t.wait_for([&] {
            return t.row(1) == prompt && t.cursor_x() == 7 && t.cursor_y() == 1 &&
                   last_cursor_style(t.output()) == (c.cursor_style ? "1" : "");
        })) << t.screen_text()
            << "\nthe cursor at " << t.cursor_x() << "," << t.cursor_y();
        EXPECT_EQ(t.modes().alternate_screen, c.alternate_screen);
        EXPECT_TRUE(t.modes().cursor_visible);
        EXPECT_EQ(t.modes().cursor_shape, VTERM_PROP_CURSORSHAPE_BLOCK);

        t.send("ver\r");
        ASSERT_TRUE(t.wait_for([&] { return t.row(8) == prompt; })) << t.screen_text();
        EXPECT_EQ(t.row(3), "ƒJivex Release 10.0zß");
        EXPECT_EQ(look_at(t, 1, 1), c.looks.prompt);
        EXPECT_EQ(look_at(t, 1, 3), c.looks.reply);
        t.send(c.f1);
        ASSERT_TRUE(t.wait_for([&] { return t.row(6).find(" HELP ") != std::string::npos; }))
            << t.screen_text();
        t.settle();
        EXPECT_EQ(t.row(6), "Designed by a committee of one, te▄▄▄ HELP ▄▄▄dy.");
        EXPECT_EQ(t.row(7), std::string(34, ' ') + "█ APPEND   █");
        EXPECT_EQ(look_at(t, 38, 6), c.looks.title);
        EXPECT_EQ(look_at(t, 37, 7), c.looks.chosen);
        EXPECT_EQ(look_at(t, 35, 7), c.looks.prompt);
        t.send("\x1b");
        ASSERT_TRUE(t.wait_for([&] { return t.row(8) == prompt && t.row(7) == ""; }))
            << t.screen_text();
        // While the screen is taken over nothing may be written to it behind
        // the painter's back.
        EXPECT_EQ(w.stderr_text(), "");

        end_with_the_exit_word(t);
        ASSERT_TRUE(t.wait_exit().has_value());
        Restored r = read_back(w.dir, t);
        EXPECT_EQ(r.status, "0\n");
        EXPECT_EQ(r.after, r.before) << "stty -g before and after";
        EXPECT_FALSE(r.modes.alternate_screen);
        EXPECT_TRUE(r.modes.cursor_visible);
        EXPECT_EQ(w.stderr_text(), "");
        // The cursor's style as the entry's Se resets it (xterm's and tmux's:
        // CSI 2 SP q, by infocmp), never Ss with 0, which xterm takes as a
        // blinking block; left alone where the entry has no Se.
        EXPECT_EQ(last_cursor_style(r.output), c.cursor_style ? "2" : "");
        if (c.alternate_screen) {
            // The user's screen, and the cursor where it was: after "seven:".
            EXPECT_EQ(r.rows, "start-marker\nseven:end-marker");
        } else if (c.keeps_one_screen) {
            // The last picture stays, the blank it found; the entry's rmcup
            // still puts the cursor back where it was, after "seven:".
            EXPECT_EQ(r.rows, "\n      end-marker");
        } else {
            // Without an alternate screen the user's cannot be read back:
            // the machine's last picture (the blank it found) stays.
            EXPECT_EQ(r.rows, "end-marker");
        }
        // Every cell in the terminal's own colours: the user's screen, or
        // the blank it was when found.
        std::string coloured;
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x)
                if (t.background(x, y) != -1 && coloured.empty())
                    coloured = std::to_string(x) + "," + std::to_string(y) + ": " +
                               std::to_string(t.background(x, y));
        EXPECT_EQ(coloured, "") << "a cell in a colour not the terminal's own";
    }
}

// No sound device, and a sound server named but not there (so that none is
// started for the session either): every sound still takes its time, and
// none of the sound libraries' complaints reach the terminal, while it sets
// up or at any sound.
TEST(Environment, WithNoSoundDeviceNorServerSoundsKeepTheirTimeInSilence) {
    ScratchDir dir;
    Wrapped w(dir, "exec \"$J\" 2>\"$D/stderr\"",
              {"TERM=xterm-256color", "PULSE_SERVER=unix:" + dir / "no-server", "HOME=" + dir.path,
               "TMPDIR=" + dir.path});
    PtyTerminal& t = w.t;
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; })) << t.screen_text();
    t.send("subst\r");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "System Halted."); })) << t.screen_text();
    // The Enter waits in the keyboard while the beep sounds: the prompt can
    // only come back once the beep's three seconds are over. Counted from
    // when the line was seen, a little after the beep began: a beep skipped
    // or cut short, not a slow one, is what this looks for.
    auto line_seen = std::chrono::steady_clock::now();
    t.send("\r");
    ASSERT_TRUE(t.wait_for([&] { return t.row(7) == prompt; }, 10s)) << t.screen_text();
    EXPECT_GT(std::chrono::steady_clock::now() - line_seen, 2s);
    t.send("join\r");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "Press any key for a system crash."); }))
        << t.screen_text();
    t.send("x\r");
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; })) << t.screen_text();
    end_with_the_exit_word(t);
    ASSERT_TRUE(t.wait_exit().has_value());
    EXPECT_EQ(read_back(w.dir, t).status, "0\n");
    EXPECT_EQ(w.stderr_text(), "");
}

TEST(Environment, RefusesWithOneLineAndLeavesTheTerminalAlone) {
    struct Case {
        const char* what;
        std::string command;
        std::string term;
        std::string line;
    };
    const Case cases[] = {
        {"a terminal that cannot place the cursor", "exec \"$J\"", "dumb",
         "jivex: terminal type \"dumb\" cannot move the cursor"},
        {"a terminal type nobody knows", "exec \"$J\"", "no-such-terminal",
         "jivex: cannot drive terminal type \"no-such-terminal\""},
        {"standard input closed", "exec \"$J\" <&-", "xterm-256color", "jivex: needs a terminal"},
        {"TERM not set", "unset TERM; exec \"$J\"", "xterm-256color", "jivex: TERM is not set"},
        {"TERM empty", "exec \"$J\"", "", "jivex: TERM is not set"},
        // TERM is quoted with its control bytes as a shell's $'...' writes
        // them, never raw: these would set the title and clear the screen.
        {"TERM with escapes", "exec \"$J\"", "xterm\x1b]0;PWNED\a\x1b[2J",
         "jivex: cannot drive terminal type \"xterm\\e]0;PWNED\\a\\e[2J\""},
        // CSI in one byte, as a terminal of 8-bit controls takes it.
        {"TERM with a C1 control", "exec \"$J\"",
         "xterm\x9b"
         "2J",
         "jivex: cannot drive terminal type \"xterm\\x9B2J\""},
        // Longer than any name terminfo holds: said so, and cut.
        {"a TERM of 10 kB", "exec \"$J\"", std::string(10000, 'x'),
         "jivex: TERM \"" + std::string(32, 'x') + "...\" is too long for terminfo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        Wrapped w(dir, c.command, {"TERM=" + c.term});
        auto status = w.t.wait_exit();
        ASSERT_TRUE(status.has_value());
        Restored r = read_back(w.dir, w.t);
        EXPECT_EQ(r.status, "1\n");
        EXPECT_EQ(r.after, r.before) << "stty -g before and after";
        // The line and nothing else: no screen taken over, no blank written.
        EXPECT_EQ(r.rows, "start-marker\n" + c.line + "\nend-marker");
        EXPECT_FALSE(r.modes.alternate_screen);
        EXPECT_TRUE(r.modes.cursor_visible);
    }
}

// --- Hostile file names. ---

void create_file(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << "cannot create " << testing::PrintToString(path);
    close(fd);
}

// A DOS name as DIR lists it: 8.3, upper case, only what a DOS name may hold.
const std::regex listed_line(R"(^[A-Z0-9_~!#$%&'()@^`{}-]{1,8}(\.[A-Z0-9_~!#$%&'()@^`{}-]{1,3})? *)"
                             "─ wiped clear & deleted\\.$");

TEST(Environment, ListsHostileFileNamesAsShortNamesAndNothingRawReachesTheTerminal) {
    // Every name holds escape sequences that would leave the alternate screen,
    // reset or clear the terminal, set its title or ring it; or malformed
    // UTF-8; or is 255 bytes long. Those beginning with 0xFF sort last, so
    // they are the ones left on the screen when the listing ends.
    const std::string kinds[] = {
        "\x1b[?1049l",
        "\x1b"
        "c",
        "\x1b[2J\x1b[H",
        "\x1b]0;pwned\x07",
        "bell\x07\x07",
        "\xc3\x28\xed\xa0\x80",
        "\x1b[31mred\x1b[0m",
    };
    constexpr int file_count = 10000;
    constexpr int sorted_last = 21;  // the names the last screen shows
    ScratchDir dir;
    std::string work = dir / "work";
    fs::create_directory(work);
    for (int i = 0; i < file_count; ++i) {
        const std::string& kind = kinds[i % std::size(kinds)];
        std::string name = (i >= file_count - sorted_last ? "\xff" : "") + kind + std::to_string(i);
        if (i % 3 == 0) name += std::string(255 - name.size() - 4, 'L') + ".txt";  // 255 bytes
        ASSERT_NO_FATAL_FAILURE(create_file(work + "/" + name));
    }

    Wrapped w(dir, "cd \"$W\" && exec \"$J\" 2>\"$D/stderr\"", {});
    PtyTerminal& t = w.t;
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; })) << t.screen_text();
    t.send("dir\r");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "Are you absolutely sure?"); }));
    auto start = std::chrono::steady_clock::now();
    t.send("y");
    const std::string count_line = std::to_string(file_count) + " file(s) utterly destroyed.";
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, count_line); }, 30s)) << t.screen_text();
    auto took = std::chrono::steady_clock::now() - start;
    // A figure for the record, not a limit: timing is for the benchmarks.
    std::printf("DIR of %d hostile names: %lld ms to the count on screen\n", file_count,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    t.settle();

    // Rows 1-21: the last names listed, a blank row, the count, a blank row,
    // the prompt.
    EXPECT_EQ(t.row(23), count_line);
    EXPECT_EQ(t.row(25), prompt);
    EXPECT_EQ(t.row(22), "");
    std::set<std::string> names;
    for (int y = 1; y <= sorted_last; ++y) {
        EXPECT_TRUE(std::regex_match(t.row(y), listed_line)) << "row " << y << ": " << t.row(y);
        names.insert(t.row(y).substr(0, t.row(y).find(' ')));
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(sorted_last)) << "every short name unique";
    // None of the sequences acted on the terminal.
    EXPECT_TRUE(t.modes().alternate_screen);
    EXPECT_TRUE(t.modes().cursor_visible);
    EXPECT_EQ(w.stderr_text(), "");
    end_with_the_exit_word(t);
    EXPECT_TRUE(t.wait_exit().has_value());
}

// --- Nothing on disk changes. ---

// A picture of a tree: every entry's name, type, mode, owner, size, times of
// change and contents.
std::string tree_picture(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        std::ostringstream line;
        line << std::oct << st.st_mode << std::dec << ' ' << st.st_uid << ':' << st.st_gid << ' '
             << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' '
             << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec << ' ';
        if (S_ISREG(st.st_mode)) line << testing::PrintToString(read_file(e.path()));
        if (S_ISLNK(st.st_mode)) line << "-> " << fs::read_symlink(e.path()).string();
        entries[fs::relative(e.path(), root).string()] = line.str();
    }
    std::string picture;
    for (const auto& [name, line] : entries) picture += name + ": " + line + "\n";
    return picture;
}

// What a reply waits for after its word: DIR's question, a password, a key
// before and an Enter after a crash, a key that ends a siren.
const std::map<std::string, std::string> answers = {
    {"COPY", "secret\r"}, {"DIR", "y"},    {"DISKCOPY", "x\r"}, {"JOIN", "x\r"}, {"NLSFUNC", "x\r"},
    {"RESTORE", "xx"},    {"SUBST", "\r"}, {"TIME", "\r"},      {"VERIFY", "x"},
};

// The system calls that create, remove, rename or change a file or its
// attributes; opening one for writing is looked at by its flags.
const std::set<std::string> changing_calls = {
    "creat",     "unlink",      "unlinkat",     "rename",       "renameat",  "renameat2",
    "mkdir",     "mkdirat",     "rmdir",        "chmod",        "fchmod",    "fchmodat",
    "chown",     "fchown",      "lchown",       "fchownat",     "utime",     "utimes",
    "utimensat", "futimesat",   "truncate",     "ftruncate",    "link",      "linkat",
    "symlink",   "symlinkat",   "mknod",        "mknodat",      "setxattr",  "lsetxattr",
    "fsetxattr", "removexattr", "lremovexattr", "fremovexattr", "fallocate",
};
const std::set<std::string> opening_calls = {"open", "openat", "openat2"};
// The calls above that work on an open file: strace -y shows its path.
const std::set<std::string> calls_on_open_files = {"ftruncate", "fchmod",       "fchown",
                                                   "fsetxattr", "fremovexattr", "fallocate"};
const std::regex writing_flag(R"(\bO_(WRONLY|RDWR|CREAT|TRUNC)\b)");
// What may be opened for writing or created without touching a disk: the
// terminal, the bit bucket, sound devices, a thread's name, and files in
// memory (the sound server client's shared memory: a memfd, or /dev/shm,
// where libjack also keeps its metadata even with no server).
const std::regex not_on_disk(R"(^/dev/(pts/[0-9]+|tty[0-9]*|ptmx|null|snd/.*|dsp[0-9]*)$)"
                             R"(|^/proc/self/task/[0-9]+/comm$|^/memfd:.*|^/dev/shm/.*)");

// The files a call names: its paths, or the open file it works on.
std::vector<std::string> files_of(const std::string& name, const std::string& args) {
    std::vector<std::string> files;
    std::smatch m;
    if (calls_on_open_files.count(name)) {
        if (std::regex_search(args, m, std::regex("^[0-9]+<([^>]*)>"))) files.push_back(m[1]);
        return files;
    }
    const std::regex quoted("\"([^\"]*)\"");
    for (auto i = std::sregex_iterator(args.begin(), args.end(), quoted);
         i != std::sregex_iterator(); ++i)
        files.push_back((*i)[1]);
    return files;
}

// The calls in an strace -y log that changed something on disk. A call that failed changed nothing; a call cut in
// two by another thread's ("<unfinished ...>", "<... resumed>") is joined.
std::vector<std::string> changes_in(const std::string& log) {
    std::vector<std::string> changes;
    std::istringstream lines(log);
    const std::regex call(R"(^(\d+) +([a-z0-9_]+)\((.*))");
    const std::regex unfinished(R"(^(.*) <unfinished \.\.\.>$)");
    const std::regex resumed(R"(^(\d+) +<\.\.\. ([a-z0-9_]+) resumed>(.*))");
    const std::regex failed(R"(\) += -1 [A-Z]+)");
    std::map<std::string, std::string> pending;  // by thread: the first half of a call
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, resumed)) {
            auto first = pending.find(m[1]);
            if (first == pending.end()) continue;
            line = first->second + m[3].str();
            pending.erase(first);
        } else if (std::regex_match(line, m, unfinished)) {
            std::smatch c;
            if (std::regex_search(line, c, call)) pending[c[1]] = m[1];
            continue;
        }
        if (!std::regex_search(line, m, call)) continue;  // signals, exits
        std::string name = m[2], args = m[3];
        bool changing = changing_calls.count(name) ||
                        (opening_calls.count(name) && std::regex_search(args, writing_flag));
        if (!changing || std::regex_search(args, failed)) continue;
        std::vector<std::string> files = files_of(name, args);
        bool elsewhere = files.empty();
        for (const std::string& file : files)
            if (!std::regex_match(file, not_on_disk)) elsewhere = true;
        if (elsewhere) changes.push_back(line);
    }
    return changes;
}

TEST(Environment, ASessionOfEveryWordChangesNothingOnDisk) {
    if (std::string why = strace_cannot_trace(); !why.empty())
        GTEST_SKIP() << "strace cannot trace programs on this machine: " << why;

    ScratchDir dir;
    std::string work = dir / "work";
    // A home and a temporary directory never used before, as on a new
    // machine, where a sound library would make its folders.
    std::string home = dir / "home", tmp = dir / "tmp";
    fs::create_directories(home);
    fs::create_directories(tmp);
    fs::create_directories(work + "/DOS");
    for (const char* name :
         {"AUTOEXEC.BAT", "readme.txt", ".profile", "A long name.document", "DOS/COMMAND.COM"})
        std::ofstream(work + "/" + name) << "contents of " << name << "\n";
    fs::permissions(work + "/readme.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink("AUTOEXEC.BAT", work + "/autoexec.lnk");
    std::string before = tree_picture(work);

    // Every word typed ahead with what its reply waits for: the keyboard keeps
    // them while the replies run.
    std::string session;
    for (const char* const* words : {command_words, retort_words})
        for (int i = 0; words[i]; ++i) {
            session += std::string(words[i]) + "\r";
            if (auto answer = answers.find(words[i]); answer != answers.end())
                session += answer->second;
        }
    // strace writes its log outside the tree; everything else it traces.
    Wrapped w(dir,
              "cd \"$W\" && exec strace -f -y -qq -o \"$D/trace\" "
              "-e trace=%file,ftruncate,fchmod,fchown,fsetxattr,fremovexattr,fallocate \"$J\"",
              // The leak checker of a sanitizer build cannot run under a tracer.
              {"ASAN_OPTIONS=detect_leaks=0", "HOME=" + home, "TMPDIR=" + tmp});
    PtyTerminal& t = w.t;
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }, 10s)) << t.screen_text();
    t.send(session);
    end_with_the_exit_word(t, 120s);
    ASSERT_TRUE(t.wait_exit(10s).has_value());
    EXPECT_EQ(read_back(w.dir, t).status, "0\n");

    std::string log = read_file(w.dir / "trace");
    // The trace saw DIR read the directory, so it saw the whole session.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(openat\(AT_FDCWD(<[^>]*>)?, "\.", O_RDONLY)")))
        << log;
    std::vector<std::string> changes = changes_in(log);
    EXPECT_TRUE(changes.empty()) << testing::PrintToString(changes);
    EXPECT_EQ(tree_picture(work), before);
    EXPECT_TRUE(fs::is_empty(home)) << tree_picture(home);
    EXPECT_TRUE(fs::is_empty(tmp)) << tree_picture(tmp);
}

}  // namespace
