#include "sound/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& out, const std::string& err) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        auto redirect = [](const std::string& file, int fd) {
            int to = open(file.empty() ? "/dev/null" : file.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (to >= 0) dup2(to, fd);
        };
        redirect("", 0);
        redirect(out, 1);
        redirect(err, 2);
        for (const std::string& setting : environment) {
            auto equals = setting.find('=');
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int stop(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    return status;
}

// --- The server ---

const char* name_of(ServerKind kind) {
    return kind == ServerKind::pulseaudio ? "pulseaudio" : "pipewire";
}

SoundServer::SoundServer(ServerKind kind) : kind_(kind) {
    std::string runtime = dir_ / "runtime", home = dir_ / "home";
    fs::create_directories(home);
    fs::create_directories(dir_ / "client-home");
    fs::create_directories(runtime + "/pulse");
    fs::permissions(runtime, fs::perms::owner_all);
    fs::permissions(runtime + "/pulse", fs::perms::owner_all);
    // Where a client looks by itself, as in a desktop session.
    socket_ = runtime + "/pulse/native";
    // The client's home is its own, as empty as a new user's: the test's
    // tools make their cookie in theirs.
    environment_ = {"HOME=" + (dir_ / "client-home"), "XDG_RUNTIME_DIR=" + runtime};
    // The test's own tools never start a server of the user's.
    std::ofstream(dir_ / "client.conf") << "autospawn = no\n";
    tools_environment_ = {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime};
    tools_environment_.push_back("PULSE_CLIENTCONFIG=" + (dir_ / "client.conf"));
    server_environment_ = tools_environment_;
    server_environment_.push_back("XDG_CONFIG_HOME=" + (dir_ / "config"));
    server_environment_.push_back("XDG_STATE_HOME=" + (dir_ / "state"));
    server_environment_.push_back("PULSE_RUNTIME_PATH=" + runtime + "/pulse");
    if (kind_ == ServerKind::pulseaudio) {
        // The script replaces the system's (-n): one null sink and the
        // socket, open to this machine's clients without a cookie.
        std::ofstream(dir_ / "server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_ << "\n"
            << "load-module module-null-sink sink_name=jivex rate=" << sink_rate << " channels=1\n"
            << "set-default-sink jivex\n"
            << "set-default-source jivex.monitor\n";
    } else {
        server_environment_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "bus"));
    }
    serve();
}

void SoundServer::serve() {
    // A server that does not come up leaves no process behind: the
    // destructor of an object whose constructor threw never runs.
    try {
        start_and_wait();
    } catch (...) {
        stop_all(SIGTERM);
        throw;
    }
}

void SoundServer::start_and_wait() {
    auto started = [&](std::vector<std::string> argv, const char* log) {
        pids_.push_back(spawn(argv, server_environment_, "", dir_ / log));
    };
    if (kind_ == ServerKind::pulseaudio) {
        // As the test's own child, in the foreground, never ending by itself;
        // as root too (CI), where it only warns.
        started({"pulseaudio", "--daemonize=no", "-n", "--file=" + (dir_ / "server.pa"),
                 "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"},
                "server.log");
    } else {
        // Each waits for the one before: its socket is where the next one
        // connects, and a client that finds none gives up.
        started({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                 "--address=unix:path=" + (dir_ / "bus")},
                "bus.log");
        wait_for_socket(dir_ / "bus");
        started({"pipewire"}, "pipewire.log");
        wait_for_socket(dir_ / "runtime/pipewire-0");
        started({"wireplumber"}, "wireplumber.log");
        started({"pipewire-pulse"}, "server.log");
    }
    bool up = false;
    for (int i = 0; i < 400 && !up; ++i) {
        for (pid_t pid : pids_)
            if (int status; waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(pids_, pid);  // reaped: never signalled again
                throw std::runtime_error(std::string(name_of(kind_)) + " ended at start:\n" +
                                         read_file(dir_ / "server.log"));
            }
        up = answers();
        if (!up) std::this_thread::sleep_for(50ms);
    }
    if (up && kind_ == ServerKind::pipewire &&
        run_tool({"pactl", "list", "short", "sinks"}).find("jivex") == std::string::npos) {
        run_tool({"pactl", "load-module", "module-null-sink", "sink_name=jivex",
                  "rate=" + std::to_string(sink_rate), "channels=1"});
        run_tool({"pactl", "set-default-sink", "jivex"});
        run_tool({"pactl", "set-default-source", "jivex.monitor"});
    }
    std::string sinks = up ? run_tool({"pactl", "list", "short", "sinks"}) : "";
    if (sinks.find("jivex") == std::string::npos) {
        std::string log = read_file(dir_ / "server.log");
        throw std::runtime_error(std::string(name_of(kind_)) + " did not start:\n" + log);
    }
}

void SoundServer::wait_for_socket(const std::string& path) const {
    for (int i = 0; i < 400; ++i) {
        struct stat s {};
        if (stat(path.c_str(), &s) == 0 && S_ISSOCK(s.st_mode)) return;
        std::this_thread::sleep_for(25ms);
    }
    throw std::runtime_error("no socket at " + path);
}

bool SoundServer::answers() const {
    int status = 0;
    return waitpid(spawn({"pactl", "info"}, tools_environment_), &status, 0) > 0 &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SoundServer::stop_all(int signal) {
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
        kill(*pid, signal);
        kill(*pid, SIGCONT);  // a server a test froze takes it only once it runs
        int status = 0;
        waitpid(*pid, &status, 0);
    }
    pids_.clear();
}

