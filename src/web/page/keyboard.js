// Browser keys to DOS key codes: 1-255 a character, the program's base for
// extended keys + PC scan code a key without one. keydown gives the control
// keys and, on a hardware keyboard, the typed characters (event.key holds
// each layout's own); what a soft keyboard, an input method or a dead key
// types arrives through the hidden text field's input events instead. This
// is the one place that knows browser key names.

// The base of the keys without a character, as the program has it; given
// once it is loaded (JivexPage.ready), before any key is mapped.
let extended = 0;

// The control characters the keyboard types.
const key_backspace = 8;
const key_tab = 9;
const key_enter = 13;
const key_esc = 27;

// Keys without a character, by KeyboardEvent.key, with their scan codes.
const scan_codes = {
    F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43,
    F10: 0x44, F11: 0x85, F12: 0x86,
    ArrowUp: 0x48, ArrowDown: 0x50, ArrowLeft: 0x4b, ArrowRight: 0x4d,
    Home: 0x47, End: 0x4f, PageUp: 0x49, PageDown: 0x51, Insert: 0x52, Delete: 0x53,
};

// Keys left to the browser: reload, the address bar (F6 and Ctrl-L are the
// way out of the page, since Tab stays the pick list's), find, history,
// full screen, the developer tools, tabs, zoom and paste (which comes back
// as a paste event). A modifier not named may be held as well (Ctrl-F5,
// Ctrl-Shift-V, Ctrl-Shift-Tab). Letters by event.key, so that they follow
// the layout as the browser's own shortcuts do.
const browser_keys = [
    {key: 'F5'}, {key: 'F6'}, {key: 'F11'}, {key: 'F12'},
    {ctrl: true, key: 'r'}, {ctrl: true, key: 'l'}, {ctrl: true, key: 'f'}, {ctrl: true, key: 'v'},
    {alt: true, key: 'd'}, {alt: true, key: 'ArrowLeft'}, {alt: true, key: 'ArrowRight'},
    {ctrl: true, key: 'Tab'}, {ctrl: true, key: 'PageUp'}, {ctrl: true, key: 'PageDown'},
    {ctrl: true, key: '+'}, {ctrl: true, key: '='}, {ctrl: true, key: '-'}, {ctrl: true, key: '0'},
    {shift: true, key: 'Insert'},
];

function is_browser_key(event) {
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    return browser_keys.some((b) => b.key === key && (!b.ctrl || event.ctrlKey) &&
                                    (!b.alt || event.altKey) && (!b.shift || event.shiftKey));
}

// The PC keyboard's letter rows, each with the scan code of its first key;
// Alt+letter gives the letter's scan code. By KeyboardEvent.code, the key's
// place, as the PC's scan codes are.
const letter_rows = [
    {letters: 'QWERTYUIOP', first_scan: 0x10},
    {letters: 'ASDFGHJKL', first_scan: 0x1e},
    {letters: 'ZXCVBNM', first_scan: 0x2c},
];
// Alt+1 to Alt+9 and Alt+0 have scan codes of their own, in this order.
const alt_digits = '1234567890';
const alt_digit_first_scan = 0x78;

function alt_scan(code) {
    let m = /^Key([A-Z])$/.exec(code);
    if (m)
        for (const row of letter_rows) {
            const i = row.letters.indexOf(m[1]);
            if (i >= 0) return row.first_scan + i;
        }
    m = /^Digit([0-9])$/.exec(code);
    if (m) return alt_digit_first_scan + alt_digits.indexOf(m[1]);
    return 0;
}

// One character typed on a hardware keyboard: event.key is the character
// itself (not "Dead", "Process" or "Unidentified"), with no Ctrl or Alt
// unless both, which is AltGr.
function typed_character(event) {
    if ([...event.key].length !== 1) return false;
    return event.ctrlKey === event.altKey;
}

// What a keydown means to the machine: {keys: [codes]}, {brk: true}, or
// null when it is the browser's or left to the text field. A character code
// page 437 lacks gives no key, as a PC keyboard has none for it.
function dos_key(event, byte_of_point) {
    if (event.isComposing || event.metaKey || is_browser_key(event)) return null;
    const ctrl = event.ctrlKey && !event.altKey;  // Ctrl+Alt is AltGr: typed text
    if (ctrl && (event.code === 'KeyC' || event.code === 'Pause' || event.key === 'Cancel'))
        return {brk: true};
    switch (event.key) {
    case 'Enter': return {keys: [key_enter]};
    case 'Backspace': return {keys: [key_backspace]};
    case 'Escape': return {keys: [key_esc]};
    case 'Tab': return {keys: [event.shiftKey ? extended + 0x0f : key_tab]};
    }
    if (event.key in scan_codes) return {keys: [extended + scan_codes[event.key]]};
    if (typed_character(event)) return {keys: cp437_bytes(event.key, byte_of_point)};
    if (event.altKey && !event.ctrlKey) {
        const scan = alt_scan(event.code);
        return scan ? {keys: [extended + scan]} : null;
    }
    if (ctrl) {
        const m = /^Key([A-Z])$/.exec(event.code);
        if (m) return {keys: [m[1].charCodeAt(0) - 64]};  // Ctrl+A = 1 ... Ctrl+Z = 26
        const brackets = {BracketLeft: 0x1b, Backslash: 0x1c, BracketRight: 0x1d};
        if (event.code in brackets) return {keys: [brackets[event.code]]};
    }
    return null;
}

// A touch key's code, by the KeyboardEvent.key name it carries.
function named_key(name) {
    const plain = {Escape: key_esc, Tab: key_tab};
    return name in plain ? plain[name] : extended + scan_codes[name];
}

// Typed or pasted text to code page 437 bytes. ASCII stands for itself;
// beyond it only the upper half is taken, since the glyphs of control bytes
// (a pasted arrow or note) would act as Esc or Enter. A line break is
// Enter; characters the code page lacks are dropped.
function cp437_bytes(text, byte_of_point) {
    const bytes = [];
    for (const c of text.replace(/\r\n?/g, '\n')) {
        const cp = c.codePointAt(0);
        if (cp === 0x0a) bytes.push(key_enter);
        else if (cp >= 0x20 && cp < 0x7f) bytes.push(cp);
        else if (byte_of_point.get(cp) >= 0x80) bytes.push(byte_of_point.get(cp));
    }
    return bytes;
}
