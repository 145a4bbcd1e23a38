// Jivex as the guest login of a real sshd: a server of the test's own on
// 127.0.0.1 with the shipped drop-in and limits, one throwaway account whose
// login shell is Jivex, and OpenSSH's own clients, in a pseudo-terminal or
// without one. What a guest sends may reach Jivex and nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/pty_terminal.h"
#include "e2e/session.h"
#include "ssh/client_config.h"

extern char** environ;

namespace {

const std::string jivex = JIVEX_BINARY;
const std::string sshd = JIVEX_SSHD;
const std::string ssh_client = JIVEX_SSH;
const std::string service_dir = JIVEX_SERVICE_DIR;  // the shipped drop-in and limits
const std::string found_inputs = JIVEX_FOUND_INPUTS;  // what broke an earlier key decoder
// The throwaway account: fixed, so that a run that was killed leaves one
// that the next removes, and never the administrator's own guest.
const std::string account = "jivex-test-guest";
// Runs of this test on one machine share the account: each waits its turn.
const char* const lock_path = "/run/lock/jivex-guest-test.lock";

const std::string prompt = "[C:\\]";
const std::string bad_command = "Bad command or file name.";
const std::string refusal = "jivex: needs a terminal\n";

// What a guest must never see: a shell's or a tool's words, a file's
// contents, or a library's complaint.
const char* const leaks[] = {
    "root:x:0:0", "uid=",        "sh: ",   "bash",    "not found", "No such file",
    "ALSA lib",   "termkey",     "pulse",  "jack",    "PortAudio", "Segmentation",
    "core dumped", "Aborted",    "Permission denied",
};

bool on_screen(const PtyTerminal& t, const std::string& text) {
    return t.screen_text().find(text) != std::string::npos;
}

std::string replace_line(std::string text, const std::string& line, const std::string& by) {
    std::size_t at = text.find(line + "\n");
    if (at == std::string::npos || text.find(line + "\n", at + 1) != std::string::npos)
        throw std::runtime_error("the shipped file has no single line \"" + line + "\"");
    return text.replace(at, line.size(), by);
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A command run to its end, standard input from /dev/null; what it wrote to
// standard output and error together.
struct Ran {
    int status = -1;  // the wait status
    std::string output;
};
Ran run(const std::vector<std::string>& argv, std::chrono::seconds deadline = 60s) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Ran ran;
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    auto until = std::chrono::steady_clock::now() + deadline;
    char buffer[4096];
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        if (std::chrono::steady_clock::now() >= until) break;
        if (poll(&fd, 1, 100) <= 0) continue;
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        ran.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (std::chrono::steady_clock::now() >= until) kill(pid, SIGKILL);
    waitpid(pid, &ran.status, 0);
    return ran;
}

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The pids of the processes whose real user is uid.
std::vector<pid_t> processes_of(uid_t uid) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream status("/proc/" + std::string(entry->d_name) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) == 0) {
                if (static_cast<uid_t>(std::stoul(line.substr(4))) == uid) pids.push_back(pid);
                break;
            }
        }
    }
    closedir(proc);
    return pids;
}

std::string exe_of(pid_t pid) {
    char path[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "";
}

// What /proc/PID/fd's links name: "/dev/pts/3", "pipe:[123]", "socket:[456]".
std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> names;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(dir.c_str());
    if (!fds) return names;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        char target[4096];
        ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n > 0) names.emplace_back(target, static_cast<std::size_t>(n));
    }
    closedir(fds);
    return names;
}

std::map<std::string, std::string> environment_of(pid_t pid) {
    std::map<std::string, std::string> variables;
    std::string all = read_file("/proc/" + std::to_string(pid) + "/environ");
    std::istringstream in(all);
    for (std::string setting; std::getline(in, setting, '\0');) {
        std::size_t eq = setting.find('=');
        if (eq != std::string::npos) variables[setting.substr(0, eq)] = setting.substr(eq + 1);
    }
    return variables;
}

