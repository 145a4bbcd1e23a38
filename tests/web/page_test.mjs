// The web page in a real browser: the built folder served on 127.0.0.1,
// keys typed into Chromium, the screen read back through the page's own
// dump and compared with what the test host's tests expect for the same
// keys. Also takes the screenshots and prints the sizes and timings.
//
//   node --test page_test.mjs        (JIVEX_SITE: the built folder)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {fileURLToPath} from 'node:url';
import zlib from 'node:zlib';

import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = process.env.JIVEX_SITE || path.resolve(here, '../../build-web/site');
const screenshots = process.env.JIVEX_SCREENSHOTS || path.resolve(here, '../../build-web/screenshots');
const browser_path = process.env.JIVEX_CHROMIUM || '/usr/bin/chromium';
const settle_timeout_ms = 30000;  // the longest reply runs for about 8 s

const content_types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.wasm': 'application/wasm',
};

let server, base_url, context, profile;

before(async () => {
    assert.ok(fs.existsSync(path.join(site, 'jivex.wasm')), `no build in ${site}`);
    server = http.createServer((request, response) => {
        const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
        const file = path.join(site, name === '/' ? 'index.html' : name);
        if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {
            'Content-Type': content_types[path.extname(file)] || 'application/octet-stream',
            'Cache-Control': 'no-store',
        });
        fs.createReadStream(file).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base_url = `http://127.0.0.1:${server.address().port}/`;

    profile = fs.mkdtempSync(path.join(os.tmpdir(), 'jivex-chromium-'));
    const as_root = process.getuid && process.getuid() === 0;
    context = await chromium.launchPersistentContext(profile, {
        executablePath: browser_path,
        headless: true,
        chromiumSandbox: !as_root,  // Chromium's sandbox refuses to run as root
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'],
        viewport: {width: 1280, height: 720},
    });
    fs.mkdirSync(screenshots, {recursive: true});
});

after(async () => {
    if (context) await context.close();
    if (server) server.close();
    if (profile) fs.rmSync(profile, {recursive: true, force: true});
});

// --- Driving the page. ---

async function open_page() {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.errors = errors;
    await page.goto(base_url);
    await settle(page);
    return page;
}

// Until the program waits for a key and has none left to read.
async function settle(page) {
    await page.waitForFunction(() => window.jivex && window.jivex.settled(), null,
                               {timeout: settle_timeout_ms, polling: 20});
}

async function type(page, text) {
    await page.keyboard.type(text);
    await settle(page);
}

async function press(page, key) {
    await page.keyboard.press(key);
    await settle(page);
}

const rows = (page) => page.evaluate(() => window.jivex.rows());
const attributes = (page) => page.evaluate(() => window.jivex.attributes());
const cursor = (page) => page.evaluate(() => window.jivex.cursor());
const metrics = (page) => page.evaluate(() => window.jivex.metrics());

// Rows from..to without trailing blanks, joined with "\n", trailing empty
// rows dropped: the test host's screen_text().
async function screen_text(page, from = 1, to = 25) {
    const all = await rows(page);
    return all.slice(from - 1, to).map((r) => r.replace(/ +$/, '')).join('\n').replace(/\n+$/, '');
}

async function shoot(page, name) {
    await page.locator('#screen').screenshot({path: path.join(screenshots, `${name}.png`)});
}

// A canvas pixel as [r, g, b].
const pixel = (page, x, y) => page.evaluate(([x, y]) => Array.from(
    document.getElementById('screen').getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)),
    [x, y]);

const solid = 1, hidden = 0;

// --- What the terminal's tests expect for the same keys. ---

