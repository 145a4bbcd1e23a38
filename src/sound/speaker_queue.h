// The speaker's changes on their way from the machine's thread to the
// device's: a lock-free queue, one writer and one reader.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// One change of the speaker: on at timer_oscillator_hz / divisor, or off (0),
// at a moment on some nanosecond clock (steady_clock's, or a timeline's own).
struct SpeakerChange {
    std::int64_t at_ns = 0;
    std::uint16_t divisor = 0;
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