// A port on 127.0.0.1 that nothing listens on just now.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(s);
        throw std::runtime_error("no free port");
    }
    close(s);
    return ntohs(address.sin_port);
}

// The test's own sshd and guest account. The drop-in and the limits are the
// shipped files with the account's name in place of "guest"; edit may change
// the drop-in's copy further.
class GuestServer {
  public:
    explicit GuestServer(const std::function<std::string(std::string)>& edit = nullptr) {
        lock_ = open(lock_path, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) throw std::runtime_error("cannot take the lock");
        remove_account();
        // The guest must reach its home and its shell: the scratch folder is
        // root's, readable by all, and nothing in it is the guest's to write.
        chmod(dir_.path.c_str(), 0755);
        home = dir_ / "home";
        mkdir(home.c_str(), 0755);
        mkdir((dir_ / "bin").c_str(), 0755);
        shell = dir_ / "bin/jivex";
        write_file(shell, read_file(jivex));
        chmod(shell.c_str(), 0755);
        check(run({"/usr/sbin/useradd", "-M", "-U", "-d", home, "-s", shell, account}), "useradd");
        check(run({"/usr/bin/passwd", "-d", account}), "passwd -d");
        const passwd* entry = getpwnam(account.c_str());
        if (!entry) throw std::runtime_error("the account was not made");
        uid = entry->pw_uid;

        std::string limits = read_file(service_dir + "/limits.conf");
        for (std::size_t at = 0; (at = limits.find("\nguest ", at)) != std::string::npos;)
            limits.replace(at + 1, 5, account), at += account.size();
        write_file(limits_path(), limits);
        std::string drop_in = replace_line(read_file(service_dir + "/jivex-guest.conf"),
                                           "Match User guest", "Match User " + account);
        write_file(dir_ / "guest.conf", edit ? edit(drop_in) : drop_in);

        check(run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir_ / "host_key"}),
              "ssh-keygen");
        // sshd's compiled-in place for its unprivileged child; the ssh
        // service makes it at start, and it is left for the next.
        mkdir("/run/sshd", 0755);
        start();
        write_file(dir_ / "known_hosts", "[127.0.0.1]:" + std::to_string(port) + " " +
                                             read_file(dir_ / "host_key.pub"));
        write_file(client_config(), ssh_client_config("guest-service", "127.0.0.1", port, account,
                                                      dir_ / "known_hosts"));
    }

    ~GuestServer() {
        if (sshd_pid_ > 0) {
            kill(sshd_pid_, SIGTERM);
            waitpid(sshd_pid_, nullptr, 0);
        }
        remove_account();
        if (lock_ >= 0) close(lock_);
    }
    GuestServer(const GuestServer&) = delete;
    GuestServer& operator=(const GuestServer&) = delete;

    std::string client_config() const { return dir_ / "ssh_config"; }
    std::string scratch(const char* name) const { return dir_ / name; }
    const ScratchDir& dir() const { return dir_; }
    std::string log() const { return read_file(dir_ / "sshd.log"); }

    // ssh with the test's client configuration, in argv form.
    std::vector<std::string> ssh(std::vector<std::string> arguments) const {
        std::vector<std::string> argv = {ssh_client, "-F", client_config()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    // The guest's Jivex once it runs (the account's processes that are the
    // copied program), or 0 if none came before the deadline.
    pid_t guest_jivex(std::chrono::seconds deadline = 30s) const {
        auto until = std::chrono::steady_clock::now() + deadline;
        do {
            for (pid_t pid : processes_of(uid))
                if (exe_of(pid) == shell) return pid;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < until);
        return 0;
    }

    // What the account runs now, by program: sshd's session process and
    // Jivex are all a guest may have.
    std::multiset<std::string> guest_programs() const {
        std::multiset<std::string> programs;
        for (pid_t pid : processes_of(uid)) programs.insert(exe_of(pid));
        return programs;
    }

    // Waits until the account has no process left.
    bool guest_gone(std::chrono::seconds deadline = 30s) const {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (!processes_of(uid).empty()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    std::string home, shell;
    uid_t uid = 0;
    int port = 0;

  private:
    static std::string limits_path() { return "/etc/security/limits.d/" + account + ".conf"; }

    static void check(const Ran& ran, const char* what) {
        if (exit_code(ran.status) != 0)
            throw std::runtime_error(std::string(what) + " failed: " + ran.output);
    }

    // A leftover from a killed run goes first: its processes by pid, then
    // the account, its group and its limits.
    static void remove_account() {
        if (const passwd* entry = getpwnam(account.c_str())) {
            uid_t leftover = entry->pw_uid;
            for (int round = 0; round < 100 && !processes_of(leftover).empty(); ++round) {
                for (pid_t pid : processes_of(leftover)) kill(pid, SIGKILL);
                std::this_thread::sleep_for(20ms);
            }
            run({"/usr/sbin/userdel", "-f", account});
        }
        unlink(limits_path().c_str());
    }

    // sshd in the foreground on a free port; another port if that one was
    // taken meanwhile.
    void start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = free_port();
            write_file(dir_ / "sshd_config",
                       "Include " + dir_ / "guest.conf" + "\n"
                       "ListenAddress 127.0.0.1:" + std::to_string(port) + "\n"
                       "HostKey " + dir_ / "host_key" + "\n"
                       "PidFile " + dir_ / "sshd.pid" + "\n"
                       "UsePAM yes\n"
                       // A server that allows everything around the drop-in,
                       // so that what the guest is refused is the drop-in's doing.
                       "AllowTcpForwarding yes\n"
                       "AllowAgentForwarding yes\n"
                       "AllowStreamLocalForwarding yes\n"
                       "X11Forwarding yes\n"
                       "PermitTunnel yes\n"
                       "AcceptEnv *\n"
                       "Subsystem sftp internal-sftp\n");
            std::string log = dir_ / "sshd.log";
            unlink(log.c_str());
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT, 0600);
            std::string config = dir_ / "sshd_config";
            const char* argv[] = {sshd.c_str(), "-D", "-e", "-f", config.c_str(), nullptr};
            int spawned = posix_spawn(&sshd_pid_, sshd.c_str(), &actions, nullptr,
                                      const_cast<char**>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) throw std::runtime_error("cannot start " + sshd);
            const std::string listening = "Server listening on 127.0.0.1 port " +
                                          std::to_string(port) + ".";
            for (;;) {
                if (read_file(log).find(listening) != std::string::npos) return;
                int status = 0;
                if (waitpid(sshd_pid_, &status, WNOHANG) == sshd_pid_) break;
                std::this_thread::sleep_for(10ms);
            }
            sshd_pid_ = -1;
            if (read_file(log).find("Address already in use") == std::string::npos)
                throw std::runtime_error("sshd did not start:\n" + read_file(log));
        }
        throw std::runtime_error("sshd found no free port");
    }

    int lock_ = -1;
    ScratchDir dir_;
    pid_t sshd_pid_ = -1;
};

