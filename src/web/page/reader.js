// What a screen reader hears: each time the machine waits for the user,
// what is new on the screen, as a person reading it out would. Typed
// characters are left to the reader's own echo and the line is said when it
// is done; the F1 list is said as a list, its selected word and place at
// each key; the catalogue as a document, the line that comes in at each Up
// or Down; a picture in a sentence; leaving the list or the catalogue is
// said, and the line the user is back in. What the user acts on (the text
// screen, a list, a document) is the machine's word through its host, not
// guessed from the screen. Frames and block characters are never read, and
// what a pop-up covered is not said again when it comes back.

// Frames, lines and blocks: code points U+2500 to U+259F.
const drawing = /[\u2500-\u259f]/g;
// Text as it is read: without drawing characters, blanks run together.
const tidy = (text) => text.replace(drawing, ' ').replace(/\s+/g, ' ').trim();

// Pictures that no line of text describes, each with its sentence and the
// glyphs it is drawn with (which are then not read where they stay).
const pictures = [
    {
        sentence: 'The screen fills with ƒJivex in every colour.',
        glyphs: 'ƒJivex',
        test: (rows) => rows.filter((row) => /^(?:[^ƒ]*ƒJivex){10}/.test(row)).length >= 20,
    },
    {
        sentence: 'The screen goes blank.',
        glyphs: '',
        test: (rows) => rows.every((row) => row.trim() === ''),
    },
];

export class Reader {
    // machine: the machine's facts (machine.js); typing_keys: the keys
    // besides the characters that edit a line in place, whose changes are
    // the reader's own echo.
    constructor(machine, typing_keys) {
        this.columns = machine.columns;
        this.rows = machine.rows;
        this.glyph_points = machine.glyph_points;
        this.enter = machine.keys.get('Enter');
        this.typing_keys = typing_keys;
        this.heard = [];         // each row as the listener last heard it
        this.covered = null;     // this.heard as it was when a pop-up opened
        this.view = {kind: 'text'};  // what the user acted on at the last wait
        this.picture = null;     // {of, cells}: the picture said last, and the screen then
        this.keys = [];          // the keys read since the last wait
        this.cursor_row = -1;    // the cursor's row (from 0) at the last wait
        this.line = [];          // a finished line, to be said first
    }

    // A key the machine reads; Enter with the line typed but not yet heard
    // makes it heard, as it stands when the key is read. screen_text: a
    // function giving the rows as text, asked for at Enter only.
    read(code, screen_text, cells, cursor) {
        this.keys.push(code);
        const y = cursor.y - 1;
        if (code !== this.enter || this.view.kind !== 'text' || cursor.shape === 0) return;
        const text = screen_text();
        if (text[y] === this.heard[y]) return;
        this.heard[y] = text[y];
        this.line.push(this.readable(text[y], cells, y));
    }

    is_typing(code) { return (code >= 32 && code < 256) || this.typing_keys.has(code); }

    // What to say now: lines joined by "\n", '' for nothing new.
    // text: the rows as text; cells: character and attribute bytes;
    // cursor: {x, y, shape}; view: what the user acts on, as the machine
    // says ({kind: 'text'}, or a list or document: {kind, title, keys,
    // items, current, first, last}, as host.h's ViewHint).
    say(text, cells, cursor, view) {
        const said = [...this.line, this.say_new(text, cells, cursor, view)].filter((l) => l);
        this.line = [];
        this.keys = [];
        this.cursor_row = cursor.y - 1;
        return said.join('\n');
    }

    say_new(text, cells, cursor, view) {
        const before = this.view;
        this.view = view;
        if (view.kind !== 'text') {
            const opened = before.kind !== view.kind || before.items !== view.items;
            if (before.kind === 'text') this.covered = this.heard;
            if (!opened && this.keys.length === 0) return '';  // no key: nothing it changed
            return view.kind === 'list' ? this.say_list(view, opened) : this.say_document(view, opened);
        }
        if (before.kind === 'text') return this.say_text(text, cells, cursor);
        // Back from a pop-up: what it covered is back as it was; what has
        // changed there is said, and the line the user is back in, whole.
        this.heard = this.covered.slice();
        this.heard[cursor.y - 1] = undefined;
        const kind = before.kind === 'list' ? ' list' : '';
        return [`${tidy(before.title)}${kind} closed`, this.say_text(text, cells, cursor)]
            .filter((l) => l).join('\n');
    }

