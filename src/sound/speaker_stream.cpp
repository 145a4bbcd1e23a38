#include "sound/speaker_stream.h"

#include <algorithm>
#include <cmath>

namespace {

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
// A callback this much earlier than the mapping says means the device is
// still filling its buffer, back to back: a new stream's first callbacks,
// or those after a stall. The mapping is taken as settled only after a
// callback within this of it, and no change is played before: a sound
// started on an unsettled mapping would hold it, and the callbacks that
// follow would run ahead of it and find every later change late. Above the
// jitter of a loaded machine's wake-ups, below a buffer's length.
constexpr std::int64_t unsettled_ns = 2'000'000;
// A device whose callbacks never settle is taken as settled after these.
constexpr int most_unsettled = 8;
// A change that waited longer than this for the stream to start (a device
// that hung while it set up or opened again) is dropped at its first
// callback: its sound is over, or long past its start, and playing it then
// would sound it out of its time. The speaker gives up on a set-up after
// as long.
constexpr std::int64_t stale_ns = 1'000'000'000;

}  // namespace

void SpeakerStream::configure(double sample_rate, int frames_per_buffer, bool speaker_filter) {
    synth_ = SquareSynth(sample_rate);
    filter_.configure(sample_rate);
    use_filter_ = speaker_filter;
    latency_samples_ = frames_per_buffer + wake_up_slack_s * sample_rate;
    last_at_ = 0;
    anchored_ = false;
    unsettled_ = 0;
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
        unsettled_ = 1;
        return;
    }
    if (!synth_.silent()) return;
    start_delay_ns_ = 0;  // the delayed sound is over; the next one starts on time
    bool filling = due<origin_ns_ - unsettled_ns, stalled = due - origin_ns_> stall_ns;
    if ((filling || stalled) && unsettled_ < most_unsettled) {
        origin_ns_ = due;
        ++unsettled_;
        return;
    }
    unsettled_ = 0;
    if (due < origin_ns_ || stalled)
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
    if (!anchored_) {
        const SpeakerChange* change;
        while ((change = queue_.front()) && change->at_ns < now_ns - stale_ns) queue_.pop();
    }
    track_clock(now_ns);
    while (frames > 0) {
        int chunk = std::min(frames, SquareSynth::max_chunk);
        auto start = double(synth_.position());
        auto end = start + chunk;
        while (const SpeakerChange* change = unsettled_ ? nullptr : queue_.front()) {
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
        if (!unsettled_ && queue_.front() == nullptr) {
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