test('the page loads to the prompt', async (t) => {
    const started = Date.now();
    const page = await open_page();
    const loaded_ms = Date.now() - started;
    assert.equal(await screen_text(page), '[C:\\]');
    assert.deepEqual(await cursor(page), {x: 7, y: 1, shape: solid});
    assert.equal((await attributes(page))[0][0], 0x03);  // attr_normal in colour
    await shoot(page, 'prompt');

    // The cursor blinks, and each blink redraws its one cell only.
    const before = await metrics(page);
    await page.waitForFunction((draws) => window.jivex.metrics().draws >= draws + 2, before.draws);
    const blinked = await metrics(page);
    assert.equal(blinked.cells_drawn - before.cells_drawn, blinked.draws - before.draws);

    const m = await metrics(page);
    t.diagnostic(`prompt ${m.prompt_ms.toFixed(0)} ms after navigation start ` +
                 `(${loaded_ms} ms for the test's goto and settle)`);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('an unknown word is a bad command', async () => {
    const page = await open_page();
    await type(page, 'foo');
    await press(page, 'Enter');
    assert.equal(await screen_text(page), '[C:\\]foo\n\nBad command or file name.\n\n[C:\\]');
    const attr = await attributes(page);
    assert.equal(attr[2][0], 0x0c);  // attr_alert
    assert.equal(attr[4][0], 0x03);  // the next prompt in attr_normal
    assert.deepEqual(await cursor(page), {x: 7, y: 5, shape: solid});
    await page.close();
});

test('Ctrl-C is the break', async () => {
    const page = await open_page();
    await press(page, 'Control+c');
    assert.equal(await screen_text(page), "[C:\\]\nDon't try to break up, Please.\n\n[C:\\]");
    assert.equal((await attributes(page))[1][0], 0x0c);
    await page.close();
});

test('VER names the release', async () => {
    const page = await open_page();
    await type(page, 'ver');
    await press(page, 'Enter');
    const r = (await rows(page)).map((row) => row.replace(/ +$/, ''));
    assert.deepEqual(r.slice(0, 4), ['[C:\\]ver', '', 'ƒJivex Release 10.0zß', '']);
    assert.notEqual(r[4], '', 'the first attribution line');
    assert.notEqual(r[5], '', 'the second attribution line');
    assert.deepEqual(r.slice(6, 8), ['', '[C:\\]']);
    assert.equal((await attributes(page))[2][0], 0x0b);  // attr_reply
    await page.close();
});

test('F1 opens the pick list and the chosen word goes into the line', async () => {
    const page = await open_page();
    await press(page, 'F1');
    const list = (await rows(page)).map((row) => row.slice(34, 46));
    assert.equal(list[5], '▄▄▄ HELP ▄▄▄');
    assert.equal(list[6], '█ APPEND   █');
    assert.equal(list[17], '█ COMP     █');
    assert.equal(list[18], '▀▀▀▀▀▀▀▀▀▀▀↓');
    assert.equal((await attributes(page))[6][36], 0x1e);  // attr_bar under APPEND
    assert.equal((await cursor(page)).shape, hidden);
    await shoot(page, 'pick-list');

    // Cells are 9 pixels wide: a block character carries its eighth column
    // into the ninth, so the frame's top row is one unbroken line; the
    // ninth column of a letter under the bar is the bar's blue.
    const frame_x = 34 * 9, frame_y = 5 * 16 + 12;  // (35,6), in the lower half
    assert.deepEqual(await pixel(page, frame_x + 8, frame_y), await pixel(page, frame_x + 7, frame_y));
    assert.notDeepEqual(await pixel(page, frame_x + 8, frame_y), [0, 0, 0]);
    const letter_x = 36 * 9, letter_y = 6 * 16;  // the A of APPEND at (37,7)
    for (let y = 0; y < 16; ++y)
        assert.deepEqual(await pixel(page, letter_x + 8, letter_y + y), [0, 0, 0xaa], `row ${y}`);

    // With the cursor hidden nothing on the screen changes: nothing is drawn.
    const drawn = (await metrics(page)).draws;
    await page.waitForTimeout(300);
    assert.equal((await metrics(page)).draws, drawn);

    await press(page, 'ArrowDown');
    await press(page, 'ArrowDown');
    await press(page, 'Enter');
    assert.equal(await screen_text(page), '[C:\\]ATTRIB');  // the list's area as it was
    assert.deepEqual(await cursor(page), {x: 13, y: 1, shape: solid});
    await press(page, 'Enter');
    assert.equal(await screen_text(page, 3, 5),
                 'The attribute of this system indicates\n' +
                 'that it is based on an Intel Pen-cil-tium\n' +
                 'and the current clock speed is 250 Mhz.');
    await page.close();
});

test('F2 shows the catalogue and Esc restores the screen', async () => {
    const page = await open_page();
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
    await shoot(page, 'catalogue');

    await press(page, 'Escape');
    // Every character is back, the half-typed line included; the editor
    // then redraws its field ("dir" and three blanks) in the attribute the
    // catalogue left, 0x0B.
    assert.deepEqual(await rows(page), before_rows);
    for (let x = 5; x < 11; ++x) before_attr[0][x] = 0x0b;
    assert.deepEqual(await attributes(page), before_attr);
    assert.deepEqual(await cursor(page), before_cursor);
    await page.close();
});

test('DIR A: and Y meets the empty diskette drive', async () => {
    const page = await open_page();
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
    await page.close();
});

test('CLS covers the screen with the product name', async () => {
    const page = await open_page();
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
    await shoot(page, 'cls');
    await page.close();
});

test('the exit word ends Jivex and the page offers a fresh start', async () => {
    const page = await open_page();
    await type(page, 'vrek');
    await press(page, 'Enter');
    assert.equal(await screen_text(page),
                 '[C:\\]vrek\n\nNow you can go back to MS DOS\nPress the ƒ key to end ƒJivex.');
    assert.equal((await attributes(page))[2][0], 0x0a);
    assert.deepEqual(await cursor(page), {x: 1, y: 6, shape: hidden});

    await press(page, 'x');  // only Enter ends it
    assert.equal(await page.evaluate(() => window.jivex.ended()), false);
    await press(page, 'Enter');
    assert.equal(await page.evaluate(() => window.jivex.ended()), true);
    assert.equal(await page.evaluate(() => window.jivex.exit_status()), 0);
    // The screen found at the start: the command line that started Jivex.
    assert.equal(await screen_text(page), 'C:\\>jivex');
    assert.deepEqual(await cursor(page), {x: 1, y: 2, shape: solid});
    assert.ok(await page.locator('#ended').isVisible());

    await page.locator('#restart').click();
    await settle(page);
    assert.equal(await page.evaluate(() => window.jivex.ended()), false);
    assert.equal(await screen_text(page), '[C:\\]');
    await type(page, 'foo');
    await press(page, 'Enter');
    assert.equal(await screen_text(page, 3, 3), 'Bad command or file name.');
    await page.close();
});

test('CHKDSK plays 120 tones of 20 ms on the speaker', async () => {
    const page = await open_page();
    await type(page, 'chkdsk');
    await page.evaluate(() => window.jivex.clear_speaker_log());
    await press(page, 'Enter');
    const log = await page.evaluate(() => window.jivex.speaker_log());
    const divisor = (hz) => Math.floor(1193182 / hz);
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
    await page.close();
});

test('sizes and key-to-repaint times', async (t) => {
    for (const name of ['jivex.js', 'jivex.wasm', 'vga16.fnt', 'index.html', 'jivex.css']) {
        const file = path.join(site, name);
        if (!fs.existsSync(file)) continue;
        const bytes = fs.readFileSync(file);
        t.diagnostic(`${name}: ${bytes.length} bytes, ${zlib.gzipSync(bytes, {level: 9}).length} gzipped`);
    }
    const page = await open_page();
    for (const key of 'abcdefghij') await press(page, key);
    for (let i = 0; i < 10; ++i) await press(page, 'Backspace');
    const m = await metrics(page);
    const stats = (values) => {
        const sorted = values.slice().sort((a, b) => a - b);
        return `median ${sorted[sorted.length >> 1].toFixed(2)} ms, ` +
               `max ${sorted[sorted.length - 1].toFixed(2)} ms over ${sorted.length} keys`;
    };
    t.diagnostic(`key to redrawn canvas: ${stats(m.key_to_draw_ms)}`);
    t.diagnostic(`key to the next frame: ${stats(m.key_to_frame_ms)}`);
    assert.ok(m.key_to_draw_ms.length >= 20, 'each key redrew the screen');
    await page.close();
});
