// The PC speaker on Web Audio: the sound device's own synthesis on the audio
// thread (speaker_worklet.js, with speaker_synth.wasm), fed the machine's
// speaker changes; on the page's own thread, through a ScriptProcessorNode,
// where the browser gives no worklet (a page not served securely). Each
// change comes stamped with the machine's logical time, the same timeline
// its delays keep, and is put on the audio clock spaced as the program
// spaced them, so that a 1 ms tone stays 1 ms long however late the
// browser's timers wake the program. The first change of a sound plays as
// soon as the audio thread can take it; the host runs its delays a little
// ahead of their deadlines (web_host.cpp), so that the rest reach the audio
// thread before their samples are due, though it renders a device buffer at
// a time. The audio context runs only around sounds: every sound follows a
// key, so a key wakes it, and 2 s of silence suspends it again.

import {SpeakerSamples} from './speaker_samples.js';

const worklet_url = 'speaker_worklet.js';
const synthesis_url = 'speaker_synth.wasm';
// The page's own thread renders this many frames at a time without a
// worklet: enough to ride out its other work (a screen drawn, the shell
// running), at the cost of that much more delay.
const main_thread_frames = 1024;
// After this long a silence, a sound is placed from the audio clock's now
// again, so that the two clocks cannot drift apart.
const speaker_rebase_after_ms = 1000;
// A sound that would come this much later than if placed anew is placed
// anew: more than the steps in which the main thread sees the audio clock
// move (a device buffer, 2.9 ms in Chromium at the smallest, 11.6 at
// 'interactive'), so that a silence the program made keeps its length.
const speaker_late_start_s = 0.015;
// Silence for this long after the last sound or key suspends the context,
// so that an idle page costs the audio service nothing. Longer than the
// rebase bound, so the first change after a suspension always rebases.
const speaker_suspend_after_ms = 2000;
const speaker_log_limit = 20000;

export class Speaker {
    constructor() {
        this.synthesis = fetch(synthesis_url)
            .then((response) => (response.ok ? response.arrayBuffer() : null))
            .catch(() => null);
        this.context = null;
        this.node = null;      // what plays the speaker, once it is there
        this.post = null;      // hands it a change: (when_s, divisor)
        this.failed = false;   // it could not be made: silent
        this.waiting = [];     // the log's entries made before it was there
        this.start_asked = false;
        this.suspend_timer = 0;
        this.sounding = false;
        // {at_ms, divisor, late}: every change, played or not (tests read it);
        // late: it came after its time on the audio clock and was moved.
        this.log = [];
        this.offset_s = 0;  // audio time minus logical time
        this.last_when = 0;  // the audio time of the last change placed
        this.last = {at_ms: -Infinity, divisor: 0};
    }

    // A key came: the context is made (after the key has been shown, since
    // making it takes tens of milliseconds), or woken if it was suspended.
    // Audio may start only after a user gesture: a key is one.
    wake() {
        if (!this.context) {
            if (this.start_asked) return;
            this.start_asked = true;
            requestAnimationFrame(() => setTimeout(() => this.start(), 0));
            return;
        }
        this.resume();
        if (!this.sounding) this.suspend_later();
    }

    resume() {
        if (this.context.state !== 'running' && this.context.state !== 'closed')
            this.context.resume().catch(() => {});
    }

    start() {
        if (this.context) return;
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return;
        // Chromium's buffer for this is 11.6 ms through a sound server; the
        // smallest it takes (2.9 ms, latencyHint 0) brought a sound 5 ms
        // sooner, but ran dry now and then on an idle machine (a 1 ms gap
        // in one tone of 30).
        this.play_into(new Context({latencyHint: 'interactive'}));
        if (!this.sounding) this.suspend_later();
    }

