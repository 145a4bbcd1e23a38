#include "host/square_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// --- The band-limited impulse. ---

constexpr int kernel_phases = SquareSynth::kernel_phases;
constexpr int kernel_taps = SquareSynth::kernel_taps;  // one more than the impulse's
// Cutoff as a fraction of the sample rate: just under Nyquist, so the
// passband reaches 20 kHz and the stopband starts by 25.5 kHz at 48 kHz.
constexpr double kernel_cutoff = 0.48;
// Kaiser window shape: about 90 dB of stopband for this length.
constexpr double kernel_beta = 9.0;

using KernelTable = SquareSynth::StepTable;

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The band-limited impulse: a Kaiser-windowed sinc, kernel_half samples
// each side of its centre.
double impulse(double t) {
    double u = 2 * kernel_cutoff * t;
    double sinc = u == 0 ? 1 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
    double r = t / SquareSynth::kernel_half;
    return r * r >= 1 ? 0 : sinc * bessel_i0(kernel_beta * std::sqrt(1 - r * r));
}

// The differences of the band-limited step between consecutive samples, so
// that their running sum is the step itself, sampled. Row p is the step
// centred p / kernel_phases of a sample before tap kernel_half - 1; each row
// sums to exactly 1.
KernelTable make_kernel() {
    // The step: the impulse integrated by Simpson's rule on a grid fine
    // enough (1/256 sample) to be exact to double precision for our needs.
    constexpr int per_sample = 256;
    constexpr int half = SquareSynth::kernel_half;
    constexpr int points = 2 * half * per_sample;
    std::vector<double> step(points + 1, 0.0);  // step[k]: at -half + k / per_sample
    constexpr double dt = 1.0 / per_sample;
    for (int k = 2; k <= points; k += 2) {
        double t = -half + double(k) * dt;
        step[k] = step[k - 2] + dt / 3 * (impulse(t - 2 * dt) + 4 * impulse(t - dt) + impulse(t));
        step[k - 1] = step[k - 2] + dt / 2 * (impulse(t - 2 * dt) + impulse(t - dt));
    }
    for (double& v : step) v /= step[points];
    auto step_at = [&](double t) {
        if (t <= -half) return 0.0;
        if (t >= half) return 1.0;
        return step[std::size_t(std::lround((t + half) * per_sample))];
    };
    KernelTable table{};
    for (int p = 0; p <= kernel_phases; ++p) {
        for (int i = 0; i < kernel_taps; ++i) {
            double t = i - half + 1 - double(p) / kernel_phases;
            table[p][i] = step_at(t) - step_at(t - 1);
        }
    }
    return table;
}

const KernelTable& kernel() {
    static const KernelTable table = make_kernel();
    return table;
}

// Above this fraction of the sample rate a tone cannot be drawn: the
// speaker is then taken as silent, as a cone would be at that pitch.
constexpr double highest_tone = 0.45;

// --- The small speaker. ---
constexpr double speaker_high_pass_hz = 120;
constexpr double speaker_low_pass_hz = 4500;

}  // namespace

// --- SpeakerFilter ---

void SpeakerFilter::configure(double sample_rate) {
    double rc = 1 / (2 * std::numbers::pi * speaker_high_pass_hz);
    hp_a_ = rc / (rc + 1 / sample_rate);
    // Butterworth, Q = 1/sqrt(2): the gentlest low-pass without a peak.
    double w0 = 2 * std::numbers::pi * speaker_low_pass_hz / sample_rate;
    double alpha = std::sin(w0) / std::numbers::sqrt2;
    double a0 = 1 + alpha;
    lp_b0_ = (1 - std::cos(w0)) / 2 / a0;
    lp_b1_ = (1 - std::cos(w0)) / a0;
    lp_b2_ = lp_b0_;
    lp_a1_ = -2 * std::cos(w0) / a0;
    lp_a2_ = (1 - alpha) / a0;
    reset();
}

void SpeakerFilter::reset() { hp_x_ = hp_y_ = lp_z1_ = lp_z2_ = 0; }

float SpeakerFilter::process(double x) {
    hp_y_ = hp_a_ * (hp_y_ + x - hp_x_);
    hp_x_ = x;
    double y = lp_b0_ * hp_y_ + lp_z1_;
    lp_z1_ = lp_b1_ * hp_y_ - lp_a1_ * y + lp_z2_;
    lp_z2_ = lp_b2_ * hp_y_ - lp_a2_ * y;
    return float(y);
}

// --- SquareSynth ---

SquareSynth::SquareSynth(double sample_rate) : rate_(sample_rate), steps_(&kernel()) {}

void SquareSynth::step_to(double level, double at) {
    double delta = (level - level_) * amplitude;
    level_ = level;
    if (delta == 0) return;
    double centre = at + kernel_half;
    double whole = std::floor(centre);
    double phase = (centre - whole) * kernel_phases;
    int row = int(phase);
    double mix = phase - row;
    const auto& a = (*steps_)[row];
    const auto& b = (*steps_)[row + 1];
    auto first = std::int64_t(whole) - kernel_half + 1;
    for (int i = 0; i < kernel_taps; ++i)
        ring_[(first + i) & (ring_size - 1)] += delta * (a[i] + mix * (b[i] - a[i]));
}

void SquareSynth::run_oscillator_until(double end) {
    while (half_ > 0 && next_edge_ < end) {
        step_to(-level_, next_edge_);
        next_edge_ += half_;
    }
    cursor_ = std::max(cursor_, end);
}

void SquareSynth::change(std::uint16_t divisor, double at) {
    at = std::max(at, cursor_);
    run_oscillator_until(at);
    double half = divisor == 0 ? 0 : divisor / (2 * timer_oscillator_hz) * rate_;
    if (half < 0.5 / highest_tone) half = 0;
    if (half == 0) {
        step_to(0, at);
    } else if (half_ == 0) {
        // Switched on: the timer's output starts high for half a period.
        step_to(1, at);
        next_edge_ = at + half;
    } else {
        // Retuned while sounding: the wave goes on from where it is.
        next_edge_ = at + (next_edge_ - at) / half_ * half;
    }
    half_ = half;
}

void SquareSynth::render(float* out, int frames, SpeakerFilter* filter) {
    run_oscillator_until(double(position_ + frames));
    for (int i = 0; i < frames; ++i) {
        double& slot = ring_[(position_ + i) & (ring_size - 1)];
        sum_ += slot;
        slot = 0;
        out[i] = filter ? filter->process(sum_) : float(sum_);
    }
    position_ += frames;
}
