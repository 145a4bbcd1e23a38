// The second client of bench/ssh_load.py: a few guests among guest_load's,
// played through libssh2, an SSH implementation of its own (guest_load's is
// libssh), and timed the same way: a key from just before its write to its
// echo's arrival as the kernel stamped it (SO_TIMESTAMPNS). The stamps come
// with the bytes themselves: libssh2 reads the socket through a callback of
// ours, which reads with recvmsg. One thread, awake whenever a socket has
// something or a key is due: it plays a few guests, so its own wake-ups
// matter to nobody, and none of them is in the times.
//
//   guest_load_libssh2 --script FILE --out DIR --user NAME --known-hosts FILE
//                      --to HOST:PORT[,HOST:PORT...] [--compression yes|no]
//
// It takes guest_load's script and writes the same INDEX.log and INDEX.steps
// for each of its guests, with the same lines on standard input and output
// ("ready IN FAILED", "go", "done"); the guests' ends go to DIR/guests-libssh2
// and what it negotiated to DIR/client-libssh2.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh2.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "guest_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// The realtime clock, as the kernel stamps what it receives, in ns.
long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

enum class State { waiting, connecting, handshake, auth, opening, pty, shell, playing, done };

struct Guest : ScriptGuest {
    State state = State::waiting;
    int fd = -1, attempts = 0;
    std::string host;
    int port = 22;
    LIBSSH2_SESSION* session = nullptr;
    LIBSSH2_CHANNEL* channel = nullptr;
    std::string end, error;

    std::size_t played = 0;  // steps begun, the loop unrolled
    bool waiting = false;    // for the step's expected text
    bool at_prompt = false;
    long long sent_ns = 0;
    long long read_ns = -1;                            // the kernel's stamp of the bytes read last
    Clock::time_point due = Clock::time_point::max();  // of the step's gap or time-out, or a retry
    unsigned events = 0;                               // what epoll watches for
    // Where the printed-text filter stands: after ESC, in a CSI, in a
    // string, or before the one byte that ends ESC O, ESC ( and ESC ).
    bool escape = false, csi = false, string = false, last = false;
    std::string printed;  // printed characters since the step was sent
    std::string log;
    struct Played {
        std::size_t step;
        long sent_us, answered_us;
        std::size_t log_at_send, log_at_answer;
    };
    std::vector<Played> steps;  // INDEX.steps
};

std::string user, known_hosts, out, compression = "no";
std::vector<std::pair<std::string, int>> servers;  // the guests go to each in turn
Script script;
std::vector<Guest> guests;
long long go_ns = 0;
bool going = false;
std::string negotiated;  // the cipher, MAC and compression, client to server

// libssh2 reads the socket through this: the bytes, and the kernel's stamp
// of them (that of the last segment taken in this read).
LIBSSH2_RECV_FUNC(receive_with_stamp) {
    Guest* g = static_cast<Guest*>(*abstract);
    ssize_t n = receive_stamped(socket, buffer, length, flags, g->read_ns);
    return n < 0 ? -errno : n;  // libssh2's way: EAGAIN as -EAGAIN
}

// The printed characters of what came, escape sequences left out (CSI,
// OSC and DCS strings, and two-byte escapes).
void keep_printed(Guest& g, const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (g.last) {
            g.last = false;
        } else if (g.string) {
            if (c == 0x07 || (g.escape && c == '\\')) g.string = false;
            g.escape = c == 0x1b;
        } else if (g.csi) {
            g.csi = !(c >= 0x40 && c <= 0x7e);
        } else if (g.escape) {
            g.escape = false;
            if (c == '[')
                g.csi = true;
            else if (c == ']' || c == 'P')
                g.string = true;
            else if (c == 'O' || c == '(' || c == ')')
                g.last = true;
        } else if (c == 0x1b) {
            g.escape = true;
        } else if (c >= 0x20 || c == '\r' || c == '\n') {
            g.printed += static_cast<char>(c);
        }
    }
}

long us_since_go(long long ns) { return static_cast<long>((ns - go_ns) / 1000); }

