// The machine's logical time. Each delay adds exactly its milliseconds to a
// running deadline, so a hundred pauses of 80 ms take 8.0 s and speaker
// changes are stamped where the program meant them, not where a late
// wake-up happened to land.
#pragma once

#include <chrono>
#include <thread>

class Timeline {
  public:
    using Clock = std::chrono::steady_clock;

    // The logical now: the running deadline, or the real clock when the
    // deadline has fallen this far behind (the program was busy or idle).
    static constexpr auto resnap_after = std::chrono::milliseconds(10);

    Clock::time_point now() {
        auto real = Clock::now();
        if (real - deadline_ > resnap_after) deadline_ = real;
        return deadline_;
    }

    // The deadline of a delay that starts now; the caller waits for it.
    Clock::time_point advance(unsigned milliseconds) {
        deadline_ = now() + std::chrono::milliseconds(milliseconds);
        return deadline_;
    }

    void delay(unsigned milliseconds) { std::this_thread::sleep_until(advance(milliseconds)); }

  private:
    Clock::time_point deadline_ = Clock::now();
};
