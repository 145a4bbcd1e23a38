// Jivex as the guest login of a real sshd: a server of the test's own on
// 127.0.0.1 with the shipped drop-in and limits, one throwaway account whose
// login shell is Jivex, and OpenSSH's own clients, in a pseudo-terminal or
// without one. What a guest sends may reach Jivex and nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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

// Everything read from fd until the other end closes it, or the deadline;
// then with still_open at its end.
const std::string still_open = "(still open at the deadline)";
std::string read_until_closed(int fd, std::chrono::seconds deadline) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + deadline;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got + still_open;
}

// A command started with its standard output and error on fd, its input
// from /dev/null.
pid_t spawn_to(const std::vector<std::string>& argv, int fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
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
    pid_t pid = -1;
    try {
        pid = spawn_to(argv, out[1]);
    } catch (...) {
        close(out[0]);
        close(out[1]);
        throw;
    }
    close(out[1]);
    Ran ran;
    ran.output = read_until_closed(out[0], deadline);
    close(out[0]);
    if (ran.output.ends_with(still_open)) kill(pid, SIGKILL);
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

// A TCP connection to 127.0.0.1:port from the address source; -1 if none.
int connect_to(int port, const char* source) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// This process, and all it starts, in a network of its own whose loopback
// is up: a device made in it (a tunnel's) goes with it.
bool in_a_network_of_our_own() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::snprintf(loopback.ifr_name, sizeof loopback.ifr_name, "lo");
    bool up = ioctl(s, SIOCGIFFLAGS, &loopback) == 0;
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    up = up && ioctl(s, SIOCSIFFLAGS, &loopback) == 0;
    close(s);
    return up;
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

// The limits a guest's session must have, as the guide states them (as
// /proc/PID/limits shows them: 64 MiB of address space, 10 minutes of CPU,
// 256 MiB files, 512 processes for all guests).
const std::map<std::string, std::string> guide_limits = {
    {"Max address space", "67108864"},
    {"Max cpu time", "600"},
    {"Max file size", "268435456"},
    {"Max processes", "512"},
};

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

// What the drop-in sets, as sshd takes it for a guest's login, is what the
// guide says it sets; and Jivex's own idle end (TMOUT) comes before sshd's.
TEST(GuestService, SshdTakesTheShippedDropInWithTheGuidesValues) {
    REQUIRE_ROOT();
    ScratchDir dir;
    run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir / "host_key"});
    write_file(dir / "sshd_config", "Include " + service_dir + "/jivex-guest.conf\n"
                                    "HostKey " + dir / "host_key" + "\n");
    mkdir("/run/sshd", 0755);
    Ran checked = run({sshd, "-t", "-f", dir / "sshd_config"});
    EXPECT_EQ(exit_code(checked.status), 0) << checked.output;
    EXPECT_EQ(checked.output, "");

    Ran taken = run({sshd, "-T", "-f", dir / "sshd_config", "-C",
                     "user=guest,host=client.example,addr=192.0.2.1,laddr=192.0.2.2,lport=22"});
    ASSERT_EQ(exit_code(taken.status), 0) << taken.output;
    std::map<std::string, std::string> values;
    std::istringstream lines(taken.output);
    for (std::string line; std::getline(lines, line);) {
        std::size_t space = line.find(' ');
        if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
    }
    // sshd's names in lower case, its durations in seconds where it converts them.
    const std::map<std::string, std::string> guide = {
        {"logingracetime", "20"},
        {"maxstartups", "100:30:300"},
        {"persourcemaxstartups", "64"},
        {"persourcenetblocksize", "32:64"},
        {"printlastlog", "no"},
        {"compression", "no"},
        {"channeltimeout", "session:*=15m"},
        {"forcecommand", "/usr/bin/jivex"},
        {"permittty", "yes"},
        {"disableforwarding", "yes"},
        {"permittunnel", "no"},
        {"maxsessions", "1"},
        {"acceptenv", "LANG"},
        {"setenv", "TMOUT=840"},
        {"clientaliveinterval", "60"},
        {"clientalivecountmax", "3"},
        {"unusedconnectiontimeout", "60"},
        {"passwordauthentication", "yes"},
        {"permitemptypasswords", "yes"},
        {"kbdinteractiveauthentication", "no"},
    };
    for (const auto& [name, value] : guide) EXPECT_EQ(values[name], value) << name;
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
    for (const auto& [name, value] : guide_limits) EXPECT_EQ(limits[name], value) << name;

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

