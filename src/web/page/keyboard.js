// Browser keys to DOS key codes: 1-255 a character, 256 + PC scan code a
// key without one. keydown gives the keys without a character and the
// control keys; typed text (any keyboard layout, dead keys, input methods,
// pasting) arrives through the hidden text field's input events and becomes
// code page 437 bytes. This is the one place that knows browser key names.

const extended = 256;

// Keys without a character, by KeyboardEvent.key, with their scan codes.
const scan_codes = {
    F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43,
    F10: 0x44, F11: 0x85, F12: 0x86,
    ArrowUp: 0x48, ArrowDown: 0x50, ArrowLeft: 0x4b, ArrowRight: 0x4d,
    Home: 0x47, End: 0x4f, PageUp: 0x49, PageDown: 0x51, Insert: 0x52, Delete: 0x53,
};
// Keys the browser keeps as well: full screen and the developer tools.
const shared_with_browser = new Set(['F11', 'F12']);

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

// What a keydown means to the machine: {key: code}, {brk: true}, or null
// when it is left to the text field (typed text) or to the browser.
function dos_key(event) {
    if (event.isComposing || event.metaKey) return null;
    const ctrl = event.ctrlKey && !event.altKey;  // Ctrl+Alt is AltGr: typed text
    if (ctrl && (event.code === 'KeyC' || event.code === 'Pause' || event.key === 'Cancel'))
        return {brk: true};
    switch (event.key) {
    case 'Enter': return {key: 13};
    case 'Backspace': return {key: 8};
    case 'Escape': return {key: 27};
    case 'Tab': return {key: event.shiftKey ? extended + 0x0f : 9};
    }
    if (event.key in scan_codes) return {key: extended + scan_codes[event.key]};
    if (event.altKey && !event.ctrlKey) {
        const scan = alt_scan(event.code);
        return scan ? {key: extended + scan} : null;
    }
    if (ctrl) {
        const m = /^Key([A-Z])$/.exec(event.code);
        if (m) return {key: m[1].charCodeAt(0) - 64};  // Ctrl+A = 1 ... Ctrl+Z = 26
        const brackets = {BracketLeft: 0x1b, Backslash: 0x1c, BracketRight: 0x1d};
        if (event.code in brackets) return {key: brackets[event.code]};
    }
    return null;
}

// Typed text to code page 437 bytes. ASCII stands for itself; beyond it only
// the upper half is taken, since the glyphs of control bytes (a pasted arrow
// or note) would act as Esc or Enter. Characters the code page lacks are dropped.
function cp437_bytes(text, byte_of_point) {
    const bytes = [];
    for (const c of text.replace(/\r\n?/g, '\n')) {
        const cp = c.codePointAt(0);
        if (cp === 0x0a) {
            bytes.push(13);  // a pasted line break is Enter
            continue;
        }
        if (cp >= 0x20 && cp < 0x7f) bytes.push(cp);
        else if (byte_of_point.get(cp) >= 0x80) bytes.push(byte_of_point.get(cp));
    }
    return bytes;
}
