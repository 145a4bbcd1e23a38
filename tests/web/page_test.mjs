// The web page in a real browser: the built folder served on 127.0.0.1,
// keys typed into Chromium, the screen read back through the page's own
// dump and compared with what the test host's tests expect for the same
// keys. Also takes the screenshots and prints the sizes and timings.
//
//   node --test page_test.mjs        (JIVEX_SITE: the built folder)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {fileURLToPath} from 'node:url';
import zlib from 'node:zlib';

import {launch_browser, serve_site, site} from './site_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const screenshots = process.env.JIVEX_SCREENSHOTS || path.resolve(here, '../../build-web/screenshots');
const settle_timeout_ms = 30000;  // the longest reply runs for about 8 s

let server, browser, context;

before(async () => {
    assert.ok(fs.existsSync(path.join(site, 'jivex.wasm')), `no build in ${site}`);
    server = await serve_site();
    browser = await launch_browser();
    context = await browser.newContext({viewport: {width: 1280, height: 720}});
    fs.mkdirSync(screenshots, {recursive: true});
});

after(async () => {
    if (browser) await browser.close();
    if (server) await server.close();
});

// --- Driving the page. ---

async function open_page(in_context = context) {
    const page = await in_context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.errors = errors;
    await page.goto(server.url);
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
    await page.locator('#display').screenshot({path: path.join(screenshots, `${name}.png`)});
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

    // The cursor is an element over its cell (7,1), in the cell's colour,
    // blinking by the compositor's animation.
    const box = (selector) => page.evaluate((selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 100) / 100);
    }, selector);
    const [left, top] = await box('#screen');
    assert.deepEqual(await box('#cursor'), [left + 6 * 9, top, 9, 16]);  // solid: the whole cell
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('cursor'))
                                               .animationName), 'cursor-blink');
    await shoot(page, 'prompt');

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

    // What a screen reader hears at the wait for the next key: the rows
    // that changed since the last wait (after the "r", which showed row 1
    // as it stays), top to bottom.
    assert.equal(await page.evaluate(() => window.jivex.spoken()),
                 [r[2], r[4], r[5], r[7]].join('\n'));
    const region = page.locator('#spoken');
    assert.equal(await region.getAttribute('aria-live'), 'polite');
    assert.equal(await page.locator('#screen').getAttribute('aria-label'),
                 'The Jivex screen, 80 columns by 25 rows');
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

    const screen_box = () => page.locator('#screen').boundingBox();
    const box_before = await screen_box();
    await press(page, 'x');  // only Enter ends it
    assert.equal(await page.evaluate(() => window.jivex.ended()), false);
    await press(page, 'Enter');
    assert.equal(await page.evaluate(() => window.jivex.ended()), true);
    assert.equal(await page.evaluate(() => window.jivex.exit_status()), 0);
    // The screen found at the start: the command line that started Jivex.
    assert.equal(await screen_text(page), 'C:\\>jivex');
    assert.deepEqual(await cursor(page), {x: 1, y: 2, shape: solid});
    assert.ok(await page.locator('#ended').isVisible());
    assert.deepEqual(await screen_box(), box_before, 'the end panel does not move the screen');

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
    // Every change found the audio clock behind its time: none was moved.
    assert.deepEqual(log.filter((e) => e.late), []);
    await page.close();
});

// --- The page as a product: windows, paste, keys, focus, idle, files, phones. ---

