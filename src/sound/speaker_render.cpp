// The band-limited PC speaker, its stream behind a sound device, and the
// offline WAV writer.
#include "sound/speaker_render.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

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

// --- The stream. ---

// The producer's stamps lag the real clock by its wake-up overshoot (up to
// 4 ms on a loaded machine); the rest is margin for callback jitter.
constexpr double wake_up_slack_s = 0.006;
// A device clock slower than the steady clock by up to this much is
// followed while the speaker is silent.
constexpr double clock_creep = 500e-6;
// A callback this much later than the mapping says means the device stalled
// (or has not started playing yet): while silent, the mapping starts again
// from it. Well above a loaded scheduler's lateness.
constexpr std::int64_t stall_ns = 25'000'000;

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

// --- SpeakerQueue ---

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);  // queue indices, mailbox

bool SpeakerQueue::push(const SpeakerChange& change) {
    auto tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == capacity) return false;
    ring_[tail % capacity] = change;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

const SpeakerChange* SpeakerQueue::front() const {
    auto head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &ring_[head % capacity];
}

void SpeakerQueue::pop() {
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool SpeakerQueue::empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
}

// --- SpeakerStream ---

void SpeakerStream::configure(double sample_rate, int frames_per_buffer, bool speaker_filter) {
    synth_ = SquareSynth(sample_rate);
    filter_.configure(sample_rate);
    use_filter_ = speaker_filter;
    latency_samples_ = frames_per_buffer + wake_up_slack_s * sample_rate;
    last_at_ = 0;
    anchored_ = false;
    start_delay_ns_ = 0;
    creep_ns_ = std::int64_t(frames_per_buffer / sample_rate * 1e9 * clock_creep);
    sounding_.store(false, std::memory_order_relaxed);
}

void SpeakerStream::submit(std::uint16_t divisor, std::int64_t at_ns) {
    // A posted change the callback has not taken goes first, to keep order.
    if (auto waiting = mailbox_.exchange(0, std::memory_order_acq_rel)) {
        if (!queue_.push({mailbox_at_, std::uint16_t(waiting)})) {
            post(divisor, at_ns);
            return;
        }
    }
    if (!queue_.push({at_ns, divisor})) post(divisor, at_ns);
}

void SpeakerStream::post(std::uint16_t divisor, std::int64_t at_ns) {
    mailbox_at_ = at_ns;
    mailbox_.store(posted | divisor, std::memory_order_release);
}

double SpeakerStream::position_of(std::int64_t at_ns) const {
    return double(at_ns + start_delay_ns_ - origin_ns_) * 1e-9 * synth_.sample_rate() +
           latency_samples_;
}

void SpeakerStream::track_clock(std::int64_t now_ns) {
    // When the sample about to be written would be due, by this callback.
    auto due = now_ns - std::int64_t(double(synth_.position()) / synth_.sample_rate() * 1e9);
    if (!anchored_) {
        origin_ns_ = due;
        anchored_ = true;
        return;
    }
    if (!synth_.silent()) return;
    start_delay_ns_ = 0;  // the delayed sound is over; the next one starts on time
    if (due < origin_ns_ || due - origin_ns_ > stall_ns)
        origin_ns_ = due;
    else
        origin_ns_ = std::min(due, origin_ns_ + creep_ns_);
}

bool SpeakerStream::quiet() const {
    // The queue first: a change popped is one whose sound is already marked.
    return queue_.empty() && mailbox_.load(std::memory_order_acquire) == 0 &&
           !sounding_.load(std::memory_order_acquire);
}

void SpeakerStream::discard() {
    while (queue_.front()) queue_.pop();
    mailbox_.store(0, std::memory_order_release);
}

void SpeakerStream::render(float* out, int frames, std::int64_t now_ns) {
    track_clock(now_ns);
    while (frames > 0) {
        int chunk = std::min(frames, SquareSynth::max_chunk);
        auto start = double(synth_.position());
        auto end = start + chunk;
        while (const SpeakerChange* change = queue_.front()) {
            double at = position_of(change->at_ns);
            if (at >= end) break;
            if (at < start && synth_.silent()) {
                // Nothing sounds yet: the whole sound moves on with its start.
                start_delay_ns_ +=
                    std::int64_t(std::ceil((start - at) / synth_.sample_rate() * 1e9));
                at = start;
            } else if (at < start) {
                late_.fetch_add(1, std::memory_order_relaxed);
                at = start;
            }
            at = std::max(at, last_at_);
            synth_.change(change->divisor, at);
            last_at_ = at;
            // Before the pop, whose release publishes it to quiet().
            sounding_.store(!synth_.silent(), std::memory_order_relaxed);
            queue_.pop();
        }
        // A change that found the queue full is newer than all it held.
        if (queue_.front() == nullptr) {
            if (auto waiting = mailbox_.exchange(0, std::memory_order_acq_rel)) {
                late_.fetch_add(1, std::memory_order_relaxed);
                last_at_ = std::max(start, last_at_);
                synth_.change(std::uint16_t(waiting), last_at_);
                sounding_.store(!synth_.silent(), std::memory_order_release);
            }
        }
        synth_.render(out, chunk, use_filter_ ? &filter_ : nullptr);
        out += chunk;
        frames -= chunk;
    }
}

// --- Offline ---

std::vector<float> render_timeline(const std::vector<SpeakerChange>& changes,
                                   std::int64_t length_ns, double sample_rate,
                                   bool speaker_filter) {
    SquareSynth synth(sample_rate);
    SpeakerFilter filter;
    filter.configure(sample_rate);
    auto length = std::max<std::int64_t>(0, std::llround(double(length_ns) * 1e-9 * sample_rate));
    std::vector<float> out(static_cast<std::size_t>(length));
    // The synth lags by kernel_half samples: its first ones are dropped, so
    // that sample n is the speaker at n / sample_rate.
    const std::int64_t lag = SquareSynth::kernel_half;
    float chunk_out[SquareSynth::max_chunk];
    std::size_t next = 0;
    for (std::int64_t done = 0; done < length + lag;) {
        int chunk = int(std::min<std::int64_t>(SquareSynth::max_chunk, length + lag - done));
        for (; next < changes.size(); ++next) {
            double at = double(changes[next].at_ns) * 1e-9 * sample_rate;
            if (at >= double(done + chunk)) break;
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
        auto v = std::lround(std::clamp(double(s), -1.0, 1.0) * 32767);
        put_le(file, std::uint32_t(std::int16_t(v)) & 0xFFFF, 2);
    }
    return bool(file);
}

bool write_timeline_wav(const std::string& path, const std::vector<SpeakerChange>& changes,
                        std::int64_t length_ns, int sample_rate, bool speaker_filter) {
    return write_wav(path, render_timeline(changes, length_ns, sample_rate, speaker_filter),
                     sample_rate);
}
