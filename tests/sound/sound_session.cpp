/*
 * Drives a program through a pseudo terminal as a user would and inspects its process from
 * outside. The terminal helpers count a text on the screen, send keys and wait for the count to
 * rise, so text left by earlier replies does not satisfy a wait. The process helpers read /proc
 * for open files, thread names and signal masks. The last two pair up: one builds a command that
 * runs the program under strace, the other picks the file changes out of such a log.
 */
#include "sound/sound_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Runs during static initialisation, so the variables are gone before main and children started
// from there do not inherit them.
const bool user_settings_cleared = [] {
    for (const char* name :
         {"PULSE_SERVER", "PULSE_SINK", "PULSE_COOKIE", "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH",
          "SSH_CONNECTION", "SSH_TTY", "ALSA_CONFIG_PATH", "XDG_CONFIG_HOME",
          "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE"})
        unsetenv(name);
    return true;
}();

}  // namespace

// Matches may overlap, as the search resumes one character on: "aa" counts twice in "aaa".
int count_on_screen(const PtyTerminal& t, const std::string& text) {
    std::string screen = t.screen_text();
    int n = 0;
    for (auto at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
}

// A failed ASSERT leaves only this helper; the calling test goes on unless it checks for a fatal
// failure.
void wait_for_prompt(PtyTerminal& t) {
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }, 10s)) << t.screen_text();
}

void play(PtyTerminal& t, const Reply& reply) {
    int shown = count_on_screen(t, reply.shown);
    t.send(std::string(reply.word) + "\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, reply.shown) > shown; }, 10s))
        << t.screen_text();
    // Counted before the keys go out, since they may bring the next prompt at once.
    int prompts = count_on_screen(t, prompt);
    t.send(reply.keys);
    ASSERT_TRUE(t.wait_for(
        [&] {
            // Clearing can lower the count: with three prompts before and one after, 1 > 3 would
            // never hold, so the whole screen is compared.
            return reply.clears ? t.screen_text() == prompt : count_on_screen(t, prompt) > prompts;
        },
        20s))
        << t.screen_text();
}

void end_with_the_exit_word(PtyTerminal& t) {
    t.send("vrek\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, "Now you can go back to MS DOS"); }))
        << t.screen_text();
    t.send("\r");
    auto status = t.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

void expect_subst_keeps_its_time(PtyTerminal& t) {
    int prompts = count_on_screen(t, prompt);
    // Read before sending, so the span covers the whole reply: a prompt back after 2.9 s fails.
    auto entered = std::chrono::steady_clock::now();
    t.send("SUBST\r\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, prompt) > prompts; }, 20s))
        << t.screen_text();
    EXPECT_GE(std::chrono::steady_clock::now() - entered, 3s) << "the beep's time";
}

std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives no names, and a descriptor closed
    // meanwhile gives an empty one.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        names.push_back(fs::read_symlink(fd.path(), error).string());
    return names;
}

bool holds_a_socket(pid_t pid) {
    for (const std::string& file : open_files(pid))
        if (file.rfind("socket:", 0) == 0) return true;
    return false;
}

namespace {

// A process's threads: each one's folder under /proc and its name.
std::vector<std::pair<fs::path, std::string>> threads_of(pid_t pid) {
    std::vector<std::pair<fs::path, std::string>> threads;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        threads.emplace_back(task.path(), name);
    }
    return threads;
}

}  // namespace

// Linux keeps 15 characters of a thread's name, so a longer one never matches.
int threads_named(pid_t pid, const std::string& thread) {
    int n = 0;
    for (const auto& [folder, name] : threads_of(pid)) n += name == thread;
    return n;
}

// Takes the first thread of that name. Signal n is bit n - 1 of the hexadecimal mask, so SIGTERM
// (15) is 0x4000; 0 also means that no such thread was found.
std::uint64_t blocked_signals(pid_t pid, const std::string& thread) {
    for (const auto& [folder, name] : threads_of(pid)) {
        if (name != thread) continue;
        std::ifstream status(folder / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

std::vector<std::string> writes_under(const std::string& log,
                                      const std::vector<std::string>& folders) {
    const std::regex writing(
        R"(^\d+ +(creat|mkdir|mkdirat|rename|renameat|renameat2|link|linkat|symlink|symlinkat|)"
        R"(unlink|unlinkat|rmdir|truncate|chmod|fchmodat|chown|fchownat|utimensat|mknod|mknodat)\()"
        R"(|^\d+ +open(at)?\(.*\b(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)\b)");
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // Failed calls changed nothing and are skipped.
        if (!std::regex_search(line, writing) || line.find(") = -1 ") != std::string::npos)
            continue;
        // The quote and slash keep "/tmp/a" from matching "/tmp/ab"; a rename between two listed
        // folders is reported once for each.
        for (const std::string& folder : folders)
            if (line.find("\"" + folder + "/") != std::string::npos ||
                line.find("\"" + folder + "\"") != std::string::npos)
                found.push_back(line);
    }
    return found;
}

std::vector<std::string> traced_jivex(const std::string& log, const std::string& first) {
    // The shell receives the log as $0 and the program as $1, so their paths need no escaping,
    // while `first` is run as shell text and must end in a separator. -f puts the pid before each
    // line, which writes_under expects.
    return {"/bin/sh", "-c", first + "exec strace -f -qq -o \"$0\" -e trace=%file \"$1\"", log,
            jivex};
}