test('the whole screen is in every window, crisp where it stays large', async () => {
    const cases = [
        // width, height, device pixel ratio, phone, the screen's expected CSS width
        {width: 1280, height: 720, ratio: 1, phone: false, screen_width: 720},  // 1 device px
        {width: 640, height: 480, ratio: 1, phone: false, screen_width: 640},   // fills the width
        {width: 390, height: 844, ratio: 1, phone: true, screen_width: 390},
        {width: 390, height: 844, ratio: 3, phone: true, screen_width: 390},    // not 240
        {width: 360, height: 640, ratio: 2, phone: true, screen_width: 360},    // 2 device px
    ];
    for (const c of cases) {
        const name = `${c.width}x${c.height} at ${c.ratio}`;
        const phone_context = await browser.newContext({
            viewport: {width: c.width, height: c.height}, deviceScaleFactor: c.ratio,
            isMobile: c.phone, hasTouch: c.phone});
        const page = await open_page(phone_context);
        const fit = await page.evaluate(() => {
            const r = document.getElementById('screen').getBoundingClientRect();
            return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
                    height: r.height, window_width: document.documentElement.clientWidth,
                    window_height: window.innerHeight,
                    scroll_width: document.documentElement.scrollWidth};
        });
        assert.ok(fit.left >= 0 && fit.top >= 0 && fit.right <= fit.window_width &&
                  fit.bottom <= fit.window_height, `${name}: ${JSON.stringify(fit)}`);
        assert.equal(fit.scroll_width, fit.window_width, `${name}: nothing to scroll to`);
        assert.equal(Math.round(fit.width), c.screen_width, name);
        assert.ok(Math.abs(fit.height / fit.width - 400 / 720) < 0.01, `${name}: 720:400`);
        if (c.phone)
            assert.ok(Math.max(fit.width / fit.window_width, fit.height / fit.window_height) >= 0.9,
                      name);
        await phone_context.close();
    }
});

// A paste as the browser delivers it: a paste event with the clipboard's text.
const paste = (page, text) => page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.getElementById('keys').dispatchEvent(
        new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));
}, text);

test('a paste is typed as keys and every line is answered in turn', async () => {
    const page = await open_page();
    await paste(page, 'foo\r\nbar\n');
    await settle(page);
    assert.equal(await screen_text(page),
                 '[C:\\]foo\n\nBad command or file name.\n\n' +
                 '[C:\\]bar\n\nBad command or file name.\n\n[C:\\]');
    // A line longer than the editor takes keeps its first 50 characters.
    await paste(page, 'x'.repeat(60));
    await settle(page);
    assert.equal((await rows(page))[8].trimEnd(), '[C:\\]' + 'x'.repeat(50));
    await page.close();
});

test('a break drops what is left of a paste', async () => {
    const page = await open_page();
    await paste(page, 'format\nfoo\nbar\n');  // FORMAT takes 8 s
    await page.waitForFunction(() => window.jivex.rows()[2].startsWith('Formatting'), null,
                               {polling: 20});
    await page.keyboard.press('Control+c');
    await settle(page);
    const text = await screen_text(page);
    assert.ok(!text.includes('[C:\\]foo'), text);
    assert.ok(text.endsWith('[C:\\]'), text);
    await page.close();
});

// A keydown as the browser would deliver it: whether the page claimed it
// (preventDefault) and whether a key went to the machine.
const key_event = (page, init) => page.evaluate((init) => {
    const before = JivexPage.keys.length;
    const event = new KeyboardEvent('keydown', Object.assign({bubbles: true, cancelable: true}, init));
    document.getElementById('keys').dispatchEvent(event);
    const queued = JivexPage.keys.length > before;
    JivexPage.keys.clear();
    return {claimed: event.defaultPrevented, queued};
}, init);

