// The speaker through a real sound server: Jivex in a pseudo-terminal,
// ALSA's default device routed to a PulseAudio server of the test's own, the
// sink's output recorded and measured. Every sound must come out whole: the
// first of a session, whenever it starts, and the first after a silence, when
// the stream has been let go and opened again; and idle, Jivex and the server
// must sleep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "e2e/pty_terminal.h"
#include "sound/sound_server.h"

namespace {

const std::string jivex = JIVEX_BINARY;

// Settings of the user's that would steer the sound path are not passed on
// to the sessions below, which set their own.
const bool user_settings_cleared = [] {
    for (const char* name : {"PULSE_SERVER", "PULSE_SINK", "PULSE_COOKIE", "PULSE_CLIENTCONFIG",
                             "PULSE_RUNTIME_PATH", "SSH_CONNECTION", "SSH_TTY", "ALSA_CONFIG_PATH",
                             "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"})
        unsetenv(name);
    return true;
}();
const std::string prompt = "[C:\\]";

int count_on_screen(const PtyTerminal& t, const std::string& text) {
    std::string screen = t.screen_text();
    int n = 0;
    for (auto at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
}

// Waits while reading what the program writes, so that it never blocks on
// a full terminal.
void pause(PtyTerminal& t, std::chrono::milliseconds how_long) {
    t.wait_for([] { return false; }, how_long);
}

struct Reply {
    const char* word;
    double planned_s;        // the sound's length by the timeline
    const char* shown;       // a line the reply shows
    bool sound_follows;      // after that line (else the line follows the sound)
    const char* key_before;  // what the reply waits for before its sound
    const char* key_after;   // and after it
    bool noise;              // 1 ms tones that run into one another
};

const Reply subst{"SUBST", 3.000, "System Halted.", true, "", "\r", false};
const Reply chkdsk{"CHKDSK", 2.400, "Press [F3] for Details.", false, "", "", false};
const Reply join{"JOIN", 1.500, "Press any key for a system crash.", true, "x", "\r", true};

void play(PtyTerminal& t, const Reply& reply) {
    int before = count_on_screen(t, reply.shown);
    t.send(std::string(reply.word) + "\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, reply.shown) > before; }, 10s))
        << t.screen_text();
    t.send(reply.key_before);
    if (reply.sound_follows) pause(t, std::chrono::milliseconds(int(reply.planned_s * 1000) + 300));
    t.send(reply.key_after);
    pause(t, 300ms);
}

void end_with_the_exit_word(PtyTerminal& t) {
    t.send("vrek\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, "Now you can go back to MS DOS"); }))
        << t.screen_text();
    t.send("\r");
    ASSERT_TRUE(t.wait_exit().has_value());
}

// How far ahead the sink renders (see Recorder): ready for a new stream, or
// starting one only at its next render, up to 2 s late, as an idle server.
struct Sink {
    const char* name;
    std::chrono::milliseconds recorder_latency;
    std::chrono::milliseconds catch_up;  // until the recording holds what was played
};
const Sink ready{"ready", 5ms, 500ms};
const Sink two_seconds_ahead{"two_seconds_ahead", 2000ms, 4500ms};

struct Case {
    const Reply* reply;
    double delay_s;  // after the prompt, for the first sound of the session
    const Sink* sink;
};

class FirstSoundAndAfterASilence : public testing::TestWithParam<Case> {};

// The reply as the session's first sound, started this long after the
// prompt; then, after 3.5 s of silence (the stream is let go after 2 s), once
// more; then the exit word. Exactly these two sounds are recorded, each as
// long as the timeline plans it, and after them nothing.
TEST_P(FirstSoundAndAfterASilence, EachSoundWholeAndNothingAfterTheExitWord) {
    const Case& c = GetParam();
    SoundServer server;
    Recorder recorder(server, c.sink->recorder_latency);
    ASSERT_TRUE(recorder.wait_for_samples(10s));
    {
        PtyTerminal t(25, 80, {jivex}, server.client_environment());
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }, 10s)) << t.screen_text();
        pause(t, std::chrono::milliseconds(int(c.delay_s * 1000)));
        ASSERT_NO_FATAL_FAILURE(play(t, *c.reply));
        pause(t, 3500ms);
        ASSERT_NO_FATAL_FAILURE(play(t, *c.reply));
        pause(t, 500ms);
        ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    }
    std::this_thread::sleep_for(c.sink->catch_up);
    std::vector<std::int16_t> recording = recorder.finish();
    std::vector<Sound> sounds = sounds_in(recording);

    ASSERT_EQ(sounds.size(), 2u) << "sounds recorded";
    const char* which[] = {"first of the session", "after a silence"};
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        SCOPED_TRACE(which[i]);
        std::printf("%s %s, %s sink: %.4f s (planned %.3f), longest silence %.2f ms\n",
                    c.reply->word, which[i], c.sink->name, sounds[i].length(), c.reply->planned_s,
                    sounds[i].longest_silence * 1000);
        EXPECT_NEAR(sounds[i].length(), c.reply->planned_s, 0.015);
        if (c.reply->noise) {
            EXPECT_LE(sounds[i].longest_silence, 0.002);
        }
    }
    // Not even a click after the last sound: its tail dies out within 50 ms.
    auto after = std::size_t((sounds.back().end + 0.050) * sink_rate);
    int loudest = 0;
    for (std::size_t i = after; i < recording.size(); ++i)
        loudest = std::max(loudest, std::abs(int(recording[i])));
    EXPECT_LE(loudest, 1) << "after the last sound";
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Sink* sink : {&ready, &two_seconds_ahead})
        for (const Reply* reply : {&subst, &chkdsk, &join})
            for (double delay : {0.1, 0.5, 1.0, 1.5}) all.push_back({reply, delay, sink});
    return all;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.reply->word << " " << c.delay_s << " s after the prompt, " << c.sink->name << " sink";
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(c.reply->word) + "_" + std::to_string(int(c.delay_s * 1000)) + "ms_" +
           c.sink->name;
}

