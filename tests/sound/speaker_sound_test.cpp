// The speaker through real sound servers: Jivex in a pseudo-terminal, the
// user's default output a PulseAudio or a PipeWire server of the test's own,
// the sink's output recorded and measured. Every sound must come out whole:
// the first of a session, whenever it starts, and the first after a
// silence, when the stream has been let go and opened again, however soon
// the keys after it come. Around that: a device whose set-up hangs, a
// server that dies and comes back, a limit on open files, a session logged
// in from elsewhere, what a session maps and what it leaves on disk; and
// idle, Jivex and its server must sleep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/pty_terminal.h"
#include "sound/sound_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string jivex = JIVEX_BINARY;
const std::string prompt = "[C:\\]";

// Settings of the user's that would steer the sound path are not passed on
// to the sessions below, which set their own.
const bool user_settings_cleared = [] {
    for (const char* name :
         {"PULSE_SERVER", "PULSE_SINK", "PULSE_COOKIE", "PULSE_CLIENTCONFIG", "PULSE_RUNTIME_PATH",
          "SSH_CONNECTION", "SSH_TTY", "ALSA_CONFIG_PATH", "XDG_CONFIG_HOME",
          "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE"})
        unsetenv(name);
    return true;
}();

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int count_on_screen(const PtyTerminal& t, const std::string& text) {
    std::string screen = t.screen_text();
    int n = 0;
    for (auto at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
}

void wait_for_prompt(PtyTerminal& t) {
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }, 10s)) << t.screen_text();
}

struct Reply {
    const char* word;
    double planned_s;   // the sound's length by the timeline
    const char* shown;  // a line the reply shows before its sound
    const char* keys;   // typed at once after it: they wait while the sound plays
    bool clears;        // the reply ends on a cleared screen
    bool noise;         // 1 ms tones that run into one another
};

const Reply subst{"SUBST", 3.000, "System Halted.", "\r", false, false};
const Reply chkdsk{"CHKDSK", 2.400, "Attempting to eliminate aliens", "", false, false};
const Reply join{"JOIN", 1.500, "Press any key for a system crash.", "x\r", true, true};

