// The PC speaker's sound: a band-limited square wave at timer_oscillator_hz /
// divisor (console/pc.h), switched at exact sample positions. One renderer
// serves the sound device's callback (through SpeakerStream, fed by a
// lock-free queue) and the offline WAV writer, so what the tests measure is
// what the user hears.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "console/pc.h"

// One change of the speaker: on at timer_oscillator_hz / divisor, or off (0),
// at a moment on some nanosecond clock (steady_clock's, or a timeline's own).
struct SpeakerChange {
    std::int64_t at_ns = 0;
    std::uint16_t divisor = 0;
};

// A small speaker in a PC case: it passes no bass and little treble.
class SpeakerFilter {
  public:
    void configure(double sample_rate);
    float process(double x);
    void reset();

  private:
    double hp_a_ = 0, hp_x_ = 0, hp_y_ = 0;     // one-pole high-pass, ~120 Hz
    double lp_b0_ = 1, lp_b1_ = 0, lp_b2_ = 0;  // biquad low-pass, ~4.5 kHz
    double lp_a1_ = 0, lp_a2_ = 0;
    double lp_z1_ = 0, lp_z2_ = 0;
};

// The square wave as the sum of band-limited steps. Each level change at a
// fractional sample position adds the sample-to-sample differences of a
// band-limited step (an integrated Kaiser-windowed sinc) to a ring; the
// output is their running sum. No allocation after construction, so it can
// run inside an audio callback.
class SquareSynth {
  public:
    // Half the impulse's length: the output lags the input by this many
    // samples (0.5 ms at 48 kHz). 48 taps put every alias that falls below
    // 20 kHz some 100 dB under a 5 kHz tone, at 44.1 kHz as at 48 kHz.
    static constexpr int kernel_half = 24;
    // Chunk limit of one render call: the ring must hold a chunk plus the
    // impulse that the chunk's last step spreads ahead of it.
    static constexpr int max_chunk = 1024;
    // Peak level of the square: headroom for the steps' overshoot and the
    // speaker filter's spikes on low tones.
    static constexpr double amplitude = 0.25;
    // Each step is drawn from a table of its differences between samples, at
    // 64 fractional positions, interpolated between them.
    static constexpr int kernel_phases = 64;
    static constexpr int kernel_taps = 2 * kernel_half + 1;
    using StepTable = std::array<std::array<double, kernel_taps>, kernel_phases + 1>;

    // Without a rate it only holds a place: its table is bound by the other.
    SquareSynth() = default;
    explicit SquareSynth(double sample_rate);

    double sample_rate() const { return rate_; }
    // Index of the next sample that render() writes.
    std::int64_t position() const { return position_; }

    // The speaker changes at sample position `at` (fractional, not before the
    // last change nor before position()).
    void change(std::uint16_t divisor, double at);
    // Writes the next `frames` samples (at most max_chunk): every change
    // before the chunk's end must have been made.
    void render(float* out, int frames, SpeakerFilter* filter);

    // Off, or at a tone too high to hear.
    bool silent() const { return half_ == 0; }

  private:
    void step_to(double level, double at);
    void run_oscillator_until(double end);

    static constexpr int ring_size = 2048;  // > max_chunk + 2 * kernel_half + 1, power of two
    double rate_ = 48000;
    const StepTable* steps_ = nullptr;  // built once, shared
    std::int64_t position_ = 0;
    std::array<double, ring_size> ring_{};
    double sum_ = 0;  // running sum of the differences: the output level

    // The oscillator, in sample positions.
    double level_ = 0;      // -1, 0 (off or inaudible) or +1
    double half_ = 0;       // half a period, in samples; 0 when not oscillating
    double next_edge_ = 0;  // where the level flips next
    double cursor_ = 0;     // how far the oscillator has run
};

// Lock-free single-producer, single-consumer queue of speaker changes.
class SpeakerQueue {
  public:
    static constexpr std::uint32_t capacity = 4096;  // 4 s of 1 ms tones
    bool push(const SpeakerChange& change);
    const SpeakerChange* front() const;
    void pop();
    // From any thread: what the consumer did before its last pop is seen.
    bool empty() const;

