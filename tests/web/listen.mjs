// What the sound tests and measure.mjs hear in a run of samples: where it
// sounds, its level, the level of a tone in it, its pitch; and the WAV
// files that the terminal's renderer writes (16-bit mono PCM).
import fs from 'node:fs';

// {rate, samples: Float32Array} of a 16-bit mono PCM WAV file.
export function read_wav(file) {
    const bytes = fs.readFileSync(file);
    const rate = bytes.readUInt32LE(24);
    let at = 12;
    while (bytes.toString('latin1', at, at + 4) !== 'data') at += 8 + bytes.readUInt32LE(at + 4);
    const count = bytes.readUInt32LE(at + 4) / 2;
    const samples = new Float32Array(count);
    for (let i = 0; i < count; ++i) samples[i] = bytes.readInt16LE(at + 8 + 2 * i) / 32767;
    return {rate, samples};
}

// Float32 samples through a driver's JSON: as base64 of their bytes.
export const samples_of_base64 = (text) => {
    const bytes = Buffer.from(text, 'base64');
    return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
};

const db = (ratio) => 20 * Math.log10(ratio);

// The first and last samples louder than `threshold`, from `from` on: null if none.
export function sounding(samples, threshold, from = 0) {
    let first = -1, last = -1;
    for (let i = from; i < samples.length; ++i) {
        if (Math.abs(samples[i]) < threshold) continue;
        if (first < 0) first = i;
        last = i;
    }
    return first < 0 ? null : {first, last};
}

// RMS level of samples [from, to), in dB of full scale.
export function level_db(samples, from, to) {
    let sum = 0;
    for (let i = from; i < to; ++i) sum += samples[i] * samples[i];
    return db(Math.sqrt(sum / (to - from)));
}

// The amplitude of the sine at `hz` in [from, to), in dB of full scale:
// Goertzel's filter through a Hann window, whose gain is divided out.
export function tone_db(samples, rate, hz, from, to) {
    const n = to - from;
    const w = 2 * Math.PI * hz / rate;
    const coefficient = 2 * Math.cos(w);
    let s1 = 0, s2 = 0;
    for (let i = 0; i < n; ++i) {
        const window = 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1));
        const s = samples[from + i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return db(2 * Math.sqrt(power) / (0.5 * n));
}

// The level of each octave band from 63 Hz to 8 kHz in [from, to), in dB:
// the sum of the power of the tones a tenth of an octave apart in it.
export function octave_bands_db(samples, rate, from, to) {
    const bands = [];
    for (let centre = 62.5; centre <= 8000; centre *= 2) {
        let power = 0;
        for (let k = -5; k < 5; ++k)
            power += 10 ** (tone_db(samples, rate, centre * 2 ** ((k + 0.5) / 10), from, to) / 10);
        bands.push({hz: centre, db: 10 * Math.log10(power)});
    }
    return bands;
}

// The pitch of a steady tone in [from, to) in Hz, by its rising zero
// crossings, each placed between its two samples.
export function pitch_hz(samples, rate, from, to) {
    let first = null, last = null, count = 0;
    for (let i = from + 1; i < to; ++i) {
        if (!(samples[i - 1] < 0 && samples[i] >= 0)) continue;
        const at = i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]);
        if (first === null) first = at;
        last = at;
        ++count;
    }
    return count < 2 ? 0 : (count - 1) * rate / (last - first);
}
