// The PC speaker on the user's sound device.
#pragma once

#include <memory>

#include "host/host_speaker.h"

// Opens the default sound device in the background and returns at once.
// Where there is no device, the speaker stays silent.
std::unique_ptr<HostSpeaker> open_host_speaker();