  private:
    std::array<SpeakerChange, capacity> ring_{};
    alignas(64) std::atomic<std::uint32_t> head_{0};  // next to read (consumer)
    alignas(64) std::atomic<std::uint32_t> tail_{0};  // next to write (producer)
};

// The speaker behind a sound device: the main thread submits changes
// stamped on the steady clock; the device's callback renders each at the
// sample position of its stamp plus a fixed latency. The callback's wake-up
// times give the clock-to-sample mapping. While the speaker is off the
// mapping follows the device at once (its earliest wake-ups, and a stall,
// such as a sound server that takes its time to start a new stream); while
// it sounds the mapping holds still, so a burst of tones keeps its spacing to
// the sample and a tone its length, whatever the device does meanwhile. A
// sound whose start was due before the device could play it (a stream just
// opened) starts late and whole: the mapping moves on by the delay.
class SpeakerStream {
  public:
    // Takes changes at once; its tables (a millisecond or two to build) come
    // with configure, which must precede the first render.
    SpeakerStream() = default;
    // Before the callback first runs, and again for each new device stream
    // (the queue keeps what was submitted meanwhile). The latency must exceed
    // one buffer plus the producer's wake-up slack (stamps come late by that
    // much).
    void configure(double sample_rate, int frames_per_buffer, bool speaker_filter);
    double latency_seconds() const { return latency_samples_ / synth_.sample_rate(); }

    // Producer side (one thread). When the queue is full (the device
    // stalled) the newest change waits in a mailbox that the callback empties
    // once the queue is drained, so the speaker ends in the state the machine
    // left it in.
    void submit(std::uint16_t divisor, std::int64_t at_ns);

    // Consumer side: the device's callback, with the steady clock read on
    // entry. No lock, no allocation, no system call.
    void render(float* out, int frames, std::int64_t now_ns);

    // Changes that arrived after their sample position had been played,
    // while the speaker sounded (a late start moves the mapping instead).
    std::uint32_t late_changes() const { return late_.load(std::memory_order_relaxed); }

    // From any thread: nothing sounds and nothing waits to be played, so the
    // device may be let go. (The caller orders this against submit.)
    bool quiet() const;
    // Consumer side, with no device to play them: every waiting change goes.
    void discard();

  private:
    void track_clock(std::int64_t now_ns);
    double position_of(std::int64_t at_ns) const;
    void post(std::uint16_t divisor, std::int64_t at_ns);

    SpeakerQueue queue_;
    static constexpr std::uint32_t posted = 0x10000;  // mailbox flag above the divisor
    std::atomic<std::uint32_t> mailbox_{0};
    std::int64_t mailbox_at_ = 0;  // producer only: the posted change's stamp

    SquareSynth synth_;
    SpeakerFilter filter_;
    bool use_filter_ = true;
    double latency_samples_ = 0;
    double last_at_ = 0;  // position of the last change, so order is kept

    // Clock mapping: sample n is due at origin_ns_ + n / rate.
    bool anchored_ = false;
    std::int64_t origin_ns_ = 0;
    std::int64_t creep_ns_ = 0;          // per callback, to follow a slower device clock
    std::int64_t start_delay_ns_ = 0;    // how late the sounding sound started
    std::atomic<bool> sounding_{false};  // the synth is on, as its last change left it
    std::atomic<std::uint32_t> late_{0};
};

// Offline: the speaker timeline rendered from time 0 to `length_ns` at
// `sample_rate`, each change at exactly its stamp (no latency, no kernel delay).
std::vector<float> render_timeline(const std::vector<SpeakerChange>& changes,
                                   std::int64_t length_ns, double sample_rate = 48000,
                                   bool speaker_filter = true);

// 16-bit mono PCM. False when the file cannot be written.
bool write_wav(const std::string& path, const std::vector<float>& samples, int sample_rate);
bool write_timeline_wav(const std::string& path, const std::vector<SpeakerChange>& changes,
                        std::int64_t length_ns, int sample_rate = 48000,
                        bool speaker_filter = true);
