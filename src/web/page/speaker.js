// The PC speaker on Web Audio: the sound device's own synthesis on the audio
// thread (speaker_worklet.js, with speaker_synth.wasm), fed the machine's
// speaker changes. Each change comes stamped with the machine's logical
// time, the same timeline its delays keep, and is put on the audio clock
// spaced as the program spaced them, so that a 1 ms tone stays 1 ms long
// however late the browser's timers wake the program. The first change of a
// sound plays as soon as the audio thread can take it; the host runs its
// delays a little ahead of their deadlines (web_host.cpp), so that the rest
// reach the audio thread before their samples are due, though it renders a
// device buffer at a time. The audio context runs only around sounds: every
// sound follows a key, so a key wakes it, and 2 s of silence suspends it
// again.

const worklet_url = 'speaker_worklet.js';
const synthesis_url = 'speaker_synth.wasm';
// How far ahead of the audio clock's now a sound's first change is placed:
// the way of a message to the audio thread. One that misses its sample
// comes at the next, and the sound moves on with it, whole.
const speaker_latency_s = 0.002;
// After this long a silence, a sound is placed from the audio clock's now
// again, so that the two clocks cannot drift apart.
const speaker_rebase_after_ms = 1000;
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
        this.node = null;      // the worklet, once it is there
        this.failed = false;   // no worklet here (a page not served securely): silent
        this.waiting = [];     // the log's entries made before the worklet was there
        this.start_asked = false;
        this.suspend_timer = 0;
        this.sounding = false;
        // {at_ms, divisor, late}: every change, played or not (tests read it);
        // late: it came after its time on the audio clock and was moved.
        this.log = [];
        this.offset_s = 0;  // audio time minus logical time
        this.started_late = false;  // the sound placed last may have come late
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
        // The smallest buffer the device takes: in Chromium through a sound
        // server, 2.9 ms where 'interactive' gives 11.6, and the sound comes
        // 13 ms sooner.
        this.play_into(new Context({latencyHint: 0}));
        if (!this.sounding) this.suspend_later();
    }

    // The worklet in `context`. The changes made until it is there play from
    // the latency after its clock's now, spaced as they were made: the first
    // sound comes late, but whole.
    async play_into(context) {
        this.context = context;
        try {
            const [synthesis] = await Promise.all([this.synthesis,
                                                   context.audioWorklet.addModule(worklet_url)]);
            if (!synthesis) throw new Error(`no ${synthesis_url}`);
            const changes = [];
            for (const entry of this.waiting) {
                if (!changes.length) this.rebase(entry.at_ms);
                changes.push(entry.at_ms / 1000 + this.offset_s, entry.divisor);
                this.last = entry;
            }
            this.waiting = [];
            this.node = new AudioWorkletNode(context, 'jivex-speaker', {
                numberOfInputs: 0, outputChannelCount: [1],
                processorOptions: {synthesis, changes}});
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
            if (this.context.state === 'running') this.context.suspend().catch(() => {});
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
        // A sound after one that started late is placed anew, on time.
        if (silent_ms >= speaker_rebase_after_ms || (silent_ms > 0 && this.started_late))
            when = this.rebase(at_ms);
        if (when < this.context.currentTime) {
            // Later than its sample: this change plays at once and what
            // follows keeps its rhythm behind it, until the next rebase.
            entry.late = true;
            when = this.rebase(at_ms);
        }
        this.node.port.postMessage([when, divisor]);
    }

    // A sound placed anew: its change at at_ms goes at its time, if the
    // program is ahead of the page's clock, or at once, the latency after
    // the audio clock's now. A clock that stands still (the worklet not there
    // yet, or a context starting again) has it come when the clock runs,
    // late but whole. Returns the change's audio time.
    rebase(at_ms) {
        const ahead_s = Math.max(0, at_ms - performance.now()) / 1000;
        const when = this.context.currentTime + speaker_latency_s + ahead_s;
        this.offset_s = when - at_ms / 1000;
        this.started_late = !this.node || this.context.state !== 'running';
        return when;
    }

    state() { return this.context ? this.context.state : 'none'; }
}

// What the speaker plays for `changes` ({at_ms, divisor}), from the start
// of an offline context at `rate`, `seconds` long: for the tests, which
// listen to it. Null where the engine cannot run the worklet offline.
export async function render_speaker(changes, seconds, rate) {
    const context = new OfflineAudioContext(1, Math.round(seconds * rate), rate);
    const speaker = new Speaker();
    speaker.waiting = changes.slice();
    await speaker.play_into(context);
    if (speaker.failed) return null;
    return (await context.startRendering()).getChannelData(0);
}
