// Measures the web page and prints the figures as Markdown (not a test: it
// asserts nothing): the size of every file the page needs to start, gzipped;
// the main thread's busy time while idle at the prompt (the cursor at rest,
// after a click, preferring reduced motion), against an empty page in the
// same run (Chromium); how long a visit takes to reach the prompt and a key
// to reach the canvas, in each engine; the speaker at a sound server's sink
// beside the terminal's (measure_sound.mjs).
//
//   node measure.mjs [size] [idle] [load] [sound]      (JIVEX_SITE: the built folder)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {engines, missing} from './engines.mjs';
import {sound_rows} from './measure_sound.mjs';
import {serve_site, site} from './site_server.mjs';

const idle_runs = Number(process.env.RUNS || 5);
const idle_s = 10;
const visits = 5;
const keys_a_visit = 10;

const median = (values) => {
    const sorted = values.slice().sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const settle = (page) => page.until(() => window.jivex && window.jivex.settled());
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function size_rows() {
    const icons = (name) => /^icon-.*\.png$/.test(name);
    const files = fs.readdirSync(site).sort().map((name) => {
        const bytes = fs.readFileSync(path.join(site, name));
        return {name, raw: bytes.length, gzipped: zlib.gzipSync(bytes, {level: 9}).length};
    });
    const kb = (bytes) => (bytes / 1024).toFixed(1);
    const lines = ['| File | Bytes | Gzipped (`-9`) |', '|---|---|---|'];
    for (const f of files) lines.push(`| ${f.name} | ${f.raw} | ${f.gzipped} |`);
    const sum = (list) => list.reduce((total, f) => total + f.gzipped, 0);
    lines.push(`| **to start** (all but the icons) | | **${kb(sum(files.filter((f) => !icons(f.name))))} KB** |`);
    lines.push(`| the install icons | | ${kb(sum(files.filter((f) => icons(f.name))))} KB |`);
    return lines;
}

// The main thread's busy time over idle_s seconds, in ms a second.
async function busy_per_s(page) {
    await pause(1000);
    const before = await page.busy_ms();
    await pause(idle_s * 1000);
    return (await page.busy_ms() - before) / idle_s;
}

// Each run: an empty page; Jivex for the 10 s after it reached the prompt
// (its cursor blinking for 5 of them); Jivex once its cursor rests; the
// same after a click on the screen; and, in a browser that prefers reduced
// motion, the 10 s after it reached the prompt (the cursor steady). Each
// Jivex row on a page of its own, in the same seconds of the page's life
// (about 30 s after a load Chromium does some 9 ms of work once, any page).
async function idle_rows(url) {
    const browser = await engines.chromium();
    const steady_browser = await engines.chromium({reduced_motion: true});
    const rows = {empty: [], blinking: [], resting: [], clicked: [], steady: []};
    try {
        for (let run = 0; run < idle_runs; ++run) {
            const blank = await browser.open('data:text/html,<!doctype html><title>empty</title>');
            rows.empty.push(await busy_per_s(blank));
            await blank.close();
            const page = await browser.open(url);
            await settle(page);
            rows.blinking.push(await busy_per_s(page));
            await page.until(() => document.getAnimations().length === 0);
            rows.resting.push(await busy_per_s(page));
            await page.close();
            const clicked = await browser.open(url);
            await settle(clicked);
            await clicked.until(() => document.getAnimations().length === 0);
            await clicked.click('#keys');
            rows.clicked.push(await busy_per_s(clicked));
            await clicked.close();
            const steady = await steady_browser.open(url);
            await settle(steady);
            rows.steady.push(await busy_per_s(steady));
            await steady.close();
        }
    } finally {
        await browser.close();
        await steady_browser.close();
    }
    const target = Math.max(3 * median(rows.empty), 0.3);
    const row = (what, list) => `| ${what} | ${list.map((v) => v.toFixed(3)).join(', ')} | ` +
                                `${median(list).toFixed(3)} ms/s |`;
    return ['| Idle 10 s (Chromium, main thread) | Runs (ms/s) | Median |', '|---|---|---|',
            row('an empty page', rows.empty),
            row('Jivex, the 10 s after it reached the prompt (the cursor blinks for 5)', rows.blinking),
            row('Jivex at the prompt, its cursor resting', rows.resting),
            row('the same after a click on the screen', rows.clicked),
            row('Jivex preferring reduced motion, the 10 s after it reached the prompt (a steady ' +
                'cursor)', rows.steady),
            `| the target: 3× the empty page's, or 0.3 ms/s | | ${target.toFixed(3)} ms/s |`];
}

// Per engine: navigation start to the prompt on screen, and the key's event
// to its canvas drawn, over fresh visits.
async function load_rows(url) {
    const lines = ['| Engine | Load to the prompt, median (max) | Key to canvas, median (max) |',
                   '|---|---|---|'];
    for (const name of Object.keys(engines)) {
        if (missing(name)) {
            lines.push(`| ${name} | not installed | |`);
            continue;
        }
        const browser = await engines[name]();
        const loads = [], keys = [];
        try {
            for (let v = 0; v < visits; ++v) {
                const page = await browser.open(url);
                await settle(page);
                for (const key of 'abcdefghij'.slice(0, keys_a_visit)) {
                    await page.press(key);
                    await settle(page);
                }
                const m = await page.eval(() => window.jivex.metrics());
                loads.push(m.prompt_ms);
                keys.push(...m.key_to_draw_ms);
                await page.close();
            }
        } finally {
            await browser.close();
        }
        const ms = (list) => `${median(list).toFixed(1)} ms (${Math.max(...list).toFixed(1)})`;
        lines.push(`| ${name} ${browser.version} | ${ms(loads)} | ${ms(keys)} |`);
    }
    return lines;
}

const parts = {size: size_rows, idle: idle_rows, load: load_rows, sound: sound_rows};
const chosen = process.argv.length > 2 ? process.argv.slice(2) : Object.keys(parts);
const server = await serve_site();
try {
    for (const name of chosen) console.log((await parts[name](server.url)).join('\n') + '\n');
} finally {
    await server.stop();
}
