// Browser keys to DOS key codes: 1-255 a character, above that a key without
// one. keydown gives the PC's keys and, on a hardware keyboard, the typed
// characters (event.key holds each layout's own); what a soft keyboard, an
// input method or a dead key types arrives through the hidden text field's
// input events instead. The codes are the program's (machine.js reads them
// from the wasm); this is the one place that knows browser key names.
//
// The page claims only the keys the program reads: the typed characters, the
// PC keys the line editor, the pick list and the catalogue act on, F1 to F4
// and F7 to F10, Ctrl-C and Ctrl-Break, and Alt with a letter or digit except
// those the browser uses itself. Everything else stays the browser's: F5,
// F6 and Ctrl-L (the way out of the page, since Tab is the pick list's),
// every other Ctrl or Meta combination, and Ctrl+Shift with anything.

// Alt keys the browser uses for itself: the address bar, the File and Edit
// menus, home, back and forward.
const browser_alt_keys = ['KeyD', 'KeyF', 'KeyE', 'Home', 'ArrowLeft', 'ArrowRight'];

// A character typed on a hardware keyboard: event.key is the character
// itself (not "Dead", "Process" or "Unidentified").
const is_character = (event) => [...event.key].length === 1;

export class Keyboard {
    // machine: the machine's facts (machine.js).
    constructor(machine) {
        this.keys = machine.keys;
        this.alt_key = machine.alt_key;
        this.byte_of_point = machine.byte_of_point;
    }

    // The program's code for a key by its browser name ("Shift+Tab").
    code(name) { return this.keys.get(name); }

    // What a keydown means to the machine: {keys: [codes]}, {brk: true}, or
    // null when it is the browser's or left to the text field. A character
    // code page 437 lacks gives no key, as a PC keyboard has none for it.
    map(event) {
        if (event.isComposing || event.metaKey) return null;
        const typed = () => {
            const bytes = is_character(event) ? this.bytes(event.key) : [];
            return bytes.length ? {keys: bytes} : null;
        };
        if (event.ctrlKey && event.altKey) return typed();  // AltGr: the layout's third characters
        if (event.ctrlKey) {
            const is_break = event.code === 'KeyC' || event.key === 'Pause' || event.key === 'Cancel';
            return is_break && !event.shiftKey ? {brk: true} : null;
        }
        if (event.altKey) {
            if (browser_alt_keys.includes(event.code)) return null;
            const m = /^(?:Key|Digit)(.)$/.exec(event.code);  // by the key's place, as scan codes are
            const code = m ? this.alt_key(m[1]) : 0;
            return code ? {keys: [code]} : null;
        }
        // A key the engine does not name is named by its place (WebKitGTK
        // gives Shift+Tab as "Unidentified", "Tab").
        const name = event.key === 'Unidentified' ? event.code : event.key;
        const code = this.code((event.shiftKey ? 'Shift+' : '') + name);
        return code ? {keys: [code]} : typed();
    }

    // Typed or pasted text to code page 437 bytes. ASCII stands for itself;
    // beyond it only the upper half is taken, since the glyphs of control
    // bytes (a pasted arrow or note) would act as Esc or Enter. A line break
    // is Enter; characters the code page lacks are dropped.
    bytes(text) {
        const bytes = [];
        for (const c of text.replace(/\r\n?/g, '\n')) {
            const cp = c.codePointAt(0);
            if (cp === 0x0a) bytes.push(this.code('Enter'));
            else if (cp >= 0x20 && cp < 0x7f) bytes.push(cp);
            else if (this.byte_of_point.get(cp) >= 0x80) bytes.push(this.byte_of_point.get(cp));
        }
        return bytes;
    }
}

// Whether a keydown came from a hardware keyboard: one with a key that soft
// keyboards do not have, or a modifier held.
export function from_hardware_keyboard(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return true;
    const soft = ['Unidentified', 'Process', 'Dead', 'Backspace', 'Enter', 'Shift', 'CapsLock'];
    return !is_character(event) && !soft.includes(event.key);
}
