// The page's speaker, listened to: what the engine itself renders of a
// reply (the page's own speaker, its worklet and synthesis, in an offline
// audio context) held against the terminal's render of the same timeline
// (the sound device's synthesis, tests/sound/reply_wav.cpp), the timeline
// against the reply's own on the test host, and both against the reply's
// facts; and the first sound after the page loads, recorded as the page
// plays it, and the page served from another machine, which plays it from
// its own thread, recorded the same way.
//
//   add_sound_cases(add, {type, press, settle})     (from cases.mjs)
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {engines} from './engines.mjs';
import {level_db, octave_bands_db, pitch_hz, read_wav, samples_of_base64, sounding,
        tone_db} from './listen.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const reply_wav = process.env.JIVEX_REPLY_WAV || path.resolve(here, '../../build/tests/jivex_reply_wav');

const timer_hz = 1193181;  // the PC's timer, which the speaker's divisor divides
const tone_hz = (hz) => timer_hz / Math.floor(timer_hz / hz);
const loud = 0.0625;  // a quarter of the square's peak: where a sound begins and ends
// Where the page and the terminal agree: level and timbre as one sink hears
// them, the lengths to a sample and a half at 44.1 kHz.
const rms_db_within = 1.5, harmonic_db_within = 2, fifteenth_db_within = 4, length_ms_within = 0.035;
const calendar_s = 1700000000;  // the wall clock both read: the crash noise's seed

// The reply's timeline ({at_ms, divisor}) as the shell on the test host
// makes it for `keys`.
function reply_timeline(keys) {
    const file = path.join(os.tmpdir(), `jivex-reply-${process.pid}.wav`);
    try {
        const out = execFileSync(reply_wav, [file, '48000', String(calendar_s), keys]).toString();
        return out.trim().split('\n').map((line) => {
            const [at_ms, divisor] = line.split(' ').map(Number);
            return {at_ms, divisor};
        });
    } finally {
        fs.rmSync(file, {force: true});
    }
}

// The terminal's render of a timeline at `rate`: its samples.
function terminal_render(timeline, rate) {
    const file = path.join(os.tmpdir(), `jivex-reply-${process.pid}-${rate}.wav`);
    try {
        execFileSync(reply_wav, [file, String(rate)],
                     {input: timeline.map((e) => `${e.at_ms} ${e.divisor}\n`).join('')});
        return read_wav(file).samples;
    } finally {
        fs.rmSync(file, {force: true});
    }
}

// The page's logged changes, rendered by the engine from an offline
// context's start at `rate`: null where it cannot.
async function page_render(page, seconds, rate) {
    const text = await page.eval(async ([seconds, rate]) => {
        const samples = await window.jivex.render_speaker(seconds, rate);
        if (!samples) return null;
        const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
            binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(binary);
    }, [seconds, rate]);
    return text === null ? null : samples_of_base64(text);
}

const span_ms = (span, rate) => (span.last - span.first) * 1000 / rate;
const near = (actual, expected, within, what) =>
    assert.ok(Math.abs(actual - expected) <= within,
              `${what}: ${actual.toFixed(3)} against ${expected.toFixed(3)} (within ${within})`);

