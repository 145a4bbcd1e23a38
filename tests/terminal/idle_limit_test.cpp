// TMOUT as bash takes it for an idle login shell: a number of seconds in
// plain decimal digits; unset, empty, 0 or anything else is no limit.
#include <gtest/gtest.h>

#include "terminal/terminal_host.h"

namespace {

TEST(IdleLimit, TakesTmoutAsBashDoes) {
    struct Case {
        const char* value;
        long seconds;
    };
    const Case cases[] = {
        {"1", 1},
        {"900", 900},
        {"0900", 900},  // decimal, never octal
        {nullptr, 0},
        {"", 0},
        {"0", 0},
        {"-5", 0},
        {"+5", 0},
        {" 5", 0},
        {"5 ", 0},
        {"1.5", 0},
        {"5s", 0},
        {"0x10", 0},
        {"abc", 0},
        // Beyond any clock's reach: as good as no limit, but never wrapped
        // round to a short one or a negative one.
        {"99999999999999999999999", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(idle_limit_seconds(c.value), c.seconds);
    }
}

}  // namespace