class Client {
  public:
    Client() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = nullptr;  // standard input, for "go"
        epoll_ctl(epoll_, EPOLL_CTL_ADD, 0, &e);
    }

    void run() {
        std::vector<epoll_event> events(64);
        std::size_t next = 0;
        int left = static_cast<int>(guests.size());
        bool said_ready = false;
        while (left > 0) {
            // Logins a few at a time, within the server's start-up limits.
            int logging_in = 0;
            for (Guest& g : guests)
                logging_in += g.state != State::waiting && g.state != State::playing &&
                              g.state != State::done;
            while (next < guests.size() && logging_in < 4) {
                connect(guests[next++]);
                ++logging_in;
            }
            if (!said_ready && next == guests.size() &&
                std::all_of(guests.begin(), guests.end(),
                            [](const Guest& g) { return g.at_prompt || g.state == State::done; })) {
                said_ready = true;
                int in = 0;
                for (const Guest& g : guests) in += g.state == State::playing;
                std::cout << "ready " << in << " " << guests.size() - in << std::endl;
            }
            int n =
                epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout_ms());
            for (int i = 0; i < n; ++i) {
                if (events[i].data.ptr)
                    advance(*static_cast<Guest*>(events[i].data.ptr));
                else
                    read_go();
            }
            auto now = Clock::now();
            for (Guest& g : guests)
                if (g.due <= now) timer(g);
            left = static_cast<int>(std::count_if(guests.begin(), guests.end(), [](const Guest& g) {
                return g.state != State::done;
            }));
        }
    }

  private:
    // Standard input: "go" starts the typing, each guest after its delay.
    void read_go() {
        char text[64];
        ssize_t n = read(0, text, sizeof text);
        if (n <= 0) {
            epoll_ctl(epoll_, EPOLL_CTL_DEL, 0, nullptr);
            return;
        }
        input_.append(text, static_cast<std::size_t>(n));
        if (going || input_.find("go\n") == std::string::npos) return;
        go_ns = now_ns();
        going = true;
        for (Guest& g : guests)
            if (g.state == State::playing && g.played == 1 && !g.waiting)
                g.due = Clock::now() + std::chrono::microseconds(g.delay_us);
    }

    int timeout_ms() const {
        auto first = Clock::time_point::max();
        for (const Guest& g : guests) first = std::min(first, g.due);
        if (first == Clock::time_point::max()) return 100;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(first - Clock::now());
        return static_cast<int>(std::clamp<long>((left.count() + 999) / 1000, 0, 100));
    }

    void connect(Guest& g) {
        g.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(g.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // as for a terminal
        setsockopt(g.fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(g.port));
        inet_pton(AF_INET, g.host.c_str(), &to.sin_addr);
        if (::connect(g.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
            errno != EINPROGRESS)
            return retry(g, std::strerror(errno));
        epoll_event e{};
        g.events = e.events = EPOLLIN | EPOLLOUT;
        e.data.ptr = &g;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, g.fd, &e);
        g.state = State::connecting;
    }

    // Waits for what libssh2 waits for: to read always, to write when it
    // has bytes the socket did not take.
    void watch(Guest& g) {
        if (g.fd < 0 || !g.session) return;
        unsigned events =
            EPOLLIN |
            ((libssh2_session_block_directions(g.session) & LIBSSH2_SESSION_BLOCK_OUTBOUND)
                 ? unsigned{EPOLLOUT}
                 : 0u);
        if (events == g.events) return;
        epoll_event e{};
        g.events = e.events = events;
        e.data.ptr = &g;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, g.fd, &e);
    }

    bool again(Guest& g) { return libssh2_session_last_errno(g.session) == LIBSSH2_ERROR_EAGAIN; }

    std::string last_error(Guest& g) {
        char* text = nullptr;
        libssh2_session_last_error(g.session, &text, nullptr, 0);
        return text ? text : "";
    }

    // The next move of a guest whose socket is ready.
    void advance(Guest& g) {
        int rc = 0;
        switch (g.state) {
        case State::connecting: {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(g.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error) return retry(g, std::strerror(error));
            g.session = libssh2_session_init_ex(nullptr, nullptr, nullptr, &g);
            libssh2_session_callback_set(g.session, LIBSSH2_CALLBACK_RECV,
                                         reinterpret_cast<void*>(receive_with_stamp));
            libssh2_session_flag(g.session, LIBSSH2_FLAG_COMPRESS, compression == "yes");
            libssh2_session_set_blocking(g.session, 0);
            g.state = State::handshake;
        }
            [[fallthrough]];
        case State::handshake:
            rc = libssh2_session_handshake(g.session, g.fd);
            if (rc == LIBSSH2_ERROR_EAGAIN) break;
            if (rc != 0) return retry(g, last_error(g));
            if (!known(g)) return retry(g, "host key not known");
            g.state = State::auth;
            [[fallthrough]];
        case State::auth:
            // The guest's account takes "none": asking for the list of ways
            // is that request.
            libssh2_userauth_list(g.session, user.c_str(), static_cast<unsigned>(user.size()));
            if (!libssh2_userauth_authenticated(g.session)) {
                if (again(g)) break;
                return retry(g, "not let in: " + last_error(g));
            }
            g.state = State::opening;
            [[fallthrough]];
        case State::opening:
            g.channel = libssh2_channel_open_session(g.session);
            if (!g.channel) {
                if (again(g)) break;
                return retry(g, last_error(g));
            }
            g.state = State::pty;
            [[fallthrough]];
        case State::pty:
            rc = libssh2_channel_request_pty_ex(g.channel, "xterm-256color", 14, nullptr, 0, 80, 25,
                                                0, 0);
            if (rc == LIBSSH2_ERROR_EAGAIN) break;
            if (rc != 0) return retry(g, last_error(g));
            g.state = State::shell;
            [[fallthrough]];
        case State::shell:
            rc = libssh2_channel_shell(g.channel);
            if (rc == LIBSSH2_ERROR_EAGAIN) break;
            if (rc != 0) return retry(g, last_error(g));
            g.state = State::playing;
            if (negotiated.empty())
                for (int method :
                     {LIBSSH2_METHOD_CRYPT_CS, LIBSSH2_METHOD_MAC_CS, LIBSSH2_METHOD_COMP_CS})
                    negotiated += libssh2_session_methods(g.session, method) + std::string(" ");
            begin(g);  // the first prompt
            [[fallthrough]];
        case State::playing: receive(g); break;
        default: return;
        }
        watch(g);
    }

    // The server's host key is the one in the known hosts file.
    bool known(Guest& g) {
        std::size_t length = 0;
        int type = 0;
        const char* key = libssh2_session_hostkey(g.session, &length, &type);
        LIBSSH2_KNOWNHOSTS* hosts = libssh2_knownhost_init(g.session);
        bool ok =
            key && type == LIBSSH2_HOSTKEY_TYPE_ED25519 &&  // the bench's host key
            libssh2_knownhost_readfile(hosts, known_hosts.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) >
                0 &&
            libssh2_knownhost_checkp(hosts, g.host.c_str(), g.port, key, length,
                                     LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW |
                                         LIBSSH2_KNOWNHOST_KEY_ED25519,
                                     nullptr) == LIBSSH2_KNOWNHOST_CHECK_MATCH;
        libssh2_knownhost_free(hosts);
        return ok;
    }

    void forget(Guest& g) {
        if (g.channel) libssh2_channel_free(g.channel);
        if (g.session) {
            libssh2_session_set_blocking(g.session, 0);
            libssh2_session_disconnect(g.session, "bye");
            libssh2_session_free(g.session);
        }
        if (g.fd >= 0) close(g.fd);
        g.channel = nullptr;
        g.session = nullptr;
        g.fd = -1;
    }

    // A login refused or broken off: again a little later.
    void retry(Guest& g, const std::string& why) {
        g.error = why;
        forget(g);
        if (++g.attempts >= 20) return finish(g, "no-login");
        g.state = State::waiting;
        g.due = Clock::now() + std::chrono::milliseconds(200 * g.attempts);
    }

    void finish(Guest& g, const char* why) {
        if (g.state == State::done) return;
        forget(g);
        g.end = why;
        g.state = State::done;
        g.due = Clock::time_point::max();
        g.at_prompt = true;  // given up: "ready" does not wait for it
    }

    const Step& step(const Guest& g) const { return g.program->steps[g.steps.back().step]; }

    // The guest's next step, or its end once the time is over.
    void begin(Guest& g) {
        const Program& p = *g.program;
        if (g.played > 0 && going && now_ns() - go_ns >= static_cast<long long>(script.seconds * 1e9))
            return finish(g, "ok");
        if (g.played >= p.steps.size() && p.loop_from >= p.steps.size()) return finish(g, "ok");
        std::size_t k =
            g.played < p.steps.size()
                ? g.played
                : p.loop_from + (g.played - p.steps.size()) % (p.steps.size() - p.loop_from);
        ++g.played;
        const Step& s = p.steps[k];
        g.printed.clear();
        g.sent_ns = now_ns();
        g.steps.push_back({k, going ? us_since_go(g.sent_ns) : -1, -1, g.log.size(), 0});
        for (std::size_t done = 0; done < s.send.size();) {
            ssize_t n =
                libssh2_channel_write(g.channel, s.send.data() + done, s.send.size() - done);
            if (n == LIBSSH2_ERROR_EAGAIN) continue;  // a few bytes: the socket takes them
            if (n < 0) return finish(g, "closed");
            done += static_cast<std::size_t>(n);
        }
        g.waiting = !s.expect.empty();
        g.due = Clock::now() + std::chrono::milliseconds(g.waiting ? s.timeout_ms : s.gap_ms);
    }

    void timer(Guest& g) {
        g.due = Clock::time_point::max();
        if (g.state == State::waiting) return connect(g);
        if (g.state != State::playing) return;
        if (g.waiting) {  // not answered in time: the next step all the same
            g.waiting = false;
            if (g.played == 1) return finish(g, "no-prompt");
            g.due = Clock::now() + std::chrono::milliseconds(step(g).gap_ms);
            return;
        }
        if (g.played == 1 && !going) return;
        begin(g);
    }

    void receive(Guest& g) {
        char buffer[32768];
        for (;;) {
            ssize_t n = libssh2_channel_read(g.channel, buffer, sizeof buffer);
            if (n == LIBSSH2_ERROR_EAGAIN) return;
            if (n < 0 || (n == 0 && libssh2_channel_eof(g.channel))) return finish(g, "closed");
            if (n == 0) return;
            g.log.append(buffer, static_cast<std::size_t>(n));
            if (!g.waiting) continue;
            keep_printed(g, buffer, static_cast<std::size_t>(n));
            if (g.printed.find(step(g).expect) == std::string::npos) continue;
            g.waiting = false;
            long long at = std::max(g.read_ns, g.sent_ns);
            g.steps.back().answered_us = going ? us_since_go(at) : -1;
            g.steps.back().log_at_answer = g.log.size();
            if (g.played == 1) {
                g.at_prompt = true;
                g.due = going ? Clock::now() + std::chrono::microseconds(g.delay_us)
                              : Clock::time_point::max();
            } else {
                // The gap runs from the answer's arrival.
                g.due = Clock::now() + std::chrono::milliseconds(step(g).gap_ms) -
                        std::chrono::nanoseconds(now_ns() - at);
            }
        }
    }

    int epoll_;
    std::string input_;
};

