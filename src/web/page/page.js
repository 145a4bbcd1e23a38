// The page: starts the machine, hands it the keyboard (keys, pastes, the
// touch keys), shows its screen and tells a screen reader what is new (as
// reader.js puts it), plays its speaker, and offers a fresh start once the
// program has ended.
// The machine's side is src/web/web_host.cpp, which reaches this page as
// Module.page; tests read the page back through window.jivex.
import create_runtime from 'jivex-runtime';  // the program and emscripten's runtime (the build's)

import {Keyboard, from_hardware_keyboard} from './keyboard.js';
import {machine_facts} from './machine.js';
import {Reader} from './reader.js';
import {Screen, font_from_file, font_from_monospace} from './screen.js';
import {Speaker, render_speaker} from './speaker.js';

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

const page = {
    screen: null,
    sound: null,
    keyboard: null,
    keys: new KeyQueue(),
    wake: null,          // set while the program waits for input
    restart: false,      // the user asked for a fresh start
    began: false,        // a key or a paste has come
    typed: [],           // the keys and breaks typed since the tests last took them
    has_ended: false,
    exit_status: null,   // the program's, once it has ended
    machine: null,       // the machine's facts (machine.js)
    font_file: null,
    font_loaded: null,   // settles when the font file has come, or failed to
    key_time: null,      // when the key that the next draw answers came
    reader: null,
    shown: {kind: 'text'},  // what the user acts on, as the machine last said
    view_items_at: 0,       // the table the view's items were read from
    view_items: [],
    metrics: {prompt_ms: null, key_to_draw_ms: [], key_to_frame_ms: [], draws: 0, cells_drawn: 0,
              waits: 0},

    // --- Called by the machine. ---
    present(cells, x, y, shape) {
        if (this.metrics.prompt_ms === null) this.metrics.prompt_ms = performance.now();
        this.screen.show(cells, x, y, shape);
    },
    // The machine asks for a key: finding none, it waits on the user (it may
    // go on polling, as VERIFY's siren does), and the reader is told.
    key_ready() {
        if (this.keys.length === 0) this.speak();
        return this.keys.length > 0 && this.keys.first() !== break_marker;
    },
    next_key() {
        if (!this.key_ready()) return -1;
        const code = this.keys.shift() & key_code_mask;
        this.reader.read(code, () => this.text(), this.screen.cells, this.screen.cursor);
        return code;
    },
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
        document.getElementById('hint').style.visibility = 'hidden';
        const panel = document.getElementById('ended');
        panel.hidden = false;
        const said = restartable ? 'ƒJivex has ended.' : 'ƒJivex has stopped.';
        document.getElementById('ended-text').textContent = said;
        this.announce(said);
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
        this.began = true;
        this.screen.wake_cursor();
        this.notify();
        this.sound.wake();
    },
    type_key(code, event) {
        if (this.has_ended || this.keys.length >= key_buffer_limit) return;
        this.keys.push(code);
        if (this.typed.length < key_buffer_limit) this.typed.push(code);
        this.key_time = event ? event.timeStamp : performance.now();
        this.keys_came();
    },
    // Typed text (a soft keyboard's, an input method's), key by key.
    type_text(text, event) {
        for (const byte of this.keyboard.bytes(text)) this.type_key(byte, event);
    },
    type_break() {
        if (this.has_ended) return;
        this.keys.drop_pasted();
        this.keys.push(break_marker);
        if (this.typed.length < key_buffer_limit) this.typed.push('break');
        this.keys_came();
    },
    // Pasted text, typed as keys: each line break an Enter, every line
    // answered in turn, the line editor's limits as for typed keys.
    paste(text) {
        if (this.has_ended) return;
        for (const byte of this.keyboard.bytes(text)) this.keys.push(byte | pasted_flag);
        this.keys_came();
    },
    // The hidden field keeps one blank, since some soft keyboards send
    // nothing for Backspace in an empty field. On a touch screen the caret
    // stands after it; elsewhere the blank is selected, so that there is no
    // caret at all: a caret blinks, and costs the page its idle.
    reset_field() {
        this.field.value = ' ';
        this.place_caret();
    },
    place_caret() {
        this.field.setSelectionRange(this.touch ? 1 : 0, 1);
    },
    take_input(event) {
        const kind = event.inputType || 'insertText';
        if (event.isComposing || kind === 'insertCompositionText') return;
        if (!this.reader) return this.reset_field();  // the program has not loaded yet
        const code = (name) => this.keyboard.code(name);
        if (kind === 'deleteContentBackward') this.type_key(code('Backspace'), event);
        else if (kind === 'deleteContentForward') this.type_key(code('Delete'), event);
        else if (kind === 'insertLineBreak' || kind === 'insertParagraph') this.type_key(code('Enter'), event);
        else if (kind.startsWith('insert')) {
            // Text the event does not carry (a drop) is the field's, less its blank.
            const value = this.field.value;
            const text = typeof event.data === 'string' ? event.data
                       : value.startsWith(' ') ? value.slice(1) : value.replace(/ $/, '');
            this.type_text(text, event);
        }
        this.reset_field();
    },
    // The machine's word on what the user acts on (host.h's ViewHint),
    // kept for the reader with the strings it names read out.
    view(kind, title, keys, items, current, first, last) {
        const {text, strings} = this.machine;
        if (items !== this.view_items_at) {
            this.view_items_at = items;
            this.view_items = items ? strings(items) : [];
        }
        this.shown = {kind: text(kind), title: title ? text(title) : '', keys: keys ? text(keys) : '',
                      items: this.view_items, current, first, last};
    },
    // The machine waits on the user: what is new goes to the live region,
    // as one announcement (none when nothing is).
    speak() {
        if (!this.reader || this.has_ended) return;
        const said = this.reader.say(this.text(), this.screen.cells, this.screen.cursor, this.shown);
        if (said) this.announce(said);
    },
    // Each announcement replaces the live region's text, words the same as
    // the last ones too; those get a trailing no-break space, every other
    // time, for screen readers that let a region whose text stays pass.
    announce(said) {
        this.spoken.textContent = said === this.spoken.textContent ? `${said}\u00a0` : said;
    },
    // The screen's rows as text.
    text() {
        const {columns, rows, cells} = this.screen;
        const text = [];
        for (let y = 0; y < rows; ++y) {
            let row = '';
            for (let x = 0; x < columns; ++x)
                row += String.fromCodePoint(this.machine.glyph_points[cells[2 * (y * columns + x)]]);
            text.push(row);
        }
        return text;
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
        this.fit_hint();
        if (!this.screen) return;
        const below = document.getElementById('below').getBoundingClientRect().height;
        this.screen.fit(document.documentElement.clientWidth, window.innerHeight - below,
                        window.devicePixelRatio);
    },

    // The hint in its long words where they fit on the line, else its short ones.
    fit_hint() {
        const hint = document.getElementById('hint');
        hint.classList.remove('short');
        hint.classList.toggle('short', hint.scrollWidth > hint.clientWidth);
    },

    // As the page loads: the keyboard, and the font, fetched while the
    // program loads; the start waits for it.
    set_up() {
        this.field = document.getElementById('keys');
        this.spoken = document.getElementById('spoken');
        this.touch = matchMedia('(any-pointer: coarse)').matches || navigator.maxTouchPoints > 0;
        document.body.classList.toggle('touch', this.touch);
        window.addEventListener('resize', () => this.fit());
        this.reset_field();

        // Every key comes here first, wherever the focus is, so that nothing
        // arrives by halves; the field gets the focus back for what only it
        // receives (soft keyboards, input methods).
        document.addEventListener('keydown', (event) => {
            // A keyboard of its own on a touch screen: the way out is said too.
            if (from_hardware_keyboard(event) && !document.body.classList.contains('keyboard')) {
                document.body.classList.add('keyboard');
                this.fit_hint();
            }
            if (this.has_ended) return;  // the restart button takes Enter
            if (document.activeElement !== this.field) this.field.focus();
            if (!this.reader) return;
            const mapped = this.keyboard.map(event);
            if (!mapped) return;
            event.preventDefault();
            if (mapped.brk) this.type_break();
            else for (const code of mapped.keys) this.type_key(code, event);
        }, true);
        this.field.addEventListener('input', (event) => this.take_input(event));
        // A click on the screen would put the caret before the blank, where
        // a soft keyboard's Backspace deletes nothing.
        for (const type of ['focus', 'click']) this.field.addEventListener(type, () => this.place_caret());
        this.field.addEventListener('compositionend', (event) => {
            this.type_text(event.data || '', event);
            this.reset_field();
        });
        document.addEventListener('paste', (event) => {
            event.preventDefault();
            if (this.reader && event.clipboardData)
                this.paste(event.clipboardData.getData('text/plain'));
        });
        window.addEventListener('focus', () => {
            if (!this.has_ended) this.field.focus();
        });
        // A click anywhere but on a button brings the keyboard back. On the
        // field itself a mouse's left button only does that too, since it
        // would leave a caret where it clicked (a caret blinks, and costs
        // the page its idle); a touch there opens the soft keyboard, and the
        // other buttons give the field's menu (Paste) or the selection.
        document.addEventListener('pointerdown', (event) => {
            if (event.target.closest('button')) return;
            const mouse = event.pointerType === 'mouse' && event.button === 0;
            if (event.target === this.field && !mouse) return;
            event.preventDefault();
            this.field.focus();
        });
        // The touch keys send their key and leave the focus (and so the soft
        // keyboard) where it was.
        for (const button of document.querySelectorAll('#touch-keys button')) {
            button.addEventListener('pointerdown', (event) => event.preventDefault());
            button.addEventListener('click', (event) => {
                if (!this.reader) return;
                if (button.dataset.key === 'break') this.type_break();
                else this.type_key(this.keyboard.code(button.dataset.key), event);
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

    // The wasm is loaded (module: emscripten's): the machine's facts are
    // there, the screen and its font can be made.
    ready(module) {
        const machine = this.machine = machine_facts(module);
        this.keyboard = new Keyboard(machine);
        this.sound = new Speaker();
        this.screen = new Screen(document.getElementById('screen'), document.getElementById('cursor'),
                                 machine);
        this.screen.on_draw = (cells) => this.on_draw(cells);
        this.fit();
        this.screen.set_font(this.font_file ? font_from_file(this.font_file, machine.glyph_points)
                                            : font_from_monospace(machine.glyph_points));
        const editing = ['Backspace', 'Delete', 'Insert', 'ArrowLeft', 'ArrowRight', 'Home', 'End'];
        this.reader = new Reader(machine, new Set(editing.map((name) => this.keyboard.code(name))));
    },
};

page.set_up();
// The service worker keeps the site for offline starts (served over HTTPS or
// from this machine only). When a new site's worker takes over from the one
// this page came from, the page starts the new site, unless the user has
// already begun: then the next start does.
if (navigator.serviceWorker) {
    const came_from_worker = navigator.serviceWorker.controller !== null;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
        if (came_from_worker && !page.began) location.reload();
    });
    window.addEventListener('load', () => navigator.serviceWorker.register('service-worker.js')
        .catch(() => {}));
}
// The program starts once its font has come too. A fault that stops it (an
// abort, or a trap of the wasm): the page says so and offers a reload.
const runtime = {
    page,
    preRun: [() => {
        runtime.addRunDependency('font');
        page.font_loaded.then(() => runtime.removeRunDependency('font'));
    }],
    onRuntimeInitialized: () => page.ready(runtime),
    onAbort: () => page.ended(1, false),
};
create_runtime(runtime).catch(() => {});
const on_fault = (error) => {
    if (error instanceof WebAssembly.RuntimeError && !page.has_ended) page.ended(1, false);
};
window.addEventListener('error', (event) => on_fault(event.error));
window.addEventListener('unhandledrejection', (event) => on_fault(event.reason));

// What the tests read.
window.jivex = {
    rows: () => page.text(),
    attributes: () => {
        const {columns, rows, cells} = page.screen;
        return Array.from({length: rows}, (_, y) =>
            Array.from({length: columns}, (_, x) => cells[2 * (y * columns + x) + 1]));
    },
    cursor: () => Object.assign({}, page.screen.cursor),
    // The program waits for a key and has none left to read.
    settled: () => page.wake !== null && page.keys.length === 0,
    ended: () => page.has_ended,
    exit_status: () => page.exit_status,
    // The keys typed since the last call: codes, 'break' for a break.
    take_typed: () => page.typed.splice(0),
    speaker_log: () => page.sound.log.slice(),
    clear_speaker_log: () => { page.sound.log.length = 0; },
    audio_state: () => page.sound.state(),
    // The logged changes as the speaker plays them, from an offline
    // context's start: a Float32Array, or null where the engine cannot.
    render_speaker: (seconds, rate) => render_speaker(page.sound.log, seconds, rate),
    spoken: () => page.spoken.textContent,
    metrics: () => JSON.parse(JSON.stringify(page.metrics)),
};
