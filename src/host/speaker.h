// The PC speaker on the host's sound device. The machine's timeline stamps
// each change; the sound comes out at those times, behind a fixed latency.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

class HostSpeaker {
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~HostSpeaker() = default;
    // The speaker at timer_oscillator_hz / divisor from this moment on; 0 = off.
    virtual void set(std::uint16_t divisor, Clock::time_point at) = 0;
    // A key was typed, and every sound follows a key: a device let go after
    // a silence should start opening again now. Never blocks.
    virtual void wake() {}
};

// Opens the default sound device in the background and returns at once.
// Where there is no device, the speaker stays silent.
std::unique_ptr<HostSpeaker> open_host_speaker();