void write_out() {
    std::ofstream(out + "/client-libssh2") << "negotiated " << negotiated << "\n";
    std::ofstream states(out + "/guests-libssh2");
    for (const Guest& g : guests) {
        states << g.index << " " << g.end << (g.error.empty() ? "" : " " + g.error) << "\n";
        std::ofstream(out + "/" + std::to_string(g.index) + ".log", std::ios::binary) << g.log;
        std::ofstream steps(out + "/" + std::to_string(g.index) + ".steps");
        for (const Guest::Played& p : g.steps)
            steps << p.step << " " << p.sent_us << " " << p.answered_us << " " << p.log_at_send
                  << " " << p.log_at_answer << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string script_path, to;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--script")
            script_path = value;
        else if (name == "--out")
            out = value;
        else if (name == "--user")
            user = value;
        else if (name == "--known-hosts")
            known_hosts = value;
        else if (name == "--to")
            to = value;
        else if (name == "--compression")
            compression = value;
        else {
            std::cerr << "guest_load_libssh2: unknown option " << name << "\n";
            return 2;
        }
    }
    std::stringstream list(to);
    for (std::string one; std::getline(list, one, ',');) {
        std::size_t colon = one.rfind(':');
        if (colon != std::string::npos)
            servers.emplace_back(one.substr(0, colon), std::stoi(one.substr(colon + 1)));
    }
    if (script_path.empty() || out.empty() || user.empty() || servers.empty()) {
        std::cerr << "guest_load_libssh2: needs --script, --out, --user and --to "
                     "HOST:PORT[,HOST:PORT...]\n";
        return 2;
    }
    try {
        read_script(script_path, script);
        guests = guests_of<Guest>(script);
        for (std::size_t i = 0; i < guests.size(); ++i)
            std::tie(guests[i].host, guests[i].port) = servers[i % servers.size()];
    } catch (const std::exception& e) {
        std::cerr << "guest_load_libssh2: " << e.what() << "\n";
        return 2;
    }
    libssh2_init(0);
    Client().run();
    write_out();
    std::cout << "done" << std::endl;
    libssh2_exit();
    return 0;
}
