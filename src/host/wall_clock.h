// The wall clock as DOS reads it: the local time of day to the hundredth
// of a second, and the calendar in seconds. Every host reads the same
// system clock, so this is written once for all of them.
#pragma once

#include <cstdint>
#include <ctime>

#include "console/host.h"

inline TimeOfDay local_time_of_day() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return TimeOfDay{static_cast<std::uint8_t>(local.tm_hour),
                     static_cast<std::uint8_t>(local.tm_min),
                     static_cast<std::uint8_t>(local.tm_sec),
                     static_cast<std::uint8_t>(now.tv_nsec / 10'000'000)};
}

inline std::int64_t calendar_seconds_now() { return static_cast<std::int64_t>(std::time(nullptr)); }