test('the browser keeps its own keys and the shell gets the rest', async () => {
    const page = await open_page();
    const browser_keys = [
        {key: 'F5', code: 'F5'}, {key: 'F5', code: 'F5', ctrlKey: true}, {key: 'F6', code: 'F6'},
        {key: 'F11', code: 'F11'}, {key: 'F12', code: 'F12'},
        {key: 'r', code: 'KeyR', ctrlKey: true}, {key: 'l', code: 'KeyL', ctrlKey: true},
        {key: 'f', code: 'KeyF', ctrlKey: true}, {key: 'v', code: 'KeyV', ctrlKey: true},
        {key: 'V', code: 'KeyV', ctrlKey: true, shiftKey: true},
        {key: 'Insert', code: 'Insert', shiftKey: true},
        {key: 'd', code: 'KeyD', altKey: true},
        {key: 'ArrowLeft', code: 'ArrowLeft', altKey: true},
        {key: 'ArrowRight', code: 'ArrowRight', altKey: true},
        {key: 'Tab', code: 'Tab', ctrlKey: true}, {key: 'Tab', code: 'Tab', ctrlKey: true, shiftKey: true},
        {key: 'PageUp', code: 'PageUp', ctrlKey: true}, {key: 'PageDown', code: 'PageDown', ctrlKey: true},
        {key: '+', code: 'Equal', ctrlKey: true, shiftKey: true}, {key: '=', code: 'Equal', ctrlKey: true},
        {key: '-', code: 'Minus', ctrlKey: true}, {key: '0', code: 'Digit0', ctrlKey: true},
    ];
    const shell_keys = [
        {key: 'a', code: 'KeyA'}, {key: 'A', code: 'KeyA', shiftKey: true}, {key: ' ', code: 'Space'},
        {key: 'Enter', code: 'Enter'}, {key: 'Backspace', code: 'Backspace'},
        {key: 'Escape', code: 'Escape'}, {key: 'Tab', code: 'Tab'},
        {key: 'Tab', code: 'Tab', shiftKey: true}, {key: 'Insert', code: 'Insert'},
        {key: 'Delete', code: 'Delete'}, {key: 'F1', code: 'F1'}, {key: 'F2', code: 'F2'},
        {key: 'F3', code: 'F3'}, {key: 'F4', code: 'F4'}, {key: 'F10', code: 'F10'},
        {key: 'ArrowLeft', code: 'ArrowLeft'}, {key: 'PageUp', code: 'PageUp'},
        {key: 'c', code: 'KeyC', ctrlKey: true}, {key: 'z', code: 'KeyZ', ctrlKey: true},
        {key: 'x', code: 'KeyX', altKey: true}, {key: '@', code: 'KeyQ', ctrlKey: true, altKey: true},
    ];
    const describe = (init) => ['ctrlKey', 'altKey', 'shiftKey'].filter((m) => init[m])
        .map((m) => m.replace('Key', '')).concat(init.key).join('+');
    const claims = async (keys) => {
        const out = [];
        for (const init of keys) {
            const r = await key_event(page, init);
            out.push(`${describe(init)}: ${r.claimed ? 'claimed' : 'left'}${r.queued ? ', queued' : ''}`);
        }
        return out;
    };
    assert.deepEqual(await claims(browser_keys), browser_keys.map((k) => `${describe(k)}: left`));
    assert.deepEqual(await claims(shell_keys),
                     shell_keys.map((k) => `${describe(k)}: claimed, queued`));
    // The hint names the way out of the page, since Tab stays the pick list's.
    assert.match(await page.locator('#hint').innerText(), /F6 or Ctrl-L leaves the page/);
    assert.match(await page.locator('#hint').innerText(),
                 /Click or type a DOS command: F1 lists them, F2 shows the catalogue/);
    assert.equal(await page.locator('#touch-keys').isVisible(), false, 'no touch screen here');
    await page.close();
});

test('keys typed after the focus went elsewhere arrive whole', async () => {
    const page = await open_page();
    await page.evaluate(() => document.activeElement.blur());
    await type(page, 'ver');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
    await page.evaluate(() => document.activeElement.blur());
    await page.mouse.click(5, 5);  // the page's margin
    assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
    await press(page, 'Enter');
    assert.equal(await screen_text(page, 1, 3), '[C:\\]ver\n\nƒJivex Release 10.0zß');
    await page.close();
});

