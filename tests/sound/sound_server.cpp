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

SoundServer::SoundServer() {
    std::string runtime = dir_ / "runtime", home = dir_ / "home";
    fs::create_directories(home);
    fs::create_directories(runtime + "/pulse");
    fs::permissions(runtime, fs::perms::owner_all);
    fs::permissions(runtime + "/pulse", fs::perms::owner_all);
    // Where a client looks by itself, as in a desktop session.
    std::string socket = runtime + "/pulse/native";
    // The script replaces the system's (-n): one null sink and the socket,
    // open to this machine's clients without a cookie.
    std::ofstream(dir_ / "server.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
        << "load-module module-null-sink sink_name=jivex rate=" << sink_rate << " channels=1\n"
        << "set-default-sink jivex\n"
        << "set-default-source jivex.monitor\n";
    // The test's own tools never start a server of the user's.
    std::ofstream(dir_ / "client.conf") << "autospawn = no\n";
    environment_ = {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime};
    tools_environment_ = environment_;
    tools_environment_.push_back("PULSE_CLIENTCONFIG=" + (dir_ / "client.conf"));
    server_address_ = "unix:" + socket;
    std::vector<std::string> server_environment = tools_environment_;
    server_environment.push_back("PULSE_RUNTIME_PATH=" + runtime + "/pulse");
    server_environment.push_back("XDG_CONFIG_HOME=" + (dir_ / "config"));
    // As the test's own child, in the foreground, never ending by itself;
    // as root too (CI), where it only warns.
    pid_ = spawn({"pulseaudio", "--daemonize=no", "-n", "--file=" + (dir_ / "server.pa"),
                  "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"},
                 server_environment, "", dir_ / "server.log");
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        if (waitpid(spawn({"pactl", "info"}, tools_environment_), &status, 0) > 0 &&
            WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
        std::this_thread::sleep_for(50ms);
    }
    std::string log = read_file(dir_ / "server.log");
    if (pid_ > 0) stop(pid_);
    throw std::runtime_error("the sound server did not start:\n" + log);
}

std::vector<std::string> SoundServer::clients() const {
    std::string listing = dir_ / "clients";
    int status = 0;
    waitpid(spawn({"pactl", "list", "short", "clients"}, tools_environment_, listing), &status, 0);
    std::vector<std::string> names;
    std::istringstream lines(read_file(listing));
    for (std::string line; std::getline(lines, line);) {
        // index, module, name, ...; the listing's own client is not counted
        std::istringstream fields(line);
        std::string index, module, name;
        fields >> index >> module >> name;
        if (!name.empty() && name != "pactl") names.push_back(name);
    }
    return names;
}

SoundServer::~SoundServer() {
    if (pid_ > 0) stop(pid_);
}

// --- Recording ---

Recorder::Recorder(const SoundServer& server, std::chrono::milliseconds latency)
    : file_(server.path("recording.raw")) {
    pid_ = spawn({"parec", "--raw", "--format=s16le", "--rate=" + std::to_string(sink_rate),
                  "--channels=1", "--latency-msec=" + std::to_string(latency.count()),
                  "--device=jivex.monitor"},
                 server.tools_environment(), file_, server.path("parec.log"));
}

Recorder::~Recorder() {
    if (pid_ > 0) stop(pid_);
}

bool Recorder::wait_for_samples(std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    std::error_code error;
    while (fs::file_size(file_, error) == 0 || error) {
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
    constexpr double apart = 0.050;  // s of silence between two sounds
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