// The replies, each with what it is known to sound like and how the page's
// render is held against the terminal's over the sounding part.
const replies = [
    {
        name: 'SUBST', keys: 'subst\n', rates: [48000, 44100], length_ms: 3000,
        // 1000 Hz for 3 s: its pitch, and its level and timbre in the middle.
        check(page, terminal, rate) {
            const at = (render, s) => render.span.first + Math.round(s * rate);
            for (const render of [page, terminal])
                near(pitch_hz(render.samples, rate, at(render, 0.5), at(render, 2.5)), tone_hz(1000),
                     0.01, `${render.who}'s pitch`);
            const levels = (render) => {
                const from = at(render, 0.5), to = at(render, 2.5);
                return {rms: level_db(render.samples, from, to),
                        harmonics: [1, 3, 5, 7, 15].map((k) => tone_db(render.samples, rate,
                                                                         k * tone_hz(1000), from, to))};
            };
            const p = levels(page), t = levels(terminal);
            near(p.rms, t.rms, rms_db_within, 'RMS, dB');
            [1, 3, 5, 7, 15].forEach((k, i) => near(p.harmonics[i], t.harmonics[i],
                                                    k === 15 ? fifteenth_db_within : harmonic_db_within,
                                                    `harmonic ${k}, dB`));
            return `RMS ${p.rms.toFixed(2)} dB (terminal ${t.rms.toFixed(2)}), harmonics 3/5/7/15 ` +
                   [1, 2, 3, 4].map((i) => (p.harmonics[i] - t.harmonics[i]).toFixed(3)).join('/') +
                   ' dB off';
        },
    },
    {
        name: 'CHKDSK', keys: 'chkdsk\n', rates: [48000], length_ms: 2400,
        // Twelve sweeps of 20 ms tones from 5000 Hz down to 500: each tone's
        // pitch, and its level beside the terminal's.
        check(page, terminal, rate, log) {
            let worst = 0;
            const tones = log.filter((e, i) => e.divisor && i + 1 < log.length);
            assert.equal(tones.length, 120);
            for (let slot = 0; slot < 120; ++slot) {
                const hz = tone_hz(5000 - 500 * (slot % 10));
                const from_ms = tones[slot].at_ms - log[0].at_ms, to_ms = log[log.indexOf(tones[slot]) + 1].at_ms - log[0].at_ms;
                const window = (render) => [render.span.first + Math.round((from_ms + 2) * rate / 1000),
                                            render.span.first + Math.round((to_ms - 2) * rate / 1000)];
                near(pitch_hz(page.samples, rate, ...window(page)), hz, hz / 100, `tone ${slot}'s pitch`);
                const difference = tone_db(page.samples, rate, hz, ...window(page)) -
                                   tone_db(terminal.samples, rate, hz, ...window(terminal));
                near(difference, 0, harmonic_db_within, `tone ${slot}'s level against the terminal's, dB`);
                worst = Math.max(worst, Math.abs(difference));
            }
            return `120 tones at their pitch, levels at most ${worst.toFixed(3)} dB off`;
        },
    },
    {
        name: 'JOIN', keys: 'join\nx', rates: [48000], length_ms: 1500,
        // 1500 tones of 1 ms: the noise's spectrum beside the terminal's.
        check(page, terminal, rate) {
            const bands = (render) => octave_bands_db(render.samples, rate, render.span.first,
                                                      render.span.last);
            const p = bands(page), t = bands(terminal);
            let worst = 0;
            p.forEach((band, i) => {
                near(band.db, t[i].db, harmonic_db_within, `the ${band.hz} Hz octave, dB`);
                worst = Math.max(worst, Math.abs(band.db - t[i].db));
            });
            return `octaves 63 Hz to 8 kHz at most ${worst.toFixed(3)} dB off`;
        },
    },
];

// Recorders of the test's own for the page's live output, set up in the
// page before its audio is: each is fed by the page's speaker node from its
// first sample and keeps what reaches it; window.take_recorded() resolves
// to the blocks kept since it was last called, window.recorded_rate() is
// their rate. Where the page has a worklet, a worklet beside the page's
// own; where it has none, a ScriptProcessorNode beside the page's.
const worklet_recorder = `
registerProcessor('test-recorder', class extends AudioWorkletProcessor {
    constructor() {
        super();
        this.kept = [];
        this.port.onmessage = () => this.port.postMessage(this.kept.splice(0));
    }
    process(inputs) {
        if (inputs[0][0]) this.kept.push(inputs[0][0].slice());
        return true;
    }
});`;

function record_worklet(source) {
    const url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    const add_module = AudioWorklet.prototype.addModule;
    AudioWorklet.prototype.addModule = function (module_url, options) {
        return Promise.all([add_module.call(this, url), add_module.call(this, module_url, options)]);
    };
    const Node = window.AudioWorkletNode;
    window.AudioWorkletNode = function (context, name, options) {
        const node = new Node(context, name, options);
        if (name !== 'jivex-speaker') return node;
        const recorder = new Node(context, 'test-recorder', {numberOfOutputs: 0});
        node.connect(recorder);
        window.recorded_rate = () => context.sampleRate;
        window.take_recorded = () => new Promise((resolve) => {
            recorder.port.onmessage = (event) => resolve(event.data);
            recorder.port.postMessage('take');
        });
        return node;
    };
}

