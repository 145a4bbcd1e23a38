// The VGA text screen: the machine's cells (80x25, as the wasm says), each
// 9x16 pixels in the 16 colours on a canvas, blinking characters, and the
// cursor in its three shapes. A cell
// is drawn only when its look changed: its character, its colours, or the
// blink phase of a blinking cell. The cursor is an element of its own over
// the canvas, blinking by a CSS animation that the compositor runs, and only
// for a while after each key, so that an idle page costs nothing at all.

const cell_width = 9;  // 8 glyph columns and the VGA's ninth
const cell_height = 16;

// The VGA draws 70 frames a second; the cursor changes every 8 frames
// (jivex.css has its animation) and blinking characters every 16.
const vga_frame_ms = 1000 / 70;
const blink_phase_ms = 16 * vga_frame_ms;

// Scan lines the cursor covers, by shape (none, solid, normal): the BIOS's
// underline on a 16-line cell is lines 13 and 14.
const cursor_lines = [null, [0, 15], [13, 14]];

export class Screen {
    // machine: the machine's facts (machine.js): the screen's size and the
    // palette.
    constructor(canvas, cursor_element, machine) {
        this.canvas = canvas;
        this.cursor_element = cursor_element;
        this.columns = machine.columns;
        this.rows = machine.rows;
        this.palette = machine.palette;  // the 16 text colours as 0xRRGGBB
        canvas.width = this.columns * cell_width;
        canvas.height = this.rows * cell_height;
        this.context = canvas.getContext('2d', {alpha: false});
        this.image = this.context.createImageData(canvas.width, canvas.height);
        this.pixels = new Uint32Array(this.image.data.buffer);
        // Canvas pixels are bytes R, G, B, A in memory: little-endian ABGR.
        this.colours = this.palette.map(
            (c) => (0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16)) >>> 0);
        this.cells = new Uint8Array(this.columns * this.rows * 2);
        this.cursor = {x: 1, y: 1, shape: 0};
        this.drawn = new Int32Array(this.columns * this.rows).fill(-1);
        this.blinking = [];  // the cells with the blink bit
        this.font = null;    // 256 glyphs of 16 rows, by code page 437 byte
        this.timer = 0;
        this.on_draw = null;  // called after each draw with the number of cells drawn
        document.addEventListener('visibilitychange', () => this.draw(this.blinking));
    }

    set_font(glyphs) {
        this.font = glyphs;
        this.drawn.fill(-1);
        this.draw(null);
        this.place_cursor();
    }

    // The machine's screen: 2000 cells of character and attribute, the
    // cursor's 1-based column and row and its shape.
    show(cells, x, y, shape) {
        this.cells.set(cells);
        this.cursor = {x, y, shape};
        this.blinking = [];
        for (let i = 0; i < this.columns * this.rows; ++i)
            if (this.cells[2 * i + 1] & 0x80) this.blinking.push(i);
        this.draw(null);
        this.place_cursor();
    }

    // A key came: the cursor blinks again for a while (jivex.css).
    wake_cursor() {
        this.cursor_element.classList.toggle('again');
    }

    // The cursor element over its cell, in the cell's foreground colour,
    // placed in shares of the screen so that it follows any zoom.
    place_cursor() {
        const {x, y, shape} = this.cursor;
        const style = this.cursor_element.style;
        const lines = cursor_lines[shape];
        const on_screen = x >= 1 && x <= this.columns && y >= 1 && y <= this.rows;
        if (!lines || !on_screen || !this.font) {
            style.display = 'none';
            return;
        }
        const attr = this.cells[2 * ((y - 1) * this.columns + x - 1) + 1];
        style.display = 'block';
        style.background = '#' + this.palette[attr & 0x0f].toString(16).padStart(6, '0');
        style.left = `${(100 * (x - 1)) / this.columns}%`;
        style.width = `${100 / this.columns}%`;
        style.top = `${(100 * ((y - 1) * cell_height + lines[0])) / this.canvas.height}%`;
        style.height = `${(100 * (lines[1] - lines[0] + 1)) / this.canvas.height}%`;
    }

    // The screen's size in CSS pixels for a window of width x height CSS
    // pixels at device_ratio device pixels each: never larger than the
    // window. Where device pixels are large enough to see (fewer than two a
    // CSS pixel), a whole number of them per screen pixel keeps the text
    // crisp, as long as that leaves the screen at its own size (720x400 CSS
    // pixels) or larger. Otherwise (zoomed in, a dense display, a phone, a
    // small window) the screen fills the window's width or height: zooming
    // in, which raises the ratio, never makes it smaller.
    fit(width, height, device_ratio) {
        const fill = Math.min(width / this.canvas.width, height / this.canvas.height);
        const whole = Math.floor(fill * device_ratio);  // device pixels per screen pixel
        const crisp = device_ratio < 2 && whole >= device_ratio;
        const scale = crisp ? whole / device_ratio : fill;  // CSS pixels per screen pixel
        const device_width = Math.floor(this.canvas.width * scale * device_ratio);
        const device_height = Math.floor(this.canvas.height * scale * device_ratio);
        this.canvas.style.width = `${device_width / device_ratio}px`;
        this.canvas.style.height = `${device_height / device_ratio}px`;
        // Shrunk below a device pixel per screen pixel, the nearest pixel
        // would drop whole columns of the letters: smoothed then.
        this.canvas.style.imageRendering = scale * device_ratio >= 1 ? 'pixelated' : 'auto';
    }

    // Draws the cells whose look changed: all of them (cells null), or those
    // listed. While blinking characters are on the screen it comes back for
    // them alone at each phase change (not while the page is hidden).
    draw(cells) {
        clearTimeout(this.timer);
        this.timer = 0;
        if (!this.font) return;
        const now = performance.now();
        const blink_on = Math.floor(now / blink_phase_ms) % 2 === 0;
        let left = this.columns, right = -1, top = this.rows, bottom = -1, changed = 0;
        const one = (i) => {
            const ch = this.cells[2 * i];
            const attr = this.cells[2 * i + 1];
            const hidden = attr & 0x80 && !blink_on ? 1 : 0;
            const look = ch | (attr << 8) | (hidden << 16);
            if (look === this.drawn[i]) return;
            this.drawn[i] = look;
            this.draw_cell(i, ch, attr, hidden);
            ++changed;
            const column = i % this.columns, row = (i - column) / this.columns;
            left = Math.min(left, column), right = Math.max(right, column);
            top = Math.min(top, row), bottom = Math.max(bottom, row);
        };
        if (cells) cells.forEach(one);
        else for (let i = 0; i < this.columns * this.rows; ++i) one(i);
        if (right >= 0) {
            this.context.putImageData(this.image, 0, 0, left * cell_width, top * cell_height,
                                      (right - left + 1) * cell_width,
                                      (bottom - top + 1) * cell_height);
            if (this.on_draw) this.on_draw(changed);
        }
        if (this.blinking.length && !document.hidden)
            this.timer = setTimeout(() => this.draw(this.blinking),
                                    blink_phase_ms - (now % blink_phase_ms) + 1);
    }

    draw_cell(i, ch, attr, hidden) {
        const column = i % this.columns, row = (i - column) / this.columns;
        const fg = this.colours[attr & 0x0f];
        const bg = this.colours[(attr >> 4) & 0x07];
        const ink = hidden ? bg : fg;
        // Line-drawing characters carry their eighth column into the ninth,
        // so that lines and blocks join across cells.
        const joins = ch >= 0xc0 && ch <= 0xdf;
        const width = this.canvas.width;
        let p = row * cell_height * width + column * cell_width;
        for (let y = 0; y < cell_height; ++y, p += width) {
            const bits = this.font[ch * cell_height + y];
            for (let x = 0; x < 8; ++x) this.pixels[p + x] = bits & (0x80 >> x) ? ink : bg;
            this.pixels[p + 8] = joins && bits & 0x01 ? ink : bg;
        }
    }
}