// ssh -tt from an 80x25 terminal, under the shell that writes the terminal's
// modes down before and after, and the status ssh ended with.
struct GuestSession {
    PtyTerminal t;
    GuestSession(const GuestServer& server, const std::string& options = "",
                 const std::string& command = "", std::vector<std::string> environment = {})
        : t(25, 80,
            {"/bin/sh", "-c",
             wrapper_script("exec \"$S\" -F \"$D/ssh_config\" -tt " + options + " guest-service " +
                            command)},
            with(environment, {"S=" + ssh_client, "D=" + server.dir().path})) {}

    bool at_prompt(int row) { return t.wait_for([&] { return t.row(row) == prompt; }, 30s); }

  private:
    static std::vector<std::string> with(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

// Skips where the test cannot make an account and run sshd.
#define REQUIRE_ROOT()                                                                         \
    if (geteuid() != 0)                                                                        \
    GTEST_SKIP() << "needs root, to make its throwaway account and run sshd as a server does " \
                    "(CI runs it as root)"

// The limits the shipped file sets, as /proc/PID/limits shows them.
std::map<std::string, std::string> shipped_limits() {
    const std::map<std::string, std::pair<std::string, long>> shown = {
        {"as", {"Max address space", 1024}},
        {"cpu", {"Max cpu time", 60}},
        {"fsize", {"Max file size", 1024}},
        {"nproc", {"Max processes", 1}},
    };
    std::map<std::string, std::string> limits;
    std::istringstream in(read_file(service_dir + "/limits.conf"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string who, type, item;
        long value = 0;
        if (!(words >> who >> type >> item >> value) || who != "guest") continue;
        auto it = shown.find(item);
        if (it == shown.end()) ADD_FAILURE() << "a limit the test does not know: " << line;
        else limits[it->second.first] = std::to_string(value * it->second.second);
    }
    return limits;
}

// The hard limits of a process, by name: "Max cpu time" -> "600".
std::map<std::string, std::string> hard_limits(pid_t pid) {
    std::map<std::string, std::string> limits;
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 48) continue;
        std::string name = line.substr(0, 26), rest = line.substr(26);
        name.erase(name.find_last_not_of(' ') + 1);
        std::istringstream values(rest);
        std::string soft, hard;
        values >> soft >> hard;
        limits[name] = hard;
    }
    return limits;
}

TEST(GuestService, SshdAcceptsTheShippedDropInAsItIs) {
    REQUIRE_ROOT();
    ScratchDir dir;
    run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir / "host_key"});
    write_file(dir / "sshd_config", "Include " + service_dir + "/jivex-guest.conf\n"
                                    "HostKey " + dir / "host_key" + "\n");
    mkdir("/run/sshd", 0755);
    Ran checked = run({sshd, "-t", "-f", dir / "sshd_config"});
    EXPECT_EQ(exit_code(checked.status), 0) << checked.output;
    EXPECT_EQ(checked.output, "");
}