// The reply, its keys typed as soon as it shows its line; until the next
// prompt.
void play(PtyTerminal& t, const Reply& reply) {
    int shown = count_on_screen(t, reply.shown);
    t.send(std::string(reply.word) + "\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, reply.shown) > shown; }, 10s))
        << t.screen_text();
    int prompts = count_on_screen(t, prompt);
    t.send(reply.keys);
    ASSERT_TRUE(t.wait_for(
        [&] {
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

// Until the server holds no stream of Jivex's: let go after its silence.
void wait_until_let_go(PtyTerminal& t, const SoundServer& server) {
    ASSERT_TRUE(t.wait_for([&] { return server.playback_streams() == 0; }, 20s))
        << "the stream was not let go";
}

// Nothing sounds past 50 ms after the last sound: its tail dies out.
int loudest_after_last(const std::vector<std::int16_t>& recording,
                       const std::vector<Sound>& sounds) {
    int loudest = 0;
    auto from = sounds.empty() ? 0 : std::size_t((sounds.back().end + 0.050) * sink_rate);
    for (std::size_t i = from; i < recording.size(); ++i)
        loudest = std::max(loudest, std::abs(int(recording[i])));
    return loudest;
}

std::string describe(const std::vector<Sound>& sounds) {
    std::ostringstream out;
    for (const Sound& s : sounds) out << "[" << s.start << " s, " << s.length() << " s] ";
    return out.str();
}

// How far ahead the sink renders (see Recorder): ready for a new stream, or
// starting one only at its next render, up to 2 s late, as an idle server.
struct Sink {
    const char* name;
    std::chrono::milliseconds recorder_latency;
};
const Sink ready{"ready", 5ms};
const Sink two_seconds_ahead{"two_seconds_ahead", 2000ms};

struct Case {
    ServerKind server;
    const Reply* reply;
    double delay_s;  // after the prompt, for the first sound of the session
    const Sink* sink;
};

class FirstSoundAndAfterASilence : public testing::TestWithParam<Case> {};

// The reply as the session's first sound, started this long after the
// prompt; then, once the stream has been let go, again at once; then at once
// the exit word. Exactly these two sounds are recorded, each as long as the
// timeline plans it, and after them nothing.
TEST_P(FirstSoundAndAfterASilence, EachSoundWholeAndNothingAfterTheExitWord) {
    const Case& c = GetParam();
    SoundServer server(c.server);
    Recorder recorder(server, c.sink->recorder_latency);
    ASSERT_TRUE(recorder.wait_for_samples());
    {
        PtyTerminal t(25, 80, {jivex}, server.client_environment());
        ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
        t.wait_for([] { return false; }, std::chrono::milliseconds(int(c.delay_s * 1000)));
        ASSERT_NO_FATAL_FAILURE(play(t, *c.reply));
        ASSERT_NO_FATAL_FAILURE(wait_until_let_go(t, server));
        ASSERT_NO_FATAL_FAILURE(play(t, *c.reply));
        ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    }
    ASSERT_TRUE(recorder.wait_for_more(500ms));
    std::vector<std::int16_t> recording = recorder.finish();
    std::vector<Sound> sounds = sounds_in(recording);

    ASSERT_EQ(sounds.size(), 2u) << "sounds recorded: " << describe(sounds);
    const char* which[] = {"first of the session", "after a silence"};
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        SCOPED_TRACE(which[i]);
        std::printf("%s %s, %s, %s sink: %.4f s (planned %.3f), longest silence %.2f ms\n",
                    c.reply->word, which[i], name_of(c.server), c.sink->name, sounds[i].length(),
                    c.reply->planned_s, sounds[i].longest_silence * 1000);
        EXPECT_NEAR(sounds[i].length(), c.reply->planned_s, 0.015);
        if (c.reply->noise) {
            EXPECT_LE(sounds[i].longest_silence, 0.002);
        }
    }
    EXPECT_LE(loudest_after_last(recording, sounds), 1) << "after the last sound";
}

// The servers at hand: each kind that is installed, PipeWire with its companions.
const std::vector<ServerKind> servers = {
#ifdef JIVEX_TEST_PULSEAUDIO
    ServerKind::pulseaudio,
#endif
#ifdef JIVEX_TEST_PIPEWIRE
    ServerKind::pipewire,
#endif
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (ServerKind server : servers)
        for (const Sink* sink : {&ready, &two_seconds_ahead})
            for (const Reply* reply : {&subst, &chkdsk, &join})
                for (double delay : {0.1, 0.5, 1.0, 1.5})
                    if (server == any_server || delay == 0.1 || delay == 1.0)
                        all.push_back({server, reply, delay, sink});
    return all;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.reply->word << " " << c.delay_s << " s after the prompt, " << name_of(c.server)
         << ", " << c.sink->name << " sink";
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(name_of(c.server)) + "_" + c.reply->word + "_" +
           std::to_string(int(c.delay_s * 1000)) + "ms_" + c.sink->name;
}

INSTANTIATE_TEST_SUITE_P(SoundServer, FirstSoundAndAfterASilence, testing::ValuesIn(cases()),
                         case_name);

// The screen after SUBST as the first line of a session, and nothing else.
const std::string subst_screen =
    "[C:\\]SUBST\n\nSubstitution too complex.\nParser stack overflow...\nSystem Halted.\n\n"
    "[C:\\]";

// SUBST takes its three seconds, sound or none: typed with its Enter, its
// next prompt comes no sooner.
void expect_subst_keeps_its_time(PtyTerminal& t) {
    int prompts = count_on_screen(t, prompt);
    auto entered = Clock::now();
    t.send("SUBST\r\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, prompt) > prompts; }, 20s))
        << t.screen_text();
    EXPECT_GE(Clock::now() - entered, 3s) << "the beep's time";
}

// No server to be reached, and ALSA's default device a file that nobody
// reads yet (a FIFO, whose opening waits for a reader): the device's set-up
// hangs. The prompt answers, SUBST keeps its time and the exit is not held;
// once the FIFO is read, the next sound arrives there.
TEST(SoundDevice, ASetUpThatHangsCostsNoTimeAndTheNextSoundArrivesOnceItEnds) {
    ScratchDir dir;
    std::string fifo = dir / "device", home = dir / "home", runtime = dir / "runtime";
    fs::create_directories(home);
    fs::create_directories(runtime);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(dir / "asound.conf") << "pcm.!default {\n  type file\n  slave.pcm { type null }\n"
                                       << "  file \"" << fifo << "\"\n  format raw\n}\n";
    PtyTerminal t(25, 80, {jivex},
                  {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
                   "ALSA_CONFIG_PATH=" + (dir / "asound.conf")});
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    t.send("VER\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, prompt) == 2; })) << t.screen_text();
    ASSERT_NO_FATAL_FAILURE(expect_subst_keeps_its_time(t));

    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Raw 32-bit float samples, as the speaker writes them to a mono device
    // that takes them; read as they come, so that the writer never waits.
    bool heard = false;
    std::string bytes;
    auto listen = [&] {
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        for (std::size_t i = 0; !heard && i + 4 <= bytes.size(); i += 4) {
            float sample;
            std::memcpy(&sample, &bytes[i], 4);
            heard = std::fabs(sample) > 0.05f;
        }
        bytes.erase(0, bytes.size() - bytes.size() % 4);
        return heard;
    };
    // Whatever waited before the reader came is stale: only a new sound counts.
    t.wait_for(listen, 1s);
    heard = false;
    t.send("CHKDSK\r");
    EXPECT_TRUE(t.wait_for(listen, 20s)) << "no sound in the device's file";
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, "Press [F3] for Details."); }, 20s));
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    close(reader);
}

// The server killed in the middle of SUBST's beep, then started again in
// its place: the reply keeps its time and nothing shows on the screen but
// its own lines; the next sound is heard whole from the new server.
TEST(SoundServerRestart, SilentWhileAwaySoundAgainAfter) {
    SoundServer server;
    PtyTerminal t(25, 80, {jivex}, server.client_environment());
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    auto entered = Clock::now();
    t.send("SUBST\r\r");
    ASSERT_TRUE(t.wait_for([&] { return server.playback_streams() == 1; }, 10s))
        << "no stream while SUBST beeps";
    server.kill_now();
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, prompt) == 2; }, 20s))
        << t.screen_text();
    EXPECT_GE(Clock::now() - entered, 3s);
    EXPECT_EQ(t.screen_text(), subst_screen);

    server.serve();
    Recorder recorder(server, ready.recorder_latency);
    ASSERT_TRUE(recorder.wait_for_samples());
    ASSERT_NO_FATAL_FAILURE(play(t, subst));
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    ASSERT_TRUE(recorder.wait_for_more(500ms));
    std::vector<Sound> sounds = sounds_in(recorder.finish());
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_NEAR(sounds[0].length(), subst.planned_s, 0.015);
}

