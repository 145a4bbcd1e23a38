// The PC speaker on Web Audio: one square wave, its frequency and gain set
// at exact audio times. Each change comes stamped with the machine's
// logical time, the same timeline its delays keep, and lands at that time
// plus a fixed latency, so a 1 ms tone stays 1 ms long however late the
// browser's timers wake the program. The audio context runs only around
// sounds: every sound follows a key, so a key wakes it, and 2 s of silence
// suspends it again.

const speaker_volume = 0.08;   // a square wave at full scale is painfully loud
// How far behind the program the sound runs: more than the program may
// fall behind its own timeline (the host's resnap bound is 100 ms) would
// cost latency; less only shortens a tone when the page was very busy.
const speaker_latency_s = 0.06;
// A change that comes after this long a silence starts a new sound, and the
// two clocks are matched again then, so that they cannot drift apart.
const speaker_rebase_after_ms = 1000;
const speaker_catch_up_s = 0.01;  // a late change: scheduled just ahead of the audio clock
// Silence for this long after the last sound or key suspends the context,
// so that an idle page costs the audio service nothing. Longer than the
// rebase bound, so the first change after a suspension always rebases.
const speaker_suspend_after_ms = 2000;
const speaker_log_limit = 20000;

export class Speaker {
    // timer_oscillator_hz: what the timer counts, as the program has it (the
    // tone is this over the divisor).
    constructor(timer_oscillator_hz) {
        this.timer_oscillator_hz = timer_oscillator_hz;
        this.context = null;
        this.start_asked = false;
        this.suspend_timer = 0;
        this.sounding = false;
        // {at_ms, divisor, late}: every change, played or not (tests read it);
        // late: it came after its time on the audio clock and was moved.
        this.log = [];
        this.offset_s = 0;  // audio time minus logical time, latency included
        this.last_at_ms = -Infinity;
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
        this.context = new Context();
        this.oscillator = this.context.createOscillator();
        this.oscillator.type = 'square';
        this.gain = this.context.createGain();
        this.gain.gain.value = 0;
        this.oscillator.connect(this.gain).connect(this.context.destination);
        this.oscillator.start();
        this.rebase();
        if (!this.sounding) this.suspend_later();
    }

    suspend_later() {
        clearTimeout(this.suspend_timer);
        this.suspend_timer = setTimeout(() => {
            this.suspend_timer = 0;
            if (this.context.state === 'running') this.context.suspend().catch(() => {});
        }, speaker_suspend_after_ms + 1000 * speaker_latency_s);
    }

    // A running context gives the audio time that is heard at a page time;
    // a suspended one, which is starting again, has its clock stopped: the
    // change then lands at the latency after the clock starts.
    rebase() {
        const running = this.context.state === 'running';
        const stamp = running && this.context.getOutputTimestamp ? this.context.getOutputTimestamp()
                                                                 : null;
        const audio_s = stamp && stamp.contextTime ? stamp.contextTime : this.context.currentTime;
        const page_ms = stamp && stamp.performanceTime ? stamp.performanceTime : performance.now();
        this.offset_s = audio_s - page_ms / 1000 + speaker_latency_s;
    }

    // The speaker at this.timer_oscillator_hz / divisor from at_ms on; divisor 0 is off.
    set(at_ms, divisor) {
        const entry = {at_ms, divisor, late: false};
        this.log.push(entry);
        if (this.log.length > speaker_log_limit) this.log.splice(0, this.log.length / 2);
        this.sounding = divisor !== 0;
        if (!this.context) this.start();  // a sound before the key's own set-up ran
        if (!this.context) return;
        if (this.sounding) {
            clearTimeout(this.suspend_timer);
            this.suspend_timer = 0;
            this.resume();
        } else {
            this.suspend_later();
        }
        if (at_ms - this.last_at_ms > speaker_rebase_after_ms) this.rebase();
        this.last_at_ms = at_ms;
        let when = at_ms / 1000 + this.offset_s;
        if (when < this.context.currentTime) {
            // Later than the latency allows: this change plays at once and
            // what follows keeps its rhythm behind it, until the next rebase.
            entry.late = true;
            this.offset_s = this.context.currentTime + speaker_catch_up_s - at_ms / 1000;
            when = at_ms / 1000 + this.offset_s;
        }
        if (divisor) this.oscillator.frequency.setValueAtTime(this.timer_oscillator_hz / divisor, when);
        this.gain.gain.setValueAtTime(divisor ? speaker_volume : 0, when);
    }

    state() { return this.context ? this.context.state : 'none'; }
}