// A whole visit: the client's command is not run, the prompt, replies, F1,
// F2, the exit word; ssh ends with status 0 and the terminal as it was.
TEST(GuestService, AGuestGetsJivexAndLeavesWithTheExitWord) {
    REQUIRE_ROOT();
    GuestServer server;
    GuestSession s(server, "", "cat /etc/passwd");
    PtyTerminal& t = s.t;
    ASSERT_TRUE(s.at_prompt(1)) << t.screen_text() << "\n" << server.log();

    pid_t pid = server.guest_jivex();
    ASSERT_NE(pid, 0);
    // No sound for a remote session: no device open, no socket to a server.
    for (const std::string& file : open_files(pid)) {
        EXPECT_EQ(file.rfind("/dev/snd", 0), std::string::npos) << file;
        EXPECT_EQ(file.rfind("socket:", 0), std::string::npos) << file;
    }
    // The shipped limits hold for the session.
    std::map<std::string, std::string> limits = hard_limits(pid);
    for (const auto& [name, value] : shipped_limits()) EXPECT_EQ(limits[name], value) << name;

    t.send("ver\r");
    ASSERT_TRUE(s.at_prompt(8)) << t.screen_text();
    EXPECT_EQ(t.row(3), "ƒJivex Release 10.0zß");
    // C: is the guest's home, which is empty.
    t.send("dir c:\r");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "Are you absolutely sure?"); }));
    t.send("y");
    ASSERT_TRUE(s.at_prompt(14)) << t.screen_text();
    EXPECT_EQ(t.row(10), "Are you absolutely sure? y");
    EXPECT_EQ(t.row(12), "No files found.");
    t.send("\x1bOP");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, " HELP "); })) << t.screen_text();
    t.send("\x1b");
    ASSERT_TRUE(t.wait_for([&] { return !on_screen(t, " HELP "); })) << t.screen_text();
    t.send("\x1bOQ");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "[ESC] - Exit"); })) << t.screen_text();
    t.send("\x1b");
    ASSERT_TRUE(s.at_prompt(14)) << t.screen_text();

    t.send("vrek\r");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "Now you can go back to MS DOS"); }));
    t.send("\r");
    ASSERT_TRUE(t.wait_exit(30s).has_value());
    Restored r = read_back(server.dir(), t);
    EXPECT_EQ(r.status, "0\n");
    EXPECT_EQ(r.after, r.before) << "stty -g before and after";
    EXPECT_FALSE(r.modes.alternate_screen);
    EXPECT_TRUE(r.modes.cursor_visible);
    for (const char* leak : leaks) EXPECT_EQ(r.output.find(leak), std::string::npos) << leak;
    EXPECT_TRUE(server.guest_gone());
}

