// The speaker's worklet on a stand-in for the audio thread: its processor
// as built (the site's speaker_worklet.js) with the built synthesis, driven
// a render quantum at a time by a context clock of the test's own, which
// can skip frames as an engine does whose render thread fell behind, and
// can hand it a change after its sample.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import vm from 'node:vm';

import {sounding} from './listen.mjs';
import {site} from './site_server.mjs';

const rate = 48000, quantum = 128;
const divisor_1000_hz = Math.floor(1193181 / 1000);

// A processor fed `changes` ([when_s, divisor] pairs) at its start; render(n)
// plays n quanta from the clock's frame on, skip(n) moves the clock on by n
// without playing, post() hands it a change. What it played, joined.
function speaker(changes) {
    const scope = {Math, WebAssembly, Float32Array, sampleRate: rate, currentFrame: 0, processor: null};
    scope.AudioWorkletProcessor = class {
        constructor() { this.port = {postMessage() {}}; }
    };
    scope.registerProcessor = (name, Processor) => { scope.Processor = Processor; };
    vm.createContext(scope);
    vm.runInContext(fs.readFileSync(path.join(site, 'speaker_worklet.js'), 'utf8'), scope);
    const synthesis = fs.readFileSync(path.join(site, 'speaker_synth.wasm'));
    const processor = new scope.Processor({processorOptions: {synthesis, changes: changes.flat()}});
    const played = [];
    return {
        render(quanta) {
            for (let i = 0; i < quanta; ++i) {
                const out = new Float32Array(quantum);
                processor.process([], [[out]]);
                played.push(out);
                scope.currentFrame += quantum;
            }
        },
        skip(quanta) { scope.currentFrame += quanta * quantum; },
        post(when_s, divisor) { processor.port.onmessage({data: [when_s, divisor]}); },
        frame: () => scope.currentFrame,
        played() {
            const all = new Float32Array(played.length * quantum);
            played.forEach((block, i) => all.set(block, i * quantum));
            return all;
        },
    };
}

// A tone's length as it sounds, from its first loud sample to its last: to
// a few samples of its length on the timeline, by where its last period
// stands at the end.
const within_ms = 0.1;
const length_ms = (samples) => {
    const span = sounding(samples, 0.0625);
    return span ? (span.last - span.first) * 1000 / rate : 0;
};
const quanta_of = (seconds) => Math.ceil(seconds * rate / quantum);

test('a tone keeps its length where the engine skips frames while it sounds', () => {
    const s = speaker([[0.01, divisor_1000_hz], [3.01, 0]]);
    s.render(quanta_of(1));
    s.skip(15);  // 40 ms the engine did not render
    s.render(quanta_of(2.5));
    assert.ok(Math.abs(length_ms(s.played()) - 3000) < within_ms, `${length_ms(s.played())} ms`);
});

test('a skip while silent moves nothing: the next tone comes at its frame', () => {
    const s = speaker([[0.5, divisor_1000_hz], [0.6, 0]]);
    s.render(quanta_of(0.1));
    s.skip(quanta_of(0.2));
    s.render(quanta_of(0.5));
    const played = s.played();
    // What was played leaves out the frames skipped: the tone's frame, 0.5 s
    // in, is that many samples early in it (and a millisecond is the
    // band-limited step's lag and rise).
    const first = sounding(played, 0.0625).first;
    const expected = 0.5 * rate - quanta_of(0.2) * quantum;
    assert.ok(first >= expected && first < expected + rate / 1000, `starts at sample ${first}, not ${expected}`);
    assert.ok(Math.abs(length_ms(played) - 100) < within_ms, `${length_ms(played)} ms`);
});

test('a tone whose start comes after its sample plays at once, whole', () => {
    const s = speaker([]);
    s.render(quanta_of(0.2));
    const when = s.frame() / rate - 0.05;  // 50 ms ago on the context's clock
    s.post(when, divisor_1000_hz);
    s.post(when + 0.3, 0);
    s.render(quanta_of(0.5));
    assert.ok(Math.abs(length_ms(s.played()) - 300) < within_ms, `${length_ms(s.played())} ms`);
});
