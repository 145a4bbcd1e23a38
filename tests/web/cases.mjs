// The web page in a real browser: the built folder served on 127.0.0.1,
// keys typed into the page, the screen read back through the page's own
// text and compared with what the test host's tests expect for the same
// keys; what a screen reader hears; the keys the page claims and the ones it
// leaves to the browser; offline starts. One table of cases for every
// engine (engines.mjs); a case an engine's driver cannot run says why.
//
//   run_cases('firefox')     (from chromium_test.mjs, firefox_test.mjs, webkit_test.mjs)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {createRequire} from 'node:module';
import {fileURLToPath} from 'node:url';

import {engines, missing} from './engines.mjs';
import {serve_site, site} from './site_server.mjs';
import {add_sound_cases} from './sound_cases.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const screenshots = process.env.JIVEX_SCREENSHOTS || path.resolve(here, '../../build-web/screenshots');
const solid = 1, hidden = 0;

// --- Driving the page. ---

// Until the program waits for a key and has none left to read.
const settle = (page) => page.until(() => window.jivex && window.jivex.settled());

async function type(page, text) {
    await page.type(text);
    await settle(page);
}

async function press(page, ...keys) {
    for (const key of keys) {
        await page.press(key);
        await settle(page);
    }
}

const rows = (page) => page.eval(() => window.jivex.rows());
const attributes = (page) => page.eval(() => window.jivex.attributes());
const cursor = (page) => page.eval(() => window.jivex.cursor());
const spoken = (page) => page.eval(() => window.jivex.spoken());

// What the live region was given since the last call, each text it took in
// turn joined by " | " ('' for none), as its mutations show: a text said
// again is a mutation too (its trailing no-break space, which the page adds
// every other time, left out).
const take_said = (page) => page.eval(() => {
    if (!window.said) {
        window.said = [];
        new MutationObserver((records) => {
            for (const record of records)
                for (const node of record.addedNodes)
                    window.said.push(node.textContent.replace(/\u00a0$/, ''));
        }).observe(document.getElementById('spoken'), {childList: true});
    }
    return window.said.splice(0).join(' | ');
});

// Rows from..to without trailing blanks, joined with "\n", trailing empty
// rows dropped: the test host's screen_text().
async function screen_text(page, from = 1, to = 25) {
    const all = await rows(page);
    return all.slice(from - 1, to).map((r) => r.replace(/ +$/, '')).join('\n').replace(/\n+$/, '');
}

// A canvas pixel as [r, g, b].
const pixel = (page, x, y) => page.eval(([x, y]) => Array.from(
    document.getElementById('screen').getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)),
    [x, y]);

// A paste as the browser delivers it: a paste event with the clipboard's
// text (its clipboardData set by hand: Firefox gives a script-made paste
// event's data to nobody).
const paste = (page, text) => page.eval((text) => {
    const event = new Event('paste', {bubbles: true, cancelable: true});
    Object.defineProperty(event, 'clipboardData', {value: {getData: () => text}});
    document.getElementById('keys').dispatchEvent(event);
}, text);

// The files the site serves and the 8.3 names DIR gives them.
const short_names = {
    'icon-192.png': 'ICON-192.PNG', 'icon-512.png': 'ICON-512.PNG', 'index.html': 'INDEX~1.HTM',
    'jivex.css': 'JIVEX.CSS', 'jivex.js': 'JIVEX.JS', 'jivex.wasm': 'JIVEX~1.WAS',
    'jivex.webmanifest': 'JIVEX~1.WEB', 'service-worker.js': 'SERVIC~1.JS',
    'speaker_synth.wasm': 'SPEAKE~1.WAS', 'speaker_worklet.js': 'SPEAKE~1.JS', 'vga16.fnt': 'VGA16.FNT',
};
const served = () => fs.readdirSync(site).sort();

// --- The cases: [name, run(page, context), engines that cannot run it and why]. ---

const cases = [];
const add = (name, run, cannot = {}) => cases.push({name, run, cannot});
const phone_only = Object.fromEntries(['firefox', 'webkit'].map((e) => [e,
    'its driver emulates no touch screen or device pixel ratio']));

add('the page loads to the prompt', async (page, {engine}) => {
    assert.equal(await screen_text(page), '[C:\\]');
    assert.deepEqual(await cursor(page), {x: 7, y: 1, shape: solid});
    assert.equal((await attributes(page))[0][0], 0x03);  // attr_normal in colour

    // The cursor is an element over its cell (7,1), in the cell's colour,
    // blinking by the compositor's animation.
    const box = (selector) => page.eval((selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 100) / 100);
    }, selector);
    const [left, top] = await box('#screen');
    assert.deepEqual(await box('#cursor'), [left + 6 * 9, top, 9, 16]);  // solid: the whole cell
    assert.equal(await page.eval(() => getComputedStyle(document.getElementById('cursor'))
                                           .animationName), 'cursor-blink');
    if (engine === 'chromium') await page.screenshot('#display', path.join(screenshots, 'prompt.png'));
});

add('an unknown word is a bad command', async (page) => {
    await type(page, 'foo');
    await press(page, 'Enter');
    assert.equal(await screen_text(page), '[C:\\]foo\n\nBad command or file name.\n\n[C:\\]');
    const attr = await attributes(page);
    assert.equal(attr[2][0], 0x0c);  // attr_alert
    assert.equal(attr[4][0], 0x03);  // the next prompt in attr_normal
    assert.deepEqual(await cursor(page), {x: 7, y: 5, shape: solid});
});