// A guest who types nothing. Jivex ends the session after TMOUT, before
// sshd's ChannelTimeout would cut the channel: the guest's terminal has its
// own screen back, keypad and cursor as they were, with Jivex's one line on
// it, and ssh ends with status 0. Where TMOUT is the longer, sshd closes the
// session and Jivex ends with it; the client puts its terminal's modes back,
// but the screen stays as Jivex had it (sshd has closed the channel before
// Jivex can give the screen back). Here both times are cut to seconds.
TEST(GuestService, AnIdleSessionEnds) {
    REQUIRE_ROOT();
    struct Case {
        const char* what;
        std::string tmout, channel_timeout;
        bool by_jivex;
    };
    const Case cases[] = {
        {"TMOUT first", "2", "20s", true},
        {"ChannelTimeout first", "600", "2s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuestServer server([&](std::string drop_in) {
            drop_in = replace_line(drop_in, "ChannelTimeout session:*=15m",
                                   "ChannelTimeout session:*=" + c.channel_timeout);
            return replace_line(drop_in, "    SetEnv TMOUT=840", "    SetEnv TMOUT=" + c.tmout);
        });
        GuestSession s(server);
        PtyTerminal& t = s.t;
        ASSERT_TRUE(s.at_prompt(1)) << t.screen_text() << "\n" << server.log();
        ASSERT_TRUE(t.wait_exit(120s).has_value()) << t.screen_text();
        Restored r = read_back(server.dir(), t);
        EXPECT_EQ(r.after, r.before);
        EXPECT_TRUE(server.guest_gone()) << server.log();
        if (!c.by_jivex) continue;
        EXPECT_EQ(r.status, "0\n");
        EXPECT_FALSE(r.modes.alternate_screen);
        EXPECT_TRUE(r.modes.cursor_visible);
        EXPECT_FALSE(keypad_left_on(r.output));
        EXPECT_NE(r.rows.find("jivex: timed out waiting for input: auto-logout"), std::string::npos)
            << r.rows;
    }
}

// A client that stops answering (a laptop closed): sshd's probes go
// unanswered and it drops the connection, and the guest's Jivex with it.
// Here the probes come every second, two unanswered being the end.
TEST(GuestService, AClientThatGoesSilentIsDropped) {
    REQUIRE_ROOT();
    GuestServer server([](std::string drop_in) {
        drop_in = replace_line(drop_in, "    ClientAliveInterval 60", "    ClientAliveInterval 1");
        return replace_line(drop_in, "    ClientAliveCountMax 3", "    ClientAliveCountMax 2");
    });
    PtyTerminal t(25, 80, server.ssh({"-tt", "guest-service"}));
    ASSERT_TRUE(t.wait_for([&] { return t.row(1) == prompt; }, 30s))
        << t.screen_text() << "\n" << server.log();
    kill(t.pid(), SIGSTOP);
    EXPECT_TRUE(server.guest_gone(60s)) << server.log();
    EXPECT_NE(server.log().find("Timeout, client not responding"), std::string::npos)
        << server.log();
    kill(t.pid(), SIGKILL);
    kill(t.pid(), SIGCONT);
}

// A connection with no session (ssh -N) is closed; here after 2 s.
TEST(GuestService, AConnectionWithoutASessionIsClosed) {
    REQUIRE_ROOT();
    GuestServer server([](std::string drop_in) {
        return replace_line(drop_in, "    UnusedConnectionTimeout 1m", "    UnusedConnectionTimeout 2s");
    });
    Ran ran = run(server.ssh({"-N", "guest-service"}), 60s);
    EXPECT_EQ(exit_code(ran.status), 255) << ran.output;
    EXPECT_NE(server.log().find("terminating inactive connection"), std::string::npos)
        << server.log();
    EXPECT_TRUE(server.guest_gone());
}

// A connection that never logs in (never even says which protocol it
// speaks) holds a start-up slot only until the grace time; here 2 s.
TEST(GuestService, AConnectionThatNeverLogsInIsClosed) {
    REQUIRE_ROOT();
    GuestServer server([](std::string drop_in) {
        return replace_line(drop_in, "LoginGraceTime 20", "LoginGraceTime 2");
    });
    int s = connect_to(server.port, "127.0.0.1");
    ASSERT_GE(s, 0);
    // Closed by the server, well before sshd's own default of 120 s.
    std::string said = read_until_closed(s, 60s);
    EXPECT_EQ(said.rfind("SSH-2.0-", 0), 0u) << said;
    EXPECT_FALSE(said.ends_with(still_open)) << said;
    close(s);
}

// A client that asks for compression (ssh -C) gets none: the key exchange,
// as the client's debug lines report it, settles on none both ways.
TEST(GuestService, AClientThatAsksForCompressionGetsNone) {
    REQUIRE_ROOT();
    GuestServer server;
    Ran ran = run(server.ssh({"-v", "-C", "-T", "guest-service"}));
    EXPECT_EQ(exit_code(ran.status), 1) << ran.output;  // let in: Jivex's one line
    for (const std::string way : {"client->server", "server->client"}) {
        std::istringstream lines(ran.output);
        int said = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("kex: " + way + " cipher: ") == std::string::npos) continue;
            ++said;
            if (line.ends_with("\r")) line.pop_back();  // ssh ends its log lines so
            EXPECT_TRUE(line.ends_with(" compression: none")) << line;
        }
        EXPECT_EQ(said, 1) << way << "\n" << ran.output;
    }
}

