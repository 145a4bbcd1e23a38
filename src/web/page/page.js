// The page: starts the machine, hands it the keyboard (keys, pastes, the
// touch keys), shows its screen and tells a screen reader what changed,
// plays its speaker, and offers a fresh start once the program has ended.
// The machine's side is src/web/web_host.cpp; tests read the page back
// through window.jivex.

const key_buffer_limit = 256;  // keys typed ahead while the program is busy
const break_marker = 0;        // Ctrl-C or Ctrl-Break, in its place among the keys
// Marks a pasted key in the queue: a break drops what is left of a paste,
// as a terminal drops its pending input at an interrupt.
const pasted_flag = 0x1000;
const key_code_mask = 0x0fff;

// The keys waiting for the program, first in first out; a paste of any
// length goes in whole, so the queue reads from a moving head.
class KeyQueue {
    constructor() { this.clear(); }
    get length() { return this.items.length - this.head; }
    first() { return this.items[this.head]; }
    push(code) { this.items.push(code); }
    shift() {
        const code = this.items[this.head++];
        if (this.head >= 4096 && 2 * this.head >= this.items.length) {
            this.items = this.items.slice(this.head);
            this.head = 0;
        }
        return code;
    }
    drop_pasted() {
        this.items = this.items.slice(this.head).filter((code) => !(code & pasted_flag));
        this.head = 0;
    }
    clear() {
        this.items = [];
        this.head = 0;
    }
}

// Each row's text at the last announcement against the rows now: the rows
// that changed, top to bottom, blank ones left out. Rows that only moved up
// (the screen scrolled) count as unchanged.
function changed_rows(before, now) {
    let best = null;
    for (let shift = 0; shift < now.length; ++shift) {
        const changed = now.filter((row, y) => row !== '' && before[y + shift] !== row);
        if (!best || changed.length < best.length) best = changed;
    }
    return best;
}

