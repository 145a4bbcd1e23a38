// The user's default sound output, as the speaker's device thread drives
// it: one stream at a time, fed from the speaker's stream, and let go when
// the speaker says so. Every call but interrupt() is made on that thread.
#pragma once

#include <chrono>
#include <memory>

#include "sound/speaker_stream.h"

using OutputClock = std::chrono::steady_clock;

// Whether a playing stream should be let go, asked between buffers. Each
// question also tells the speaker that the device's thread goes on.
class Playing {
  public:
    virtual ~Playing() = default;
    // True once the stream should go; otherwise `recheck` is when to ask
    // again if nothing happens meanwhile.
    virtual bool over(OutputClock::time_point& recheck) = 0;
    // True when it goes because the program ends: what the device still
    // holds is played out first, until `by` at the latest.
    virtual bool ending(OutputClock::time_point& by) = 0;
};

class Output {
  public:
    virtual ~Output() = default;
    // Opens a stream and plays `stream` into it until `playing` says it is
    // over; false when no stream could be opened or the device failed on the
    // way (a server that went away): the output is then of no further use.
    virtual bool play(SpeakerStream& stream, Playing& playing) = 0;
    // From any thread: a play() that waits asks `playing` again at once.
    virtual void interrupt() {}
};

// The default output and nothing else: through the sound server's own
// client where a server answers, else ALSA's "default" device, unless that
// is itself a sound server's plugin (Linux); CoreAudio's default output
// (macOS). Set up by `deadline` or given up; null where there is none.
std::unique_ptr<Output> open_default_output(OutputClock::time_point deadline);

#ifdef __linux__
// The server's client where PULSE_SERVER names a server or a server's
// socket is in its place; null otherwise, or when it does not answer.
std::unique_ptr<Output> open_pulse_output(OutputClock::time_point deadline);
// ALSA's "default", opened; null where it cannot be, or where it is a
// sound server's plugin (with no server answering, it would start one).
std::unique_ptr<Output> open_alsa_output();
// The user named a server: that one or none.
bool sound_server_named();
#endif