INSTANTIATE_TEST_SUITE_P(SoundServer, FirstSoundAndAfterASilence, testing::ValuesIn(cases()),
                         case_name);

// Idle at the prompt after a sound and 3 s of silence, for 10 s: Jivex's
// threads wake no more than bash does, give or take five, and its server no
// more than a server that nobody uses. No recorder: it would keep the server
// busy. The main thread's wait belongs to the terminal host, whose own test
// counts it; it is printed here.
TEST(SoundServerIdle, JivexAndItsServerSleepAfterASilence) {
    SoundServer server, unused;
    PtyTerminal t(25, 80, {jivex}, server.client_environment());
    PtyTerminal bash(25, 80, {"/bin/bash", "--norc", "--noprofile", "-i"}, {"PS1=$ "});
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }, 10s)) << t.screen_text();
    ASSERT_NO_FATAL_FAILURE(play(t, subst));
    pause(t, 3000ms);
    bash.settle();

    auto jivex_before = thread_switches(t.pid()), bash_before = thread_switches(bash.pid());
    auto server_before = thread_switches(server.pid());
    auto unused_before = thread_switches(unused.pid());
    pause(t, 10s);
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

// What each of a process's open file descriptors names: a path, or
// "socket:[inode]", "pipe:[inode]" and the like.
std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        names.push_back(std::filesystem::read_symlink(fd.path(), error).string());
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
    ASSERT_TRUE(recorder.wait_for_samples(10s));
    std::vector<std::string> clients_before = server.clients();
    std::vector<std::string> environment = server.client_environment();
    environment.push_back(c.remote);
    if (c.names_the_server) environment.push_back("PULSE_SERVER=" + server.address());
    {
        PtyTerminal t(25, 80, {jivex}, environment);
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }, 10s)) << t.screen_text();
        auto entered = std::chrono::steady_clock::now();
        t.send("SUBST\r\r");
        ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, prompt) == 2; }, 20s))
            << t.screen_text();
        EXPECT_GE(std::chrono::steady_clock::now() - entered, 3s) << "the beep's time";
        if (!c.names_the_server) {
            for (const std::string& file : open_files(t.pid())) {
                EXPECT_NE(file.rfind("/dev/snd", 0), 0u) << file;
                EXPECT_NE(file.rfind("socket:", 0), 0u) << file;
            }
            EXPECT_EQ(server.clients(), clients_before);
        }
        ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    }
    std::this_thread::sleep_for(ready.catch_up);
    std::vector<Sound> sounds = sounds_in(recorder.finish());
    EXPECT_EQ(sounds.size(), c.names_the_server ? 1u : 0u);
}

void PrintTo(const RemoteCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    SoundServer, RemoteSession,
    testing::Values(
        RemoteCase{"ssh_connection", "SSH_CONNECTION=127.0.0.1 50000 127.0.0.1 22", false},
        RemoteCase{"ssh_tty", "SSH_TTY=/dev/pts/9", false},
        RemoteCase{"server_named", "SSH_CONNECTION=127.0.0.1 50000 127.0.0.1 22", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
