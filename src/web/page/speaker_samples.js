// The PC speaker's samples: the machine's speaker changes played at their
// samples through the sound device's own synthesis (speaker_synth.wasm's
// exports). Each change is stamped on the audio context's clock, as
// [when_s, divisor]. A change whose sample has already been played comes at
// once; if the speaker was silent, the whole sound moves on with it, so
// that it stays whole, as the sound device does with a late start.
//
// The audio thread's worklet (speaker_worklet.js) runs this, and so does
// the page itself where it has no worklet (a page not served securely).

export class SpeakerSamples {
    // synth: the synthesis's exports; rate: the context's; changes: those
    // made before, flat (when_s, divisor, when_s, divisor, ...).
    constructor(synth, rate, changes) {
        this.synth = synth;
        this.rate = rate;
        synth._initialize();
        this.rendered_at = synth.start(rate);
        this.rendered = null;  // a view of the synthesis's samples, once their number is known
        this.changes = changes;
        this.next = 0;      // the next change's place in them
        this.position = 0;  // the synthesis's next sample
        // The synthesis's sample n is the context's frame origin + n. While
        // the speaker is silent, that follows the context's clock; while it
        // sounds, it holds still, so that a sound keeps its length where the
        // engine skips frames (a render thread that fell behind), as the
        // sound device holds its mapping.
        this.origin = 0;
        this.last = 0;      // where the last change was played
    }

    take(when_s, divisor) {
        if (this.next === this.changes.length) {
            this.changes = [];
            this.next = 0;
        }
        this.changes.push(when_s, divisor);
    }

    // Fills `output` (as long each time, at most the synthesis's 1024 frames)
    // with the samples that play from the context's frame `frame` on.
    render(output, frame) {
        const synth = this.synth, frames = output.length;
        if (!this.rendered) this.rendered = new Float32Array(synth.memory.buffer, this.rendered_at, frames);
        if (synth.silent()) this.origin = frame - this.position;
        const start = this.position, end = start + frames;
        for (; this.next < this.changes.length; this.next += 2) {
            let at = this.changes[this.next] * this.rate - this.origin;
            if (at >= end) break;
            if (at < start) {
                if (synth.silent()) this.origin -= start - at;
                at = start;
            }
            this.last = Math.max(at, this.last);
            synth.change(this.changes[this.next + 1], this.last);
        }
        synth.render(frames);
        this.position = end;
        output.set(this.rendered);
    }
}