add('Ctrl-C is the break', async (page) => {
    await press(page, 'Control+c');
    assert.equal(await screen_text(page), "[C:\\]\nDon't try to break up, Please.\n\n[C:\\]");
    assert.equal((await attributes(page))[1][0], 0x0c);
});

add('VER names the release', async (page) => {
    await type(page, 'ver');
    await press(page, 'Enter');
    const r = (await rows(page)).map((row) => row.replace(/ +$/, ''));
    assert.deepEqual(r.slice(0, 4), ['[C:\\]ver', '', 'ƒJivex Release 10.0zß', '']);
    assert.notEqual(r[4], '', 'the first attribution line');
    assert.notEqual(r[5], '', 'the second attribution line');
    assert.deepEqual(r.slice(6, 8), ['', '[C:\\]']);
    assert.equal((await attributes(page))[2][0], 0x0b);  // attr_reply
});

add('F1 opens the pick list and the chosen word goes into the line', async (page, {engine}) => {
    await press(page, 'F1');
    const list = (await rows(page)).map((row) => row.slice(34, 46));
    assert.equal(list[5], '▄▄▄ HELP ▄▄▄');
    assert.equal(list[6], '█ APPEND   █');
    assert.equal(list[17], '█ COMP     █');
    assert.equal(list[18], '▀▀▀▀▀▀▀▀▀▀▀↓');
    assert.equal((await attributes(page))[6][36], 0x1e);  // attr_bar under APPEND
    assert.equal((await cursor(page)).shape, hidden);
    if (engine === 'chromium') await page.screenshot('#display', path.join(screenshots, 'pick-list.png'));

    // Cells are 9 pixels wide: a block character carries its eighth column
    // into the ninth, so the frame's top row is one unbroken line; the
    // ninth column of a letter under the bar is the bar's blue.
    const frame_x = 34 * 9, frame_y = 5 * 16 + 12;  // (35,6), in the lower half
    assert.deepEqual(await pixel(page, frame_x + 8, frame_y), await pixel(page, frame_x + 7, frame_y));
    assert.notDeepEqual(await pixel(page, frame_x + 8, frame_y), [0, 0, 0]);
    const letter_x = 36 * 9, letter_y = 6 * 16;  // the A of APPEND at (37,7)
    for (let y = 0; y < 16; ++y)
        assert.deepEqual(await pixel(page, letter_x + 8, letter_y + y), [0, 0, 0xaa], `row ${y}`);

    await press(page, 'ArrowDown', 'ArrowDown', 'Enter');
    assert.equal(await screen_text(page), '[C:\\]ATTRIB');  // the list's area as it was
    assert.deepEqual(await cursor(page), {x: 13, y: 1, shape: solid});
    await press(page, 'Enter');
    assert.equal(await screen_text(page, 3, 5),
                 'The attribute of this system indicates\n' +
                 'that it is based on an Intel Pen-cil-tium\n' +
                 'and the current clock speed is 250 Mhz.');
});

add('F2 shows the catalogue and Esc restores the screen', async (page, {engine}) => {
    await type(page, 'dir');
    const before_rows = await rows(page), before_attr = await attributes(page);
    const before_cursor = await cursor(page);

    await press(page, 'F2');
    const r = await rows(page);
    assert.equal(r[0], ' '.repeat(21) + 'VREK ── PRODUCT CATALOGUE JANUARY 1994' + ' '.repeat(21));
    assert.equal(r[24], ' '.repeat(19) + '[↓] ─ Down  │  [↑] ─ Up  │ [ESC] - Exit' + ' '.repeat(22));
    for (let y = 1; y < 24; ++y) {
        assert.equal(r[y][0], '█', `left side, row ${y + 1}`);
        assert.equal(r[y][79], '█', `right side, row ${y + 1}`);
    }
    assert.equal((await attributes(page))[0][0], 0x1e);  // attr_bar
    if (engine === 'chromium') await page.screenshot('#display', path.join(screenshots, 'catalogue.png'));

    await press(page, 'Escape');
    // Every character is back, the half-typed line included; the editor
    // then redraws its field ("dir" and three blanks) in the attribute the
    // catalogue left, 0x0B.
    assert.deepEqual(await rows(page), before_rows);
    for (let x = 5; x < 11; ++x) before_attr[0][x] = 0x0b;
    assert.deepEqual(await attributes(page), before_attr);
    assert.deepEqual(await cursor(page), before_cursor);
});

add('DIR A: and Y meets the empty diskette drive', async (page) => {
    await type(page, 'dir a:');
    await press(page, 'Enter');
    assert.equal(await screen_text(page, 3, 3), 'Are you absolutely sure?');
    await press(page, 'y');
    assert.equal(await screen_text(page),
                 '[C:\\]dir a:\n' +
                 '\n' +
                 'Are you absolutely sure? y\n' +
                 '\n' +
                 'SECURITY BREACH\n' +
                 'Diskette has escaped from drive A\n' +
                 '\n' +
                 '[C:\\]');
    const attr = await attributes(page);
    assert.equal(attr[4][0], 0x0c);
    assert.equal(attr[5][0], 0x0c);
    assert.deepEqual(page.errors, []);
});

