// Many SSH guests at once from one lean process, for bench/ssh_load.py: each
// guest logs in, opens an 80x25 terminal and plays a scripted session, and
// the time from each key sent to its echo's arrival is taken, as the kernel
// stamps what it receives: once typing, a thread wakes once a window (about
// two of its guests' keys) for the keys that fell due in it, and reads what
// came meanwhile, not once for each key or echo. Nothing is
// emulated on the way: a step waits for a text among the printed characters
// that came after its key (escape sequences skipped), and every byte received
// is kept, for the screens to be checked after the timed part.
//
//   guest_load --script FILE --out DIR --user NAME --known-hosts FILE
//              --to HOST:PORT[,HOST:PORT...] [--threads N] [--logins N]
//              [--keys-per-wake N | --window-us N] [--cipher NAME]
//              [--compression yes|no]
//
// The script is ssh_load.py's (bench/guest_client.h).
//
// It says "ready IN FAILED" on standard output once every guest is at its
// first prompt or given up, types from the line "go" on standard input, and
// says "done" when every guest has finished. In DIR, for each guest:
// INDEX.log, the bytes it received; INDEX.steps, a line for each step played:
// "STEP SENT_US ANSWERED_US LOG_AT_SEND LOG_AT_ANSWER" (times from "go",
// -1 where not answered); and DIR/guests, "INDEX STATE" for each.
#include <libssh/libssh.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <queue>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guest_client.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string out, user, known_hosts, cipher, compression = "no";
    std::vector<std::pair<std::string, int>> to;
    int threads = 1, logins = 8;
    // Keys due within a window go out at its end, one after another: a
    // wake-up costs more than a key (17 us of a core here, in a virtual
    // machine, and caches to fill again). The window holds about this many
    // of the thread's keys: a key goes out up to a window late (7 ms at 65
    // guests, 0.2 ms at 2,000, against gaps of 200 ms; its echo is timed
    // from its own send), and the server gets two keys at once where they
    // would have come apart. With three, the echoes came a fifth slower
    // than the second client's; with two, as soon.
    double keys_per_wake = 2;
    long window_us = -1;  // a window of its own instead, if given
    static constexpr long longest_window_us = 10000;
};

// What a guest is doing.
enum class State { waiting, connecting, authenticating, opening, pty, shell, playing, done };

// The printed characters of the stream, escape sequences left out: CSI
// (ESC [ ... final), SS3 (ESC O x), OSC and DCS strings (to BEL or ESC \),
// a charset choice (ESC ( x) and any other ESC with one byte.
class Printed {
  public:
    void feed(const char* data, std::size_t n, std::string& into) {
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(data[i]);
            switch (state_) {
            case text:
                if (c == 0x1b) state_ = escape;
                else if (c >= 0x20 || c == '\r' || c == '\n') into += static_cast<char>(c);
                break;
            case escape:
                state_ = c == '[' ? csi : c == 'O' || c == '(' || c == ')' ? one
                       : c == ']' || c == 'P' ? string : text;
                break;
            case csi:
                if (c >= 0x40 && c <= 0x7e) state_ = text;
                break;
            case one:
                state_ = text;
                break;
            case string:
                if (c == 0x07) state_ = text;
                else if (c == 0x1b) state_ = string_escape;
                break;
            case string_escape:
                state_ = c == '\\' ? text : string;
                break;
            }
        }
    }

  private:
    enum { text, escape, csi, one, string, string_escape } state_ = text;
};

struct Played {
    std::size_t step;
    long sent_us, answered_us;
    std::size_t log_at_send, log_at_answer;
};

struct Guest : ScriptGuest {
    std::pair<std::string, int> to;

    State state = State::waiting;
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    int fd = -1, attempts = 0;
    std::string end;  // why it finished: "ok", "no-login", "no-prompt", "closed"
    std::string error;  // libssh's word on the last login that failed

