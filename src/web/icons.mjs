// The page's install icons: a VGA-style ƒ in light cyan on black, drawn from
// the 8x16 picture below, as PNG files of the sizes given.
//
//   node icons.mjs OUT_FOLDER 192 512      (writes icon-192.png, icon-512.png)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

// The glyph, a cell of 8 columns by 16 rows.
const glyph = [
    '........',
    '....###.',
    '...##.##',
    '...##...',
    '...##...',
    '...##...',
    '.######.',
    '...##...',
    '...##...',
    '...##...',
    '...##...',
    '...##...',
    '...##...',
    '##.##...',
    '.###....',
    '........',
];
// The VGA's light cyan (colour 11), from the palette the program draws with.
const palette = fs.readFileSync(new URL('../console/pc.h', import.meta.url), 'utf8')
    .match(/vga_palette\[16\] = \{([^}]*)\}/)[1].match(/0x[0-9A-Fa-f]+/g).map(Number);
const ink = [palette[11] >> 16, (palette[11] >> 8) & 0xff, palette[11] & 0xff];
const paper = [0x00, 0x00, 0x00];

const crc_table = Array.from({length: 256}, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});
function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = crc_table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'ascii');
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
}

// A square PNG of `size` pixels: the glyph as large as whole pixels allow,
// in the middle. Two colours, so a palette image of one bit a pixel.
function icon(size) {
    const scale = Math.floor((size * 0.75) / glyph.length);
    const left = Math.floor((size - 8 * scale) / 2), top = Math.floor((size - 16 * scale) / 2);
    const row_bytes = Math.ceil(size / 8);
    const raw = Buffer.alloc((row_bytes + 1) * size);
    for (let y = 0; y < size; ++y)
        for (let x = 0; x < size; ++x) {
            const gx = Math.floor((x - left) / scale), gy = Math.floor((y - top) / scale);
            const on = gx >= 0 && gx < 8 && gy >= 0 && gy < 16 && glyph[gy][gx] === '#';
            if (on) raw[y * (row_bytes + 1) + 1 + (x >> 3)] |= 0x80 >> (x & 7);
        }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(size, 0);
    header.writeUInt32BE(size, 4);
    header.set([1, 3, 0, 0, 0], 8);  // 1 bit, palette, deflate, no filter choice, no interlace
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk('IHDR', header),
        chunk('PLTE', Buffer.from([...paper, ...ink])),
        chunk('IDAT', zlib.deflateSync(raw, {level: 9})),
        chunk('IEND', Buffer.alloc(0)),
    ]);
}

const [folder, ...sizes] = process.argv.slice(2);
for (const size of sizes) fs.writeFileSync(path.join(folder, `icon-${size}.png`), icon(Number(size)));
