// The speaker through real sound servers: Jivex in a pseudo-terminal, the
// user's default output a PulseAudio or a PipeWire server of the test's own,
// the sink's output recorded and measured. Every sound must come out whole:
// the first of a session, whenever it starts, and the first after a
// silence, when the stream has been let go and opened again, however soon
// the keys after it come. Around that: a server that dies and comes back,
// one that stops answering, limits on open files and memory, a session
// logged in from elsewhere, what a session maps and what it leaves on disk;
// and idle, Jivex and its server must sleep. Each case skips, saying so,
// where its server is not installed.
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
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/pty_terminal.h"
#include "sound/sound_server.h"
#include "sound/sound_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whether the server and the tests' tools (pactl, parec) are installed.
bool installed([[maybe_unused]] ServerKind kind) {
#ifdef JIVEX_TEST_PULSEAUDIO
    if (kind == ServerKind::pulseaudio) return true;
#endif
#ifdef JIVEX_TEST_PIPEWIRE
    if (kind == ServerKind::pipewire) return true;
#endif
    return false;
}

// A case that any server serves runs through PulseAudio's where it is
// installed, else PipeWire's; where neither is, it says so and skips.
#define SKIP_WITHOUT_A_SERVER()                                                                    \
    if (!installed(any_server))                                                                    \
    GTEST_SKIP() << "no sound server (PulseAudio, or PipeWire with wireplumber, pipewire-pulse "   \
                    "and dbus-daemon) with PulseAudio's tools (pactl, parec) is installed"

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
    const Sink* sink;
    const char* fault;  // what the row catches that the others do not
};

class FirstSoundAndAfterASilence : public testing::TestWithParam<Case> {};

// The reply as the session's first sound, typed at once after the prompt
// (the sound waits while the first key sets the device up); then, once the
// stream has been let go, again at once (it waits while the stream opens
// again); then at once the exit word. Exactly these two sounds are
// recorded, each as long as the timeline plans it, and after them nothing.
// A silence the sink put in because its client fell behind is left out of
// the length; how long the longest silence was is printed, and measured by
// the bench.
TEST_P(FirstSoundAndAfterASilence, EachSoundWholeAndNothingAfterTheExitWord) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.fault);
    SoundServer server(c.server);
    Recorder recorder(server, c.sink->recorder_latency);
    ASSERT_TRUE(recorder.wait_for_samples());
    {
        PtyTerminal t(25, 80, {jivex}, server.client_environment());
        ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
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
        std::printf("%s %s, %s, %s sink: %.4f s (planned %.3f), the sink's gaps %.1f ms, "
                    "longest silence %.2f ms\n",
                    c.reply->word, which[i], name_of(c.server), c.sink->name, sounds[i].sounding(),
                    c.reply->planned_s, sounds[i].gaps * 1000, sounds[i].longest_silence * 1000);
        EXPECT_NEAR(sounds[i].sounding(), c.reply->planned_s, 0.015);
    }
    EXPECT_LE(loudest_after_last(recording, sounds), 1) << "after the last sound";
}

// The rows that each catch a fault of their own, found by planting faults
// in copies of the speaker. On a sink ready at once none showed: a stream
// there starts within the speaker's own latency, and SoundServerRestart
// and FrozenServer play SUBST whole on one anyway. How the stream's clock
// follows a new stream's first requests is the simulated device's to test
// (SpeakerStream, in the host tests).
const Case all_cases[] = {
    // A new stream that the server starts up to 2 s after it opened: the
    // sound must start with it, not lose what the server let pass (2.010 s
    // of 3 before); and a server rendering that far ahead asks for nothing
    // for a while, which must not count as a server gone (the stream then
    // let go in the middle of the sound).
    {ServerKind::pulseaudio, &subst, &two_seconds_ahead,
     "a late start on a server far ahead: the sound moved with it, the server kept"},
    // The same late start through PipeWire's PulseAudio server, which asks
    // for its samples in its own sizes and quanta, with a change every
    // millisecond: each must move with the start.
    {ServerKind::pipewire, &join, &two_seconds_ahead,
     "a late start through PipeWire's server: every 1 ms tone moved with it"},
};

// The servers at hand, each kind that is installed: a case of a kind that
// is not is left out, so that its name says what ran.
const std::vector<ServerKind> servers = [] {
    std::vector<ServerKind> kinds;
    for (ServerKind kind : {ServerKind::pulseaudio, ServerKind::pipewire})
        if (installed(kind)) kinds.push_back(kind);
    return kinds;
}();

std::vector<Case> cases() {
    std::vector<Case> at_hand;
    for (const Case& c : all_cases)
        if (installed(c.server)) at_hand.push_back(c);
    return at_hand;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.reply->word << ", " << name_of(c.server) << ", " << c.sink->name << " sink";
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(name_of(c.server)) + "_" + c.reply->word + "_" + c.sink->name;
}

