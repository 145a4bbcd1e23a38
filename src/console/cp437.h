// Code page 437: the byte <-> Unicode table, and the _cp literal that turns
// readable source text into code page 437 bytes at compile time.
//
//   put_string("ƒJivex Release 10.0zß"_cp);   // bytes 9F 4A 69 ... E1
#pragma once

#include <cstddef>
#include <cstdint>

// The glyph each byte shows on a PC text screen. 0x00 shows as a blank.
// clang-format off
inline constexpr char32_t cp437_glyphs[256] = {
    U' ',    U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►',    U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ',    U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0',    U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@',    U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P',    U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`',    U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p',    U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'Ç',    U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É',    U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á',    U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░',    U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└',    U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨',    U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α',    U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡',    U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

// The code page 437 byte for a Unicode code point, or -1 if it has none.
// ASCII stands for itself (so "\n\r" stays a line break); every other code
// point is looked up among the glyphs.
constexpr int cp437_byte(char32_t code_point) {
    if (code_point < 0x80) return static_cast<int>(code_point);
    for (int byte = 1; byte < 256; ++byte)
        if ((byte < 0x20 || byte >= 0x7F) && cp437_glyphs[byte] == code_point) return byte;
    return -1;
}

// A string literal as a template argument.
template <std::size_t N> struct Utf8Literal {
    char text[N]{};
    consteval Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

template <std::size_t N> struct Cp437Text { char bytes[N]{}; };

// The bytes of the UTF-8 sequence that lead begins: 1 for ASCII, 2 to 4,
// or 0 for a byte that begins none (a continuation, an overlong lead, one
// past U+10FFFF).
constexpr int utf8_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xC2 || lead > 0xF4 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// Decodes the UTF-8 code point at text[i] and moves i past it. A byte that
// does not begin well-formed UTF-8 (overlong, a surrogate, cut short) is
// passed over alone and gives -1.
constexpr long utf8_next(const char* text, std::size_t size, std::size_t& i) {
    auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int extra = utf8_length(lead) - 1;
    if (extra < 0) return -1;
    long cp = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i + k >= size || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    constexpr long least[] = {0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += static_cast<std::size_t>(extra);
    return cp;
}

// Decodes UTF-8 and maps each code point to its byte. A character that code
// page 437 lacks, or malformed UTF-8, stops the build.
template <std::size_t N> consteval Cp437Text<N> to_cp437(const Utf8Literal<N>& in) {
    Cp437Text<N> out{};
    std::size_t o = 0;
    for (std::size_t i = 0; i + 1 < N;) {
        long cp = utf8_next(in.text, N - 1, i);
        if (cp < 0) throw "malformed UTF-8 in a _cp literal";
        int byte = cp437_byte(static_cast<char32_t>(cp));
        if (byte < 0) throw "character not in code page 437";
        out.bytes[o++] = static_cast<char>(byte);
    }
    return out;
}

template <Utf8Literal S> inline constexpr auto cp437_text = to_cp437(S);

// "text"_cp: a pointer to the code page 437 bytes, in static storage.
template <Utf8Literal S> constexpr const char* operator""_cp() { return cp437_text<S>.bytes; }

// Writes the UTF-8 form of a code point into out (room for 4 bytes); returns its length.
constexpr int utf8_encode(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}
