#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"

// Every glyph of the table, written as UTF-8, comes back as its own byte
// (the control range and 0x7F as their graphic glyphs; ASCII as itself).
TEST(Cp437, EveryGlyphMapsBackToItsByte) {
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == 0x20 || byte == 0xFF) continue;  // blank and no-break space
        EXPECT_EQ(cp437_byte(cp437_glyphs[byte]), byte) << "byte " << byte;
    }
    EXPECT_EQ(cp437_byte(U'\u00A0'), 0xFF);
    EXPECT_EQ(cp437_byte(U'€'), -1);
}

TEST(Cp437, LiteralProducesTheBytesAtCompileTime) {
    constexpr const char* text = "ƒJivex ─█▀▄ß¢│↓↑\n\r"_cp;
    static_assert(text[0] == '\x9F');
    EXPECT_EQ(std::string(text), "\x9F"
                                 "Jivex \xC4\xDB\xDF\xDC\xE1\x9B\xB3\x19\x18\n\r");
    // One literal, one object: the same text gives the same pointer.
    EXPECT_EQ("ƒJivex"_cp, "ƒJivex"_cp);
}

TEST(Cp437, Utf8EncodeRoundTrip) {
    char out[4];
    EXPECT_EQ(utf8_encode(U'A', out), 1);
    EXPECT_EQ(utf8_encode(U'ƒ', out), 2);
    EXPECT_EQ(std::string(out, 2), "ƒ");
    EXPECT_EQ(utf8_encode(U'─', out), 3);
    EXPECT_EQ(std::string(out, 3), "─");
}
