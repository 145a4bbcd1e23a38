#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "host/fault_signals.h"

namespace {

// What the handlers touch: plain data, set up before they are installed.

constexpr int answered_signals[] = {SIGWINCH, SIGCONT, SIGTSTP, SIGINT};
// Those whose default ends the program, SIGKILL aside, and that come from
// outside: answered in the main flow like any other. (The real-time signals
// end it too; they are added below where the system has them.)
constexpr int ending_signals[] = {
    SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGVTALRM,
    SIGPROF,   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

volatile std::sig_atomic_t arrived[NSIG];
bool ends[NSIG];  // the signal ends the program
int wake_pipe[2] = {-1, -1};

char fatal_reset[512];
volatile std::size_t fatal_reset_length = 0;
volatile int fatal_fd = -1;
termios fatal_modes;
volatile bool have_fatal_modes = false;

// How long a fault's reset may wait for a terminal that does not read.
constexpr int fatal_reset_wait_ms = 50;

struct sigaction found_actions[NSIG];
bool installed[NSIG];

void on_watched_signal(int sig) {
    int saved_errno = errno;
    arrived[sig] = 1;
    char byte = static_cast<char>(sig);
    ssize_t ignored = write(wake_pipe[1], &byte, 1);  // a full pipe wakes the wait already
    (void)ignored;
    errno = saved_errno;
}

// Too late for anything else: async-signal-safe calls only.
void on_fatal_signal(int sig) {
    if (fatal_reset_length > 0)
        write_within(fatal_fd, fatal_reset, fatal_reset_length, fatal_reset_wait_ms);
    if (have_fatal_modes) tcsetattr(STDIN_FILENO, TCSANOW, &fatal_modes);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;  // no SA_RESTART: a signal ends the wait at once
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    sigaction(sig, &action, &found_actions[sig]);
    installed[sig] = true;
}

void open_wake_pipe() {
    if (wake_pipe[0] >= 0) return;
    if (pipe(wake_pipe) != 0) return;
    for (int fd : wake_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

}  // namespace

void install_signal_handlers() {
    open_wake_pipe();
    for (int sig : answered_signals) install(sig, on_watched_signal, 0);
    for (int sig : ending_signals) {
        ends[sig] = true;
        install(sig, on_watched_signal, 0);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < NSIG; ++sig) {
        ends[sig] = true;
        install(sig, on_watched_signal, 0);
    }
#endif
    for (int sig : fault_signals) install(sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
}

void restore_signal_handlers() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (installed[sig]) {
            sigaction(sig, &found_actions[sig], nullptr);
            installed[sig] = false;
        }
}

int signal_wake_fd() { return wake_pipe[0]; }

void drain_signal_wake() {
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool take_signal(int sig) {
    if (!arrived[sig]) return false;
    arrived[sig] = 0;
    return true;
}

bool signal_waiting(int sig) { return arrived[sig]; }

int ending_signal() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (ends[sig] && arrived[sig]) return sig;
    return 0;
}

void prepare_fatal_reset(const std::string& bytes, const termios* modes, int fd) {
    fatal_reset_length = 0;
    have_fatal_modes = false;
    std::size_t length = bytes.size() < sizeof fatal_reset ? bytes.size() : 0;
    std::memcpy(fatal_reset, bytes.data(), length);
    if (modes) fatal_modes = *modes;
    fatal_fd = fd;
    have_fatal_modes = modes != nullptr;
    fatal_reset_length = length;
}

bool write_within(int fd, const char* bytes, std::size_t size, int ms) {
    long deadline = now_ms() + ms;
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        long left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, static_cast<int>(left));
    }
    return true;
}

void stop_process() {
    struct sigaction ours {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    std::raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
}