// Without a terminal there is no Jivex to show: whatever the client asks
// for, the one line and status 1, and nothing run or fetched.
TEST(GuestService, WithoutATerminalEveryRequestGetsTheOneLine) {
    REQUIRE_ROOT();
    GuestServer server;
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {"a login without a terminal", {"-T", "guest-service"}, refusal},
        {"a command", {"guest-service", "ls", "-la", "/"}, refusal},
        {"a command that reads a file", {"guest-service", "cat /etc/passwd"}, refusal},
        {"a shell by name", {"-T", "guest-service", "/bin/sh", "-i"}, refusal},
        // sshd passes on no standard error from a subsystem.
        {"the sftp subsystem", {"-s", "guest-service", "sftp"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ran ran = run(server.ssh(c.arguments));
        EXPECT_EQ(exit_code(ran.status), 1);
        EXPECT_EQ(ran.output, c.output);
    }
    std::string copy = server.scratch("copied");
    struct Transfer {
        const char* what;
        std::vector<std::string> argv;
    };
    write_file(server.scratch("batch"), "get /etc/passwd " + copy + "\n");
    const Transfer transfers[] = {
        {"scp over sftp", {"/usr/bin/scp", "-F", server.client_config(), "guest-service:/etc/passwd", copy}},
        {"scp's own protocol", {"/usr/bin/scp", "-O", "-F", server.client_config(), "guest-service:/etc/passwd", copy}},
        {"sftp", {"/usr/bin/sftp", "-F", server.client_config(), "-b", server.scratch("batch"), "guest-service"}},
    };
    for (const Transfer& c : transfers) {
        SCOPED_TRACE(c.what);
        Ran ran = run(c.argv);
        EXPECT_NE(exit_code(ran.status), 0) << ran.output;
        EXPECT_FALSE(file_exists(copy));
    }
    EXPECT_TRUE(server.guest_gone());
}

// Forwarding of every kind is refused, though the server around the drop-in
// allows it.
TEST(GuestService, NothingIsForwarded) {
    REQUIRE_ROOT();
    GuestServer server;
    const std::string to_sshd = "127.0.0.1:" + std::to_string(server.port);
    const std::string socket_there = server.scratch("forwarded.sock");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* said;
    };
    const Case cases[] = {
        {"a TCP connection from the server (-W)", {"-W", to_sshd, "guest-service"},
         "stdio forwarding failed"},
        {"a listening port on the server (-R)",
         {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:" + to_sshd, "guest-service"},
         "remote port forwarding failed"},
        {"a listening socket on the server (-R path)",
         {"-N", "-o", "ExitOnForwardFailure=yes", "-R", socket_there + ":" + to_sshd, "guest-service"},
         "remote port forwarding failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ran ran = run(server.ssh(c.arguments));
        EXPECT_EQ(exit_code(ran.status), 255);
        EXPECT_NE(ran.output.find(c.said), std::string::npos) << ran.output;
    }
    EXPECT_FALSE(file_exists(socket_there));
    EXPECT_TRUE(server.guest_gone());
}

// Of what the client sends, Jivex sees TERM from the terminal request and
// LANG; the agent and X11 are not forwarded either.
TEST(GuestService, OfTheClientsEnvironmentOnlyLangAndTermArrive) {
    REQUIRE_ROOT();
    GuestServer server;
    // Something that looks like an agent, for the client to offer.
    std::string agent = server.scratch("agent.sock");
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", agent.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listen(listener, 1);
    const std::map<std::string, std::string> sent = {
        {"LANG", "C.UTF-8"},
        {"LC_ALL", "C"},
        {"LD_PRELOAD", "/nonexistent/preload.so"},
        {"LD_LIBRARY_PATH", "/nonexistent"},
        {"PULSE_SERVER", "tcp:127.0.0.1:9"},
        {"TERMINFO", "/nonexistent"},
        {"TERMINFO_DIRS", "/nonexistent"},
        {"BASH_ENV", "/nonexistent/env"},
        {"HOME", "/root"},
        {"PATH", "/nonexistent"},
        {"SHELL", "/bin/sh"},
        {"COLORTERM", "truecolor"},
        {"NO_COLOR", "1"},
        {"LINES", "50"},
        {"TZ", "UTC"},
    };
    std::string settings;
    for (const auto& [name, value] : sent) settings += " " + name + "=" + value;
    GuestSession s(server,
                   "-o \"SetEnv=" + settings.substr(1) + "\" -o ForwardAgent=" + agent +
                       " -o ForwardX11=yes -o ForwardX11Trusted=yes",
                   "", {"DISPLAY=127.0.0.1:97"});
    PtyTerminal& t = s.t;
    ASSERT_TRUE(s.at_prompt(1)) << t.screen_text() << "\n" << server.log();
    pid_t pid = server.guest_jivex();
    ASSERT_NE(pid, 0);
    std::map<std::string, std::string> seen = environment_of(pid);
    EXPECT_EQ(seen["TERM"], "xterm-256color");
    EXPECT_EQ(seen["LANG"], "C.UTF-8");
    EXPECT_EQ(seen["HOME"], server.home);
    for (const auto& [name, value] : sent) {
        if (name != "LANG") {
            EXPECT_NE(seen[name], value) << name;
        }
    }
    for (const char* forwarded : {"SSH_AUTH_SOCK", "DISPLAY"})
        EXPECT_EQ(seen.count(forwarded), 0u) << forwarded;
    close(listener);
}

// Keys, a paste, the terminal's control keys, escape sequences and a resize
// all reach Jivex as keys: no shell, no file, no library's words, and Jivex
// goes on to the exit word.
TEST(GuestService, WhatAGuestTypesReachesJivexAlone) {
    REQUIRE_ROOT();
    GuestServer server;
    GuestSession s(server);
    PtyTerminal& t = s.t;
    ASSERT_TRUE(s.at_prompt(1)) << t.screen_text() << "\n" << server.log();
    pid_t pid = server.guest_jivex();
    ASSERT_NE(pid, 0);
    const std::multiset<std::string> allowed = {sshd, server.shell};
    struct Case {
        std::string what;
        std::string keys;
    };
    std::vector<Case> cases = {
        {"Ctrl-C", "\x03"},
        {"Ctrl-Z", "\x1a"},
        {"Ctrl-\\", "\x1c"},
        {"Ctrl-D", "\x04"},
        {"a paste of shell lines", "cat /etc/passwd\r;sh\r$(id)\r`id`|sh\r!!\r"},
        {"a paste that runs past the line's end", std::string(300, 'x') + "\r"},
        {"a title, a string and a colour query",
         "\x1b]0;t\x07\x1bP+q544e\x1b\\\x1b]4;1;?\x07\x1b]52;c;aWQK\x07"},
        {"a bracketed paste", "\x1b[200~id\r\x1b[201~"},
        {"a long CSI and a lone Esc", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19m\x1b"},
        {"a break, the line taken as it is", "dir\x03n"},
    };
    // The kept inputs of the key decoder's fuzzer, less the three bytes
    // that set the fuzzer's terminal up: bytes that once crashed the program.
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(found_inputs))
        kept.push_back(entry.path());
    std::sort(kept.begin(), kept.end());
    for (const std::string& path : kept) {
        std::string bytes = read_file(path);
        cases.push_back({"the kept input " + path.substr(path.rfind('/') + 1),
                         bytes.size() > 3 ? bytes.substr(3) : ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.send(c.keys);
        // Whatever it did, Jivex answers the next line as it always does:
        // after an Esc alone and a line emptied.
        t.send("\x1b");
        t.settle(100ms);
        t.send(std::string(60, '\x7f') + "\r");
        t.send("cd\r");
        ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "Now try EFGH etc."); }, 30s))
            << t.screen_text();
        t.send("cls\r");
        ASSERT_TRUE(t.wait_for([&] { return !on_screen(t, "Now try EFGH etc."); }, 30s))
            << t.screen_text();
        t.settle(50ms);
        EXPECT_EQ(server.guest_jivex(0s), pid);
        EXPECT_EQ(server.guest_programs(), allowed);
    }
    t.resize(40, 120);
    t.resize(25, 80);
    t.send("ver\r");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "Release 10.0"); }, 30s)) << t.screen_text();

    t.send("vrek\r");
    ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "Now you can go back to MS DOS"); }, 30s));
    t.send("\r");
    ASSERT_TRUE(t.wait_exit(30s).has_value());
    Restored r = read_back(server.dir(), t);
    EXPECT_EQ(r.status, "0\n");
    EXPECT_EQ(r.after, r.before);
    for (const char* leak : leaks) EXPECT_EQ(r.output.find(leak), std::string::npos) << leak;
    EXPECT_TRUE(server.guest_gone());
}

