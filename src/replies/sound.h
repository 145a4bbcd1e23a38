// The speaker effects the replies share.
#pragma once

#include <cstdint>

// Sounds frequency for milliseconds (18 Hz or less is silent but still
// waits); a non-zero stop switches the speaker off afterwards, otherwise the
// next tone follows without a gap and the caller switches it off.
void tone(std::uint16_t frequency, std::uint16_t milliseconds, std::uint8_t stop);

// 1,500 random tones of 1 ms between 40 and 639 Hz, seeded from the clock;
// the speaker is off afterwards.
void crash_noise();