function record_main_thread() {
    const create = AudioContext.prototype.createScriptProcessor;
    AudioContext.prototype.createScriptProcessor = function (...args) {
        const node = create.apply(this, args);
        // It runs only while its output goes somewhere: silence, to the speakers.
        const recorder = create.call(this, 1024, 1, 1);
        const kept = [];
        recorder.onaudioprocess = ({inputBuffer}) => kept.push(inputBuffer.getChannelData(0).slice());
        node.connect(recorder);
        recorder.connect(this.destination);
        window.recorder = recorder;  // held, for the garbage collector
        window.recorded_rate = () => this.sampleRate;
        window.take_recorded = () => Promise.resolve(kept.splice(0));
        return node;
    };
}

// What the page's recorder kept, from the speaker's first loud sample to
// `seconds` after it and on until 0.1 s have been quiet (what came in 10 s,
// where nothing is loud or it does not stop): {rate, samples}.
async function recorded(page, seconds) {
    const text = await page.eval(async ([loud, seconds]) => {
        const kept = [], rate = window.recorded_rate(), give_up = performance.now() + 10000;
        for (let total = 0, first = Infinity, last = 0;
             total < first + seconds * rate || total < last + 0.1 * rate;) {
            if (performance.now() > give_up) break;
            const got = await window.take_recorded();
            for (const block of got) {
                for (let i = 0; i < block.length; ++i) {
                    if (Math.abs(block[i]) < loud) continue;
                    first = Math.min(first, total + i);
                    last = total + i;
                }
                total += block.length;
            }
            kept.push(...got);
            if (!got.length) await new Promise((resolve) => setTimeout(resolve, 50));
        }
        const all = new Float32Array(kept.reduce((sum, block) => sum + block.length, 0));
        kept.reduce((at, block) => (all.set(block, at), at + block.length), 0);
        const bytes = new Uint8Array(all.buffer);
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
            binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return JSON.stringify({rate, samples: btoa(binary)});
    }, [loud, seconds]);
    const {rate, samples} = JSON.parse(text);
    return {rate, samples: samples_of_base64(samples)};
}

// SUBST as the page plays it, from the Enter that ends the typed word to
// 3.3 s after its first loud sample and 0.1 s past its last, through the
// page's recorder: {rate, samples}; null, the case skipped, where the engine
// plays nothing.
async function record_subst(page, {engine, t}) {
    await page.press('Enter');
    await page.until(() => window.jivex.speaker_log().some((e) => e.divisor === 0));
    const state = await page.eval(() => window.jivex.audio_state());
    assert.notEqual(state, 'failed', 'the page has no speaker');
    if (state !== 'running') {
        t.skip(`${engine} plays no sound here (its audio context does not run without an output)`);
        return null;
    }
    return recorded(page, 3.3);
}

