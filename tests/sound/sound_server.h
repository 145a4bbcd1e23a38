// A sound server of the test's own, speaking PulseAudio's native protocol:
// a PulseAudio daemon, or PipeWire with its session manager, its PulseAudio
// server and a session bus of their own. Each has one null sink (48 kHz,
// mono) and listens where a desktop session's client looks by itself, in a
// scratch directory with its own home and runtime directory; its processes
// are the test's children, stopped by their pids. Beside it: a recording of
// what the sink plays, taken from its monitor with parec; the sounds found
// in such a recording; and the wake-ups of a process's threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "e2e/session.h"

inline constexpr int sink_rate = 48000;

enum class ServerKind { pulseaudio, pipewire };
const char* name_of(ServerKind kind);
// The kind a test runs where any will do: PulseAudio where it is installed.
#ifdef JIVEX_TEST_PULSEAUDIO
inline constexpr ServerKind any_server = ServerKind::pulseaudio;
#else
inline constexpr ServerKind any_server = ServerKind::pipewire;
#endif

class SoundServer {
  public:
    // Returns once the server answers with its sink; throws if it does not.
    explicit SoundServer(ServerKind kind = any_server);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // The process that serves the clients: the daemon, or PipeWire's
    // PulseAudio server.
    pid_t pid() const { return pids_.empty() ? -1 : pids_.back(); }
    // Killed at once (SIGKILL), as a server that crashes; serve() starts it
    // again in the same place.
    void kill_now();
    void serve();

    // What a client of a desktop session has to find this server by itself,
    // and nothing of the user's: "NAME=value" settings.
    const std::vector<std::string>& client_environment() const { return environment_; }
    // The same for the test's own tools, which never start a server.
    const std::vector<std::string>& tools_environment() const { return tools_environment_; }
    // The server's address as PULSE_SERVER takes it.
    std::string address() const { return "unix:" + socket_; }
    // The names of the clients connected now, the asking tool's left out.
    std::vector<std::string> clients() const;
    // The playback streams open now.
    int playback_streams() const;
    std::string path(const char* file) const { return dir_ / file; }
    // The client's home (client_environment's HOME).
    std::string home() const { return dir_ / "client-home"; }

  private:
    void start_and_wait();
    std::string run_tool(const std::vector<std::string>& argv) const;
    bool answers() const;
    void wait_for_socket(const std::string& path) const;
    void stop_all(int signal);

    ServerKind kind_;
    ScratchDir dir_;
    std::string socket_;
    std::vector<std::string> environment_, tools_environment_, server_environment_;
    std::vector<pid_t> pids_;  // in the order started; stopped the other way round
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
    bool wait_for_samples(std::chrono::milliseconds deadline = 10s);
    // Once the recording holds `more` of sound (or silence) past what was
    // played by now.
    bool wait_for_more(std::chrono::milliseconds more, std::chrono::milliseconds deadline = 20s);
    // Stops recording; the samples recorded.
    std::vector<std::int16_t> finish();

  private:
    std::size_t bytes() const;
    std::string file_;
    std::chrono::milliseconds latency_;
    pid_t pid_ = -1;
};

// One sound in a recording: from its first zero crossing to its last, in
// seconds from the recording's start, and the longest stretch inside it in
// which nothing sounded. Sounds are apart where nothing sounds for 0.5 s.
// The speaker's own sounds hold no silence as long as `gap` (the crash
// noise's longest at a sink is a sample or two); a longer one is the sink's,
// whose client fell behind (on a loaded machine), and it delays the rest of
// the sound.
struct Sound {
    static constexpr double gap = 0.002;
    double start = 0, end = 0;
    double longest_silence = 0;
    double gaps = 0;  // the silences longer than `gap`, added up
    double length() const { return end - start; }
    double sounding() const { return length() - gaps; }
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
