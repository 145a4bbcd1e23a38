// Arbitrary terminal input through the terminal host's whole input path
// (TerminalInput: the key decoder, the keyboard buffer, the Esc's wait), as
// the host drives it, on a virtual clock: the terminal queues what is sent
// as a pty does (4 KB, then the writer waits, and here gives up), the host
// reads what the buffer has room for in reads of up to some size, time
// passes, the machine reads keys now and then, and floods come that no
// buffer holds. Every key read must be one the machine knows; every key the
// decoder alone makes of the bytes read, with pauses where the input path
// took its held-back bytes as typed, must reach the machine, in order, and
// the same reports; the buffer never offers room it has not; once the
// machine has read everything, after an Enter the path is in its ground
// state. Memory that grows with what is sent fails it under libFuzzer's
// limits (-malloc_limit_mb, -rss_limit_mb).
//
//   byte 0      the terminal type (an index into terminal_types)
//   byte 1      the most one read takes: 1 + 16 x the byte (1 to 4081)
//   byte 2      input_script::typed_ahead: the first bytes sent wait in the
//               terminal from before the take-over, typed with Enter as LF
//   the rest    items (terminal_fuzzing.h's input_script)
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal_input.h"
#include "terminal_fuzzing.h"

namespace {

using Clock = TerminalInput::Clock;
constexpr std::size_t pty_holds = 4096;
constexpr int break_key = -1;  // a break, as the machine notices it

// The reports each side was handed in this input: [0] the input path's,
// [1] the decoder's alone.
std::vector<std::string> reports[2];

void take_report(int which, std::string_view report) {
    if (report.size() > KeyDecoder::longest_report) fail("a report too long", 0);
    reports[which].emplace_back(report);
}

// Kept for the whole run (a terminfo entry takes longer to read than an
// input), each left in its ground state by every input.
struct Sides {
    TerminalInput input;
    KeyDecoder alone;
};
Sides& sides_for(std::size_t type) {
    static std::unique_ptr<Sides> sides[type_count];
    if (!sides[type])
        sides[type] = std::make_unique<Sides>(Sides{
            TerminalInput(terminal_types[type], [](std::string_view r) { take_report(0, r); }),
            KeyDecoder(terminal_types[type], [](std::string_view r) { take_report(1, r); })});
    return *sides[type];
}

// The host, the terminal and the machine around the input path.
struct Session {
    TerminalInput& input;
    KeyDecoder& alone;
    std::size_t read_size;
    Clock::time_point now;
    std::string pty;               // what the terminal holds, not read yet
    std::size_t typed_ahead = 0;   // of the bytes still to be read, those typed ahead
    std::vector<int> read_keys;    // what the machine read, in order
    std::vector<int> alone_keys;   // what the decoder alone made of the same bytes

    // The time is now: where the input path takes what it holds as typed,
    // the decoder alone has a pause.
    void pass_time() {
        if (input.holding() && now >= input.deadline()) alone.flush(alone_keys);
        input.pass_time(now);
    }

    // What the terminal holds, read as far as the buffer has room.
    void read_terminal() {
        pass_time();
        std::size_t at = 0;
        while (at < pty.size() && input.room() > 0) {
            if (input.room() > TerminalInput::buffer_keys) fail("room beyond the buffer", 0);
            std::size_t n = std::min({pty.size() - at, read_size, input.room()});
            input.take(pty.data() + at, n, now);
            // The line feeds typed ahead as Enter, for the decoder alone.
            for (std::size_t i = at; i < at + std::min(n, typed_ahead); ++i)
                if (pty[i] == '\n') pty[i] = '\r';
            typed_ahead -= std::min(n, typed_ahead);
            alone.feed(pty.data() + at, n, alone_keys);
            at += n;
            pass_time();
        }
        pty.erase(0, at);
    }

    // As much as the terminal takes: once it holds all it can and the
    // buffer is full, the writer would wait for the machine; here it gives up.
    void send(std::string_view bytes) {
        pass_time();
        while (!bytes.empty() && pty.size() < pty_holds) {
            std::size_t fits = std::min(bytes.size(), pty_holds - pty.size());
            pty.append(bytes.substr(0, fits));
            bytes.remove_prefix(fits);
            read_terminal();
        }
    }

    void machine_reads(std::size_t keys) {
        for (std::size_t i = 0; i < keys; ++i) {
            if (input.take_break()) {
                read_keys.push_back(break_key);
            } else if (int key = input.next_key(); key >= 0) {
                if (!valid_key_code(key)) fail("key code out of range", key);
                read_keys.push_back(key);
            } else {
                break;
            }
        }
        read_terminal();
    }

    // Everything read: the terminal's bytes, the machine's keys, and what
    // is held back once its time is past.
    void read_everything() {
        do {
            machine_reads(TerminalInput::buffer_keys);
            now += std::chrono::seconds(1);
            read_terminal();
        } while (!pty.empty() || !input.empty());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static Clock::time_point clock = Clock::time_point{} + std::chrono::hours(1);
    Sides& sides = sides_for(data[0] % type_count);
    Session s{sides.input, sides.alone, 1 + 16 * std::size_t{data[1]}, clock, {}, 0, {}, {}};
    bool typed_ahead = data[2] & input_script::typed_ahead;
    reports[0].clear(), reports[1].clear();

    for (std::size_t i = 3; i < size; ++i) {
        std::size_t n = data[i] & input_script::how_much;
        switch (data[i] & input_script::what) {
        case input_script::send: {
            std::size_t length = std::min(n + 1, size - i - 1);
            std::string_view bytes(reinterpret_cast<const char*>(data + i + 1), length);
            i += length;
            if (typed_ahead) {
                // Queued before the take-over, counted at it.
                s.pty.append(bytes.substr(0, pty_holds));
                s.typed_ahead = s.pty.size();
                s.input.typed_ahead_with_lf_as_enter(s.pty.size());
                typed_ahead = false;
                s.read_terminal();
            } else {
                s.send(bytes);
            }
            break;
        }
        case input_script::flood:
            if (i + 1 < size) s.send(std::string((n + 1) * 1024, static_cast<char>(data[++i])));
            break;
        case input_script::pass:
            s.now += std::chrono::milliseconds(4 * n);
            s.read_terminal();
            break;
        case input_script::read: s.machine_reads(n + 1); break;
        }
    }
    s.read_everything();

    std::vector<int> alone_read;
    for (int key : s.alone_keys) alone_read.push_back(key == 3 ? break_key : key);
    if (s.read_keys != alone_read)
        fail("other keys than the decoder's alone", static_cast<long>(s.read_keys.size()));
    if (reports[0] != reports[1]) fail("other reports", static_cast<long>(reports[0].size()));

    // In its ground state: an Enter, then a letter, are those keys.
    s.send("\ra");
    s.read_everything();
    std::size_t end = s.read_keys.size();
    if (end < 2 || s.read_keys[end - 2] != 13 || s.read_keys[end - 1] != 'a' || s.input.holding())
        fail("not back in the ground state", static_cast<long>(end));
    if (s.input.room() != TerminalInput::buffer_keys) fail("room lost", 0);
    clock = s.now;
    return 0;
}
