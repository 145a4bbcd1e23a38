// Converts a Linux console font (PSF 1 or 2, gzipped or not, 8x16 glyphs
// with a Unicode table) into the page's font file: one record per Unicode
// code point the font covers, a little-endian 32-bit code point followed by
// the glyph's 16 rows, one byte each, leftmost pixel in the top bit. The
// page picks the glyph for each code page 437 byte by its code point (and
// tools/pictures.py reads the file too, for the README's pictures).
//
//   node font_from_psf.mjs /usr/share/consolefonts/default8x16.psf.gz vga16.fnt
import fs from 'node:fs';
import zlib from 'node:zlib';

const glyph_rows = 16;

function fail(message) {
    console.error(`font_from_psf: ${message}`);
    process.exit(1);
}

// The font's glyphs and, for each glyph, the code points it stands for.
function read_psf(bytes) {
    if (bytes[0] === 0x36 && bytes[1] === 0x04) {
        const mode = bytes[2];
        const height = bytes[3];
        const count = mode & 0x01 ? 512 : 256;
        if (!(mode & 0x02)) fail('the font has no Unicode table');
        const glyphs_at = 4;
        const code_points = [];
        let p = glyphs_at + count * height;
        for (let g = 0; g < count; ++g) {
            const own = [];
            let in_sequence = false;
            for (;;) {
                const u = bytes.readUInt16LE(p);
                p += 2;
                if (u === 0xffff) break;
                if (u === 0xfffe) in_sequence = true;  // combining sequences: not used
                else if (!in_sequence) own.push(u);
            }
            code_points.push(own);
        }
        return {width: 8, height, count, glyph_bytes: height, glyphs_at, code_points};
    }
    if (bytes.readUInt32LE(0) === 0x864ab572) {
        const header_size = bytes.readUInt32LE(8);
        const flags = bytes.readUInt32LE(12);
        const count = bytes.readUInt32LE(16);
        const glyph_bytes = bytes.readUInt32LE(20);
        const height = bytes.readUInt32LE(24);
        const width = bytes.readUInt32LE(28);
        if (!(flags & 0x01)) fail('the font has no Unicode table');
        const decoder = new TextDecoder();
        const code_points = [];
        let p = header_size + count * glyph_bytes;
        for (let g = 0; g < count; ++g) {
            const end = bytes.indexOf(0xff, p);
            // Single code points come first; 0xFE starts the sequences.
            const seq = bytes.indexOf(0xfe, p);
            const singles = bytes.subarray(p, seq >= 0 && seq < end ? seq : end);
            code_points.push([...decoder.decode(singles)].map((c) => c.codePointAt(0)));
            p = end + 1;
        }
        return {width, height, count, glyph_bytes, glyphs_at: header_size, code_points};
    }
    fail('not a PSF font');
}

const [input, output] = process.argv.slice(2);
if (!input || !output) fail('usage: node font_from_psf.mjs FONT.psf[.gz] OUT.fnt');
let bytes = fs.readFileSync(input);
if (bytes[0] === 0x1f && bytes[1] === 0x8b) bytes = zlib.gunzipSync(bytes);
const font = read_psf(bytes);
if (font.width !== 8 || font.height !== glyph_rows)
    fail(`glyphs are ${font.width}x${font.height}, the page draws 8x${glyph_rows}`);

const records = [];
const seen = new Set();
font.code_points.forEach((points, g) => {
    const rows = bytes.subarray(font.glyphs_at + g * font.glyph_bytes,
                                font.glyphs_at + g * font.glyph_bytes + glyph_rows);
    for (const cp of points) {
        if (seen.has(cp)) continue;
        seen.add(cp);
        const record = Buffer.alloc(4 + glyph_rows);
        record.writeUInt32LE(cp, 0);
        rows.copy(record, 4);
        records.push(record);
    }
});
fs.writeFileSync(output, Buffer.concat(records));
