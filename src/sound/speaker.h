// The PC speaker on the user's sound device.
#pragma once

#include <memory>

#include "host/host_speaker.h"

// Opens the default sound device in the background and returns at once.
// Where there is no device, the speaker stays silent. In a session logged in
// from elsewhere (SSH) there is none, unless PULSE_SERVER names a server:
// null, and nothing is opened or contacted.
std::unique_ptr<HostSpeaker> open_host_speaker();
