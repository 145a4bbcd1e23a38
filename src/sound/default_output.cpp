// Which output is the user's default, on Linux: the sound server's where
// one answers, else ALSA's default device, unless the user named a server
// (then that one or none).
#include "sound/output.h"

std::unique_ptr<Output> open_default_output(OutputClock::time_point deadline) {
    if (auto output = open_pulse_output(deadline)) return output;
    if (sound_server_named()) return nullptr;
    return open_alsa_output();
}
