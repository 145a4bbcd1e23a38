// Arbitrary sessions at the keyboard through the whole shell on the test
// host (key_script.h says how the bytes read). Whatever state a session
// leaves the shell in, the keys of way_out must lead out through the exit
// word, and the exit sequence must give back the screen found at start.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "key_script.h"
#include "test_host.h"

namespace {

// Three times: Esc closes a pop-up, Esc empties a field, n answers DIR's
// question, Enter ends a crash or a field, Enter an empty line. Then the exit
// word and the Enter the exit sequence waits for.
constexpr const char* way_out = "\x1b\x1bn\r\r"
                                "\x1b\x1bn\r\r"
                                "\x1b\x1bn\r\r"
                                "\x1bVREK\r\r";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "shell fuzzer: %s\n", what);
    std::abort();
}

bool same_cells(const TextScreen& a, const TextScreen& b) {
    for (int y = 0; y < screen_rows; ++y)
        for (int x = 0; x < screen_columns; ++x)
            if (!(a.cells[y][x] == b.cells[y][x])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    TestHost host;
    key_script::Machine machine = key_script::set_up(host, data[0]);
    key_script::read_script(host, data + 1, size - 1);
    host.keys(way_out);

    RunResult result = run_shell(host);
    if (!result.ended) fail("the way out did not end the program");
    if (result.status != 0) fail("the program ended with a status other than 0");
    if (machine.mode_kept) {
        const TextScreen& screen = console_screen();
        if (!same_cells(screen, host.initial)) fail("the screen found at start was not given back");
        if (!same_cells(host.shown, host.initial)) fail("the screen given back was not shown");
        if (screen.cursor_x != host.initial.cursor_x || screen.cursor_y != host.initial.cursor_y)
            fail("the cursor was not put back");
        if (screen.cursor_shape != CursorShape::solid) fail("the cursor is not a solid block");
    }
    return 0;
}
