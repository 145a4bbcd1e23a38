// The guest service on three machines behind HAProxy, as the guide sets it
// up: the shipped HAProxy example in TCP mode with leastconn, three sshd with
// the shipped drop-in and one set of host keys, each machine a network
// namespace of the test's own on this one (tests/ssh/scale_out_lab), and
// OpenSSH's own client in a pseudo-terminal inside the balancer's namespace.
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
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
const std::string service_dir = JIVEX_SERVICE_DIR;  // the shipped drop-in, limits and HAProxy example
const std::string lab = JIVEX_SCALE_OUT_LAB;
// The test's own account, fixed so that a killed run leaves one the next
// removes; runs on one machine take turns at it.
const std::string account = "jivex-scale-guest";
const char* const lock_path = "/run/lock/jivex-scale-out-test.lock";
const std::string prompt = "[C:\\]";
const char* const machines[] = {"a", "b", "c"};

// A command through the shell, its output into log; its exit status.
int sh(const std::string& command, const std::string& log = "/dev/null") {
    int status = std::system((command + " >>" + log + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string replaced(std::string text, const std::string& what, const std::string& by) {
    std::size_t at = text.find(what);
    if (at == std::string::npos || text.find(what, at + 1) != std::string::npos)
        throw std::runtime_error("the shipped file has no single \"" + what + "\"");
    return text.replace(at, what.size(), by);
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds deadline = 30s) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// The balancer and three machines: namespaces, the account, sshd on each
// machine and HAProxy on the balancer, all taken away at the end (and, if a
// run was killed, by the next).
class ScaleOut {
  public:
    ScaleOut() {
        lock_ = open(lock_path, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) throw std::runtime_error("cannot take the lock");
        chmod(dir_.path.c_str(), 0755);
        log_ = dir_ / "commands.log";
        owner_ = std::to_string(getpid());
        if (sh(lab + " up " + owner_, log_) != 0) fail("the namespaces");
        sh("userdel -f " + account);
        std::string home = dir_ / "home", shell = dir_ / "jivex";
        mkdir(home.c_str(), 0755);
        write_file(shell, read_file(jivex));
        chmod(shell.c_str(), 0755);
        shell_ = shell;
        if (sh("useradd -M -U -d " + home + " -s " + shell + " " + account + " && passwd -d " +
               account, log_) != 0)
            fail("the account");
        std::string limits = read_file(service_dir + "/limits.conf");
        for (std::size_t at = 0; (at = limits.find("\nguest ", at)) != std::string::npos;)
            limits.replace(at + 1, 5, account), at += account.size();
        write_file(limits_path(), limits);

        // The drop-in as shipped, for the test's account; behind the balancer
        // every guest comes from its address, so the per-address start-up
        // limit goes, as the guide says.
        std::string drop_in = read_file(service_dir + "/jivex-guest.conf");
        drop_in = replaced(drop_in, "Match User guest\n", "Match User " + account + "\n");
        std::size_t limit = drop_in.find("\nPerSourceMaxStartups ") + 1;
        if (limit == 0) throw std::runtime_error("the drop-in has no PerSourceMaxStartups");
        drop_in.replace(limit, drop_in.find('\n', limit) - limit, "PerSourceMaxStartups none");
        write_file(dir_ / "guest.conf", drop_in);
        // One set of host keys for all three.
        if (sh("ssh-keygen -q -t ed25519 -N '' -f " + dir_ / "host_key", log_) != 0) fail("ssh-keygen");
        mkdir("/run/sshd", 0755);
        for (int m = 0; m < 3; ++m) start_machine(m);

        std::string example = read_file(service_dir + "/haproxy.cfg");
        for (int m = 0; m < 3; ++m)
            example = replaced(example, "192.0.2.1" + std::to_string(m + 1) + ":22",
                               address(m) + ":22");
        // Checks a tenth of a second apart, one answer each way, so that the
        // test waits for the balancer's view in moments.
        example = replaced(example, "check inter 5s fall 2 rise 2", "check inter 100ms fall 1 rise 1");
        write_file(dir_ / "haproxy.cfg",
                   "global\n    stats socket " + dir_ / "haproxy.sock" + " level admin\n\n" + example);
        if (sh("haproxy -c -q -f " + dir_ / "haproxy.cfg", log_) != 0) fail("haproxy -c");
        haproxy_ = spawn({"ip", "netns", "exec", netns("lb"), "haproxy", "-db", "-f",
                          dir_ / "haproxy.cfg"}, log_);
        for (int m = 0; m < 3; ++m)
            if (!eventually([&] { return state(m) == "UP"; })) fail("HAProxy seeing the machines");

        write_file(dir_ / "known_hosts", "127.0.0.1 " + read_file(dir_ / "host_key.pub"));
        write_file(dir_ / "ssh_config",
                   ssh_client_config("balancer", "127.0.0.1", 22, account, dir_ / "known_hosts"));
    }

    ~ScaleOut() {
        guests.clear();
        if (haproxy_ > 0) kill(haproxy_, SIGTERM), waitpid(haproxy_, nullptr, 0);
        for (pid_t& pid : sshd_)
            if (pid > 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
        sh(lab + " down " + owner_);  // whatever still runs inside goes with them
        sh("userdel -f " + account);
        unlink(limits_path().c_str());
        if (lock_ >= 0) close(lock_);
    }
    ScaleOut(const ScaleOut&) = delete;
    ScaleOut& operator=(const ScaleOut&) = delete;

    static std::string address(int m) { return "10.66." + std::to_string(m + 1) + ".2"; }
    std::string netns(const std::string& which) const { return "jivex-lab-" + owner_ + "-" + which; }

    void start_machine(int m) {
        std::string name = std::string("sshd-") + machines[m];
        write_file(dir_ / (name + ".conf").c_str(),
                   "Include " + dir_ / "guest.conf" + "\n"
                   "ListenAddress " + address(m) + ":22\n"
                   "HostKey " + dir_ / "host_key" + "\n"
                   "PidFile none\n"
                   "UsePAM yes\n");
        std::string log = dir_ / (name + ".log").c_str();
        unlink(log.c_str());
        sshd_[m] = spawn({"ip", "netns", "exec", netns(machines[m]), sshd, "-D", "-e", "-f",
                          dir_ / (name + ".conf").c_str()}, log);
        std::string listening = "Server listening on " + address(m) + " port 22.";
        if (!eventually([&] { return read_file(log).find(listening) != std::string::npos; }))
            fail("sshd on machine " + std::string(machines[m]));
    }

    // sshd's listener on machine m stopped; the sessions it started go on.
    void stop_machine(int m) {
        kill(sshd_[m], SIGTERM);
        waitpid(sshd_[m], nullptr, 0);
        sshd_[m] = -1;
    }

    // What HAProxy says of machine m: "UP", "DOWN", ...
    std::string state(int m) const {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::string path = dir_ / "haproxy.sock";
        path.copy(to.sun_path, sizeof to.sun_path - 1);
        std::string answer;
        if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            const char ask[] = "show stat\n";
            if (write(s, ask, sizeof ask - 1) == sizeof ask - 1) {
                char buffer[4096];
                for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
            }
        }
        close(s);
        // CSV: backend, server, ..., the 18th field is the status.
        std::istringstream lines(answer);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(std::string("jivex,") + machines[m] + ",", 0) != 0) continue;
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 18 && std::getline(fields, field, ','); ++i) {
            }
            return field;
        }
        return "";
    }

    // The Jivexes running on machine m: the copy of the program in its namespace.
    int jivexes_on(int m) const {
        std::FILE* pids = popen(("ip netns pids " + netns(machines[m])).c_str(), "r");
        int count = 0;
        for (int pid; pids && std::fscanf(pids, "%d", &pid) == 1;) {
            char target[4096];
            ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target,
                                 sizeof target);
            count += n > 0 && std::string(target, n) == shell_;
        }
        if (pids) pclose(pids);
        return count;
    }
    std::vector<int> spread() const { return {jivexes_on(0), jivexes_on(1), jivexes_on(2)}; }

    // A new guest through the balancer, once at Jivex's prompt.
    PtyTerminal& guest() {
        guests.push_back(std::make_unique<PtyTerminal>(
            25, 80, std::vector<std::string>{"/bin/sh", "-c",
                                             "exec ip netns exec " + netns("lb") + " " + ssh_client +
                                                 " -F " + dir_ / "ssh_config" + " -tt balancer"}));
        PtyTerminal& t = *guests.back();
        if (!t.wait_for([&] { return t.row(1) == prompt; }, 30s))
            ADD_FAILURE() << "no prompt through the balancer:\n" << t.screen_text();
        return t;
    }

    std::vector<std::unique_ptr<PtyTerminal>> guests;

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("setting up " + what + " failed:\n" + read_file(log_));
    }
    static std::string limits_path() { return "/etc/security/limits.d/" + account + ".conf"; }

    int lock_ = -1;
    ScratchDir dir_;
    std::string log_, owner_, shell_;
    pid_t sshd_[3] = {-1, -1, -1};
    pid_t haproxy_ = -1;
};

