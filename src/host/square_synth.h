// The PC speaker's sound: a band-limited square wave at timer_oscillator_hz /
// divisor (console/pc.h), switched at exact sample positions, through a
// model of the small speaker in a PC case.
#pragma once

#include <array>
#include <cstdint>

#include "console/pc.h"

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