add('CLS covers the screen with the product name', async (page, {engine}) => {
    await type(page, 'cls');
    await press(page, 'Enter');
    const r = await rows(page), attr = await attributes(page);
    const pattern = 'ƒJivex';
    // Character k fills cell k; 2000 to 2003 overwrite row 25's first four.
    const at = (k) => (k < 2000 ? k : 1920 + (k - 2000));
    const expected_text = Array.from({length: 25}, () => Array(80).fill('?'));
    const expected_attr = Array.from({length: 25}, () => Array(80).fill(-1));
    for (let k = 0; k < 2004; ++k) {
        const cell = at(k);
        expected_text[Math.floor(cell / 80)][cell % 80] = pattern[k % 6];
        expected_attr[Math.floor(cell / 80)][cell % 80] = ((k % 9) % 8) * 16 + (k % 16);
    }
    // The prompt over it at (1,1), and the empty field's three blanks.
    for (let x = 0; x < 8; ++x) {
        expected_text[0][x] = '[C:\\]   '[x];
        expected_attr[0][x] = 0x03;
    }
    assert.deepEqual(r, expected_text.map((row) => row.join('')));
    assert.deepEqual(attr, expected_attr);
    assert.deepEqual(await cursor(page), {x: 7, y: 1, shape: solid});
    if (engine === 'chromium') await page.screenshot('#display', path.join(screenshots, 'cls.png'));
});

add('the exit word ends Jivex and the page offers a fresh start', async (page) => {
    await type(page, 'vrek');
    await press(page, 'Enter');
    assert.equal(await screen_text(page),
                 '[C:\\]vrek\n\nNow you can go back to MS DOS\nPress the ƒ key to end ƒJivex.');
    assert.equal((await attributes(page))[2][0], 0x0a);
    assert.deepEqual(await cursor(page), {x: 1, y: 6, shape: hidden});

    const screen_box = () => page.eval(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
    });
    const box_before = await screen_box();
    await press(page, 'x');  // only Enter ends it
    assert.equal(await page.eval(() => window.jivex.ended()), false);
    await page.press('Enter');
    await page.until(() => window.jivex.ended());
    assert.equal(await page.eval(() => window.jivex.exit_status()), 0);
    // The screen found at the start: the command line that started Jivex.
    assert.equal(await screen_text(page), 'C:\\>jivex');
    assert.deepEqual(await cursor(page), {x: 1, y: 2, shape: solid});
    assert.equal(await page.eval(() => !document.getElementById('ended').hidden), true);
    assert.deepEqual(await screen_box(), box_before, 'the end panel does not move the screen');

    await page.click('#restart');
    await settle(page);
    assert.equal(await page.eval(() => window.jivex.ended()), false);
    assert.equal(await screen_text(page), '[C:\\]');
    await type(page, 'foo');
    await press(page, 'Enter');
    assert.equal(await screen_text(page, 3, 3), 'Bad command or file name.');
});

add('CHKDSK plays 120 tones of 20 ms on the speaker', async (page) => {
    await type(page, 'chkdsk');
    await page.eval(() => window.jivex.clear_speaker_log());
    await press(page, 'Enter');
    const log = await page.eval(() => window.jivex.speaker_log());
    const divisor = (hz) => Math.floor(1193181 / hz);
    const expected = [];
    for (let blast = 0; blast < 12; ++blast) {
        for (let hz = 5000; hz >= 500; hz -= 500) expected.push(divisor(hz));
        expected.push(0);
    }
    assert.deepEqual(log.map((e) => e.divisor), expected);
    for (let i = 0; i < log.length; ++i) {
        if (log[i].divisor === 0) continue;
        const length = log[i + 1].at_ms - log[i].at_ms;
        assert.ok(Math.abs(length - 20) < 1e-6, `tone ${i} lasts ${length} ms`);
    }
});

// --- What a screen reader hears. ---

// The catalogue's first page as a document reads it: lines 1 to 23 of its
// text (screens/catalogue_text.cpp), rules and blank lines left out.
function catalogue_first_page() {
    const source = fs.readFileSync(path.resolve(here, '../../src/screens/catalogue_text.cpp'), 'utf8');
    const lines = [...source.matchAll(/^\s*"(.*)"_cp,/gm)].map((m) => m[1]);
    return lines.slice(0, 23).map((l) => l.replace(/[─═]/g, ' ').replace(/\s+/g, ' ').trim())
        .filter((l) => l);
}

const ver_lines = 'ƒJivex Release 10.0zß\n(C) Copyright VREK Software. All rights reversed.\n' +
                  'Designed by a committee of one, tested on nobody.';

