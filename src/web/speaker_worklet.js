// The PC speaker on the audio thread: the speaker's samples
// (page/speaker_samples.js) from the sound device's own synthesis
// (speaker_synth.wasm, given as its bytes). The changes made before the
// worklet was there come with its options, the rest through its port.
import {SpeakerSamples} from './page/speaker_samples.js';

registerProcessor('jivex-speaker', class extends AudioWorkletProcessor {
    constructor({processorOptions: {synthesis, changes}}) {
        super();
        const synth = new WebAssembly.Instance(new WebAssembly.Module(synthesis), {Math}).exports;
        this.samples = new SpeakerSamples(synth, sampleRate, changes);
        this.port.onmessage = ({data}) => this.samples.take(data[0], data[1]);
    }

    process(inputs, outputs) {
        this.samples.render(outputs[0][0], currentFrame);
        return true;
    }
});