INSTANTIATE_TEST_SUITE_P(SoundServer, FirstSoundAndAfterASilence, testing::ValuesIn(cases()),
                         case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FirstSoundAndAfterASilence);

// SUBST at the server's sink, whole, and then the exit word; nothing else.
void expect_subst_heard_whole_then_exit(PtyTerminal& t, const SoundServer& server) {
    Recorder recorder(server, ready.recorder_latency);
    ASSERT_TRUE(recorder.wait_for_samples());
    ASSERT_NO_FATAL_FAILURE(play(t, subst));
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    ASSERT_TRUE(recorder.wait_for_more(500ms));
    std::vector<Sound> sounds = sounds_in(recorder.finish());
    ASSERT_EQ(sounds.size(), 1u) << describe(sounds);
    EXPECT_NEAR(sounds[0].sounding(), subst.planned_s, 0.015);
}

// The server killed in the middle of SUBST's beep, then started again in
// its place: the reply keeps its time and nothing shows on the screen but
// its own lines; the next sound is heard whole from the new server.
TEST(SoundServerRestart, SilentWhileAwaySoundAgainAfter) {
    SKIP_WITHOUT_A_SERVER();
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
    ASSERT_NO_FATAL_FAILURE(expect_subst_heard_whole_then_exit(t, server));
}

// Sends a signal to the server's process, and SIGCONT on leaving, so that
// a frozen server never outlives the case.
struct Frozen {
    pid_t pid;
    explicit Frozen(pid_t server) : pid(server) { kill(pid, SIGSTOP); }
    ~Frozen() { thaw(); }
    void thaw() {
        if (pid > 0) kill(pid, SIGCONT);
        pid = -1;
    }
};

struct FreezeCase {
    const char* name;
    bool during_the_sound;  // else before the first key
};

class FrozenServer : public testing::TestWithParam<FreezeCase> {};

// A named server that stops answering (SIGSTOP: its socket takes the
// connection, and nothing comes back), before the first key or in the
// middle of SUBST's beep. The speaker gives it up in its own time: no
// thread of the sound path and no connection to the server stays, and no
// other device is tried. SUBST keeps its time and shows only its lines; once
// the server runs again, the next sound is heard from it whole.
TEST_P(FrozenServer, GivenUpInItsOwnTimeAndHeardOnceItAnswers) {
    const FreezeCase& c = GetParam();
    SKIP_WITHOUT_A_SERVER();
    SoundServer server;
    PtyTerminal t(25, 80, {jivex},
                  with(server.client_environment(), {"PULSE_SERVER=" + server.address()}));
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    std::optional<Frozen> frozen;
    if (!c.during_the_sound) frozen.emplace(server.pid());
    auto entered = Clock::now();
    t.send("SUBST\r\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, subst.shown) == 1; }, 10s))
        << t.screen_text();
    if (c.during_the_sound) {
        ASSERT_TRUE(t.wait_for([&] { return server.playback_streams() == 1; }, 10s))
            << "no stream while SUBST beeps";
        frozen.emplace(server.pid());
    }
    EXPECT_TRUE(t.wait_for(
        [&] { return threads_named(t.pid(), audio_thread) == 0 && !holds_a_socket(t.pid()); }, 20s))
        << "the sound path still waits for the frozen server";
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, prompt) == 2; }, 20s))
        << t.screen_text();
    EXPECT_GE(Clock::now() - entered, 3s);
    EXPECT_EQ(t.screen_text(), subst_screen);

    frozen->thaw();
    ASSERT_NO_FATAL_FAILURE(expect_subst_heard_whole_then_exit(t, server));
}