// What the live region is given at each step, keys typed or pressed in turn;
// '' is nothing said.
const spoken_steps = {
    'DIR C:': () => [
        ['dir', ''],                              // left to the reader's own echo
        ['Enter', '[C:\\]dir\nAre you absolutely sure?'],
        ['y', served().map((name) => `${short_names[name]} wiped clear & deleted.`)
            .concat(`${served().length} file(s) utterly destroyed.`, '[C:\\]').join('\n')],
    ],
    'F1, two Downs and Enter': () => [
        ['F1', 'HELP list: APPEND, 1 of 62'],
        ['ArrowDown', 'ASSIGN, 2 of 62'],
        ['ArrowDown', 'ATTRIB, 3 of 62'],
        ['ArrowUp', 'ASSIGN, 2 of 62'],
        ['Home', 'APPEND, 1 of 62'],
        ['ArrowUp', 'APPEND, 1 of 62'],           // nothing above the first: said again
        ['End', 'Z:, 62 of 62'],
        ['Escape', 'HELP list closed\n[C:\\]'],   // and the line the user is back in
        ['F1', 'HELP list: APPEND, 1 of 62'],
        ['ArrowDown', 'ASSIGN, 2 of 62'],
        ['ArrowDown', 'ATTRIB, 3 of 62'],
        ['Enter', 'HELP list closed\n[C:\\]ATTRIB'],  // the word taken into the line
        ['Enter', 'The attribute of this system indicates\n' +
                  'that it is based on an Intel Pen-cil-tium\n' +
                  'and the current clock speed is 250 Mhz.\n[C:\\]'],
    ],
    'F2, Downs and Ups': () => [
        ['dir', ''],
        ['F2', ['VREK PRODUCT CATALOGUE JANUARY 1994', ...catalogue_first_page(),
                '[↓] Down [↑] Up [ESC] - Exit'].join('\n')],
        ['ArrowDown', 'blank'],                   // line 24, a rule of ─: nothing to read
        ['ArrowDown', 'blank'],                   // line 25, said again though the same
        ['ArrowDown', 'Your hard disk is full of viruses. We know, because we'],
        ['ArrowUp', 'Unit 4B, Gasworks Lane'],    // line 3 back at the top
        ['ArrowUp', 'V R E K S O F T W A R E'],
        ['ArrowUp', 'blank'],                     // line 1
        ['ArrowUp', 'blank'],                     // nothing above it: line 1 again
        ['Escape', 'VREK PRODUCT CATALOGUE JANUARY 1994 closed\n[C:\\]dir'],
    ],
    'Ctrl-C twice': () => [
        ['Control+c', "Don't try to break up, Please.\n[C:\\]"],
        ['Control+c', "Don't try to break up, Please.\n[C:\\]"],  // new rows, the same words
    ],
    'CLS': () => [
        ['cls', ''],
        ['Enter', '[C:\\]cls\nThe screen fills with ƒJivex in every colour.'],
        ['F1', 'HELP list: APPEND, 1 of 62'],     // over the picture
        ['Escape', 'HELP list closed\n[C:\\]'],   // what is left of the picture is not read
        ['ver', ''],
        // What is written over the picture is read, what is left of it is not.
        ['Enter', `[C:\\]ver\n${ver_lines}\n[C:\\]`],
    ],
    'VER until the screen scrolls': () => {
        const reply = `[C:\\]ver\n${ver_lines}\n[C:\\]`;
        // Rows that only moved up are not said again, the first to the last.
        return Array.from({length: 4}, () => [['ver', ''], ['Enter', reply]]).flat();
    },
    'the exit word': () => [
        ['vrek', ''],
        ['Enter', '[C:\\]vrek\nNow you can go back to MS DOS\nPress the ƒ key to end ƒJivex.'],
        ['x', ''],
        ['Enter', 'ƒJivex has ended.'],
    ],
    'JOIN': () => [
        ['join', ''],
        ['Enter', '[C:\\]join\nCPU now joined to the RESET LINE.\nPress any key for a system crash.'],
        ['x', 'The screen goes blank.'],
        ['Enter', '[C:\\]'],
    ],
};

for (const [name, steps] of Object.entries(spoken_steps))
    add(`a screen reader hears ${name}`, async (page) => {
        const heard = [];
        await take_said(page);  // what it heard at the start
        for (const [keys, expected] of steps()) {
            if ([...keys].length === 1 || /^[A-Z]/.test(keys)) await page.press(keys);
            else await page.type(keys);
            await page.until(() => window.jivex.settled() || window.jivex.ended());
            heard.push([keys, await take_said(page), expected]);
        }
        assert.deepEqual(heard.map(([k, s]) => [k, s]), heard.map(([k, , e]) => [k, e]));
    });

