// The speaker's timeline rendered offline, and written as a WAV file: what
// the renderer's tests measure, through the same synthesis the device plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/speaker_queue.h"

// Offline: the speaker timeline rendered from time 0 to `length_ns` at
// `sample_rate`, each change at exactly its stamp (no latency, no kernel delay).
std::vector<float> render_timeline(const std::vector<SpeakerChange>& changes,
                                   std::int64_t length_ns, double sample_rate = 48000,
                                   bool speaker_filter = true);

// 16-bit mono PCM. False when the file cannot be written.
bool write_wav(const std::string& path, const std::vector<float>& samples, int sample_rate);
bool write_timeline_wav(const std::string& path, const std::vector<SpeakerChange>& changes,
                        std::int64_t length_ns, int sample_rate = 48000,
                        bool speaker_filter = true);