struct Limit {
    const char* name;
    const char* setting;  // a shell command run before the program
};

class UnderALimit : public testing::TestWithParam<Limit> {};

// The screen after CHKDSK as the first line of a session, and nothing else.
const std::string chkdsk_screen =
    "[C:\\]CHKDSK\n\nAlien viruses detected in the BOOT SECTOR of Drive C\n"
    "Attempting to eliminate aliens with laser blasts.\n\n"
    "\u2193\u2193\u2193\u2193\u2193\u2193\u2193\u2193\u2193\u2193\u2193\u2193\nUnsuccessful.\n\n"
    "Buy The Scrubnik from VREK TODAY!!!\n              Press [F3] for Details.\n\n[C:\\]";

// With six descriptors open at most, three of them the terminal, with
// little address space (where the sound library's allocations fail, and it
// would end the program), or with no server and an ALSA configuration that
// is not one: no abort and no message, only the program's own screen, and
// SUBST its time.
TEST_P(UnderALimit, NeitherEndsTheProgramNorReachesTheScreen) {
    const Limit& limit = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    // Its shadow memory needs the address space, its checks descriptors.
    GTEST_SKIP() << "a sanitizer's runtime cannot work under these limits";
#endif
    SoundServer server;
    PtyTerminal t(25, 80, {"/bin/sh", "-c", std::string(limit.setting) + " && exec \"$0\"", jivex},
                  server.client_environment());
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    ASSERT_NO_FATAL_FAILURE(play(t, chkdsk));
    // Time for anything the sound path would say to say it.
    t.settle(500ms);
    EXPECT_EQ(t.screen_text(), chkdsk_screen);
    ASSERT_NO_FATAL_FAILURE(expect_subst_keeps_its_time(t));
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
}

void PrintTo(const Limit& limit, std::ostream* out) { *out << limit.setting; }