// A word typed and its reply: the session goes on.
bool answers(PtyTerminal& t) {
    t.send("ver\r");
    return t.wait_for([&] { return t.screen_text().find("Release 10.0") != std::string::npos; }, 10s);
}

bool have(const char* program) {
    return sh(std::string("command -v ") + program) == 0;
}

#define REQUIRE_LAB()                                                                           \
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for network namespaces and sshd";          \
    if (!have("haproxy") || sh("ip netns list") != 0)                                           \
    GTEST_SKIP() << "needs HAProxy and ip netns (tools/install-deps ssh)"

TEST(ScaleOut, GuestsThroughTheBalancerGetJivexSpreadOverTheThree) {
    REQUIRE_LAB();
    ScaleOut lab;
    for (int i = 0; i < 6; ++i) lab.guest();
    // leastconn: each new guest to a machine with the fewest, so two each.
    EXPECT_EQ(lab.spread(), (std::vector<int>{2, 2, 2}));
    for (auto& t : lab.guests) EXPECT_TRUE(answers(*t)) << t->screen_text();
}

TEST(ScaleOut, AMachineStoppedIsPassedByAndTakesGuestsAgainWhenBack) {
    REQUIRE_LAB();
    ScaleOut lab;
    for (int i = 0; i < 3; ++i) lab.guest();
    ASSERT_EQ(lab.spread(), (std::vector<int>{1, 1, 1}));

    lab.stop_machine(1);
    ASSERT_TRUE(eventually([&] { return lab.state(1) == "DOWN"; })) << lab.state(1);
    for (int i = 0; i < 4; ++i) lab.guest();
    EXPECT_EQ(lab.spread(), (std::vector<int>{3, 1, 3}));
    // Every session goes on, the one on the stopped machine's too: only its
    // listener is gone.
    for (auto& t : lab.guests) EXPECT_TRUE(answers(*t)) << t->screen_text();

    lab.start_machine(1);
    ASSERT_TRUE(eventually([&] { return lab.state(1) == "UP"; })) << lab.state(1);
    lab.guest();
    lab.guest();
    EXPECT_EQ(lab.spread(), (std::vector<int>{3, 3, 3}));
}

}  // namespace
