// A sound server of the test's own: a PulseAudio daemon with one null sink
// (48 kHz, mono), in a scratch directory with its own home, runtime
// directory and script, started as the test's child and stopped by its pid;
// a recording of what the sink plays, taken from its monitor with parec; and
// the sounds found in such a recording.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "e2e/session.h"

inline constexpr int sink_rate = 48000;

class SoundServer {
  public:
    SoundServer();  // returns once the server answers; throws if it does not
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    pid_t pid() const { return pid_; }
    // What a client of a desktop session has to find this server by itself,
    // and nothing of the user's: "NAME=value" settings.
    const std::vector<std::string>& client_environment() const { return environment_; }
    // The same for the test's own tools, which never start a server.
    const std::vector<std::string>& tools_environment() const { return tools_environment_; }
    // The server's address as PULSE_SERVER takes it.
    const std::string& address() const { return server_address_; }
    // The names of the clients connected now, the asking tool's left out.
    std::vector<std::string> clients() const;
    std::string path(const char* file) const { return dir_ / file; }

  private:
    ScratchDir dir_;
    std::vector<std::string> environment_, tools_environment_;
    std::string server_address_;
    pid_t pid_ = -1;
};

// Starts a program with extra "NAME=value" settings, its output to files
// (empty: /dev/null); its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& out = "", const std::string& err = "");
// Ends it (SIGTERM) and waits for it; its wait status.
int stop(pid_t pid);

// What the sink plays, from its monitor. The sink renders as far ahead as
// its clients let it: a recorder asking for a latency of 2 s keeps the sink
// two seconds ahead, so that a new stream starts only when the sink next
// renders (up to 2 s late), as an idle server does; a small latency keeps it
// ready for a new stream at once.
class Recorder {
  public:
    Recorder(const SoundServer& server, std::chrono::milliseconds latency);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // Once the sink's samples arrive; false if none came before the deadline.
    bool wait_for_samples(std::chrono::milliseconds deadline);
    // Stops recording; the samples recorded.
    std::vector<std::int16_t> finish();

  private:
    std::string file_;
    pid_t pid_ = -1;
};

// One sound in a recording: from its first zero crossing to its last, in
// seconds from the recording's start, and the longest stretch inside it in
// which nothing sounded. Sounds are apart where nothing sounds for 50 ms.
struct Sound {
    double start = 0, end = 0;
    double longest_silence = 0;
    double length() const { return end - start; }
};
std::vector<Sound> sounds_in(const std::vector<std::int16_t>& samples);

// Voluntary and involuntary context switches of each of a process's threads,
// by thread id: how often each woke up.
using ThreadSwitches = std::map<pid_t, std::int64_t>;
ThreadSwitches thread_switches(pid_t pid);
// Between two readings: the process's main thread, and all its others
// (threads that came meanwhile count from zero).
struct Wakeups {
    std::int64_t main = 0, others = 0;
    std::int64_t total() const { return main + others; }
};
Wakeups wakeups_between(pid_t pid, const ThreadSwitches& before, const ThreadSwitches& after);
