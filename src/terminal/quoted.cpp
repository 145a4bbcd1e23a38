/*
 * Escapes text one byte at a time, by table, as itself or in hex, and joins the pieces until a
 * limit.
 */
#include "terminal/quoted.h"

#include <cstdio>

namespace {

// Of a longer value, this many characters of its quoted form are shown.
constexpr std::size_t longest_shown = 32;

// The null escape ends the search, so a zero byte comes out as \x00.
constexpr struct {
    char byte;
    const char* escape;
} named_escapes[] = {
    {'\a', "\\a"}, {'\b', "\\b"},   {'\t', "\\t"},  {'\n', "\\n"}, {'\v', "\\v"},   {'\f', "\\f"},
    {'\r', "\\r"}, {'\x1b', "\\e"}, {'\\', "\\\\"}, {'"', "\\\""}, {'\0', nullptr},
};

std::string escaped(unsigned char byte) {
    for (const auto* e = named_escapes; e->escape; ++e)
        if (e->byte == static_cast<char>(byte)) return e->escape;
    if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    return hex;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string shown;
    for (unsigned char byte : text) {
        std::string one = escaped(byte);
        // Tested before appending, so no escape is split: after 30 characters a four-character
        // \x9B gives way to the dots, which the limit does not count.
        if (shown.size() + one.size() > longest_shown) {
            shown += "...";
            break;
        }
        shown += one;
    }
    return "\"" + shown + "\"";
}
