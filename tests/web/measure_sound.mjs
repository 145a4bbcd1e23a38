// The page's speaker at a real sound server's sink, beside the terminal's
// at the same sink (measure.mjs's "sound" part): SUBST from each, recorded
// through parec on the sink's monitor, its level, harmonics, pitch and
// length; and how long a key takes to sound there, in Chromium with the
// audio running and after it was suspended, the first sound after the page
// loads, and the terminal's the same way; and the page served over plain
// HTTP from another machine, which plays from its own thread.
//
// SOUND_RUNS: tones of each kind (5); to try a setting, SOUND_CONTEXT_OPTIONS
// (JSON, such as '{"latencyHint":0}') is what the page's audio context is
// asked for over its own options, and SOUND_SERVER_RATE the rate the server
// offers its clients (the sink's, 48000, unless given).
//
// A silent stream of our own keeps the sink running, as a desktop's usually
// is: the first stream to meet the idle null sink came 1.2 s late and stayed
// late for seconds, the page's and the terminal's alike.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {engines} from './engines.mjs';
import {level_db, pitch_hz, sounding, tone_db} from './listen.mjs';
import {have_sound_server, sink_rate, start_sound_server} from './sound_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const jivex = process.env.JIVEX_BINARY || path.resolve(here, '../../build/jivex');
const runs = Number(process.env.SOUND_RUNS || 5);
const context_options = JSON.parse(process.env.SOUND_CONTEXT_OPTIONS || '{}');
const server_rate = Number(process.env.SOUND_SERVER_RATE || sink_rate);
const loud = 0.0625;  // a quarter of the square's peak
const subst_hz = 1193181 / 1193;
const harmonics = [3, 5, 7, 15];
const now_ms = () => performance.timeOrigin + performance.now();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => {
    const sorted = values.slice().sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const figures = (list) => `${median(list).toFixed(1)} ms (${Math.min(...list).toFixed(1)}–` +
                          `${Math.max(...list).toFixed(1)})`;

// Each key's SUBST tone in a recording: from the key to its onset at the
// sink, its length, and its level, harmonics and pitch over its middle 2 s.
function tones(recording, key_times) {
    const {samples, time_ms} = recording;
    const index_at = (t) => {
        let i = Math.max(0, Math.round((t - time_ms(0)) * sink_rate / 1000));
        i = Math.max(0, i + Math.round((t - time_ms(i)) * sink_rate / 1000));
        return i;
    };
    return key_times.map((key, n) => {
        const from = index_at(key);
        const to = n + 1 < key_times.length ? index_at(key_times[n + 1]) : samples.length;
        const span = sounding(samples.subarray(0, to), loud, from);
        if (!span) return null;
        const a = span.first + sink_rate / 2, b = span.first + 5 * sink_rate / 2;
        // Gaps: a millisecond or more of near silence inside the tone, where
        // the stream ran dry (a tone of 1000 Hz crosses zero in a sample).
        let gaps = 0;
        for (let i = span.first, quiet = 0; i <= span.last; ++i) {
            quiet = Math.abs(samples[i]) < loud / 4 ? quiet + 1 : 0;
            if (quiet === sink_rate / 1000) ++gaps;
        }
        return {
            gaps,
            key_to_sound_ms: time_ms(span.first) - key,
            length_ms: (span.last - span.first) * 1000 / sink_rate,
            rms_db: level_db(samples, a, b),
            harmonics_db: [1, ...harmonics].map((k) => tone_db(samples, sink_rate, k * subst_hz, a, b)),
            pitch_hz: pitch_hz(samples, sink_rate, a, b),
        };
    });
}

// The terminal's SUBST, `runs` times, in a pseudo-terminal of script(1)'s.
async function terminal_subst(server) {
    const session = spawn('script', ['-qfec', jivex, '/dev/null'], {
        env: Object.assign({}, process.env, server.env, {TERM: 'xterm'}),
        stdio: ['pipe', 'pipe', 'ignore']});
    let shown = '';
    session.stdout.on('data', (data) => { shown += data.toString('latin1'); });
    const shows = async (text, since) => {
        while (!shown.includes(text, since)) await pause(10);
    };
    const recording = server.record();
    const keys = [];
    try {
        await shows('[C:\\]', 0);
        for (let run = 0; run < runs; ++run) {
            let mark = shown.length;
            session.stdin.write('subst');
            await shows('t', mark);  // its echo, the last letter
            await pause(300);
            mark = shown.length;
            keys.push(now_ms());
            session.stdin.write('\r');
            await shows('System Halted.', mark);
            await pause(3300);  // the tone's 3 s
            mark = shown.length;
            session.stdin.write('\r');
            await shows('[C:\\]', mark);
        }
        session.stdin.write('vrek\r');
        await pause(300);
        session.stdin.write('\r');
    } finally {
        const ended = new Promise((resolve) => session.once('exit', resolve));
        setTimeout(() => session.kill(), 2000);
        await ended;
    }
    // The first tone meets a stream that the program opens at its first key.
    return tones(await recording.stop(), keys).slice(1);
}

// The page's SUBST in Chromium: the first after the page loads, then with
// the audio running (each followed by an oscillator of our own in the same
// audio context), then each after the page has suspended its audio. With a
// proxy (the site's server), the page is served from another machine's
// address, over plain HTTP.
async function page_subst(server, url, {proxy = null} = {}) {
    const browser = await engines.chromium({env: server.env, proxy});
    const recording = server.record();
    const keys = [], kinds = [], reported = [];
    try {
        const page = await browser.open(proxy ? 'http://jivex.test/' : url);
        await page.until(() => window.jivex && window.jivex.settled());
        // Each key's time; and F9 (a key the shell takes and does nothing
        // with) starts an oscillator in the page's own audio context at its
        // now, from a key handler of ours: what Chromium takes by itself.
        const worklet = await page.eval((asked) => {
            window.key_times = [];
            const Context = window.AudioContext;
            window.AudioContext = function (options) {
                return (window.page_context = new Context(Object.assign({}, options, asked)));
            };
            document.addEventListener('keydown', (event) => {
                window.key_times.push(performance.timeOrigin + event.timeStamp);
                const context = window.page_context;
                if (event.key !== 'F9' || !context) return;
                const tone = context.createOscillator(), gain = context.createGain();
                tone.type = 'square';
                gain.gain.value = 0.25;
                tone.connect(gain).connect(context.destination);
                tone.start(context.currentTime);
                tone.stop(context.currentTime + 0.3);
            }, true);
            return 'audioWorklet' in Context.prototype;
        }, context_options);
        const ahead = await clock_ahead(page);
        const press = async (key) => {
            const before = await page.eval(() => window.key_times.length);
            await page.press(key);
            await page.until((n) => window.key_times.length > n, before);
            keys.push((await page.eval((n) => window.key_times[n], before)) - ahead);
        };
        for (const kind of ['first', ...Array(runs).fill('running'), ...Array(runs).fill('suspended')]) {
            await page.type('subst');
            await page.until(() => window.jivex.settled());
            if (kind === 'running') await page.until(() => window.jivex.audio_state() === 'running');
            if (kind === 'suspended') await page.until(() => window.jivex.audio_state() === 'suspended');
            await press('Enter');
            kinds.push(kind);
            // Until the tone has ended, and a little.
            await page.until(() => {
                const log = window.jivex.speaker_log();
                return log.length && log[log.length - 1].divisor === 0 &&
                       performance.now() - log[log.length - 1].at_ms > 300;
            });
            await page.press('Enter');
            await page.until(() => window.jivex.settled());
            reported.push(server.stream_of('Chromium'));
            if (kind !== 'running') continue;
            await press('F9');
            kinds.push('oscillator');
            await pause(400);
        }
        const late = (await page.eval(() => window.jivex.speaker_log())).filter((e) => e.late).length;
        await page.close();
        const heard = tones(await recording.stop(), keys);
        const of = (kind) => heard.filter((t, i) => t && kinds[i] === kind);
        const streams = reported.filter((stream) => stream);
        return {first: of('first')[0], running: of('running'), suspended: of('suspended'),
                oscillator: of('oscillator'), late, worklet,
                reported_ms: streams.length ? median(streams.map((stream) => stream.latency_ms)) : null,
                stream: streams.length ? streams[0].what : 'not found', version: browser.version};
    } finally {
        await browser.close();
    }
}

// How far the page's clock (epoch ms) is ahead of ours: the tightest of a few round trips.
async function clock_ahead(page) {
    let best = null;
    for (let i = 0; i < 10; ++i) {
        const before = now_ms();
        const theirs = await page.eval(() => performance.timeOrigin + performance.now());
        const after = now_ms();
        if (!best || after - before < best.trip) best = {trip: after - before, ahead: theirs - (before + after) / 2};
    }
    return best.ahead;
}

export async function sound_rows(url) {
    const head = ['| The speaker at a PulseAudio null sink (48 kHz, mono) | The page (Chromium) | ' +
                  'The terminal, the same way | Target |', '|---|---|---|---|'];
    if (!have_sound_server()) return [...head, '| not measured | PulseAudio or parec is not installed | | |'];
    if (!fs.existsSync(jivex)) return [...head, `| not measured | no ${jivex} to hold the page against | | |`];
    const server = await start_sound_server({rate: server_rate});
    const keep = spawn('pacat', ['--playback', '--raw', '--format=s16le', `--rate=${sink_rate}`,
                                 '--channels=1', '--latency-msec=100'],
                       {env: Object.assign({}, process.env, server.env),
                        stdio: [fs.openSync('/dev/zero', 'r'), 'ignore', 'ignore']});
    try {
        await pause(1000);
        const terminal = (await terminal_subst(server)).filter((t) => t);
        const page = await page_subst(server, url);
        const away = await page_subst(server, url, {proxy: url});
        const all = [...page.running, ...page.suspended];
        const gaps = (result) => {
            const heard = [result.first, ...result.running, ...result.suspended].filter((t) => t);
            return `${heard.reduce((n, t) => n + t.gaps, 0)} in ${heard.length} tones`;
        };
        const key_to_sound = (list) => figures(list.map((t) => t.key_to_sound_ms));
        const mean = (list, f) => list.reduce((sum, t) => sum + f(t), 0) / list.length;
        const db = (value) => `${value >= 0 ? '+' : ''}${value.toFixed(2)} dB`;
        const rms_difference = mean(all, (t) => t.rms_db) - mean(terminal, (t) => t.rms_db);
        const harmonic = (k) => {
            const i = 1 + harmonics.indexOf(k);
            return mean(all, (t) => t.harmonics_db[i] - t.harmonics_db[0]) -
                   mean(terminal, (t) => t.harmonics_db[i] - t.harmonics_db[0]);
        };
        const lengths = (list) => (list.length > 10 ? figures(list.map((t) => t.length_ms))
                                                    : list.map((t) => t.length_ms.toFixed(2)).join(', ') + ' ms');
        return [...head,
            `| SUBST's RMS over its middle 2 s, page − terminal | ${db(rms_difference)} ` +
            `(${mean(all, (t) => t.rms_db).toFixed(2)} dBFS) | ${mean(terminal, (t) => t.rms_db).toFixed(2)} dBFS | ` +
            'within 1.5 dB |',
            `| SUBST's harmonics 3 / 5 / 7 / 15 against its fundamental, page − terminal | ` +
            `${harmonics.map((k) => db(harmonic(k))).join(' / ')} | ` +
            `${harmonics.map((k) => (mean(terminal, (t) => t.harmonics_db[1 + harmonics.indexOf(k)] -
                                                          t.harmonics_db[0])).toFixed(1)).join(' / ')} dB | ` +
            'within 2 dB, the 15th 4 dB |',
            `| SUBST's pitch | ${mean(all, (t) => t.pitch_hz).toFixed(3)} Hz | ` +
            `${mean(terminal, (t) => t.pitch_hz).toFixed(3)} Hz | ${subst_hz.toFixed(3)} Hz |`,
            `| SUBST's length | ${lengths(all)} | ${lengths(terminal)} | 3000 ms |`,
            `| Key to sound, the audio running (${page.running.length} tones) | ${key_to_sound(page.running)} | ` +
            `${key_to_sound(terminal)} | ≤ 30 ms |`,
            `| Key to sound after the page suspended its audio (${page.suspended.length} tones) | ` +
            `${key_to_sound(page.suspended)} | | ≤ 60 ms |`,
            `| Key to sound from an oscillator that a key handler starts in the page's audio context, ` +
            `at its now (what Chromium takes by itself) | ${key_to_sound(page.oscillator)} | | |`,
            `| What the server holds of the stream, as it says (buffer and sink) | ` +
            `${page.reported_ms === null ? 'not found' : page.reported_ms.toFixed(1) + ' ms'}: ${page.stream} | | |`,
            `| The first sound after the page loads: key to sound, length | ` +
            (page.first ? `${page.first.key_to_sound_ms.toFixed(1)} ms, ${page.first.length_ms.toFixed(2)} ms`
                        : 'not heard') + ' | | whole (3000 ms) |',
            `| Gaps of 1 ms or more inside the tones | ${gaps(page)} | ` +
            `${terminal.reduce((n, t) => n + t.gaps, 0)} | 0 |`,
            `| Changes that came after their sample | ${page.late} of ${2 * (1 + all.length)} | | 0 |`,
            `| Served over plain HTTP from elsewhere (${away.worklet ? 'with' : 'no'} worklet: the page's own ` +
            `thread), key to sound, the audio running / after a suspend | ${key_to_sound(away.running)} / ` +
            `${key_to_sound(away.suspended)} | | |`,
            `| The same: its length; gaps | ${lengths([...away.running, ...away.suspended])}; ${gaps(away)} | | 0 gaps |`,
            '',
            (Object.keys(context_options).length
                ? `The page's audio context was asked for ${JSON.stringify(context_options)} over its own options. ` : '') +
            `The server offered its clients ${server_rate} Hz. ` +
            `Chromium ${page.version}; the terminal is ${path.relative(process.cwd(), jivex)} in script(1)'s ` +
            'pseudo-terminal. Each key\'s time is its own (the page\'s keydown event, on this ' +
            'process\'s clock to a round trip\'s half); each sample\'s, when parec delivered it, by the ' +
            'least delayed read of the two seconds around it.'];
    } finally {
        keep.kill();
        await server.stop();
    }
}