add('axe finds nothing to mend, and the page says how to leave it', async (page) => {
    const require = createRequire(import.meta.url);
    const axe_source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
    await page.eval((source) => { (0, eval)(source); }, axe_source);
    const violations = await page.eval(async () => {
        const result = await window.axe.run(document);
        return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(', ')}`);
    });
    assert.deepEqual(violations, []);
    // A heading, the screen as a picture with its label, the field with the
    // hint as its description, and the way out of the page in the hint.
    const facts = await page.eval(() => {
        const field = document.getElementById('keys');
        const hint = document.getElementById(field.getAttribute('aria-describedby'));
        return {
            heading: document.querySelector('h1').textContent,
            screen_role: document.getElementById('screen').getAttribute('role'),
            hint: hint.innerText.replace(/\s+/g, ' ').trim(),
        };
    });
    assert.deepEqual(facts, {
        heading: 'ƒJivex, a joke DOS shell', screen_role: 'img',
        hint: 'Click or type a DOS command: F1 lists them, F2 shows the catalogue. ' +
              'F6 or Ctrl-L leaves the page.',
    });
});

add('the page can be installed: its manifest names icons that are pictures of their sizes',
    async (page) => {
        const icons = await page.eval(async () => {
            const link = document.querySelector('link[rel=manifest]');
            const manifest = await (await fetch(link.href)).json();
            const out = [];
            for (const icon of manifest.icons) {
                const image = new Image();
                image.src = new URL(icon.src, link.href);
                await image.decode();
                out.push(`${icon.src} ${icon.sizes}: ${image.naturalWidth}x${image.naturalHeight}`);
            }
            return [manifest.start_url, manifest.display, ...out];
        });
        assert.deepEqual(icons, ['./', 'standalone', 'icon-192.png 192x192: 192x192',
                                 'icon-512.png 512x512: 512x512']);
    });

// --- The keys: which the page claims, and the code each one queues. ---

// A keydown as the browser would deliver it: whether the page claimed it
// (preventDefault) and the codes it queued for the program ('break' for a
// break), which the program then reads as keys.
const key_event = (page, init) => page.eval((init) => {
    window.jivex.take_typed();
    const event = new KeyboardEvent('keydown', Object.assign({bubbles: true, cancelable: true}, init));
    document.getElementById('keys').dispatchEvent(event);
    return {claimed: event.defaultPrevented, queued: window.jivex.take_typed()};
}, init);

// [key, code, modifiers, what the program gets: a code, 'break', or null
// for a key left to the browser]. Codes are the PC's: 256 + scan code for a
// key without a character.
const key_cases = [
    ['a', 'KeyA', '', 0x61], ['A', 'KeyA', 'shift', 0x41], [' ', 'Space', '', 0x20],
    ['é', 'Quote', '', 0x82], ['€', 'KeyE', 'ctrl alt', null],   // AltGr; not in code page 437
    ['@', 'KeyQ', 'ctrl alt', 0x40],
    ['Enter', 'Enter', '', 13], ['Backspace', 'Backspace', '', 8], ['Escape', 'Escape', '', 27],
    ['Tab', 'Tab', '', 9], ['Tab', 'Tab', 'shift', 0x10f],
    ['Unidentified', 'Tab', 'shift', 0x10f],   // WebKitGTK's Shift+Tab: by its place
    ['Unidentified', '', '', null],            // a soft keyboard's: left to the field
    ['F1', 'F1', '', 0x13b], ['F2', 'F2', '', 0x13c], ['F3', 'F3', '', 0x13d], ['F4', 'F4', '', 0x13e],
    ['F7', 'F7', '', 0x141], ['F8', 'F8', '', 0x142], ['F9', 'F9', '', 0x143], ['F10', 'F10', '', 0x144],
    ['Home', 'Home', '', 0x147], ['ArrowUp', 'ArrowUp', '', 0x148], ['PageUp', 'PageUp', '', 0x149],
    ['ArrowLeft', 'ArrowLeft', '', 0x14b], ['ArrowRight', 'ArrowRight', '', 0x14d],
    ['End', 'End', '', 0x14f], ['ArrowDown', 'ArrowDown', '', 0x150],
    ['PageDown', 'PageDown', '', 0x151], ['Insert', 'Insert', '', 0x152], ['Delete', 'Delete', '', 0x153],
    ['c', 'KeyC', 'ctrl', 'break'], ['Cancel', 'Pause', 'ctrl', 'break'],
    ['x', 'KeyX', 'alt', 0x12d], ['q', 'KeyQ', 'alt', 0x110], ['a', 'KeyA', 'alt', 0x11e],
    ['m', 'KeyM', 'alt', 0x132], ['1', 'Digit1', 'alt', 0x178], ['0', 'Digit0', 'alt', 0x181],
    // The browser's: reload, the way out, full screen, the developer tools.
    ['F5', 'F5', '', null], ['F5', 'F5', 'ctrl', null], ['F6', 'F6', '', null],
    ['F11', 'F11', '', null], ['F12', 'F12', '', null],
    // Its Alt keys: the address bar, the menus, home, back and forward.
    ['d', 'KeyD', 'alt', null], ['f', 'KeyF', 'alt', null], ['e', 'KeyE', 'alt', null],
    ['Home', 'Home', 'alt', null], ['ArrowLeft', 'ArrowLeft', 'alt', null],
    ['ArrowRight', 'ArrowRight', 'alt', null],
    // Every other Ctrl or Meta combination, and Ctrl+Shift with anything.
    ...'psdhjuoarlfvtwnz'.split('').map((k) => [k, `Key${k.toUpperCase()}`, 'ctrl', null]),
    ['C', 'KeyC', 'ctrl shift', null], ['J', 'KeyJ', 'ctrl shift', null],
    ['I', 'KeyI', 'ctrl shift', null], ['Delete', 'Delete', 'ctrl shift', null],
    ['Tab', 'Tab', 'ctrl', null], ['Tab', 'Tab', 'ctrl shift', null],
    ['PageUp', 'PageUp', 'ctrl', null], ['Home', 'Home', 'ctrl', null],
    ['+', 'Equal', 'ctrl shift', null], ['-', 'Minus', 'ctrl', null], ['0', 'Digit0', 'ctrl', null],
    ['c', 'KeyC', 'meta', null], ['v', 'KeyV', 'meta', null], ['ArrowLeft', 'ArrowLeft', 'meta', null],
    ['Insert', 'Insert', 'shift', null],   // paste
];

add('the page claims the PC keys, each with its code, and leaves the browser its own',
    async (page) => {
        const got = [];
        for (const [key, code, mods, expected] of key_cases) {
            const init = {key, code, ctrlKey: mods.includes('ctrl'), altKey: mods.includes('alt'),
                          shiftKey: mods.includes('shift'), metaKey: mods.includes('meta')};
            const r = await key_event(page, init);
            const name = `${mods ? mods.replace(/ /g, '+') + '+' : ''}${key}`;
            const outcome = !r.claimed && r.queued.length === 0 ? null
                          : r.queued.length === 1 && r.claimed ? r.queued[0] : JSON.stringify(r);
            got.push([name, outcome, expected]);
        }
        const show = (v) => (typeof v === 'number' ? `0x${v.toString(16)}` : v);
        assert.deepEqual(got.map(([n, o]) => `${n}: ${show(o)}`),
                         got.map(([n, , e]) => `${n}: ${show(e)}`));
    });

add('Shift+Tab in the F1 list is the previous entry, and the page keeps the focus', async (page) => {
    await press(page, 'F1', 'ArrowDown', 'ArrowDown', 'Shift+Tab');
    const bar = (await attributes(page)).map((row) => row[36]);
    assert.deepEqual([bar[6], bar[7], bar[8]], [0x03, 0x1e, 0x03]);  // the bar on ASSIGN
    assert.equal((await rows(page))[7].slice(36, 42), 'ASSIGN');
    assert.deepEqual(await page.eval(() => [document.hasFocus(), document.activeElement.id]),
                     [true, 'keys']);
    await press(page, 'ArrowDown');  // and the next key still reaches the program
    assert.equal((await attributes(page))[8][36], 0x1e);
});

add('keys typed after the focus went elsewhere arrive whole', async (page) => {
    await page.eval(() => document.activeElement.blur());
    await type(page, 'ver');
    assert.equal(await page.eval(() => document.activeElement.id), 'keys');
    await press(page, 'Enter');
    assert.equal(await screen_text(page, 1, 3), '[C:\\]ver\n\nƒJivex Release 10.0zß');
});

add('a paste is typed as keys and every line is answered in turn', async (page) => {
    // Line breaks as Windows, Unix and the old Macs end lines.
    await paste(page, 'foo\r\nbar\nbaz\r');
    await settle(page);
    assert.equal(await screen_text(page),
                 '[C:\\]foo\n\nBad command or file name.\n\n' +
                 '[C:\\]bar\n\nBad command or file name.\n\n' +
                 '[C:\\]baz\n\nBad command or file name.\n\n[C:\\]');
    // A line longer than the editor takes keeps its first 50 characters.
    await paste(page, 'x'.repeat(60));
    await settle(page);
    assert.equal((await rows(page))[12].trimEnd(), '[C:\\]' + 'x'.repeat(50));
});

add('a break drops what is left of a paste', async (page) => {
    await paste(page, 'format\nfoo\nbar\n');  // FORMAT takes 8 s
    await page.until(() => window.jivex.rows()[2].startsWith('Formatting'));
    await page.press('Control+c');
    await settle(page);
    const text = await screen_text(page);
    assert.ok(!text.includes('[C:\\]foo'), text);
    assert.ok(text.endsWith('[C:\\]'), text);
});

add('an idle page runs nothing: its cursor rests and its audio sleeps', async (page) => {
    const metrics = () => page.eval(() => window.jivex.metrics());
    const blinks = () => page.eval(() => document.getAnimations().length);
    await page.until(() => document.getAnimations().length === 0);  // blinked, now rests
    await press(page, 'x');  // a key: the cursor blinks again, the audio context is made
    assert.equal(await blinks(), 1);
    await page.until(() => window.jivex.audio_state() !== 'none');
    await page.until(() => document.getAnimations().length === 0);
    const before_idle = await metrics();
    // Ten seconds in which nothing may happen: the program does not wake,
    // nothing is drawn, nothing is animated, the audio sleeps.
    await new Promise((resolve) => setTimeout(resolve, 10000));
    assert.equal(await blinks(), 0);
    assert.notEqual(await page.eval(() => window.jivex.audio_state()), 'running');
    const after_idle = await metrics();
    assert.equal(after_idle.waits, before_idle.waits);
    assert.equal(after_idle.draws, before_idle.draws);
});

add('a click on the screen gives it the keys and leaves no caret to blink', async (page) => {
    const field = () => page.eval(() => {
        const f = document.getElementById('keys');
        return [document.activeElement.id, f.selectionStart, f.selectionEnd];
    });
    // The engine settles the selection after the click's events: two frames on.
    const click = async () => {
        await page.click('#keys');
        await page.eval(() => new Promise((resolve) => requestAnimationFrame(() =>
            requestAnimationFrame(resolve))));
    };
    assert.deepEqual(await field(), ['keys', 0, 1]);  // the blank selected: no caret
    await click();
    assert.deepEqual(await field(), ['keys', 0, 1], 'a click on the field');
    await page.eval(() => document.activeElement.blur());
    await click();
    assert.deepEqual(await field(), ['keys', 0, 1], 'a click that gives it the focus back');
    await type(page, 'ver');
    await press(page, 'Enter');
    assert.equal(await screen_text(page, 3, 3), 'ƒJivex Release 10.0zß');
});

add('asked for less motion, the cursor does not blink', async (page, {engine, url}) => {
    await page.close();
    const steady = await engines[engine]({reduced_motion: true});
    try {
        const still = await steady.open(url);
        await settle(still);
        assert.equal(await still.eval(() => matchMedia('(prefers-reduced-motion: reduce)').matches), true);
        await press(still, 'x');  // a key would start the blinking again
        assert.equal(await still.eval(() => document.getAnimations().length), 0);
        // The cursor is there all the same, on its cell.
        assert.deepEqual(await still.eval(() => {
            const style = getComputedStyle(document.getElementById('cursor'));
            return [style.display, style.opacity];
        }), ['block', '1']);
        await still.close();
    } finally {
        await steady.close();
    }
});

add('DIR C: lists the files the page is served with', async (page) => {
    assert.deepEqual(served().filter((name) => !(name in short_names)), []);
    await type(page, 'dir');
    await press(page, 'Enter', 'y');
    assert.equal(await screen_text(page, 5),
                 served().map((name) => short_names[name].padEnd(12) + ' ─ wiped clear & deleted.')
                     .join('\n') +
                 `\n\n${served().length} file(s) utterly destroyed.\n\n[C:\\]`);
});

// --- Windows and phones. ---

add('the whole screen is in every window, crisp where it stays large', async (page, {browser, url}) => {
    await page.close();
    const windows = [
        // width, height, device pixel ratio, phone, the screen's expected CSS width
        {width: 1280, height: 720, ratio: 1, touch: false, screen_width: 720},  // 1 device px
        {width: 640, height: 480, ratio: 1, touch: false, screen_width: 640},   // fills the width
        {width: 390, height: 844, ratio: 1, touch: true, screen_width: 390},
        {width: 390, height: 844, ratio: 3, touch: true, screen_width: 390},    // not 240
        {width: 360, height: 640, ratio: 2, touch: true, screen_width: 360},    // 2 device px
    ];
    for (const w of windows) {
        const name = `${w.width}x${w.height} at ${w.ratio}`;
        const phone = await browser.open(url, w);
        await settle(phone);
        const fit = await phone.eval(() => {
            const r = document.getElementById('screen').getBoundingClientRect();
            return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
                    height: r.height, window_width: document.documentElement.clientWidth,
                    window_height: window.innerHeight,
                    scroll_width: document.documentElement.scrollWidth};
        });
        assert.ok(fit.left >= 0 && fit.top >= 0 && fit.right <= fit.window_width &&
                  fit.bottom <= fit.window_height, `${name}: ${JSON.stringify(fit)}`);
        assert.equal(fit.scroll_width, fit.window_width, `${name}: nothing to scroll to`);
        assert.equal(Math.round(fit.width), w.screen_width, name);
        assert.ok(Math.abs(fit.height / fit.width - 400 / 720) < 0.01, `${name}: 720:400`);
        if (w.touch)
            assert.ok(Math.max(fit.width / fit.window_width, fit.height / fit.window_height) >= 0.9,
                      name);
        await phone.close();
    }
}, phone_only);

add('zoomed in, the screen never shrinks and the line under it stays one line of the window',
    async (page, {browser, url}) => {
        await page.close();
        // A 1280x720 window zoomed: the same device pixels, fewer and larger
        // CSS pixels (at zooms that leave it a whole number of them, as a
        // driver's window has).
        const zooms = [1, 1.25, 1.6, 2, 2.5, 3.2, 4];
        const seen = [];
        for (const zoom of zooms) {
            const zoomed = await browser.open(url, {width: 1280 / zoom, height: 720 / zoom, ratio: zoom});
            await settle(zoomed);
            const box = await zoomed.eval(() => {
                const box = (id) => document.getElementById(id).getBoundingClientRect();
                const hint = document.getElementById('hint');
                return {screen: box('screen').width, screen_bottom: box('screen').bottom,
                        line: box('line').height, line_top: box('line').top,
                        hint_lines: hint.getClientRects().length, hint: hint.innerText};
            });
            await zoomed.close();
            const device = (css) => Math.round(css * zoom);
            seen.push({zoom, screen: device(box.screen), line: device(box.line), hint: box.hint});
            assert.ok(device(box.line) <= 720 / 25 + 1, `${zoom}: the line ${device(box.line)} px high`);
            assert.equal(box.hint_lines, 1, `${zoom}: the hint on one line`);
            assert.match(box.hint, /F6/, `${zoom}: the hint says how to leave the page`);
            assert.ok(box.line_top > box.screen_bottom - 0.1, `${zoom}: the line below the screen`);
        }
        for (let i = 1; i < seen.length; ++i)
            assert.ok(seen[i].screen >= seen[i - 1].screen, JSON.stringify(seen));
        const at = (zoom) => seen.find((s) => s.zoom === zoom).screen;
        assert.equal(at(1), 720, 'at 100%: a device pixel a screen pixel');
        assert.ok(at(2) >= 1.5 * at(1), JSON.stringify(seen));  // the window has room for 1,244
    }, {webkit: 'its driver sets no device pixel ratio'});

add('on a touch screen the PC keys are buttons, and the way out is said once a keyboard is used',
    async (page, {browser, url}) => {
        await page.close();
        const phone = await browser.open(url, {width: 390, height: 844, ratio: 3, touch: true});
        await settle(phone);
        const p = phone.playwright;
        const labels = await p.locator('#touch-keys button').allInnerTexts();
        assert.deepEqual(labels, ['Esc', 'Tab', 'F1', 'F2', 'F3', 'PgUp', 'PgDn', '←', '↑', '↓', '→',
                                  'Ctrl-C']);
        // Keys a finger can hit: 44 CSS pixels each way at the least.
        const sizes = await phone.eval(() => [...document.querySelectorAll('#touch-keys button')]
            .map((b) => b.getBoundingClientRect()).map((r) => Math.min(r.width, r.height)));
        assert.ok(Math.min(...sizes) >= 44, JSON.stringify(sizes));
        // The hint on its one line, in its short words on a phone's.
        const hint = () => p.locator('#hint').innerText();
        assert.equal(await hint(), 'Tap to type: F1 commands, F2 catalogue');
        const field = p.locator('#keys');
        assert.equal(await field.getAttribute('inputmode'), 'text');
        assert.equal(await field.getAttribute('enterkeyhint'), 'go');

        await phone.tap('#touch-keys button:has-text("F1")');
        await settle(phone);
        assert.equal((await rows(phone))[5].slice(34, 46), '▄▄▄ HELP ▄▄▄');
        await phone.tap('#touch-keys button:has-text("↓")');
        await settle(phone);
        assert.equal(await spoken(phone), 'ASSIGN, 2 of 62');
        await phone.tap('#touch-keys button:has-text("Esc")');
        await settle(phone);
        assert.equal(await screen_text(phone), '[C:\\]');

        // A soft keyboard's text and its delete-backward, through the field,
        // which keeps one blank for keyboards that send nothing in an empty one.
        const soft = (init) => phone.eval((init) => {
            const field = document.getElementById('keys');
            if (init.data) field.value += init.data;
            field.dispatchEvent(new InputEvent('input', Object.assign({bubbles: true}, init)));
            return field.value;
        }, init);
        assert.equal(await soft({inputType: 'insertText', data: 'verx'}), ' ');
        assert.equal(await soft({inputType: 'deleteContentBackward'}), ' ');
        await settle(phone);
        assert.equal(await screen_text(phone), '[C:\\]ver');
        assert.equal(await hint(), 'Tap to type: F1 commands, F2 catalogue');
        // A keyboard's own key (an iPad's, say): the way out is said from now on.
        await phone.press('ArrowLeft');
        await settle(phone);
        assert.equal(await hint(), 'F1 commands, F2 catalogue, F6 leaves');
        await soft({inputType: 'insertLineBreak'});
        await settle(phone);
        assert.equal(await screen_text(phone, 3, 3), 'ƒJivex Release 10.0zß');
        await phone.close();
    }, phone_only);

// --- Offline. ---

// The server sends each file as no-cache (the browser asks again each time)
// or as fresh for an hour, as many static servers do.
for (const cache_control of ['no-cache', 'max-age=3600'])
    add(`once loaded the page starts without its server, and a new site replaces the old ` +
        `(${cache_control})`, async (first_page, {browser}) => {
        // Each case on an origin of its own, so that no worker of another is there.
        await first_page.close();
        const server = await serve_site(site, {cache_control});
        const page = await browser.open(server.url);
        try {
            await settle(page);
            // The worker has stored the site and controls the page.
            await page.until(() => navigator.serviceWorker && navigator.serviceWorker.controller !== null);
            await server.stop();
            await page.reload();
            await settle(page);
            assert.equal(await screen_text(page), '[C:\\]');
            assert.deepEqual(await page.eval(() => document.title), 'ƒJivex');

            // The site changes (a new build: another page and its worker
            // stamped anew) and is served again: the next start shows it,
            // without the page being told, whatever the browser has kept.
            const changed = fs.mkdtempSync(path.join(os.tmpdir(), 'jivex-site-'));
            try {
                fs.cpSync(site, changed, {recursive: true});
                const index = path.join(changed, 'index.html');
                fs.writeFileSync(index, fs.readFileSync(index, 'utf8')
                    .replace('<title>ƒJivex</title>', '<title>ƒJivex 2</title>'));
                const {stamp_worker} = await import('../../src/web/stamp_worker.mjs');
                await stamp_worker(changed);
                await server.start(changed);
                await page.reload();
                await page.until(() => document.title === 'ƒJivex 2');
                await settle(page);
                assert.equal(await screen_text(page), '[C:\\]');
                assert.deepEqual(page.errors, []);
            } finally {
                fs.rmSync(changed, {recursive: true, force: true});
            }
        } finally {
            await page.close().catch(() => {});
            await server.stop();
        }
    });

// --- What the speaker plays (sound_cases.mjs). ---

add_sound_cases(add, {type, press, settle});

// --- Running the table in one engine. ---

export function run_cases(engine) {
    // An engine that is not installed is skipped, but not in CI, which installs all three.
    const why_not = process.env.CI ? null : missing(engine);
    describe(engine, {skip: why_not || false}, () => {
        let browser;
        before(async () => {
            assert.ok(fs.existsSync(path.join(site, 'jivex.wasm')), `no build in ${site}`);
            fs.mkdirSync(screenshots, {recursive: true});
            browser = await engines[engine]();
        });
        after(async () => {
            if (browser) await browser.close();
        });
        for (const c of cases) {
            const cannot = c.cannot[engine];
            test(c.name, {skip: cannot || false}, async (t) => {
                // Each case on a server (and so an origin) of its own.
                const server = await serve_site();
                const page = await browser.open(server.url);
                try {
                    await settle(page);
                    await c.run(page, {engine, browser, url: server.url, t});
                    assert.deepEqual(page.errors, []);
                } finally {
                    await page.close().catch(() => {});
                    await server.stop();
                }
            });
        }
    });
}