// A guest who goes in the middle of an animation, whichever way, leaves
// nothing running.
TEST(GuestService, ADroppedConnectionEndsTheSession) {
    REQUIRE_ROOT();
    struct Case {
        const char* what;
        std::function<void(PtyTerminal&)> leave;
    };
    const Case cases[] = {
        {"the client killed", [](PtyTerminal& t) { kill(t.pid(), SIGKILL); }},
        {"the client's terminal closed", [](PtyTerminal& t) { t.hang_up(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuestServer server;
        // ssh itself in the terminal, so that its pid is the client's.
        PtyTerminal t(25, 80, server.ssh({"-tt", "guest-service"}));
        ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }, 30s))
            << t.screen_text() << "\n" << server.log();
        t.send("format\r");
        ASSERT_TRUE(t.wait_for([&] { return on_screen(t, "Current Cyliner"); }, 30s))
            << t.screen_text();
        c.leave(t);
        EXPECT_TRUE(server.guest_gone()) << server.log();
    }
}

// sshd closes a session in which nothing happens, and Jivex ends with it;
// the client puts its terminal's modes back. (The screen stays as Jivex had
// it: sshd has closed the channel before Jivex can give the screen back.)
// Here the drop-in's idle time is cut to seconds.
TEST(GuestService, AnIdleSessionIsClosedByTheServer) {
    REQUIRE_ROOT();
    GuestServer server([](std::string drop_in) {
        return replace_line(drop_in, "ChannelTimeout session:*=15m", "ChannelTimeout session:*=2s");
    });
    GuestSession s(server);
    PtyTerminal& t = s.t;
    ASSERT_TRUE(s.at_prompt(1)) << t.screen_text() << "\n" << server.log();
    ASSERT_TRUE(t.wait_exit(120s).has_value()) << t.screen_text();
    Restored r = read_back(server.dir(), t);
    EXPECT_EQ(r.after, r.before);
    EXPECT_TRUE(server.guest_gone()) << server.log();
}

}  // namespace
