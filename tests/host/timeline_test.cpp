// The machine's timeline on a virtual clock: a process stopped in the
// middle of a pause (Ctrl-Z through kill -TSTP, then fg) finds what was left
// of it still left when continued, whatever the stop's length.
#include "host/timeline.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Milliseconds on the virtual clock.
struct VirtualClock {
    using duration = std::chrono::milliseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<VirtualClock>;
    static constexpr bool is_steady = true;
    static inline time_point at{};
    static time_point now() { return at; }
};
using Point = VirtualClock::time_point;
long long ms(Point t) { return t.time_since_epoch().count(); }

TEST(Timeline, AStopTakesNothingOfThePauseItCameIn) {
    struct Case {
        const char* what;
        long long stop, cont;  // the stop's first and last moment
        long long pause_ends;  // where SUBST's 3 s beep begun at 0 ends
    };
    const Case cases[] = {
        {"1 s into it, for 10 s", 1000, 11000, 13000},
        {"at its very start, for 0.5 s", 0, 500, 3500},
        {"in its last millisecond", 2999, 4000, 4001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock::at = Point(0ms);
        BasicTimeline<VirtualClock> timeline(10ms);
        EXPECT_EQ(ms(timeline.advance(3000)), 3000);
        timeline.stopped(Point(std::chrono::milliseconds(c.stop)),
                         Point(std::chrono::milliseconds(c.cont)));
        EXPECT_EQ(ms(timeline.deadline()), c.pause_ends);
    }
    // Stopped while the machine waited on the user: the next pause starts
    // from the clock, whatever the stop took.
    VirtualClock::at = Point(0ms);
    BasicTimeline<VirtualClock> timeline(10ms);
    timeline.advance(100);
    VirtualClock::at = Point(5000ms);
    timeline.waited();
    timeline.stopped(Point(6000ms), Point(9000ms));
    VirtualClock::at = Point(9500ms);
    EXPECT_EQ(ms(timeline.advance(100)), 9600);
}

}  // namespace
