// Reads what a program wrote to its terminal (standard input) through a
// terminal emulator of 80x25 (libvterm, as the end-to-end tests do), a few
// bytes at a time, and prints the screen's rows after each look at which it
// changed, each screen after a line "--": what the terminal showed, in
// order, halfway through a picture too.
//
//   screen_rows [BYTES_A_LOOK] < output
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vterm.h>

#include "console/cp437.h"

namespace {

constexpr int rows = 25, columns = 80;

std::string row_text(VTermScreen* screen, int y) {
    std::string text;
    for (int x = 0; x < columns; ++x) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{y, x}, &cell);
        char utf8[4];
        text.append(utf8, static_cast<std::size_t>(utf8_encode(cell.chars[0] ? cell.chars[0] : ' ', utf8)));
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t look = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    std::vector<std::string> shown(rows);
    std::vector<char> bytes(look ? look : 64);
    while (std::size_t n = std::fread(bytes.data(), 1, bytes.size(), stdin)) {
        vterm_input_write(vt, bytes.data(), n);
        vterm_screen_flush_damage(screen);
        std::vector<std::string> now(rows);
        for (int y = 0; y < rows; ++y) now[y] = row_text(screen, y);
        if (now == shown) continue;
        std::printf("--\n");
        for (const std::string& text : now) std::printf("%s\n", text.c_str());
        shown = std::move(now);
    }
    vterm_free(vt);
    return 0;
}