    say_text(text, cells, cursor) {
        if (this.picture && !this.picture.of.test(text) && !this.shows_picture(cells))
            this.picture = null;
        for (const picture of pictures)
            if (picture.test(text) && (!this.picture || this.picture.of !== picture)) {
                this.picture = {of: picture, cells: cells.slice()};
                this.heard = text.slice();
                return picture.sentence;
            }
        return this.say_lines(text, cells, cursor);
    }

    // A list: its title at the start; its selected entry and its place at
    // each key, the same entry again too (at either end).
    say_list({title, items, current}, opened) {
        const place = `${items[current]}, ${current + 1} of ${items.length}`;
        return opened ? `${tidy(title)} list: ${place}` : place;
    }

    // A document: at the start its title, the lines in view and the line
    // that names its keys; then the line that came in at each key, said as a
    // line of a document is: "blank" where it holds nothing to read.
    say_document({title, keys, items, current, first, last}, opened) {
        if (!opened) return tidy(items[current]) || 'blank';
        return [title, ...items.slice(first, last + 1), keys].map(tidy).filter((l) => l).join('\n');
    }

    // The rows that changed since they were heard, top to bottom. Rows that
    // only moved up (the screen scrolled) count as unchanged; while a line is
    // typed in the row the cursor stays in, that row is left unheard.
    say_lines(text, cells, cursor) {
        let shift = 0, best = null;
        for (let s = 0; s < this.rows; ++s) {
            const changed = [];
            for (let y = 0; y < this.rows; ++y)
                if (text[y].trim() !== '' && this.heard[y + s] !== text[y]) changed.push(y);
            if (!best || changed.length < best.length) [shift, best] = [s, changed];
        }
        const heard = text.slice();
        const editing = cursor.shape !== 0 && shift === 0 ? cursor.y - 1 : -1;
        const typing = this.keys.length > 0 && this.keys.every((k) => this.is_typing(k));
        if (typing && editing === this.cursor_row && best.includes(editing)) {
            best = best.filter((y) => y !== editing);
            heard[editing] = this.heard[editing];
        }
        if (this.picture && shift) this.picture = null;  // scrolled away
        // A row that only grew says what it gained, unless that is what was typed.
        const typed = this.keys.filter((k) => k >= 32 && k < 256)
            .map((k) => String.fromCodePoint(this.glyph_points[k])).join('');
        const said = best.map((y) => {
            const before = this.heard[y + shift];
            const line = this.readable(text[y], cells, y);
            if (!before || !text[y].startsWith(before.trimEnd())) return line;
            const gained = tidy(text[y].slice(before.trimEnd().length));
            return gained === tidy(typed) ? '' : gained;
        });
        this.heard = heard;
        return said.filter((line) => line).join('\n');
    }

    // Whether the cell at i still shows the picture said last.
    in_picture(cells, i, glyph) {
        const p = this.picture;
        return p && p.of.glyphs.includes(glyph) && p.cells[i] === cells[i] &&
               p.cells[i + 1] === cells[i + 1];
    }

    shows_picture(cells) {
        for (let i = 0; i < cells.length; i += 2)
            if (this.in_picture(cells, i, String.fromCodePoint(this.glyph_points[cells[i]])))
                return true;
        return false;
    }

    // A row as it is read: what is left of a picture and the drawing
    // characters dropped, blanks run together.
    readable(row, cells, y) {
        const chars = [...row].map((c, x) => (this.in_picture(cells, 2 * (y * this.columns + x), c)
                                                  ? ' ' : c));
        return tidy(chars.join(''));
    }
}
