// What a screen reader hears: each time the machine waits for the user,
// what is new on the screen, said once, as a person reading it out would.
// Typed characters are left to the reader's own echo and the line is said
// when it is done; the F1 list is said as a list, its selected word and
// place at each move; the catalogue as a document, the line that comes in at
// each Up or Down; a picture in a sentence. Frames and block characters are
// never read, and what a pop-up covered is not said again when it comes back.

// Frames, lines and blocks: code points U+2500 to U+259F.
const drawing = /[\u2500-\u259f]/g;
const full_block = '\u2588';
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
    // machine: the machine's facts (machine.js), the pick list's entries
    // among them, for each one's place; typing_keys: the keys besides the
    // characters that edit a line in place, whose changes are the reader's
    // own echo.
    constructor(machine, typing_keys) {
        this.columns = machine.columns;
        this.rows = machine.rows;
        this.glyph_points = machine.glyph_points;
        this.words = machine.command_words;
        this.enter = machine.keys.get('Enter');
        this.typing_keys = typing_keys;
        this.heard = [];        // each row as the listener last heard it
        this.covered = null;    // this.heard as it was when a pop-up opened
        this.view = 'text';     // 'text', 'list' or 'document'
        this.selected = null;   // the list's selected word
        this.page = null;       // the document's rows
        this.picture = null;    // {of, cells}: the picture said last, and the screen then
        this.keys = [];         // the keys read since the last wait
        this.cursor_row = -1;   // the cursor's row (from 0) at the last wait
        this.line = [];         // a finished line, to be said first
    }

    // A key the machine reads; Enter with the line typed but not yet heard
    // makes it heard, as it stands when the key is read. screen_text: a
    // function giving the rows as text, asked for at Enter only.
    read(code, screen_text, cells, cursor) {
        this.keys.push(code);
        const y = cursor.y - 1;
        if (code !== this.enter || this.view !== 'text' || cursor.shape === 0) return;
        const text = screen_text();
        if (text[y] === this.heard[y]) return;
        this.heard[y] = text[y];
        this.line.push(this.readable(text[y], cells, y));
    }

    is_typing(code) { return (code >= 32 && code < 256) || this.typing_keys.has(code); }

    // What to say now: lines joined by "\n", '' for nothing new.
    // text: the rows as text; cells: character and attribute bytes;
    // cursor: {x, y, shape}.
    say(text, cells, cursor) {
        const said = [...this.line, this.say_new(text, cells, cursor)].filter((l) => l);
        this.line = [];
        this.keys = [];
        this.cursor_row = cursor.y - 1;
        return said.join('\n');
    }

    say_new(text, cells, cursor) {
        const list = this.find_list(text, cells);
        if (list) return this.say_list(list);
        if (this.is_document(text)) return this.say_document(text);
        if (this.view !== 'text') {
            this.heard = this.covered;  // what the pop-up covered is back as it was
            this.view = 'text';
        }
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

    // The pick list: a framed column of words with one under the bar (a
    // background other than black), a word of the list.
    find_list(text, cells) {
        const barred = (y, x) => x < this.columns && cells[2 * (y * this.columns + x) + 1] & 0x70;
        for (let y = 0; y < this.rows; ++y) {
            const row = [...text[y]];
            for (let x = 0, end; x < this.columns; x = end + 1) {
                while (x < this.columns && !barred(y, x)) ++x;
                for (end = x; barred(y, end);) ++end;
                if (x >= end || row[x - 2] !== full_block || row[end + 1] !== full_block) continue;
                const index = this.words.indexOf(row.slice(x, end).join('').trim());
                if (index < 0) continue;
                let top = y;
                while (top > 0 && [...text[top - 1]][x - 2] === full_block) --top;
                // The frame's top row, its corner arrow (more above) left out.
                const title = [...text[top - 1] || ''].slice(x - 2, end + 1).join('');
                return {index, title: tidy(title)};
            }
        }
        return null;
    }

    say_list({index, title}) {
        const word = this.words[index];
        const place = `${word}, ${index + 1} of ${this.words.length}`;
        if (this.view !== 'list') {
            this.open('list');
            this.selected = word;
            return `${title} list: ${place}`;
        }
        if (word === this.selected) return '';
        this.selected = word;
        return place;
    }

    // The catalogue: a frame round the whole screen, a bar above and below.
    is_document(text) {
        for (let y = 1; y < this.rows - 1; ++y) {
            const row = [...text[y]];
            if (row[0] !== full_block || row[this.columns - 1] !== full_block) return false;
        }
        return text[0].trim() !== '' && text[this.rows - 1].trim() !== '';
    }

    say_document(text) {
        const page = text.slice(1, this.rows - 1).map(tidy);
        const before = this.page;
        this.page = page;
        if (this.view !== 'document') {
            this.open('document');
            return [tidy(text[0]), ...page, tidy(text[this.rows - 1])].filter((l) => l).join('\n');
        }
        // One line in at the bottom (Down) or the top (Up), said as a line of
        // a document is: "blank" where it holds nothing to read.
        const same = (a, b, n) => a.every((line, i) => i >= n || line === b[i]);
        const last = page.length - 1;
        if (same(page, before, page.length)) return '';
        if (same(page, before.slice(1), last)) return page[last] || 'blank';
        if (same(page.slice(1), before, last)) return page[0] || 'blank';
        return page.filter((l) => l).join('\n');
    }

    open(view) {
        if (this.view === 'text') this.covered = this.heard;
        this.view = view;
    }
}
