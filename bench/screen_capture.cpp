// Runs a program in an 80x25 pseudo-terminal read through a terminal
// emulator, types what it is told, and writes the screen as the user sees
// it: every cell's code point and palette colours, and the cursor.
//
//   screen_capture PROGRAM STEP...
//     keys:TEXT    types TEXT (\r, \e, \t, \\ and \xHH are understood)
//     wait:TEXT    waits until the screen shows TEXT (UTF-8), 10 s at most
//     settle:MS    reads output until none comes for MS milliseconds
//     dump:FILE    writes the screen to FILE as JSON
//
// The JSON: {"columns":80,"rows":25,"cursor":{"x":..,"y":..,"visible":..,
// "shape":..},"cells":[[[code point, foreground, background],...],...],"styles":[...]},
// colours as palette indices, -1 for the terminal's default; "styles": a
// string a row, one hex digit a cell (bold 1, underline 2, blink 4, reverse 8).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <vterm.h>

#include "e2e/pty_terminal.h"

namespace {

constexpr int rows = 25, columns = 80;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        switch (c) {
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        case 't': out += '\t'; break;
        case 'x':
            if (i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
                out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
                i += 2;
                break;
            }
            [[fallthrough]];
        default: out += c; break;
        }
    }
    return out;
}

// The code points of a row as the emulator holds it, padded to full width.
std::vector<std::uint32_t> code_points(const std::string& utf8) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        std::uint32_t cp = extra ? byte & (0x3F >> extra) : byte;
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    out.resize(columns, ' ');
    return out;
}

const char* shape_name(int shape) {
    switch (shape) {
    case VTERM_PROP_CURSORSHAPE_BLOCK: return "block";
    case VTERM_PROP_CURSORSHAPE_UNDERLINE: return "underline";
    default: return "bar";
    }
}

bool dump(const PtyTerminal& t, const std::string& path) {
    std::ofstream out(path);
    out << "{\"columns\":" << columns << ",\"rows\":" << rows
        << ",\"cursor\":{\"x\":" << t.cursor_x() << ",\"y\":" << t.cursor_y()
        << ",\"visible\":" << (t.modes().cursor_visible ? "true" : "false") << ",\"shape\":\""
        << shape_name(t.modes().cursor_shape) << "\"},\"cells\":[";
    for (int y = 1; y <= rows; ++y) {
        std::vector<std::uint32_t> cps = code_points(t.row(y));
        out << (y > 1 ? ",\n[" : "\n[");
        for (int x = 1; x <= columns; ++x)
            out << (x > 1 ? "," : "") << "[" << cps[x - 1] << "," << t.foreground(x, y) << ","
                << t.background(x, y) << "]";
        out << "]";
    }
    // Bold 1, underline 2, blink 4, reverse 8: one hex digit a cell.
    out << "],\"styles\":[";
    for (int y = 1; y <= rows; ++y) {
        out << (y > 1 ? ",\n\"" : "\n\"");
        for (int x = 1; x <= columns; ++x) out << "0123456789abcdef"[t.style(x, y)];
        out << "\"";
    }
    out << "]}\n";
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: screen_capture PROGRAM [keys:TEXT|wait:TEXT|settle:MS|dump:FILE]...\n",
                   stderr);
        return 2;
    }
    PtyTerminal t(rows, columns, {argv[1]});
    for (int i = 2; i < argc; ++i) {
        std::string step = argv[i];
        std::size_t colon = step.find(':');
        std::string verb = step.substr(0, colon);
        std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (verb == "keys") {
            t.send(unescape(arg));
        } else if (verb == "wait") {
            if (!t.wait_for([&] { return t.screen_text().find(arg) != std::string::npos; }, 10s)) {
                std::fprintf(stderr, "screen_capture: \"%s\" never showed; the screen:\n%s\n",
                             arg.c_str(), t.screen_text().c_str());
                return 1;
            }
        } else if (verb == "settle") {
            t.settle(std::chrono::milliseconds(std::atoi(arg.c_str())));
        } else if (verb == "dump") {
            if (!dump(t, arg)) {
                std::fprintf(stderr, "screen_capture: cannot write %s\n", arg.c_str());
                return 1;
            }
        } else {
            std::fprintf(stderr, "screen_capture: unknown step \"%s\"\n", step.c_str());
            return 2;
        }
    }
    return 0;
}
