// Measures the web page in headless Chromium and prints the figures as
// Markdown: where the screen sits at each window size and pixel ratio, the
// main thread's busy time and the timer wake-ups over 10 s idle at the
// prompt (before any key and after one), the audio service's CPU and the
// audio context's state then, and how long the first key of a visit takes
// to show beside the keys after it.
//
//   node measure.mjs [fit] [idle] [keys]      (JIVEX_SITE: the built folder)
import fs from 'node:fs';

import {launch_browser, serve_site} from './site_server.mjs';

const idle_s = 10;
const visits = 5;

// Counts every timer, frame and message callback the page's scripts get.
function count_wake_ups() {
    window.__wake_ups = 0;
    const wrap = (name) => {
        const original = window[name];
        window[name] = function(callback, ...rest) {
            if (typeof callback !== 'function') return original.call(this, callback, ...rest);
            return original.call(this, function(...args) {
                ++window.__wake_ups;
                return callback.apply(this, args);
            }, ...rest);
        };
    };
    ['setTimeout', 'setInterval', 'requestAnimationFrame'].forEach(wrap);
}

// CPU seconds (user + system) of the processes under this one whose
// command line holds `marker`.
function cpu_seconds(marker) {
    const parent_of = new Map(), cmd_of = new Map(), ticks_of = new Map();
    for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
        try {
            const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            parent_of.set(pid, fields[1]);
            ticks_of.set(pid, Number(fields[11]) + Number(fields[12]));
            cmd_of.set(pid, fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
        } catch {
            // gone meanwhile
        }
    }
    const mine = (pid) => {
        for (let p = pid; p && p !== '0' && p !== '1'; p = parent_of.get(p))
            if (p === String(process.pid)) return true;
        return false;
    };
    let ticks = 0;
    for (const [pid, cmd] of cmd_of)
        if (cmd.includes(marker) && mine(pid)) ticks += ticks_of.get(pid);
    return ticks / 100;  // USER_HZ
}

const settle = (page) => page.waitForFunction(() => window.jivex && window.jivex.settled(), null,
                                              {timeout: 30000, polling: 20});

async function open(browser, url, options = {}) {
    const context = await browser.newContext(Object.assign({viewport: {width: 1280, height: 720}},
                                                           options));
    await context.addInitScript(count_wake_ups);
    const page = await context.newPage();
    await page.goto(url);
    await settle(page);
    return {context, page};
}

async function fit_rows(browser, url) {
    const sizes = [[1280, 720, 1], [640, 480, 1], [390, 844, 1], [390, 844, 3], [360, 640, 2]];
    const lines = ['| Window (CSS px), ratio | Screen box (CSS px) | Inside | Share of the binding side |',
                   '|---|---|---|---|'];
    for (const [width, height, ratio] of sizes) {
        const phone = width < 720;
        const {context, page} = await open(browser, url, {viewport: {width, height},
                                                          deviceScaleFactor: ratio,
                                                          isMobile: phone, hasTouch: phone});
        const box = await page.evaluate(() => {
            const r = document.getElementById('screen').getBoundingClientRect();
            return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,
                    width: r.width, height: r.height,
                    view_w: document.documentElement.clientWidth, view_h: window.innerHeight};
        });
        const inside = box.left >= 0 && box.top >= 0 && box.right <= box.view_w + 0.5 &&
                       box.bottom <= box.view_h + 0.5;
        const share = Math.max(box.width / box.view_w, box.height / box.view_h);
        lines.push(`| ${width}×${height} at ${ratio} | ${box.width.toFixed(0)}×${box.height.toFixed(0)} ` +
                   `at (${box.left.toFixed(0)}, ${box.top.toFixed(0)}) | ${inside ? 'yes' : 'no'} | ` +
                   `${(100 * share).toFixed(0)}% |`);
        await context.close();
    }
    return lines;
}

async function idle_figures(page, context) {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => {
        const {metrics} = await cdp.send('Performance.getMetrics');
        return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
    };
    await page.waitForTimeout(500);
    const before = await metric();
    const wake_before = await page.evaluate(() => window.__wake_ups);
    const audio_before = cpu_seconds('audio.mojom.AudioService');
    await page.waitForTimeout(idle_s * 1000);
    const after = await metric();
    const wake_after = await page.evaluate(() => window.__wake_ups);
    const audio_after = cpu_seconds('audio.mojom.AudioService');
    const state = await page.evaluate(() => {
        const s = JivexPage.sound;
        return s.context ? s.context.state : 'none';
    });
    return {
        task_ms: (1000 * (after.TaskDuration - before.TaskDuration)) / idle_s,
        script_ms: (1000 * (after.ScriptDuration - before.ScriptDuration)) / idle_s,
        wake_ups: (wake_after - wake_before) / idle_s,
        audio_cpu: (100 * (audio_after - audio_before)) / idle_s,
        audio_state: state,
    };
}

async function idle_rows(browser, url) {
    const lines = ['| Idle 10 s at the prompt | Main thread busy (task / script) | Timer wake-ups | ' +
                   'Audio service CPU | Audio context |',
                   '|---|---|---|---|---|'];
    const row = (name, f) => lines.push(
        `| ${name} | ${f.task_ms.toFixed(2)} / ${f.script_ms.toFixed(2)} ms/s | ` +
        `${f.wake_ups.toFixed(1)}/s | ${f.audio_cpu.toFixed(2)}% | ${f.audio_state} |`);
    const {context, page} = await open(browser, url);
    row('before any key', await idle_figures(page, context));
    await page.keyboard.press('x');
    await settle(page);
    row('after one key', await idle_figures(page, context));
    await page.keyboard.type('chkdsk');
    await page.keyboard.press('Enter');
    await settle(page);
    row('after CHKDSK', await idle_figures(page, context));
    await context.close();
    return lines;
}

async function first_key_rows(browser, url) {
    const firsts = [], laters = [], set_ups = [];
    for (let v = 0; v < visits; ++v) {
        const {context, page} = await open(browser, url);
        await page.evaluate(() => {
            const sound = JivexPage.sound, start = sound.start.bind(sound);
            sound.start = () => {
                const t = performance.now();
                start();
                window.__audio_set_up_ms = performance.now() - t;
            };
        });
        for (const key of 'abcdefghij') {
            await page.keyboard.press(key);
            await settle(page);
        }
        await page.waitForTimeout(100);
        const m = await page.evaluate(() => window.jivex.metrics());
        firsts.push(m.key_to_draw_ms[0]);
        set_ups.push(await page.evaluate(() => window.__audio_set_up_ms));
        laters.push(...m.key_to_draw_ms.slice(1));
        await context.close();
    }
    const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
    const max = (v) => Math.max(...v);
    return ['| Key to its redrawn canvas | Median | Max |', '|---|---|---|',
            `| first key of a visit (${firsts.length} visits) | ${median(firsts).toFixed(1)} ms | ${max(firsts).toFixed(1)} ms |`,
            `| later keys (${laters.length}) | ${median(laters).toFixed(1)} ms | ${max(laters).toFixed(1)} ms |`,
            `| (the audio context's set-up, ${set_ups.length} visits) | ${median(set_ups).toFixed(1)} ms | ${max(set_ups).toFixed(1)} ms |`];
}

const server = await serve_site();
const browser = await launch_browser();
try {
    const parts = {fit: fit_rows, idle: idle_rows, keys: first_key_rows};
    const chosen = process.argv.length > 2 ? process.argv.slice(2) : Object.keys(parts);
    for (const name of chosen) console.log((await parts[name](browser, server.url)).join('\n') + '\n');
} finally {
    await browser.close();
    await server.close();
}
