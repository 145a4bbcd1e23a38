#include "replies/sound.h"

#include "core/shell.h"

void tone(std::uint16_t frequency, std::uint16_t milliseconds, std::uint8_t stop) {
    speaker_on(frequency);
    delay_ms(milliseconds);
    if (stop) speaker_off();
}

void crash_noise() {
    constexpr int noise_tones = 1500;
    // The low 16 bits of the calendar time: every crash sounds different.
    random_seed(static_cast<unsigned>(calendar_seconds() & 0xFFFF));
    for (int i = 0; i < noise_tones; ++i) {
        std::int32_t r = random_value();
        tone(static_cast<std::uint16_t>(r * 600 / 32768 + 40), 1, 0);
    }
    speaker_off();
}
