// The PC speaker on the audio thread: plays the machine's speaker changes at
// their samples through the sound device's own synthesis
// (speaker_synth.wasm, given as its bytes). The page stamps each change on
// the audio context's clock, as [when_s, divisor] pairs: those made before
// the worklet was come with its options, the rest through its port. A
// change whose sample has already been played comes at once; if the
// speaker was silent, the whole sound moves on with it, so that it stays
// whole, as the sound device does with a late start.

class SpeakerProcessor extends AudioWorkletProcessor {
    constructor({processorOptions: {synthesis, changes}}) {
        super();
        this.synth = new WebAssembly.Instance(new WebAssembly.Module(synthesis), {Math}).exports;
        this.synth._initialize();
        this.rendered_at = this.synth.start(sampleRate);
        this.rendered = null;    // its samples, once their number is known
        this.changes = changes;  // when_s, divisor, when_s, divisor, ...
        this.next = 0;           // the next change's place in it
        this.position = 0;       // the synthesis's next sample
        // The synthesis's sample n is the context's frame origin + n. While
        // the speaker is silent, that follows the context's clock; while it
        // sounds, it holds still, so that a sound keeps its length where the
        // engine skips frames (a render thread that fell behind), as the
        // sound device holds its mapping.
        this.origin = 0;
        this.last = 0;           // where the last change was played
        this.port.onmessage = ({data}) => {
            if (this.next === this.changes.length) {
                this.changes = [];
                this.next = 0;
            }
            this.changes.push(data[0], data[1]);
        };
    }

    process(inputs, outputs) {
        const output = outputs[0][0];
        const frames = output.length;
        if (!this.rendered)
            this.rendered = new Float32Array(this.synth.memory.buffer, this.rendered_at, frames);
        if (this.synth.silent()) this.origin = currentFrame - this.position;
        const start = this.position, end = start + frames;
        for (; this.next < this.changes.length; this.next += 2) {
            let at = this.changes[this.next] * sampleRate - this.origin;
            if (at >= end) break;
            if (at < start) {
                if (this.synth.silent()) this.origin -= start - at;
                at = start;
            }
            this.last = Math.max(at, this.last);
            this.synth.change(this.changes[this.next + 1], this.last);
        }
        this.synth.render(frames);
        this.position = end;
        output.set(this.rendered);
        return true;
    }
}

registerProcessor('jivex-speaker', SpeakerProcessor);
