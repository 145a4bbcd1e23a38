// The speaker behind a sound device: changes stamped on the machine's clock,
// played at sample positions of the device's stream.
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/speaker_queue.h"
#include "host/square_synth.h"

// The speaker behind a sound device: the main thread submits changes
// stamped on the steady clock; the device's callback renders each at the
// sample position of its stamp plus a fixed latency. The callback's wake-up
// times give the clock-to-sample mapping. While the speaker is off the
// mapping follows the device at once (its earliest wake-ups, and a stall,
// such as a sound server that takes its time to start a new stream); while
// it sounds the mapping holds still, so a burst of tones keeps its spacing to
// the sample and a tone its length, whatever the device does meanwhile. A
// sound whose start was due before the device could play it (a stream just
// opened) starts late and whole: the mapping moves on by the delay; but what
// waited more than a second for the stream to start is dropped.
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
    int unsettled_ = 0;  // callbacks in a row since the mapping last moved a step: none played
    std::int64_t origin_ns_ = 0;
    std::int64_t creep_ns_ = 0;          // per callback, to follow a slower device clock
    std::int64_t start_delay_ns_ = 0;    // how late the sounding sound started
    std::atomic<bool> sounding_{false};  // the synth is on, as its last change left it
    std::atomic<std::uint32_t> late_{0};
};