const JivexPage = {
    screen: null,
    sound: new JivexSpeaker(),
    keys: new KeyQueue(),
    wake: null,          // set while the program waits for input
    restart: false,      // the user asked for a fresh start
    has_ended: false,
    exit_status: null,   // the program's, once it has ended
    glyph_points: null,  // each code page 437 byte's Unicode code point
    byte_of_point: null,
    font_file: null,
    font_loaded: null,   // settles when the font file has come, or failed to
    key_time: null,      // when the key that the next draw answers came
    spoken_rows: [],     // the rows as the screen reader last heard them
    metrics: {prompt_ms: null, key_to_draw_ms: [], key_to_frame_ms: [], draws: 0, cells_drawn: 0,
              waits: 0},

    // --- Called by the machine. ---
    present(cells, x, y, shape) {
        if (this.metrics.prompt_ms === null) this.metrics.prompt_ms = performance.now();
        this.screen.show(cells, x, y, shape);
    },
    key_ready() { return this.keys.length > 0 && this.keys.first() !== break_marker; },
    next_key() { return this.key_ready() ? this.keys.shift() & key_code_mask : -1; },
    take_break() {
        if (this.keys.length === 0 || this.keys.first() !== break_marker) return false;
        this.keys.shift();
        return true;
    },
    input_pending() { return this.keys.length > 0 || this.restart; },
    // Resolves at the next input, and only then: an idle page runs nothing.
    wait_for_input() {
        if (this.input_pending()) return Promise.resolve();
        ++this.metrics.waits;
        this.speak();
        return new Promise((resolve) => {
            this.wake = () => {
                this.wake = null;
                resolve();
            };
        });
    },
    // Lets the browser draw and take events while the program works through
    // queued keys.
    give_turn() { return new Promise((resolve) => setTimeout(resolve, 0)); },
    speaker(at_ms, divisor) { this.sound.set(at_ms, divisor); },
    ended(status, restartable) {
        this.has_ended = true;
        this.exit_status = status;
        this.keys.clear();
        this.speak();
        document.getElementById('hint').style.visibility = 'hidden';
        const panel = document.getElementById('ended');
        panel.hidden = false;
        document.getElementById('ended-text').textContent =
            restartable ? 'ƒJivex has ended.' : 'ƒJivex has stopped.';
        const button = document.getElementById('restart');
        button.textContent = restartable ? 'Start again' : 'Reload';
        button.onclick = () => {
            if (!restartable) return location.reload();
            panel.hidden = true;
            document.getElementById('hint').style.visibility = '';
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
    // Keys for the machine: it wakes, and the audio after it, so that the
    // key shows first.
    keys_came() {
        this.notify();
        this.sound.wake();
    },
    type_key(code, event) {
        if (this.has_ended || this.keys.length >= key_buffer_limit) return;
        this.keys.push(code);
        this.key_time = event ? event.timeStamp : performance.now();
        this.keys_came();
    },
    // Typed text (a soft keyboard's, an input method's), key by key.
    type_text(text, event) {
        for (const byte of cp437_bytes(text, this.byte_of_point)) this.type_key(byte, event);
    },
    type_break() {
        if (this.has_ended) return;
        this.keys.drop_pasted();
        this.keys.push(break_marker);
        this.keys_came();
    },
    // Pasted text, typed as keys: each line break an Enter, every line
    // answered in turn, the line editor's limits as for typed keys.
    paste(text) {
        if (this.has_ended) return;
        for (const byte of cp437_bytes(text, this.byte_of_point)) this.keys.push(byte | pasted_flag);
        this.keys_came();
    },
    // The hidden field keeps one blank, since some soft keyboards send
    // nothing for Backspace in an empty field.
    reset_field() {
        this.field.value = ' ';
        this.field.setSelectionRange(1, 1);
    },
    take_input(event) {
        if (event.isComposing || event.inputType === 'insertCompositionText') return;
        if (event.inputType === 'deleteContentBackward') this.type_key(key_backspace, event);
        else if (event.inputType === 'deleteContentForward')
            this.type_key(extended + scan_codes.Delete, event);
        else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph')
            this.type_key(key_enter, event);
        else {
            // Text the event does not carry (a drop) is the field's after its blank.
            const text = typeof event.data === 'string' ? event.data : this.field.value.slice(1);
            this.type_text(text, event);
        }
        this.reset_field();
    },
    // The machine waits for a key: the rows that changed since it last
    // waited go to the live region, as one announcement.
    speak() {
        if (!this.glyph_points) return;
        const rows = this.text(this.screen.cells).map((row) => row.replace(/\s+$/, ''));
        const changed = changed_rows(this.spoken_rows, rows);
        this.spoken_rows = rows;
        if (changed.length) this.spoken.textContent = changed.join('\n');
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
        requestAnimationFrame(() => this.metrics.key_to_frame_ms.push(performance.now() - since));
    },
    // The screen takes what the window leaves beside the line and keys below it.
    fit() {
        const below = document.getElementById('below').offsetHeight;
        this.screen.fit(document.documentElement.clientWidth, window.innerHeight - below,
                        window.devicePixelRatio);
    },

    // As the page loads: the screen, the keyboard, and the font, fetched
    // while the program loads; the start waits for it.
    set_up() {
        this.screen = new JivexScreen(document.getElementById('screen'),
                                     document.getElementById('cursor'));
        this.screen.on_draw = (cells) => this.on_draw(cells);
        this.field = document.getElementById('keys');
        this.spoken = document.getElementById('spoken');
        const touch = matchMedia('(any-pointer: coarse)').matches || navigator.maxTouchPoints > 0;
        document.body.classList.toggle('touch', touch);
        this.fit();
        window.addEventListener('resize', () => this.fit());
        this.reset_field();

        // Every key comes here first, wherever the focus is, so that nothing
        // arrives by halves; the field gets the focus back for what only it
        // receives (soft keyboards, input methods).
        document.addEventListener('keydown', (event) => {
            if (this.has_ended) return;  // the restart button takes Enter
            if (document.activeElement !== this.field) this.field.focus();
            if (!this.byte_of_point) return;
            const mapped = dos_key(event, this.byte_of_point);
            if (!mapped) return;
            event.preventDefault();
            if (mapped.brk) this.type_break();
            else for (const code of mapped.keys) this.type_key(code, event);
        }, true);
        this.field.addEventListener('input', (event) => this.take_input(event));
        // A click on the screen would put the caret before the blank, where
        // a soft keyboard's Backspace deletes nothing.
        for (const type of ['focus', 'click'])
            this.field.addEventListener(type, () => this.field.setSelectionRange(1, 1));
        this.field.addEventListener('compositionend', (event) => {
            this.type_text(event.data || '', event);
            this.reset_field();
        });
        document.addEventListener('paste', (event) => {
            event.preventDefault();
            if (this.byte_of_point && event.clipboardData)
                this.paste(event.clipboardData.getData('text/plain'));
        });
        window.addEventListener('focus', () => {
            if (!this.has_ended) this.field.focus();
        });
        // A click anywhere but on a button brings the keyboard back.
        document.addEventListener('pointerdown', (event) => {
            if (event.target.closest('button') || event.target === this.field) return;
            event.preventDefault();
            this.field.focus();
        });
        // The touch keys send their key and leave the focus (and so the soft
        // keyboard) where it was.
        for (const button of document.querySelectorAll('#touch-keys button')) {
            button.addEventListener('pointerdown', (event) => event.preventDefault());
            button.addEventListener('click', (event) => {
                if (!this.byte_of_point) return;
                if (button.dataset.key === 'break') this.type_break();
                else this.type_key(named_key(button.dataset.key), event);
            });
        }
        this.field.focus();

        this.font_loaded = fetch('vga16.fnt')
            .then((response) => (response.ok ? response.arrayBuffer() : null))
            .catch(() => null)
            .then((bytes) => {
                this.font_file = bytes ? new Uint8Array(bytes) : null;
            });
    },

    // The wasm is loaded: the machine's facts and the glyph table are
    // there, the font can be made.
    ready() {
        extended = Module._jivex_extended_key();
        timer_oscillator_hz = Module._jivex_timer_oscillator_hz();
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
    audio_state: () => JivexPage.sound.state(),
    spoken: () => JivexPage.spoken.textContent,
    metrics: () => JSON.parse(JSON.stringify(JivexPage.metrics)),
};
