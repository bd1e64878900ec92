#include "base/clock.h"

#include "support/env_guard.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>

namespace quellix::base {
namespace {

TEST(Clock, TicksAreTenMillisecondsMaskedTo31Bits)
{
    EXPECT_EQ(ticks_from_ms(0.0, 0), 0u);
    EXPECT_EQ(ticks_from_ms(9.99, 0), 0u);
    EXPECT_EQ(ticks_from_ms(10.0, 0), 1u);
    EXPECT_EQ(ticks_from_ms(12345.6, 5), 1239u);
    // The tick after 2^31 - 1 is 0.
    double const last_tick_ms = (2147483647.0) * 10.0;
    EXPECT_EQ(ticks_from_ms(last_tick_ms, 0), 0x7FFF'FFFFu);
    EXPECT_EQ(ticks_from_ms(last_tick_ms + 10.0, 0), 0u);
    EXPECT_EQ(ticks_from_ms(0.0, 0xFFFF'FFFFu), 0x7FFF'FFFFu);
    // Beyond 32 bits of ticks the count saturates before the mask.
    EXPECT_EQ(ticks_from_ms(1e12, 0), 0x7FFF'FFFFu);
    EXPECT_EQ(ticks_from_ms(1e12, 1), 0u);
}

TEST(Clock, AnOffsetsFractionMovesTheTimeAndItsWholeTicksMoveTheTick)
{
    // 12345.6 ms is tick 1234 and 0.56 of the next; half a tick more crosses into 1235.
    EXPECT_EQ(offset_tick(12345.6, 0, 0.0f), 1234u);
    EXPECT_EQ(offset_tick(12345.6, 0, 0.5f), 1235u);
    EXPECT_EQ(offset_tick(12345.6, 5, 0.5f), 1240u);
    EXPECT_EQ(offset_tick(12345.6, 5, -0.6f), 1238u);
    // A negative offset wraps to the 31-bit tick before.
    EXPECT_EQ(offset_tick(0.0, -1, 0.0f), 0x7FFF'FFFFu);
    // The part of the tick gone by is what the fraction leaves after the point; the whole ticks never touch it.
    double const ticks = offset_ticks(12345.6, 0.5f);
    EXPECT_NEAR(ticks - std::floor(ticks), 0.06, 1e-6);
    EXPECT_EQ(static_cast<uint32_t>(std::floor(ticks)), offset_tick(12345.6, 0, 0.5f));
}

TEST(Clock, ProcessClockStartsNearZeroAndNeverGoesBack)
{
    double const first = monotonic_ms();
    double const second = monotonic_ms();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(second, first);
    EXPECT_LE(tick_clock(0), ticks_from_ms(monotonic_ms(), 0));
}

std::tm breakdown(int yday, int hour, int minute)
{
    std::tm time {};
    time.tm_yday = yday;
    time.tm_hour = hour;
    time.tm_min = minute;
    return time;
}

TEST(Clock, TimezoneBiasFromBreakdowns)
{
    struct Case {
        char const* name;
        std::tm utc;
        std::tm local;
        uint16_t bias;
    };
    Case const cases[] = {
        { "UTC+2", breakdown(100, 12, 0), breakdown(100, 14, 0), 65416 },
        { "UTC-5", breakdown(100, 12, 0), breakdown(100, 7, 0), 300 },
        { "UTC+2 past local midnight", breakdown(100, 23, 0), breakdown(101, 1, 0), 65416 },
        { "UTC-5 before UTC midnight", breakdown(101, 2, 0), breakdown(100, 21, 0), 300 },
        { "UTC+5:45 across New Year", breakdown(364, 20, 0), breakdown(0, 1, 45), static_cast<uint16_t>(-345) },
        { "UTC-10 across New Year", breakdown(0, 5, 0), breakdown(365, 19, 0), 600 },
        { "UTC", breakdown(10, 0, 0), breakdown(10, 0, 0), 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timezone_bias_minutes(c.utc, c.local), c.bias);
    }
}

TEST(Clock, TimezoneBiasFollowsTheLocalZone)
{
    test::EnvGuard env;
    env.set("TZ", "EET-2");
    tzset();
    EXPECT_EQ(timezone_bias_minutes(), 65416);
    env.set("TZ", "EST5");
    tzset();
    EXPECT_EQ(timezone_bias_minutes(), 300);
    env.set("TZ", "UTC0");
    tzset();
    EXPECT_EQ(timezone_bias_minutes(), 0);
}

}
}