    // The speaker in `context`: the worklet, or the same samples on this
    // thread. The changes made until it is there play from its clock's now,
    // spaced as they were made: the first sound comes late, but whole.
    async play_into(context) {
        this.context = context;
        try {
            const worklet = context.audioWorklet;
            const [synthesis] = await Promise.all([this.synthesis, worklet && worklet.addModule(worklet_url)]);
            if (!synthesis) throw new Error(`no ${synthesis_url}`);
            const synth = worklet ? null : (await WebAssembly.instantiate(synthesis, {Math})).instance.exports;
            const changes = [];
            for (const entry of this.waiting) {
                if (!changes.length) this.offset_s = this.placed_anew(entry.at_ms) - entry.at_ms / 1000;
                this.last_when = entry.at_ms / 1000 + this.offset_s;
                changes.push(this.last_when, entry.divisor);
                this.last = entry;
            }
            this.waiting = [];
            if (worklet) {
                this.node = new AudioWorkletNode(context, 'jivex-speaker', {
                    numberOfInputs: 0, outputChannelCount: [1],
                    processorOptions: {synthesis, changes}});
                this.post = (when_s, divisor) => this.node.port.postMessage([when_s, divisor]);
            } else {
                const samples = new SpeakerSamples(synth, context.sampleRate, changes);
                this.node = context.createScriptProcessor(main_thread_frames, 0, 1);
                // Rendered from the clock's now, as the worklet is, not from
                // when the buffer will play (its playbackTime, a buffer or
                // two later): a change the program made in time would
                // otherwise land in a buffer already rendered, and a tone's
                // end come late.
                this.node.onaudioprocess = ({outputBuffer}) =>
                    samples.render(outputBuffer.getChannelData(0), Math.round(context.currentTime * context.sampleRate));
                this.post = (when_s, divisor) => samples.take(when_s, divisor);
            }
            this.node.connect(context.destination);
        } catch (error) {
            this.failed = true;
            this.waiting = [];
        }
    }

    suspend_later() {
        clearTimeout(this.suspend_timer);
        this.suspend_timer = setTimeout(() => {
            this.suspend_timer = 0;
            if (this.context.state !== 'running') return;
            // A sound that came late may not be over yet.
            if (this.context.currentTime < this.last_when) return this.suspend_later();
            this.context.suspend().catch(() => {});
        }, speaker_suspend_after_ms);
    }

    // The speaker at timer_oscillator_hz / divisor from at_ms on; divisor 0 is off.
    set(at_ms, divisor) {
        const entry = {at_ms, divisor, late: false};
        this.log.push(entry);
        if (this.log.length > speaker_log_limit) this.log.splice(0, this.log.length / 2);
        this.sounding = divisor !== 0;
        if (!this.context) this.start();  // a sound before the key's own set-up ran
        if (!this.context || this.failed) return;
        if (this.sounding) {
            clearTimeout(this.suspend_timer);
            this.suspend_timer = 0;
            this.resume();
        } else {
            this.suspend_later();
        }
        if (!this.node) {
            this.waiting.push(entry);
            return;
        }
        const silent_ms = this.last.divisor ? 0 : at_ms - this.last.at_ms;
        this.last = entry;
        let when = at_ms / 1000 + this.offset_s;
        const anew = this.placed_anew(at_ms);
        // After a long silence, a sound is placed anew; after a short one
        // too, where it would come later than that (the sound before it
        // started late, or the audio clock stood still a while: a context
        // starting, or starting again, or a machine too busy to render) or
        // after its sample.
        if (silent_ms >= speaker_rebase_after_ms ||
            (silent_ms > 0 && (when > anew + speaker_late_start_s || when < this.context.currentTime))) {
            when = anew;
        } else if (when < this.context.currentTime) {
            // Later than its sample: this change plays at once and what
            // follows keeps its rhythm behind it.
            entry.late = true;
            when = anew;
        }
        this.offset_s = when - at_ms / 1000;
        this.last_when = when;
        this.post(when, divisor);
    }

    // Where a change at at_ms goes when its sound is placed anew: at its
    // time, if the program is ahead of the page's clock, or else at once,
    // at the audio clock's now (the audio thread plays a change that reaches
    // it after its sample at the next, and the sound moves on with it,
    // whole); never before the last change placed, so that a sound that
    // came late is played whole before the next. A clock that stands still
    // (the worklet not there yet, or a context starting) has the sound come
    // when it runs, late but whole.
    placed_anew(at_ms) {
        const ahead_s = Math.max(0, at_ms - performance.now()) / 1000;
        return Math.max(this.context.currentTime + ahead_s, this.last_when);
    }

    // The audio context's state, or 'none' before it is made; 'failed' where
    // the speaker could not be made in it.
    state() { return this.failed ? 'failed' : this.context ? this.context.state : 'none'; }
}

// What the speaker plays for `changes` ({at_ms, divisor}), from the start
// of an offline context at `rate`, `seconds` long: for the tests, which
// listen to it. Null where the engine cannot run the worklet offline.
export async function render_speaker(changes, seconds, rate) {
    const context = new OfflineAudioContext(1, Math.round(seconds * rate), rate);
    if (!context.audioWorklet) return null;
    const speaker = new Speaker();
    speaker.waiting = changes.slice();
    await speaker.play_into(context);
    if (speaker.failed) return null;
    return (await context.startRendering()).getChannelData(0);
}