    std::size_t played = 0;  // steps begun, the program's loop unrolled
    bool waiting_answer = false;
    long long sent_at = 0;  // stamp()
    Clock::time_point due;  // when the guest's timer was set for
    Clock::duration late{};  // how long after it the step was sent
    std::string since_sent;
    Printed printed;
    std::string log;
    std::vector<Played> steps;
    bool reached_prompt = false;
    unsigned generation = 0;  // a timer for an older wait is stale
};

Options options;
Script script;
std::vector<Guest> guests;

std::atomic<int> at_prompt{0}, finished{0};
std::atomic<bool> going{false};

// Keys and their echoes are stamped on the clock the kernel stamps what it
// receives with (SO_TIMESTAMPNS): the real-time clock, in nanoseconds.
long long stamp() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}
long long go_stamp;

long us_since_go(long long ns) { return static_cast<long>((ns - go_stamp) / 1000); }

// When the bytes waiting on the socket came in, as the kernel says; -1 if
// none wait there (libssh has taken them already) or it does not say.
long long arrived(int fd) {
    char byte;  // the stamp comes with any byte: nothing more is copied
    long long stamp_ns = -1;
    if (receive_stamped(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT, stamp_ns) <= 0) return -1;
    return stamp_ns;
}

// One thread's guests, with an epoll of their sockets and the timers they
// wait on.
class Loop {
  public:
    // What the thread did while the guests typed.
    struct Counts {
        long wakes = 0, keys = 0, reads = 0;
    } counts;

