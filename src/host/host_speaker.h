// The PC speaker as a host's sound device takes it: the machine's timeline
// stamps each change; the sound comes out at those times, behind a fixed
// latency. The terminal host drives one; main.cpp picks which.
#pragma once

#include <chrono>
#include <cstdint>

class HostSpeaker {
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~HostSpeaker() = default;
    // The speaker at timer_oscillator_hz / divisor from this moment on; 0 = off.
    virtual void set(std::uint16_t divisor, Clock::time_point at) = 0;
    // A key was typed, and every sound follows a key: a device not set up
    // yet, or let go after a silence, should start opening now. Never blocks.
    virtual void wake() {}
};
