// What both load clients of bench/ssh_load.py (guest_load on libssh,
// guest_load_libssh2) take alike: the guests' script and the kernel's stamp
// of what arrives. The script, a line each:
//   seconds S                            how long the guests type after "go"
//   program NAME                         the steps that follow are NAME's
//   step GAP_MS TIMED TIMEOUT_MS SEND EXPECT   hex, "-" for nothing; a step
//                                        with nothing to expect waits no more
//   loop                                 the steps after it repeat until S is over
//   guest INDEX PROGRAM DELAY_US         a guest, what it plays, when it begins
// A program's first step is the first prompt (nothing sent, untimed).
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct Step {
    int gap_ms = 0, timeout_ms = 0;
    bool timed = false;
    std::string send, expect;
};

struct Program {
    std::vector<Step> steps;
    std::size_t loop_from = 0;  // where the steps start again
};

// A guest as the script has it; each client's guest is one of these and more.
struct ScriptGuest {
    int index = 0;
    const Program* program = nullptr;
    long delay_us = 0;
};

struct Script {
    double seconds = 30;
    std::map<std::string, Program> programs;  // a map: the guests point into it
    std::vector<ScriptGuest> guests;
};

inline std::string unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

inline void read_script(const std::string& path, Script& script) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    Program* program = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what, a, b;
        words >> what;
        if (what == "seconds") {
            words >> script.seconds;
        } else if (what == "program") {
            words >> a;
            program = &script.programs[a];
        } else if (what == "step" && program) {
            Step s;
            int timed = 0;
            words >> s.gap_ms >> timed >> s.timeout_ms >> a >> b;
            s.timed = timed != 0;
            s.send = unhex(a);
            s.expect = unhex(b);
            program->steps.push_back(s);
        } else if (what == "loop" && program) {
            program->loop_from = program->steps.size();
        } else if (what == "guest") {
            ScriptGuest g;
            words >> g.index >> a >> g.delay_us;
            auto it = script.programs.find(a);
            if (it == script.programs.end() || it->second.steps.empty())
                throw std::runtime_error("no program " + a);
            g.program = &it->second;
            script.guests.push_back(g);
        }
    }
}

// recvmsg of up to length bytes, and the kernel's stamp of them
// (SO_TIMESTAMPNS: the real-time clock, in ns) into stamp_ns where it gives one.
inline ssize_t receive_stamped(int fd, void* buffer, std::size_t length, int flags,
                               long long& stamp_ns) {
    iovec data{buffer, length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr m{};
    m.msg_iov = &data;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &m, flags);
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); n > 0 && c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            stamp_ns = t.tv_sec * 1000000000LL + t.tv_nsec;
        }
    return n;
}

// The script's guests, each as the client's own kind.
template <class Guest>
std::vector<Guest> guests_of(const Script& script) {
    std::vector<Guest> guests(script.guests.size());
    for (std::size_t i = 0; i < guests.size(); ++i)
        static_cast<ScriptGuest&>(guests[i]) = script.guests[i];
    return guests;
}