// A font for the screen: from the page's font file (records of a code point
// and 16 rows), else drawn from the browser's monospace font. glyph_points
// gives each code page 437 byte's code point.
export function font_from_file(bytes, glyph_points) {
    const by_point = new Map();
    for (let p = 0; p + 20 <= bytes.length; p += 20) {
        const cp = bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16) | (bytes[p + 3] << 24);
        by_point.set(cp >>> 0, bytes.subarray(p + 4, p + 20));
    }
    const glyphs = new Uint8Array(256 * cell_height);
    glyph_points.forEach((cp, byte) => {
        const rows = by_point.get(cp);
        if (rows) glyphs.set(rows, byte * cell_height);
    });
    return glyphs;
}

// Block characters are filled exactly, so that frames still join; every
// other glyph is the monospace font squeezed onto 8x16 and thresholded.
const block_rows = {0x2588: [0, 16], 0x2580: [0, 8], 0x2584: [8, 16]};
const block_columns = {0x258c: 0xf0, 0x2590: 0x0f};

export function font_from_monospace(glyph_points) {
    const canvas = document.createElement('canvas');
    canvas.width = 8;
    canvas.height = cell_height;
    const context = canvas.getContext('2d', {willReadFrequently: true});
    context.font = '14px monospace';
    context.textBaseline = 'middle';
    context.textAlign = 'center';
    const squeeze = Math.min(1, 8 / context.measureText('M').width);
    const glyphs = new Uint8Array(256 * cell_height);
    glyph_points.forEach((cp, byte) => {
        const at = byte * cell_height;
        if (block_rows[cp]) {
            glyphs.fill(0xff, at + block_rows[cp][0], at + block_rows[cp][1]);
            return;
        }
        if (block_columns[cp]) {
            glyphs.fill(block_columns[cp], at, at + cell_height);
            return;
        }
        context.clearRect(0, 0, 8, cell_height);
        context.save();
        context.translate(4, cell_height / 2);
        context.scale(squeeze, 1);
        context.fillText(String.fromCodePoint(cp), 0, 0);
        context.restore();
        const alpha = context.getImageData(0, 0, 8, cell_height).data;
        for (let y = 0; y < cell_height; ++y) {
            let bits = 0;
            for (let x = 0; x < 8; ++x)
                if (alpha[(y * 8 + x) * 4 + 3] > 110) bits |= 0x80 >> x;
            glyphs[at + y] = bits;
        }
    });
    return glyphs;
}