void PrintTo(const FreezeCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(SoundServer, FrozenServer,
                         testing::Values(FreezeCase{"before_the_first_key", false},
                                         FreezeCase{"during_a_sound", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z in the middle of SUBST's beep, as a job-control shell's stop
// (SIGTSTP), then fg after a while: the speaker is silent while stopped and
// sounds what was left of the beep once brought back, three seconds in all.
// Where the sink's client fell behind on a loaded machine, the sink put in
// silences of its own that delayed the rest of the beep (callbacks 0.4 s
// late left one of 0.4 s, the beep whole after it) or stood in for some of
// it (silences of 170 ms in all, 60 ms of the beep not heard): three
// seconds then lie between what sounded and what the two parts span.
TEST(SoundDevice, AStopInTheMiddleOfABeepKeepsItsLength) {
    SKIP_WITHOUT_A_SERVER();
    SoundServer server;
    Recorder recorder(server, ready.recorder_latency);
    ASSERT_TRUE(recorder.wait_for_samples());
    ScratchDir dir;
    PtyTerminal t(
        25, 80, {"/bin/bash", "--norc", "--noprofile", "-i"},
        with(server.client_environment(), {"J=" + jivex, "D=" + dir.path, "PS1=$ ", "HISTFILE="}));
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == "$"; })) << t.screen_text();
    t.send("sh -c 'echo $$ > \"$D/pid\"; exec \"$J\"'\r");
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt && file_exists(dir / "pid"); }, 10s))
        << t.screen_text();
    pid_t pid = std::atoi(read_file(dir / "pid").c_str());
    t.send("SUBST\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, "System Halted.") == 1; }, 10s))
        << t.screen_text();
    // Some of the beep heard, then the stop, and a second of silence.
    ASSERT_TRUE(recorder.wait_for_more(500ms));
    kill(pid, SIGTSTP);
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, "Stopped") == 1; })) << t.screen_text();
    ASSERT_TRUE(recorder.wait_for_more(1000ms));
    t.send("fg\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, "System Halted.") == 1; }, 10s))
        << t.screen_text();
    t.send("\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, prompt) == 2; }, 20s))
        << t.screen_text();
    t.send("vrek\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, "Now you can go back to MS DOS"); }))
        << t.screen_text();
    t.send("\r");
    ASSERT_TRUE(t.wait_for([&] { return !t.modes().alternate_screen; })) << t.screen_text();
    ASSERT_TRUE(recorder.wait_for_more(500ms));
    std::vector<Sound> sounds = sounds_in(recorder.finish());
    ASSERT_EQ(sounds.size(), 2u) << describe(sounds);
    std::printf("SUBST stopped and continued: %.4f s + %.4f s sounding, %.2f s apart, "
                "%.1f ms of silence inside\n",
                sounds[0].sounding(), sounds[1].sounding(), sounds[1].start - sounds[0].end,
                (sounds[0].gaps + sounds[1].gaps) * 1000);
    EXPECT_LE(sounds[0].sounding() + sounds[1].sounding(), subst.planned_s + 0.030);
    EXPECT_GE(sounds[0].length() + sounds[1].length(), subst.planned_s - 0.030);
    EXPECT_GE(sounds[1].start - sounds[0].end, 0.9) << "silent while stopped";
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
    SKIP_WITHOUT_A_SERVER();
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

INSTANTIATE_TEST_SUITE_P(
    SoundDevice, UnderALimit,
    testing::Values(Limit{"six_open_files", "ulimit -n 6"},
                    Limit{"address_space_28_mib", "ulimit -v 28000"},
                    Limit{"address_space_40_mib", "ulimit -v 40000"},
                    Limit{"no_alsa_configuration",
                          "unset PULSE_SERVER; export XDG_RUNTIME_DIR=/nonexistent "
                          "ALSA_CONFIG_PATH=/dev/null"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    SKIP_WITHOUT_A_SERVER();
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

class WhatASessionMaps : public testing::TestWithParam<ServerKind> {};

// Until the first key the sound library is not even loaded; after a sound
// through a server, only its client library is: no ALSA plugin, no JACK, no
// codec library behind a plugin. Its thread takes none of the signals but
// the faults.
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
    std::uint64_t blocked = blocked_signals(t.pid(), audio_thread);
    for (int sig : {SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM})
        EXPECT_TRUE(blocked & (std::uint64_t{1} << (sig - 1))) << strsignal(sig);
    // A fault there must reach the handler that gives the terminal back.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        EXPECT_FALSE(blocked & (std::uint64_t{1} << (sig - 1))) << strsignal(sig);
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WhatASessionMaps);
INSTANTIATE_TEST_SUITE_P(SoundServer, WhatASessionMaps, testing::ValuesIn(servers),
                         [](const auto& info) { return std::string(name_of(info.param)); });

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
    if (std::string why = strace_cannot_trace(); !why.empty()) GTEST_SKIP() << why;
    ScratchDir dir;
    std::string home = dir / "home", runtime = dir / "runtime";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::unique_ptr<SoundServer> server;
    std::vector<std::string> environment = {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime};
    if (c.server) {
        SKIP_WITHOUT_A_SERVER();
        server = std::make_unique<SoundServer>();
        environment = server->client_environment();
        home = server->home();
    }
    // The leak checker of a sanitizer build cannot run under a tracer.
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::string log = dir / "trace";
    std::string unset = c.runtime_folder ? "" : "unset XDG_RUNTIME_DIR; ";
    PtyTerminal t(25, 80, traced_jivex(log, unset), environment);
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    ASSERT_NO_FATAL_FAILURE(play(t, chkdsk));
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    std::string trace = read_file(log);
    ASSERT_NE(trace.find("execve"), std::string::npos) << "nothing traced";
    EXPECT_TRUE(fs::is_empty(home)) << home;
    std::vector<std::string> writes = writes_under(trace, {home, "/tmp"});
    EXPECT_TRUE(writes.empty()) << testing::PrintToString(writes);
}

void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.name; }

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
    SKIP_WITHOUT_A_SERVER();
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