INSTANTIATE_TEST_SUITE_P(SoundDevice, UnderALimit,
                         testing::Values(Limit{"six_open_files", "ulimit -n 6"},
                                         Limit{"address_space_28_mib", "ulimit -v 28000"},
                                         Limit{"address_space_40_mib", "ulimit -v 40000"},
                                         Limit{"no_alsa_configuration",
                                               "unset PULSE_SERVER; export XDG_RUNTIME_DIR=/nonexistent "
                                               "ALSA_CONFIG_PATH=/dev/null"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What each of a process's open file descriptors names: a path, or
// "socket:[inode]", "pipe:[inode]" and the like.
std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        names.push_back(fs::read_symlink(fd.path(), error).string());
    return names;
}

struct RemoteCase {
    const char* name;
    const char* remote;  // the login's own setting
    bool names_the_server;
};

class RemoteSession : public testing::TestWithParam<RemoteCase> {};

// Logged in over SSH, the machine's sound is not the user's: no audio
// device is opened and no sound server contacted, unless the user names one
// through PULSE_SERVER (a server forwarded over the link); SUBST keeps its
// three seconds either way.
TEST_P(RemoteSession, HearsOnlyAServerItNames) {
    const RemoteCase& c = GetParam();
    SoundServer server;
    Recorder recorder(server, ready.recorder_latency);
    ASSERT_TRUE(recorder.wait_for_samples());
    std::vector<std::string> clients_before = server.clients();
    std::vector<std::string> environment = with(server.client_environment(), {c.remote});
    if (c.names_the_server) environment.push_back("PULSE_SERVER=" + server.address());
    {
        PtyTerminal t(25, 80, {jivex}, environment);
        ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
        ASSERT_NO_FATAL_FAILURE(expect_subst_keeps_its_time(t));
        if (!c.names_the_server) {
            for (const std::string& file : open_files(t.pid())) {
                EXPECT_NE(file.rfind("/dev/snd", 0), 0u) << file;
                EXPECT_NE(file.rfind("socket:", 0), 0u) << file;
            }
            EXPECT_EQ(server.clients(), clients_before);
        }
        ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    }
    ASSERT_TRUE(recorder.wait_for_more(500ms));
    EXPECT_EQ(sounds_in(recorder.finish()).size(), c.names_the_server ? 1u : 0u);
}

void PrintTo(const RemoteCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    SoundServer, RemoteSession,
    testing::Values(
        RemoteCase{"ssh_connection", "SSH_CONNECTION=127.0.0.1 50000 127.0.0.1 22", false},
        RemoteCase{"ssh_tty", "SSH_TTY=/dev/pts/9", false},
        RemoteCase{"server_named", "SSH_CONNECTION=127.0.0.1 50000 127.0.0.1 22", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The libraries a process has mapped, by file name.
std::vector<std::string> mapped_libraries(pid_t pid) {
    std::vector<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        auto slash = line.rfind('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            names.push_back(line.substr(slash + 1));
    }
    return names;
}

bool maps_one(const std::vector<std::string>& libraries, const std::string& prefix) {
    for (const std::string& name : libraries)
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// The signals a thread of the process blocks, by the thread's name.
std::uint64_t blocked_signals(pid_t pid, const std::string& thread) {
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != thread) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

class WhatASessionMaps : public testing::TestWithParam<ServerKind> {};

// Until the first key the sound library is not even loaded; after a sound
// through a server, only its client library is: no ALSA plugin, no JACK, no
// codec library behind a plugin. Its thread takes none of the signals.
TEST_P(WhatASessionMaps, TheServersClientAloneAndOnlyAfterTheFirstKey) {
    SoundServer server(GetParam());
    PtyTerminal t(25, 80, {jivex}, server.client_environment());
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    std::vector<std::string> at_prompt = mapped_libraries(t.pid());
    EXPECT_FALSE(maps_one(at_prompt, "libpulse")) << testing::PrintToString(at_prompt);
    EXPECT_FALSE(maps_one(at_prompt, "libasound")) << testing::PrintToString(at_prompt);
    ASSERT_NO_FATAL_FAILURE(play(t, chkdsk));
    std::vector<std::string> after = mapped_libraries(t.pid());
    EXPECT_TRUE(maps_one(after, "libpulse.so")) << testing::PrintToString(after);
    for (const char* unwanted : {"libasound_module_", "libjack", "libav", "libportaudio"})
        EXPECT_FALSE(maps_one(after, unwanted))
            << unwanted << ": " << testing::PrintToString(after);
    // A signal the audio thread took would never reach the terminal host's wait.
    std::uint64_t blocked = blocked_signals(t.pid(), "jivex-audio");
    for (int sig : {SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM})
        EXPECT_TRUE(blocked & (std::uint64_t{1} << (sig - 1))) << strsignal(sig);
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
}

INSTANTIATE_TEST_SUITE_P(SoundServer, WhatASessionMaps, testing::ValuesIn(servers),
                         [](const auto& info) { return std::string(name_of(info.param)); });

// The calls in an strace log that created, changed or removed a file under
// one of `folders`.
std::vector<std::string> writes_under(const std::string& log,
                                      const std::vector<std::string>& folders) {
    const std::regex writing(
        R"(^\d+ +(creat|mkdir|mkdirat|rename|renameat|renameat2|link|linkat|symlink|symlinkat|)"
        R"(unlink|unlinkat|rmdir|truncate|chmod|fchmodat|chown|fchownat|utimensat|mknod|mknodat)\()"
        R"(|^\d+ +open(at)?\(.*\b(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)\b)");
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, writing) || line.find(") = -1 ") != std::string::npos)
            continue;
        for (const std::string& folder : folders)
            if (line.find("\"" + folder + "/") != std::string::npos ||
                line.find("\"" + folder + "\"") != std::string::npos)
                found.push_back(line);
    }
    return found;
}

struct DiskCase {
    const char* name;
    bool server;
    bool runtime_folder;  // XDG_RUNTIME_DIR set
};

class WhatASessionLeavesOnDisk : public testing::TestWithParam<DiskCase> {};

// A session in a home never used before, with a sound: nothing of the sound
// path is written under the home or /tmp, whether a server plays it or no
// server answers (the sound library then stays where its own search would
// leave its runtime folders there).
TEST_P(WhatASessionLeavesOnDisk, NothingUnderTheHomeOrTmp) {
    const DiskCase& c = GetParam();
    ScratchDir dir;
    std::string home = dir / "home", runtime = dir / "runtime";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::unique_ptr<SoundServer> server;
    std::vector<std::string> environment = {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime};
    if (c.server) {
        server = std::make_unique<SoundServer>();
        environment = server->client_environment();
        home = server->home();
    }
    // The leak checker of a sanitizer build cannot run under a tracer.
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::string log = dir / "trace";
    std::string unset = c.runtime_folder ? "" : "unset XDG_RUNTIME_DIR; ";
    PtyTerminal t(
        25, 80,
        {"/bin/sh", "-c", unset + "exec strace -f -qq -o \"$0\" -e trace=%file \"$1\"", log, jivex},
        environment);
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    ASSERT_NO_FATAL_FAILURE(play(t, chkdsk));
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    std::string trace = read_file(log);
    ASSERT_NE(trace.find("execve"), std::string::npos) << "nothing traced";
    EXPECT_TRUE(fs::is_empty(home)) << home;
    std::vector<std::string> writes = writes_under(trace, {home, "/tmp"});
    EXPECT_TRUE(writes.empty()) << testing::PrintToString(writes);
}

INSTANTIATE_TEST_SUITE_P(SoundServer, WhatASessionLeavesOnDisk,
                         testing::Values(DiskCase{"server", true, true},
                                         DiskCase{"no_server", false, true},
                                         DiskCase{"no_server_no_runtime_folder", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Idle at the prompt after a sound, once the stream is let go, for 10 s:
// Jivex's threads wake no more than bash does, give or take five, and its
// server no more than a server that nobody uses. No recorder: it would keep
// the server busy. The main thread's wait belongs to the terminal host,
// whose own test counts it; it is printed here.
TEST(SoundServerIdle, JivexAndItsServerSleepAfterASilence) {
    SoundServer server, unused;
    PtyTerminal t(25, 80, {jivex}, server.client_environment());
    PtyTerminal bash(25, 80, {"/bin/bash", "--norc", "--noprofile", "-i"}, {"PS1=$ "});
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    ASSERT_NO_FATAL_FAILURE(play(t, subst));
    ASSERT_NO_FATAL_FAILURE(wait_until_let_go(t, server));
    t.settle();
    bash.settle();

    auto jivex_before = thread_switches(t.pid()), bash_before = thread_switches(bash.pid());
    auto server_before = thread_switches(server.pid());
    auto unused_before = thread_switches(unused.pid());
    t.wait_for([] { return false; }, 10s);
    bash.settle();
    Wakeups ours = wakeups_between(t.pid(), jivex_before, thread_switches(t.pid()));
    Wakeups bashs = wakeups_between(bash.pid(), bash_before, thread_switches(bash.pid()));
    Wakeups servers = wakeups_between(server.pid(), server_before, thread_switches(server.pid()));
    Wakeups unuseds = wakeups_between(unused.pid(), unused_before, thread_switches(unused.pid()));
    std::printf("wake-ups in 10 s idle: Jivex %lld (main thread %lld, others %lld), bash %lld; "
                "its server %lld, a server nobody uses %lld\n",
                (long long)ours.total(), (long long)ours.main, (long long)ours.others,
                (long long)bashs.total(), (long long)servers.total(), (long long)unuseds.total());
    EXPECT_LE(ours.others, bashs.total() + 5);
    EXPECT_LE(servers.total(), unuseds.total() + 5);
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
}

}  // namespace
