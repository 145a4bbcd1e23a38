// The PC speaker on Web Audio: one square wave that runs all the time, its
// frequency and gain set at exact audio times. Each change comes stamped
// with the machine's logical time, the same timeline its delays keep, and
// lands at that time plus a fixed latency, so a 1 ms tone stays 1 ms long
// however late the browser's timers wake the program.

const pit_clock_hz = 1193182;  // the timer's input; the tone is this over the divisor
const speaker_volume = 0.08;   // a square wave at full scale is painfully loud
// How far behind the program the sound runs: more than the program may
// fall behind its own timeline (the host's resnap bound is 100 ms) would
// cost latency; less only shortens a tone when the page was very busy.
const speaker_latency_s = 0.06;
// A change that comes after this long a silence starts a new sound, and the
// two clocks are matched again then, so that they cannot drift apart.
const speaker_rebase_after_ms = 1000;
const speaker_catch_up_s = 0.01;  // a late change: scheduled just ahead of the audio clock
const speaker_log_limit = 20000;

class JivexSpeaker {
    constructor() {
        this.context = null;
        this.log = [];  // {at_ms, divisor}: every change, played or not (tests read it)
        this.offset_s = 0;  // audio time minus logical time, latency included
        this.last_at_ms = -Infinity;
    }

    // Audio may start only after a user gesture: the first key or click.
    start() {
        if (this.context) return;
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return;
        this.context = new Context();
        this.oscillator = this.context.createOscillator();
        this.oscillator.type = 'square';
        this.gain = this.context.createGain();
        this.gain.gain.value = 0;
        this.oscillator.connect(this.gain).connect(this.context.destination);
        this.oscillator.start();
        this.rebase();
    }

    rebase() {
        const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
        const audio_s = stamp && stamp.contextTime ? stamp.contextTime : this.context.currentTime;
        const page_ms = stamp && stamp.performanceTime ? stamp.performanceTime : performance.now();
        this.offset_s = audio_s - page_ms / 1000 + speaker_latency_s;
    }

    // The speaker at pit_clock_hz / divisor from at_ms on; divisor 0 is off.
    set(at_ms, divisor) {
        this.log.push({at_ms, divisor});
        if (this.log.length > speaker_log_limit) this.log.splice(0, this.log.length / 2);
        if (!this.context) return;
        if (at_ms - this.last_at_ms > speaker_rebase_after_ms) this.rebase();
        this.last_at_ms = at_ms;
        let when = at_ms / 1000 + this.offset_s;
        if (when < this.context.currentTime) {
            // Later than the latency allows: this change plays at once and
            // what follows keeps its rhythm behind it, until the next rebase.
            this.offset_s = this.context.currentTime + speaker_catch_up_s - at_ms / 1000;
            when = at_ms / 1000 + this.offset_s;
        }
        if (divisor) this.oscillator.frequency.setValueAtTime(pit_clock_hz / divisor, when);
        this.gain.gain.setValueAtTime(divisor ? speaker_volume : 0, when);
    }
}