    // offset: where this thread's windows begin, so that threads' windows
    // fall between one another's.
    Loop(std::vector<Guest*> mine, std::chrono::nanoseconds window, std::chrono::nanoseconds offset)
        : guests_(std::move(mine)), left_(static_cast<int>(guests_.size())), window_(window),
          offset_(offset) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = nullptr;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
    }

    void wake() { eventfd_write(wake_, 1); }
    long window_us() const {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(window_).count());
    }

    void run(int logins) {
        for (Guest* g : guests_) waiting_.push_back(g);
        logins_left_ = logins;
        start_logins();
        std::vector<epoll_event> events(256);
        while (left_ > 0) {
            int n;
            if (going) {
                // Typing: awake at the end of the window in which the next
                // key falls due (or 20 ms at most), not for each echo: what
                // has come meanwhile is read then, with the time it came.
                sleep_until(
                    std::min(window_end(next_due()), Clock::now() + std::chrono::milliseconds(20)));
                n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 0);
                ++counts.wakes;
                // Every socket that is ready, however many.
                if (n == static_cast<int>(events.size())) events.resize(2 * events.size());
            } else {
                n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                               next_timeout_ms());
            }
            polled_ = stamp();
            for (int i = 0; i < n; ++i) {
                Guest* g = static_cast<Guest*>(events[i].data.ptr);
                if (!g) {
                    eventfd_t ignored;
                    eventfd_read(wake_, &ignored);
                    for (Guest* h : guests_)
                        if (h->state == State::playing && h->played == 1 && !h->waiting_answer)
                            after(h, std::chrono::microseconds(h->delay_us));
                    continue;
                }
                step(g);
            }
            run_timers();
            start_logins();
        }
    }

  private:
    struct Timer {
        Clock::time_point at;
        Guest* guest;
        unsigned generation;
        bool operator<(const Timer& o) const { return at > o.at; }
    };

    void after(Guest* g, std::chrono::microseconds wait, Clock::time_point from = Clock::now()) {
        g->due = from + wait;
        timers_.push({g->due, g, ++g->generation});
    }

    // When the next live timer is due: those of an older wait (a time-out
    // whose answer came) are dropped here, so that no wake-up is spent on them.
    Clock::time_point next_due() {
        while (!timers_.empty() && timers_.top().generation != timers_.top().guest->generation)
            timers_.pop();
        return timers_.empty() ? Clock::time_point::max() : timers_.top().at;
    }

    // The end of the window that t falls in: the windows are the thread's
    // offset plus whole windows of the steady clock.
    Clock::time_point window_end(Clock::time_point t) const {
        if (window_.count() <= 0 || t == Clock::time_point::max()) return t;
        auto since = t.time_since_epoch() - offset_;
        auto windows = (since + window_ - std::chrono::nanoseconds(1)) / window_;
        return Clock::time_point(offset_ + windows * window_);
    }

    static void sleep_until(Clock::time_point t) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        timespec until{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }

    int next_timeout_ms() {
        if (timers_.empty()) return 1000;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timers_.top().at -
                                                                          Clock::now());
        return static_cast<int>(std::clamp<long>(left.count() + 1, 0, 1000));
    }

    // The keys that fell due by now, each stamped as it goes: those of one
    // window go out one after another.
    void run_timers() {
        auto now = Clock::now();
        while (!timers_.empty() && timers_.top().at <= now) {
            Timer t = timers_.top();
            timers_.pop();
            if (t.generation != t.guest->generation) continue;
            Guest* g = t.guest;
            if (g->state == State::waiting) waiting_.insert(waiting_.begin(), g);
            else if (g->state == State::playing) timer(g);
        }
    }

    void start_logins() {
        while (logins_left_ > 0 && !waiting_.empty()) {
            Guest* g = waiting_.front();
            waiting_.erase(waiting_.begin());
            --logins_left_;
            connect(g);
        }
    }

    void connect(Guest* g) {
        g->session = ssh_new();
        int port = g->to.second, yes = 1, no = 0, verbosity = SSH_LOG_NOLOG;
        ssh_options_set(g->session, SSH_OPTIONS_HOST, g->to.first.c_str());
        ssh_options_set(g->session, SSH_OPTIONS_PORT, &port);
        ssh_options_set(g->session, SSH_OPTIONS_USER, options.user.c_str());
        ssh_options_set(g->session, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(g->session, SSH_OPTIONS_KNOWNHOSTS, options.known_hosts.c_str());
        ssh_options_set(g->session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        ssh_options_set(g->session, SSH_OPTIONS_STRICTHOSTKEYCHECK, &yes);
        ssh_options_set(g->session, SSH_OPTIONS_NODELAY, &yes);  // as OpenSSH's client, for a terminal
        ssh_options_set(g->session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
        ssh_options_set(g->session, SSH_OPTIONS_COMPRESSION, options.compression.c_str());
        if (!options.cipher.empty()) {
            ssh_options_set(g->session, SSH_OPTIONS_CIPHERS_C_S, options.cipher.c_str());
            ssh_options_set(g->session, SSH_OPTIONS_CIPHERS_S_C, options.cipher.c_str());
        }
        ssh_set_blocking(g->session, 0);
        g->state = State::connecting;
        step(g);
    }

    // The guest's next move once its socket is ready: a login step, or
    // what it has received.
    void step(Guest* g) {
        int rc = SSH_OK;
        switch (g->state) {
        case State::connecting:
            rc = ssh_connect(g->session);
            if (g->fd < 0 && ssh_get_fd(g->session) >= 0) {
                g->fd = ssh_get_fd(g->session);
                epoll_event e{};
                e.events = EPOLLIN | EPOLLOUT;
                e.data.ptr = g;
                epoll_ctl(epoll_, EPOLL_CTL_ADD, g->fd, &e);
            }
            if (rc == SSH_AGAIN) break;
            if (rc != SSH_OK || ssh_session_is_known_server(g->session) != SSH_KNOWN_HOSTS_OK)
                return retry(g);
            g->state = State::authenticating;
            [[fallthrough]];
        case State::authenticating:
            rc = ssh_userauth_none(g->session, nullptr);
            if (rc == SSH_AUTH_AGAIN) break;
            if (rc != SSH_AUTH_SUCCESS) return retry(g);
            g->channel = ssh_channel_new(g->session);
            g->state = State::opening;
            [[fallthrough]];
        case State::opening:
            rc = ssh_channel_open_session(g->channel);
            if (rc == SSH_AGAIN) break;
            if (rc != SSH_OK) return retry(g);
            g->state = State::pty;
            [[fallthrough]];
        case State::pty:
            rc = ssh_channel_request_pty_size(g->channel, "xterm-256color", 80, 25);
            if (rc == SSH_AGAIN) break;
            if (rc != SSH_OK) return retry(g);
            g->state = State::shell;
            [[fallthrough]];
        case State::shell:
            rc = ssh_channel_request_shell(g->channel);
            if (rc == SSH_AGAIN) break;
            if (rc != SSH_OK) return retry(g);
            g->state = State::playing;
            ++logins_left_;
            {
                int on = 1;
                setsockopt(g->fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
            }
            watch(g, EPOLLIN);
            begin(g);  // the first prompt
            [[fallthrough]];
        case State::playing:
            receive(g);
            return;
        default:
            return;
        }
        // Still logging in: wait for what libssh waits for.
        watch(g, EPOLLIN | ((ssh_get_poll_flags(g->session) & SSH_WRITE_PENDING) ? unsigned{EPOLLOUT} : 0u));
    }

    void watch(Guest* g, unsigned events) {
        if (g->fd < 0) return;
        epoll_event e{};
        e.events = events;
        e.data.ptr = g;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, g->fd, &e);
    }

    void forget(Guest* g) {
        if (g->fd >= 0) epoll_ctl(epoll_, EPOLL_CTL_DEL, g->fd, nullptr);
        g->fd = -1;
        if (g->channel) ssh_channel_free(g->channel);
        g->channel = nullptr;
        if (g->session) {
            ssh_disconnect(g->session);
            ssh_free(g->session);
        }
        g->session = nullptr;
    }

    // A login refused or broken off (the server's start-up limits drop
    // connections at random past their first figure): again a little later.
    void retry(Guest* g) {
        g->error = ssh_get_error(g->session);
        forget(g);
        ++logins_left_;
        if (++g->attempts >= 20) return finish(g, "no-login");
        g->state = State::waiting;
        after(g, std::chrono::milliseconds(200L * g->attempts));
    }

    void finish(Guest* g, const char* why) {
        if (g->state == State::done) return;
        if (g->state == State::playing && ssh_channel_is_open(g->channel)) ssh_channel_close(g->channel);
        forget(g);
        g->end = why;
        g->state = State::done;
        ++g->generation;
        if (!g->reached_prompt) ++at_prompt;  // given up: "ready" does not wait for it
        --left_;
    }

    // Sends the guest's next step, or ends it once its time is over.
    void begin(Guest* g) {
        const Program& p = *g->program;
        std::size_t n = g->played;
        if (n > 0 && us_since_go(stamp()) >= static_cast<long>(script.seconds * 1e6))
            return finish(g, "ok");
        if (n >= p.steps.size() && p.loop_from >= p.steps.size()) return finish(g, "ok");
        std::size_t k = n < p.steps.size() ? n
                      : p.loop_from + (n - p.steps.size()) % (p.steps.size() - p.loop_from);
        const Step& s = p.steps[k];
        ++g->played;
        g->since_sent.clear();
        g->sent_at = stamp();
        g->late = std::max(Clock::duration{}, Clock::now() - g->due);
        g->steps.push_back({k, going ? us_since_go(g->sent_at) : -1, -1, g->log.size(), 0});
        if (!s.send.empty() &&
            ssh_channel_write(g->channel, s.send.data(), static_cast<uint32_t>(s.send.size())) < 0)
            return finish(g, "closed");
        if (going && !s.send.empty()) ++counts.keys;
        // libssh keeps what it could not write at once until its next poll
        // of the socket: written through now.
        if (ssh_blocking_flush(g->session, 0) == SSH_ERROR)
            return finish(g, "closed");
        g->waiting_answer = !s.expect.empty();
        after(g, std::chrono::milliseconds(g->waiting_answer ? s.timeout_ms : s.gap_ms));
    }

    const Step& current(Guest* g) { return g->program->steps[g->steps.back().step]; }

    // The guest's timer: a gap over, or an answer not come in time.
    void timer(Guest* g) {
        if (g->waiting_answer) {
            g->waiting_answer = false;  // not answered: the next step all the same
            if (g->played == 1) return finish(g, "no-prompt");
            after(g, std::chrono::milliseconds(current(g).gap_ms));
            return;
        }
        if (g->played == 1 && !going) return;  // at its first prompt until "go"
        begin(g);
    }

    // What came for the guest: one read, since libssh takes in every whole
    // packet the socket holds (the poll reports the socket again if more
    // waits). Its time is when the kernel took it in, so that neither the
    // client's wake-up nor its work on other guests' bytes is counted; where
    // the kernel does not say, when the poll returned.
    void receive(Guest* g) {
        long long at = g->waiting_answer && current(g).timed ? arrived(g->fd) : -1;
        if (at < 0) at = polled_;
        char buffer[65536];
        int n = ssh_channel_read_nonblocking(g->channel, buffer, sizeof buffer, 0);
        if (n == SSH_EOF || n < 0 || (n == 0 && ssh_channel_is_eof(g->channel)))
            return finish(g, "closed");
        if (n == 0) return;
        if (going) ++counts.reads;
        g->log.append(buffer, static_cast<std::size_t>(n));
        if (!g->waiting_answer) return;
        g->printed.feed(buffer, static_cast<std::size_t>(n), g->since_sent);
        const Step& s = current(g);
        if (g->since_sent.find(s.expect) == std::string::npos) return;
        g->waiting_answer = false;
        Played& p = g->steps.back();
        p.answered_us = going ? us_since_go(std::max(at, g->sent_at)) : -1;
        p.log_at_answer = g->log.size();
        if (g->played == 1) {
            g->reached_prompt = true;
            ++at_prompt;
            ++g->generation;  // no timer: "go" starts it
            if (going) after(g, std::chrono::microseconds(g->delay_us));
        } else {
            // The gap runs from the answer, not from its reading, and less
            // the time the key waited for its window: guests whose keys
            // went out together keep their own times, instead of typing in
            // step from then on and drawing others in.
            after(g, std::chrono::milliseconds(s.gap_ms),
                  Clock::now() - std::chrono::nanoseconds(stamp() - at) - g->late);
        }
    }

    std::vector<Guest*> guests_, waiting_;
    int left_;  // guests not yet finished
    long long polled_ = 0;  // stamp() when the last poll returned
    int epoll_ = -1, wake_ = -1, logins_left_ = 0;
    std::chrono::nanoseconds window_, offset_;
    std::priority_queue<Timer> timers_;
};

// What the client did while the guests typed, and what it cost, for the
// report: DIR/client, "NAME VALUE" lines.
void write_counts(const std::vector<std::unique_ptr<Loop>>& loops, const rusage& before) {
    rusage after;
    getrusage(RUSAGE_SELF, &after);
    auto seconds = [](const timeval& a, const timeval& b) {
        return static_cast<double>(a.tv_sec - b.tv_sec) +
               static_cast<double>(a.tv_usec - b.tv_usec) / 1e6;
    };
    Loop::Counts all;
    for (const auto& loop : loops) {
        all.wakes += loop->counts.wakes;
        all.keys += loop->counts.keys;
        all.reads += loop->counts.reads;
    }
    std::ofstream out(options.out + "/client");
    out << "threads " << loops.size() << "\nwindow_us " << loops[0]->window_us() << "\nwakes "
        << all.wakes << "\nkeys " << all.keys << "\nreads " << all.reads << "\nuser_s "
        << seconds(after.ru_utime, before.ru_utime) << "\nsystem_s "
        << seconds(after.ru_stime, before.ru_stime) << "\nvoluntary_switches "
        << after.ru_nvcsw - before.ru_nvcsw << "\ninvoluntary_switches "
        << after.ru_nivcsw - before.ru_nivcsw << "\n";
}

void write_out() {
    std::ofstream states(options.out + "/guests");
    for (const Guest& g : guests) {
        states << g.index << " " << g.end << (g.error.empty() ? "" : " " + g.error) << "\n";
        std::string base = options.out + "/" + std::to_string(g.index);
        std::ofstream(base + ".log", std::ios::binary) << g.log;
        std::ofstream steps(base + ".steps");
        for (const Played& p : g.steps)
            steps << p.step << " " << p.sent_us << " " << p.answered_us << " " << p.log_at_send
                  << " " << p.log_at_answer << "\n";
    }
}

// The mean time between a program's keys once it loops.
double mean_gap_ms(const Program& p) {
    double sum = 0;
    for (std::size_t k = p.loop_from; k < p.steps.size(); ++k) sum += p.steps[k].gap_ms;
    return p.steps.size() > p.loop_from
               ? std::max(1.0, sum / static_cast<double>(p.steps.size() - p.loop_from))
               : 1000.0;
}

std::pair<std::string, int> address(const std::string& text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("not HOST:PORT: " + text);
    return {text.substr(0, colon), std::stoi(text.substr(colon + 1))};
}

}  // namespace

int main(int argc, char** argv) {
    std::string script_path;
    try {
        for (int i = 1; i + 1 < argc; i += 2) {
            std::string name = argv[i], value = argv[i + 1];
            if (name == "--script") script_path = value;
            else if (name == "--out") options.out = value;
            else if (name == "--user") options.user = value;
            else if (name == "--known-hosts") options.known_hosts = value;
            else if (name == "--cipher") options.cipher = value;
            else if (name == "--compression") options.compression = value;
            else if (name == "--threads") options.threads = std::max(1, std::stoi(value));
            else if (name == "--window-us")
                options.window_us = std::max(0L, std::stol(value));
            else if (name == "--keys-per-wake")
                options.keys_per_wake = std::stod(value);
            else if (name == "--logins") options.logins = std::max(1, std::stoi(value));
            else if (name == "--to") {
                std::stringstream list(value);
                for (std::string one; std::getline(list, one, ',');) options.to.push_back(address(one));
            } else throw std::runtime_error("unknown option " + name);
        }
        if (script_path.empty() || options.out.empty() || options.user.empty() || options.to.empty())
            throw std::runtime_error("needs --script, --out, --user and --to");
        read_script(script_path, script);
        guests = guests_of<Guest>(script);
    } catch (const std::exception& e) {
        std::cerr << "guest_load: " << e.what() << "\n";
        return 2;
    }
    ssh_init();
    for (std::size_t i = 0; i < guests.size(); ++i) guests[i].to = options.to[i % options.to.size()];

    int threads = std::min<int>(options.threads, std::max<std::size_t>(1, guests.size()));
    std::vector<std::unique_ptr<Loop>> loops;
    for (int t = 0; t < threads; ++t) {
        std::vector<Guest*> mine;
        double keys_a_second = 0;
        for (std::size_t i = t; i < guests.size(); i += threads) {
            mine.push_back(&guests[i]);
            keys_a_second += 1000 / mean_gap_ms(*guests[i].program);
        }
        auto window = std::chrono::microseconds(
            options.window_us >= 0
                ? options.window_us
                : std::min(Options::longest_window_us,
                           static_cast<long>(options.keys_per_wake * 1e6 / keys_a_second)));
        // The threads' windows fall between one another's.
        loops.push_back(std::make_unique<Loop>(mine, window, window * t / threads));
    }
    // Each thread on a core of its own among those allowed, so that it stays
    // where its guests' state is.
    cpu_set_t allowed;
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed)) cores.push_back(c);
    std::vector<std::thread> running;
    int logins = std::max(1, options.logins / threads);
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&loop = loops[t], logins] { loop->run(logins); });
        if (static_cast<int>(cores.size()) >= threads) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cores[t], &one);
            pthread_setaffinity_np(running.back().native_handle(), sizeof one, &one);
        }
    }

    while (at_prompt < static_cast<int>(guests.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int in = 0;
    for (const Guest& g : guests) in += g.state == State::playing;
    std::cout << "ready " << in << " " << guests.size() - in << std::endl;
    for (std::string line; std::getline(std::cin, line) && line != "go";) {
    }
    rusage before;
    getrusage(RUSAGE_SELF, &before);
    go_stamp = stamp();
    going = true;
    for (auto& loop : loops) loop->wake();
    for (std::thread& t : running) t.join();
    write_counts(loops, before);
    write_out();
    std::cout << "done" << std::endl;
    ssh_finalize();
    return 0;
}