test('an idle page runs nothing and its audio sleeps', async (t) => {
    const page = await open_page();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const task_s = async () => (await cdp.send('Performance.getMetrics')).metrics
        .find((m) => m.name === 'TaskDuration').value;
    await press(page, 'x');  // a key: the audio context is made
    await page.waitForFunction(() => window.jivex.audio_state() === 'running');
    const before = await metrics(page), busy_before = await task_s();
    await page.waitForTimeout(10000);
    const after_idle = await metrics(page), busy_after = await task_s();
    t.diagnostic(`main thread busy ${((busy_after - busy_before) * 100).toFixed(2)} ms/s over 10 s idle`);
    assert.equal(await page.evaluate(() => window.jivex.audio_state()), 'suspended');
    // The program did not wake, and nothing was drawn: the cursor blinks by itself.
    assert.equal(after_idle.waits, before.waits);
    assert.equal(after_idle.draws, before.draws);

    // The next key wakes the audio, and its sound plays on time.
    await press(page, 'Backspace');
    await page.waitForFunction(() => window.jivex.audio_state() === 'running');
    await type(page, 'chkdsk');
    await page.evaluate(() => window.jivex.clear_speaker_log());
    await press(page, 'Enter');
    const log = await page.evaluate(() => window.jivex.speaker_log());
    assert.equal(log.length, 132);
    assert.deepEqual(log.filter((e) => e.late), []);
    await page.close();
});

test('DIR C: lists the files the page is served with', async () => {
    const short_names = {
        'index.html': 'INDEX~1.HTM', 'jivex.css': 'JIVEX.CSS', 'jivex.js': 'JIVEX.JS',
        'jivex.wasm': 'JIVEX~1.WAS', 'vga16.fnt': 'VGA16.FNT',
    };
    const served = fs.readdirSync(site).sort();
    assert.deepEqual(served.filter((name) => !(name in short_names)), []);
    const page = await open_page();
    await type(page, 'dir');
    await press(page, 'Enter');
    await press(page, 'y');
    assert.equal(await screen_text(page, 5),
                 served.map((name) => short_names[name].padEnd(12) + ' ─ wiped clear & deleted.')
                     .join('\n') +
                 `\n\n${served.length} file(s) utterly destroyed.\n\n[C:\\]`);
    await page.close();
});

test('on a touch screen the PC keys are buttons, and F1 opens the pick list', async () => {
    const phone = await browser.newContext({viewport: {width: 390, height: 844},
                                            deviceScaleFactor: 3, isMobile: true, hasTouch: true});
    const page = await open_page(phone);
    const labels = await page.locator('#touch-keys button').allInnerTexts();
    assert.deepEqual(labels, ['Esc', 'Tab', 'F1', 'F2', '←', '↑', '↓', '→', 'Ctrl-C']);
    assert.match(await page.locator('#hint').innerText(), /^Tap and type a DOS command/);
    const field = page.locator('#keys');
    assert.equal(await field.getAttribute('inputmode'), 'text');
    assert.equal(await field.getAttribute('enterkeyhint'), 'go');

    await page.locator('#touch-keys button', {hasText: 'F1'}).tap();
    await settle(page);
    assert.equal((await rows(page))[5].slice(34, 46), '▄▄▄ HELP ▄▄▄');
    await page.locator('#touch-keys button', {hasText: '↓'}).tap();
    await settle(page);
    await page.locator('#touch-keys button', {hasText: 'Esc'}).tap();
    await settle(page);
    assert.equal(await screen_text(page), '[C:\\]');

    // A soft keyboard's text and its delete-backward, through the field,
    // which keeps one blank for keyboards that send nothing in an empty one.
    const soft = (init) => page.evaluate((init) => {
        const field = document.getElementById('keys');
        if (init.data) field.value += init.data;
        field.dispatchEvent(new InputEvent('input', Object.assign({bubbles: true}, init)));
        return field.value;
    }, init);
    assert.equal(await soft({inputType: 'insertText', data: 'verx'}), ' ');
    assert.equal(await soft({inputType: 'deleteContentBackward'}), ' ');
    await settle(page);
    assert.equal(await screen_text(page), '[C:\\]ver');
    await soft({inputType: 'insertLineBreak'});
    await settle(page);
    assert.equal(await screen_text(page, 3, 3), 'ƒJivex Release 10.0zß');
    await phone.close();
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
