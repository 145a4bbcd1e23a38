// The machine's facts, read from the wasm once it is loaded (web_host.cpp
// exports them): the screen's size and palette, the glyph table and the
// keys' codes; and how to read the program's strings. The page keeps no copy
// of its own of any of them.

// module: the emscripten module, its runtime initialized.
export function machine_facts(module) {
    const {HEAPU8, HEAPU32, HEAP32} = module;
    const glyphs = module._jivex_glyphs() >> 2;
    const glyph_points = Array.from(HEAPU32.subarray(glyphs, glyphs + 256));
    // Each code point's byte in the upper half, where code page 437 has one.
    const byte_of_point = new Map();
    glyph_points.forEach((cp, byte) => {
        if (byte >= 0x80 && !byte_of_point.has(cp)) byte_of_point.set(cp, byte);
    });
    // A null-ended string of the program's, in code page 437.
    const text = (p) => {
        let out = '';
        while (HEAPU8[p]) out += String.fromCodePoint(glyph_points[HEAPU8[p++]]);
        return out;
    };
    // A null-ended table of strings, a string every `step` words.
    const strings = (at, step = 1) => {
        const out = [];
        for (let p; (p = HEAPU32[at >> 2]); at += 4 * step) out.push(text(p));
        return out;
    };
    const key_table = module._jivex_keys();  // {name, code} pairs
    const keys = new Map(strings(key_table, 2).map((name, i) =>
        [name, HEAP32[(key_table >> 2) + 2 * i + 1]]));
    const palette = module._jivex_palette() >> 2;
    return {
        columns: module._jivex_screen_columns(),
        rows: module._jivex_screen_rows(),
        palette: Array.from(HEAP32.subarray(palette, palette + 16)),  // 0xRRGGBB
        glyph_points,
        byte_of_point,
        // KeyboardEvent.key ("Shift+" in front for Shift) to the program's code.
        keys,
        // An upper-case letter or digit to Alt's code with it, 0 for none.
        alt_key: (c) => module._jivex_alt_key(c.charCodeAt(0)),
        // Reading the program's own strings and tables of them.
        text,
        strings,
    };
}
