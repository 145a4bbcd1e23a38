// The machine's logical time. Each delay adds exactly its milliseconds to a
// running deadline, so a hundred pauses of 80 ms take 8.0 s and speaker
// changes are stamped where the program meant them, not where a late
// wake-up happened to land. The terminal and the web hosts keep one each,
// on their own clocks and with their own bound for lateness.
#pragma once

#include <algorithm>
#include <chrono>

template <class ClockType>
class BasicTimeline {
  public:
    using Clock = ClockType;

    // The deadline may fall this far behind the real clock and still be
    // caught up by the delays that follow; beyond it (the program was busy,
    // or the host's timers woke late) the time starts again from the clock.
    explicit BasicTimeline(typename Clock::duration resnap_after)
        : resnap_after_(resnap_after) {}

    // The logical now: the running deadline, or the real clock.
    typename Clock::time_point now() {
        auto real = Clock::now();
        if (real - deadline_ > resnap_after_) deadline_ = real;
        return deadline_;
    }

    // The deadline of a delay that starts now; the caller waits for it.
    typename Clock::time_point advance(unsigned milliseconds) {
        deadline_ = now() + std::chrono::duration_cast<typename Clock::duration>(
                                std::chrono::milliseconds(milliseconds));
        return deadline_;
    }

    // The machine waited on the user until now: its time goes on from here,
    // whatever the resnap bound.
    void waited() { deadline_ = std::max(deadline_, Clock::now()); }

    // The process was stopped from `from` until `until`: the machine's time
    // did not run meanwhile, so what was left of a delay then is left now.
    void stopped(typename Clock::time_point from, typename Clock::time_point until) {
        if (deadline_ > from) deadline_ += until - from;
    }

    // Where the delay that runs, or ran last, ends.
    typename Clock::time_point deadline() const { return deadline_; }

  private:
    typename Clock::duration resnap_after_;
    typename Clock::time_point deadline_ = Clock::now();
};

using Timeline = BasicTimeline<std::chrono::steady_clock>;