export function add_sound_cases(add, {type, press, settle}) {
    for (const reply of replies) {
        add(`${reply.name} sounds as it does from the terminal`, async (page, {engine, t}) => {
            if (!fs.existsSync(reply_wav)) {
                assert.ok(!process.env.CI, `no ${reply_wav}`);
                t.skip(`no ${reply_wav}: build the native tests first`);
                return;
            }
            const typed = reply.keys.slice(0, reply.keys.indexOf('\n'));
            await type(page, typed);
            await page.eval((ms) => {
                window.jivex.clear_speaker_log();
                Date.now = () => ms;  // the wall clock the terminal's render reads too
            }, calendar_s * 1000);
            for (const key of reply.keys.slice(typed.length)) await press(page, key === '\n' ? 'Enter' : key);
            await page.until(() => window.jivex.speaker_log().some((e) => e.divisor === 0));
            const log = await page.eval(() => window.jivex.speaker_log());

            // The page played the reply's own changes; at the reply's own
            // times unless the page was too busy to keep them (its timeline
            // then starts again from the clock, as the terminal's does).
            const reply_changes = reply_timeline(reply.keys);
            assert.deepEqual(log.map((e) => e.divisor), reply_changes.map((e) => e.divisor));
            const kept = log.every((e, i) => Math.abs((e.at_ms - log[0].at_ms) -
                                                      (reply_changes[i].at_ms - reply_changes[0].at_ms)) < 1e-6);
            const span_of_log = log[log.length - 1].at_ms - log[0].at_ms;
            if (kept) near(span_of_log, reply.length_ms, 1e-6, 'the timeline\'s length, ms');

            const said = [];
            for (const rate of reply.rates) {
                const samples = await page_render(page, span_of_log / 1000 + 0.1, rate);
                if (!samples) {
                    t.skip(`${engine} cannot render its worklet in an offline audio context`);
                    return;
                }
                const renders = [{who: 'the page', samples}, {who: 'the terminal', samples: terminal_render(log, rate)}];
                for (const render of renders) {
                    render.span = sounding(render.samples, loud);
                    assert.ok(render.span, `${render.who}: silent`);
                    near(span_ms(render.span, rate), span_of_log, 1, `${render.who}'s length, ms`);
                }
                near(span_ms(renders[0].span, rate), span_ms(renders[1].span, rate), length_ms_within,
                     'the length against the terminal\'s, ms');
                said.push(`${rate} Hz: ${reply.check(renders[0], renders[1], rate, log)}`);
            }
            t.diagnostic(`${engine} renders ${reply.name} offline; ` +
                         (kept ? '' : 'the page was too busy to keep the reply\'s times; ') + said.join('; '));
        });
    }

    add('the first sound after the page loads is whole', async (page, {engine, t}) => {
        // The test's recorder goes into the page's context with the page's
        // worklet, and takes the page's speaker from its first sample.
        await page.eval(record_worklet, worklet_recorder);
        // The reply comes in the page's first keys, typed at once: its audio
        // is set up from the first, and may not be there by the last.
        await page.type('subst');
        const played = await record_subst(page, {engine, t});
        if (!played) return;
        const {rate, samples} = played;
        const span = sounding(samples, loud);
        assert.ok(span, 'nothing was played');
        // A start cut short would shorten the tone, and change its first
        // milliseconds; a change that came late (a busy machine) can only
        // lengthen it.
        assert.ok(span_ms(span, rate) >= 3000 - length_ms_within, `the tone lasts ${span_ms(span, rate)} ms`);
        await settle(page);
        const offline = await page_render(page, 3.1, rate);
        const start = sounding(offline, loud).first;
        const ms = (n) => Math.round(n * rate / 1000);
        near(level_db(samples, span.first, span.first + ms(10)),
             level_db(offline, start, start + ms(10)), 0.1, 'the first 10 ms, dB');
        t.diagnostic(`${engine} played the first sound whole: ${span_ms(span, rate).toFixed(2)} ms`);
    });

    add('served over plain HTTP from another machine, the page sounds from its own thread',
        async (page, {engine, url, t}) => {
        if (!fs.existsSync(reply_wav)) {
            assert.ok(!process.env.CI, `no ${reply_wav}`);
            t.skip(`no ${reply_wav}: build the native tests first`);
            return;
        }
        // The site at a host name of its own, through its server as the
        // browser's proxy: not a secure context, and so without a worklet.
        await page.close();
        const browser = await engines[engine]({proxy: url});
        try {
            const away = await browser.open('http://jivex.test/');
            await settle(away);
            assert.deepEqual(await away.eval(() => [window.isSecureContext, 'audioWorklet' in AudioContext.prototype]),
                             [false, false], 'a secure context, and its worklet');
            await away.eval(record_main_thread);
            await type(away, 'subst');
            const played = await record_subst(away, {engine, t});
            if (!played) return;
            const {rate, samples} = played;
            const log = await away.eval(() => window.jivex.speaker_log());
            assert.deepEqual(log.map((e) => e.divisor), reply_timeline('subst\n').map((e) => e.divisor));
            const renders = [{who: 'the page', samples}, {who: 'the terminal', samples: terminal_render(log, rate)}];
            for (const render of renders) {
                render.span = sounding(render.samples, loud);
                assert.ok(render.span, `${render.who}: silent`);
            }
            // The page's first sound, as in the case above: whole, and longer
            // only by a change that came late; but it stops.
            const length_ms = span_ms(renders[0].span, rate);
            assert.ok(length_ms >= span_ms(renders[1].span, rate) - length_ms_within, `the tone lasts ${length_ms} ms`);
            assert.ok(samples.length - renders[0].span.last >= 0.1 * rate, `the tone did not stop: ${length_ms} ms`);
            const said = replies[0].check(renders[0], renders[1], rate);
            t.diagnostic(`${engine} played SUBST from its own thread at ${rate} Hz, ` +
                         `${length_ms.toFixed(2)} ms: ${said}`);
            assert.deepEqual(away.errors, []);
            await away.close();
        } finally {
            await browser.close();
        }
    });
}
