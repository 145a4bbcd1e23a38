// Arbitrary terminal input through the key decoder, twice: as bytes a
// terminal sends, read by the curses library as the terminal host reads them
// (escape sequences cut short, invalid UTF-8, a lone Esc at the end), and as
// any result the library could hand over (every code point and key code).
// No key code may leave the ranges the machine reads, and after a pause the
// decoder must be back in its ground state.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "host/key_decoder.h"

namespace {

// A character 1-255, or 256 + a scan code of the PC keyboard from Shift+Tab
// (0x0F) to F12 (0x86); 0 and the negative codes mean "no key" and "break"
// to the terminal host, and anything wider is cut by the machine.
constexpr int first_scan = 0x0F;
constexpr int last_scan = 0x86;
bool valid_key_code(int code) {
    return (code >= 1 && code <= 255) || (code >= 256 + first_scan && code <= 256 + last_scan);
}

// A pipe stands in for the terminal: far below its capacity, a whole input is
// written before it is read.
constexpr std::size_t max_input = 4096;

[[noreturn]] void fail(const char* what, int value) {
    std::fprintf(stderr, "key decoder fuzzer: %s (%d)\n", what, value);
    std::abort();
}

void check(DecodedKeys keys) {
    if (keys.count < 0 || keys.count > 2) fail("key count out of range", keys.count);
    for (int i = 0; i < keys.count; ++i)
        if (!valid_key_code(keys.codes[i])) fail("key code out of range", keys.codes[i]);
}

// After flush() nothing is held back: a plain letter is that letter.
void check_ground(KeyDecoder& decoder) {
    DecodedKeys keys = decoder.feed(TerminalInput{false, 'a'});
    if (keys.count != 1 || keys.codes[0] != 'a') fail("not back in the ground state", keys.count);
}

// The curses library on the read end of a pipe, set up as the terminal host
// sets it up, for the whole run.
struct CursesOnPipe {
    int read_end, write_end;
};
const CursesOnPipe& curses_input() {
    static CursesOnPipe ends = [] {
        int fds[2];
        if (pipe(fds) != 0) fail("no pipe", errno);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::setlocale(LC_CTYPE, "C.UTF-8");
        FILE* in = fdopen(fds[0], "r");
        FILE* out = std::fopen("/dev/null", "w");
        SCREEN* screen = newterm("xterm-256color", out, in);
        if (!screen) fail("no curses screen", 0);
        set_term(screen);
        raw();
        noecho();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        set_escdelay(0);  // the input is all there: what has not come never will
        define_missing_keys();
        return CursesOnPipe{fds[0], fds[1]};
    }();
    return ends;
}

int waiting_bytes(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

void through_curses(const std::uint8_t* data, std::size_t size) {
    const CursesOnPipe& pipe_ends = curses_input();
    // Every input starts on an empty line: malformed UTF-8 can make the
    // library give up with bytes still in its buffer or in the pipe.
    flushinp();
    char rest[512];
    while (read(pipe_ends.read_end, rest, sizeof rest) > 0) {
    }
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(pipe_ends.write_end, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write the pipe", errno);
        done += static_cast<std::size_t>(n);
    }
    KeyDecoder decoder;
    // Bounded, in case the library stops taking bytes.
    for (std::size_t calls = 0; calls < 2 * size + 8; ++calls) {
        wint_t value = 0;
        int result = wget_wch(stdscr, &value);
        if (result == ERR) {
            if (waiting_bytes(pipe_ends.read_end) == 0) break;
            continue;
        }
        check(
            decoder.feed(TerminalInput{result == KEY_CODE_YES, static_cast<std::uint32_t>(value)}));
    }
    check(decoder.flush());
    check_ground(decoder);
}

// Five bytes a step: a kind (key code, character or pause) and a 32-bit value.
void as_results(const std::uint8_t* data, std::size_t size) {
    KeyDecoder decoder;
    for (std::size_t i = 0; i + 5 <= size; i += 5) {
        std::uint32_t value;
        std::memcpy(&value, data + i + 1, sizeof value);
        switch (data[i] % 3) {
        case 0: check(decoder.feed(TerminalInput{true, value})); break;
        case 1: check(decoder.feed(TerminalInput{false, value})); break;
        case 2: check(decoder.flush()); break;
        }
    }
    check(decoder.flush());
    check_ground(decoder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > max_input) size = max_input;
    through_curses(data, size);
    as_results(data, size);
    return 0;
}