void SoundServer::kill_now() { stop_all(SIGKILL); }

SoundServer::~SoundServer() { stop_all(SIGTERM); }

std::string SoundServer::run_tool(const std::vector<std::string>& argv) const {
    std::string out = dir_ / "tool.out";
    int status = 0;
    waitpid(spawn(argv, tools_environment_, out), &status, 0);
    return read_file(out);
}

std::vector<std::string> SoundServer::clients() const {
    std::vector<std::string> names;
    std::istringstream lines(run_tool({"pactl", "list", "short", "clients"}));
    for (std::string line; std::getline(lines, line);) {
        // index, module, name, ...; the listing's own client is not counted
        std::istringstream fields(line);
        std::string index, module, name;
        fields >> index >> module >> name;
        if (!name.empty() && name != "pactl") names.push_back(name);
    }
    return names;
}

int SoundServer::playback_streams() const {
    std::istringstream lines(run_tool({"pactl", "list", "short", "sink-inputs"}));
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += !line.empty();
    return n;
}

// --- Recording ---

Recorder::Recorder(const SoundServer& server, std::chrono::milliseconds latency)
    : file_(server.path("recording.raw")), latency_(latency) {
    pid_ = spawn({"parec", "--raw", "--format=s16le", "--rate=" + std::to_string(sink_rate),
                  "--channels=1", "--latency-msec=" + std::to_string(latency.count()),
                  "--device=jivex.monitor"},
                 server.tools_environment(), file_, server.path("parec.log"));
}

Recorder::~Recorder() {
    if (pid_ > 0) stop(pid_);
}

std::size_t Recorder::bytes() const {
    std::error_code error;
    auto size = fs::file_size(file_, error);
    return error ? 0 : std::size_t(size);
}

bool Recorder::wait_for_samples(std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (bytes() == 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool Recorder::wait_for_more(std::chrono::milliseconds more, std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    // A recorder with a large latency gets the sink's samples that much late.
    std::size_t wanted = bytes() + std::size_t((latency_ + more).count()) * sink_rate / 1000 * 2;
    while (bytes() < wanted) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<std::int16_t> Recorder::finish() {
    if (pid_ > 0) stop(pid_);
    pid_ = -1;
    std::string bytes = read_file(file_);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8);
    return samples;
}

// --- Sounds ---

std::vector<Sound> sounds_in(const std::vector<std::int16_t>& samples) {
    // A crossing counts where the wave swings past this level on both sides
    // (a hundredth of the speaker's level), so the last faint wiggles of the
    // speaker filter's tail do not; silence is what rounds to a step of the
    // recording's quantum at most.
    constexpr int swing = 80, silent = 1;
    constexpr double apart = 0.500;  // s of silence between two sounds
    std::vector<double> crossings;   // in samples, between two samples
    int side = 0;
    std::size_t last_on_side = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        int now = samples[i] > swing ? 1 : samples[i] < -swing ? -1 : 0;
        if (now == 0) continue;
        // A swing after silence starts a sound of its own: no crossing.
        if (double(i - last_on_side) / sink_rate > apart) side = 0;
        if (side != 0 && now != side) {
            // Where the sign changes between the two swings.
            std::size_t j = last_on_side;
            while (j + 1 < i && (samples[j + 1] > 0) == (side > 0) && samples[j + 1] != 0) ++j;
            double a = samples[j], b = samples[j + 1];
            crossings.push_back(double(j) + (a == b ? 0 : a / (a - b)));
        }
        side = now;
        last_on_side = i;
    }
    std::vector<Sound> sounds;
    for (std::size_t k = 0; k < crossings.size(); ++k) {
        double at = crossings[k] / sink_rate;
        if (sounds.empty() || at - sounds.back().end > apart)
            sounds.push_back({at, at, 0});
        else
            sounds.back().end = at;
    }
    for (Sound& sound : sounds) {
        std::size_t run = 0;
        auto from = std::size_t(sound.start * sink_rate), to = std::size_t(sound.end * sink_rate);
        for (std::size_t i = from; i <= to && i < samples.size(); ++i) {
            run = std::abs(samples[i]) <= silent ? run + 1 : 0;
            sound.longest_silence = std::max(sound.longest_silence, double(run) / sink_rate);
            bool gap_ends = run > 0 && (i + 1 > to || i + 1 >= samples.size() ||
                                        std::abs(samples[i + 1]) > silent);
            if (gap_ends && double(run) / sink_rate > Sound::gap)
                sound.gaps += double(run) / sink_rate;
        }
    }
    return sounds;
}

// --- Wake-ups ---

ThreadSwitches thread_switches(pid_t pid) {
    ThreadSwitches switches;
    std::error_code error;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::int64_t count = 0;
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                count += std::stoll(line.substr(line.find(':') + 1));
        switches[pid_t(std::stol(task.path().filename().string()))] = count;
    }
    return switches;
}

Wakeups wakeups_between(pid_t pid, const ThreadSwitches& before, const ThreadSwitches& after) {
    Wakeups w;
    for (const auto& [tid, count] : after) {
        auto was = before.find(tid);
        std::int64_t woke = count - (was == before.end() ? 0 : was->second);
        (tid == pid ? w.main : w.others) += woke;
    }
    return w;
}
