/*
 * Turns a list of timed divisor changes into float samples and stores them as a 16-bit mono WAV.
 * The renderer works chunk by chunk: it hands the synth the changes that fall before the chunk's
 * end, then renders that chunk. The list is walked once, so it must be in time order.
 */
#include "sound/timeline_wav.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "host/square_synth.h"

std::vector<float> render_timeline(const std::vector<SpeakerChange>& changes,
                                   std::int64_t length_ns, double sample_rate,
                                   bool speaker_filter) {
    SquareSynth synth(sample_rate);
    SpeakerFilter filter;
    filter.configure(sample_rate);
    // A negative length gives an empty result; 500,000,000 ns at 48000 gives 24000 samples.
    auto length = std::max<std::int64_t>(0, std::llround(double(length_ns) * 1e-9 * sample_rate));
    std::vector<float> out(static_cast<std::size_t>(length));
    // The synth lags by kernel_half samples: its first ones are dropped, so
    // that sample n is the speaker at n / sample_rate.
    const std::int64_t lag = SquareSynth::kernel_half;
    float chunk_out[SquareSynth::max_chunk];
    std::size_t next = 0;
    // Runs lag samples past the length, so that the output is still filled to its end after the
    // first ones are dropped.
    for (std::int64_t done = 0; done < length + lag;) {
        int chunk = int(std::min<std::int64_t>(SquareSynth::max_chunk, length + lag - done));
        for (; next < changes.size(); ++next) {
            double at = double(changes[next].at_ns) * 1e-9 * sample_rate;
            if (at >= double(done + chunk)) break;
            // A stamp before the chunk's start, such as a negative one, takes effect at its first
            // sample.
            synth.change(changes[next].divisor, std::max(at, double(done)));
        }
        synth.render(chunk_out, chunk, speaker_filter ? &filter : nullptr);
        for (int i = 0; i < chunk; ++i)
            if (done + i >= lag) out[std::size_t(done + i - lag)] = chunk_out[i];
        done += chunk;
    }
    return out;
}

namespace {

void put_le(std::ofstream& file, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.put(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

bool write_wav(const std::string& path, const std::vector<float>& samples, int sample_rate) {
    std::ofstream file(path, std::ios::binary);
    if (!file) return false;
    auto data_bytes = std::uint32_t(samples.size() * 2);
    file.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data header make 36.
    put_le(file, 36 + data_bytes, 4);
    file.write("WAVEfmt ", 8);
    put_le(file, 16, 4);  // format chunk size
    put_le(file, 1, 2);   // PCM
    put_le(file, 1, 2);   // mono
    put_le(file, std::uint32_t(sample_rate), 4);
    put_le(file, std::uint32_t(sample_rate) * 2, 4);  // bytes a second
    put_le(file, 2, 2);                               // bytes a frame
    put_le(file, 16, 2);                              // bits a sample
    file.write("data", 4);
    put_le(file, data_bytes, 4);
    for (float s : samples) {
        // Clamped before scaling, so that 1.5 becomes 32767 instead of wrapping to a negative
        // sample.
        auto v = std::lround(std::clamp(double(s), -1.0, 1.0) * 32767);
        put_le(file, std::uint32_t(std::int16_t(v)) & 0xFFFF, 2);
    }
    return bool(file);
}

bool write_timeline_wav(const std::string& path, const std::vector<SpeakerChange>& changes,
                        std::int64_t length_ns, int sample_rate, bool speaker_filter) {
    // One rate serves both calls, or the file would play at the wrong pitch and speed.
    return write_wav(path, render_timeline(changes, length_ns, sample_rate, speaker_filter),
                     sample_rate);
}