// One session to a connection: a multiplexing client's second session over
// its first connection is refused, and no second Jivex starts on it.
TEST(GuestService, ASecondSessionOverOneConnectionIsRefused) {
    REQUIRE_ROOT();
    GuestServer server;
    const std::string control = "ControlPath=" + server.scratch("control");
    GuestSession first(server, "-o ControlMaster=yes -o " + control);
    ASSERT_TRUE(first.at_prompt(1)) << first.t.screen_text() << "\n" << server.log();
    pid_t jivex_pid = server.guest_jivex();
    ASSERT_NE(jivex_pid, 0);
    // OpenSSH's client, refused by the connection it shares, opens a
    // connection of its own and gets a Jivex there: hence no terminal here,
    // and that Jivex refuses it at once.
    Ran second = run(server.ssh({"-o", "ControlMaster=no", "-o", control, "-T", "guest-service"}));
    EXPECT_NE(second.output.find("Session open refused by peer"), std::string::npos)
        << second.output;
    EXPECT_EQ(server.guest_jivex(0s), jivex_pid);
    first.t.send("vrek\r");
    ASSERT_TRUE(first.t.wait_for([&] { return on_screen(first.t, "Now you can go back"); }, 30s));
    first.t.send("\r");
    ASSERT_TRUE(first.t.wait_exit(30s).has_value());
    EXPECT_TRUE(server.guest_gone());
}

// No tunnel devices: ssh -w is refused by the drop-in, though the server
// around it allows tunnels. (The guest could not open the server's tunnel
// device either, which is root's: what sshd tells the client, shown with
// -v, says which refused.) In a network of the test's own, so that the
// client's end of the tunnel, a device of the machine's, goes with it.
TEST(GuestService, ATunnelIsRefused) {
    REQUIRE_ROOT();
    if (!in_a_network_of_our_own()) GTEST_SKIP() << "cannot make a network namespace here";
    if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun here";
    GuestServer server;
    Ran ran = run(server.ssh({"-v", "-N", "-o", "ExitOnForwardFailure=yes", "-w", "any",
                              "guest-service"}),
                  60s);
    EXPECT_EQ(exit_code(ran.status), 255) << ran.output;
    EXPECT_NE(ran.output.find("Tunnel forwarding failed"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("Remote: Server has rejected tunnel device forwarding"),
              std::string::npos)
        << ran.output;
    EXPECT_TRUE(server.guest_gone());
}

// A class behind one address (a school's NAT): 50 guests at once, each with
// OpenSSH's own client, all get in (without a terminal Jivex refuses each in
// its one line, once the login is whole). And what one address can do to
// the others: holding its 64 slots it shuts out the next from the same
// address, who sees the connection closed before the first word and status
// 255; a guest from another address still gets in, every time.
TEST(GuestService, AClassBehindOneAddressGetsIn) {
    REQUIRE_ROOT();
    GuestServer server;
    std::vector<pid_t> clients;
    std::vector<int> outputs;
    for (int i = 0; i < 50; ++i) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> argv = server.ssh({"-T", "guest-service"});
        clients.push_back(spawn_to(argv, out[1]));
        close(out[1]);
        outputs.push_back(out[0]);
    }
    int in = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        std::string said = read_until_closed(outputs[i], 120s);
        close(outputs[i]);
        int status = 0;
        waitpid(clients[i], &status, 0);
        in += exit_code(status) == 1 && said == refusal;
        if (said != refusal) ADD_FAILURE() << "guest " << i << ": " << said;
    }
    EXPECT_EQ(in, 50);

    std::vector<int> held;
    for (int i = 0; i < 64; ++i) {
        int s = connect_to(server.port, "127.0.0.1");
        ASSERT_GE(s, 0);
        held.push_back(s);
        // Taken in: sshd has said which protocol it speaks.
        char banner[8];
        ASSERT_EQ(recv(s, banner, sizeof banner, MSG_WAITALL), 8) << "connection " << i;
    }
    Ran next = run(server.ssh({"-o", "LogLevel=INFO", "-T", "guest-service"}));
    EXPECT_EQ(exit_code(next.status), 255) << next.output;
    EXPECT_NE(next.output.find("kex_exchange_identification: "), std::string::npos) << next.output;
    for (int i = 0; i < 10; ++i) {
        Ran other = run(server.ssh({"-b", "127.0.0.2", "-T", "guest-service"}));
        EXPECT_EQ(other.output, refusal) << "from another address, guest " << i;
    }
    for (int s : held) close(s);
}

}  // namespace
