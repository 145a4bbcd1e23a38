// The page: starts the machine, hands it the keyboard, shows its screen,
// plays its speaker, and offers a fresh start once the program has ended.
// The machine's side is src/web/web_host.cpp; tests read the page back
// through window.jivex.

const key_buffer_limit = 256;  // keys typed ahead while the program is busy
const break_marker = -1;       // Ctrl-C or Ctrl-Break, in its place among the keys

const JivexPage = {
    screen: null,
    sound: new JivexSpeaker(),
    keys: [],
    wake: null,          // set while the program waits for input
    restart: false,      // the user asked for a fresh start
    has_ended: false,
    exit_status: null,   // the program's, once it has ended
    glyph_points: null,  // each code page 437 byte's Unicode code point
    byte_of_point: null,
    font_file: null,
    font_loaded: null,   // settles when the font file has come, or failed to
    key_time: null,      // when the key that the next draw answers came
    metrics: {prompt_ms: null, key_to_draw_ms: [], key_to_frame_ms: [], draws: 0, cells_drawn: 0},

    // --- Called by the machine. ---
    present(cells, x, y, shape) {
        if (this.metrics.prompt_ms === null) this.metrics.prompt_ms = performance.now();
        this.screen.show(cells, x, y, shape);
    },
    key_ready() { return this.keys.length > 0 && this.keys[0] !== break_marker; },
    next_key() { return this.key_ready() ? this.keys.shift() : -1; },
    take_break() {
        if (this.keys[0] !== break_marker) return false;
        this.keys.shift();
        return true;
    },
    input_pending() { return this.keys.length > 0 || this.restart; },
    wait_for_input(timeout_ms) {
        if (this.input_pending()) return Promise.resolve();
        return new Promise((resolve) => {
            const done = () => {
                clearTimeout(timer);
                this.wake = null;
                resolve();
            };
            const timer = setTimeout(done, timeout_ms);
            this.wake = done;
        });
    },
    speaker(at_ms, divisor) { this.sound.set(at_ms, divisor); },
    ended(status, restartable) {
        this.has_ended = true;
        this.exit_status = status;
        this.keys.length = 0;
        const panel = document.getElementById('ended');
        panel.hidden = false;
        document.getElementById('ended-text').textContent =
            restartable ? 'ƒJivex has ended.' : 'ƒJivex has stopped.';
        const button = document.getElementById('restart');
        button.textContent = restartable ? 'Start again' : 'Reload';
        button.onclick = () => {
            if (!restartable) return location.reload();
            panel.hidden = true;
            this.has_ended = false;
            this.exit_status = null;
            this.restart = true;
            this.field.focus();
            this.notify();
        };
        button.focus();
    },
    take_restart() {
        const asked = this.restart;
        this.restart = false;
        return asked;
    },

    // --- The page's own side. ---
    notify() {
        if (this.wake) this.wake();
    },
    push(code, event) {
        if (this.has_ended || this.keys.length >= key_buffer_limit) return;
        this.keys.push(code);
        this.key_time = event ? event.timeStamp : performance.now();
        this.notify();
    },
    text(cells) {
        const rows = [];
        for (let y = 0; y < screen_rows; ++y) {
            let row = '';
            for (let x = 0; x < screen_columns; ++x)
                row += String.fromCodePoint(this.glyph_points[cells[2 * (y * screen_columns + x)]]);
            rows.push(row);
        }
        return rows;
    },
    on_draw(cells) {
        ++this.metrics.draws;
        this.metrics.cells_drawn += cells;
        if (this.key_time === null) return;
        const since = this.key_time;
        this.key_time = null;
        this.metrics.key_to_draw_ms.push(performance.now() - since);
        requestAnimationFrame((frame) => this.metrics.key_to_frame_ms.push(frame - since));
    },
    fit() { this.screen.fit(window.innerWidth, window.innerHeight - 40, window.devicePixelRatio); },

    // As the page loads: the screen, the keyboard, and the font, fetched
    // while the program loads; the start waits for it.
    set_up() {
        this.screen = new JivexScreen(document.getElementById('screen'));
        this.screen.on_draw = (cells) => this.on_draw(cells);
        this.field = document.getElementById('keys');
        this.fit();
        window.addEventListener('resize', () => this.fit());

        const start_audio = () => this.sound.start();
        document.addEventListener('keydown', (event) => {
            start_audio();
            if (this.has_ended) return;  // the restart button takes Enter
            const mapped = dos_key(event);
            if (!mapped) return;
            if (!shared_with_browser.has(event.key)) event.preventDefault();
            this.push(mapped.brk ? break_marker : mapped.key, event);
        }, true);
        const take_text = (text, event) => {
            for (const byte of cp437_bytes(text, this.byte_of_point)) this.push(byte, event);
            this.field.value = '';
        };
        this.field.addEventListener('input', (event) => {
            if (event.isComposing) return;
            take_text(event.data !== null ? event.data : this.field.value, event);
        });
        this.field.addEventListener('compositionend', (event) => take_text(event.data || '', event));
        document.addEventListener('pointerdown', (event) => {
            start_audio();
            if (event.target.id !== 'restart') {
                event.preventDefault();  // keep the focus in the text field
                this.field.focus();
            }
        });
        this.field.focus();

        this.font_loaded = fetch('vga16.fnt')
            .then((response) => (response.ok ? response.arrayBuffer() : null))
            .catch(() => null)
            .then((bytes) => {
                this.font_file = bytes ? new Uint8Array(bytes) : null;
            });
    },

    // The wasm is loaded: the glyph table is there, the font can be made.
    ready() {
        const at = Module._jivex_glyphs() >> 2;
        this.glyph_points = Array.from(HEAPU32.subarray(at, at + 256));
        this.byte_of_point = new Map();
        this.glyph_points.forEach((cp, byte) => {
            if (byte >= 0x80 && !this.byte_of_point.has(cp)) this.byte_of_point.set(cp, byte);
        });
        this.screen.set_font(this.font_file ? font_from_file(this.font_file, this.glyph_points)
                                            : font_from_monospace(this.glyph_points));
    },
};

JivexPage.set_up();
Module.preRun = [() => {
    addRunDependency('font');
    JivexPage.font_loaded.then(() => removeRunDependency('font'));
}];
Module.onRuntimeInitialized = () => JivexPage.ready();
// A fault that stops the program (an abort, or a trap of the wasm): the
// page says so and offers a reload.
Module.onAbort = () => JivexPage.ended(1, false);
const on_fault = (error) => {
    if (error instanceof WebAssembly.RuntimeError && !JivexPage.has_ended) JivexPage.ended(1, false);
};
window.addEventListener('error', (event) => on_fault(event.error));
window.addEventListener('unhandledrejection', (event) => on_fault(event.reason));

// What the tests read.
window.jivex = {
    rows: () => JivexPage.text(JivexPage.screen.cells),
    attributes: () => {
        const a = JivexPage.screen.cells;
        return Array.from({length: screen_rows}, (_, y) =>
            Array.from({length: screen_columns}, (_, x) => a[2 * (y * screen_columns + x) + 1]));
    },
    cursor: () => Object.assign({}, JivexPage.screen.cursor),
    // The program waits for a key and has none left to read.
    settled: () => JivexPage.wake !== null && JivexPage.keys.length === 0,
    ended: () => JivexPage.has_ended,
    exit_status: () => JivexPage.exit_status,
    speaker_log: () => JivexPage.sound.log.slice(),
    clear_speaker_log: () => { JivexPage.sound.log.length = 0; },
    metrics: () => JSON.parse(JSON.stringify(JivexPage.metrics)),
};
