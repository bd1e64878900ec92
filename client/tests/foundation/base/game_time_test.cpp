// Game time: the whole-number conversions, the ticks' wrap and deadline test, and the animation step.
#include "base/game_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quellix::base {
namespace {

TEST(GameTime, MillisecondsToWholeTicksDropOrRoundTheFraction)
{
    struct Case {
        int64_t ms;
        int64_t whole;
        int64_t nearest;
    };
    constexpr Case cases[] = {
        { 0, 0, 0 },
        { 4, 0, 0 },
        { 5, 0, 1 },
        { 9, 0, 1 },
        { 10, 1, 1 },
        { 14, 1, 1 },
        { 15, 1, 2 },
        { 1235, 123, 124 },
        { int64_t { 1 } << 40, 109'951'162'777, 109'951'162'778 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(ms_to_whole_ticks(c.ms), c.whole);
        EXPECT_EQ(ms_to_nearest_ticks(c.ms), c.nearest);
    }
    // A negative time drops its fraction toward zero, as a report that cuts it to 16 bits expects.
    EXPECT_EQ(ms_to_whole_ticks(int32_t { -9 }), 0);
    EXPECT_EQ(ms_to_whole_ticks(int32_t { -19 }), -1);
}

TEST(GameTime, TicksToWholeMillisecondsTenthsAndSeconds)
{
    struct Case {
        uint32_t ticks;
        uint32_t ms;
        uint32_t tenths;
        uint32_t seconds;
        uint32_t seconds_rounded_up;
    };
    constexpr Case cases[] = {
        { 0, 0, 0, 0, 0 },
        { 1, 10, 0, 0, 1 },
        { 9, 90, 0, 0, 1 },
        { 10, 100, 1, 0, 1 },
        { 99, 990, 9, 0, 1 },
        { 100, 1000, 10, 1, 1 },
        { 101, 1010, 10, 1, 2 },
        { 250, 2500, 25, 2, 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(ticks_to_whole_ms(c.ticks), c.ms);
        EXPECT_EQ(ticks_to_whole_tenths(c.ticks), c.tenths);
        EXPECT_EQ(ticks_to_whole_seconds(c.ticks), c.seconds);
        EXPECT_EQ(ticks_to_seconds_rounded_up(c.ticks), c.seconds_rounded_up);
    }
    // The type's own range: the largest 16-bit count reaches into second 656, a 64-bit count keeps its high bits.
    EXPECT_EQ(ticks_to_seconds_rounded_up(uint16_t { 65535 }), 656);
    EXPECT_EQ(ticks_to_whole_seconds(uint64_t { 1 } << 40), (uint64_t { 1 } << 40) / 100);
}

TEST(GameTime, TheNextTickStartsAtTheNextTenMilliseconds)
{
    struct Case {
        double ms;
        double left;
    };
    constexpr Case cases[] = { { 0.0, 10.0 }, { 3.5, 6.5 }, { 9.95, 0.05 }, { 1000.0, 10.0 }, { 1009.9, 0.1 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_NEAR(ms_to_next_tick(c.ms), c.left, 1e-9);
    }
    EXPECT_DOUBLE_EQ(ticks_to_ms(ms_to_ticks(1234.5)), 1234.5);
    EXPECT_DOUBLE_EQ(ticks_to_seconds(250.0), 2.5);
}

TEST(GameTime, TickDifferencesWrapAt31Bits)
{
    EXPECT_EQ(tick_add(TICK_MASK, 1), 0u);
    EXPECT_EQ(tick_add(0, -1), TICK_MASK);
    EXPECT_EQ(tick_diff(0, TICK_MASK), 1);
    EXPECT_EQ(tick_diff(TICK_MASK, 0), -1);
    EXPECT_EQ(tick_diff(5, 2), 3);
    EXPECT_EQ(tick_diff(2, 5), -3);
    EXPECT_EQ(tick_diff(0x3FFF'FFFFu, 0), 0x3FFF'FFFF);
    EXPECT_EQ(tick_diff(0x4000'0000u, 0), -0x4000'0000);
    // Bit 31 of either operand does not count.
    EXPECT_EQ(tick_diff(0x8000'0005u, 2), 3);
    EXPECT_TRUE(tick_after(3, TICK_MASK - 2));
    EXPECT_FALSE(tick_after(TICK_MASK - 2, 3));
    EXPECT_FALSE(tick_after(7, 7));
    // A deadline is reached on its own tick, and across the wrap.
    EXPECT_TRUE(tick_reached(7, 7));
    EXPECT_TRUE(tick_reached(1, TICK_MASK));
    EXPECT_FALSE(tick_reached(TICK_MASK, 1));
}

TEST(GameTime, AnAnimationShowsANewFrameEveryTenTicks)
{
    struct Case {
        uint32_t tick;
        uint32_t step;
    };
    constexpr Case cases[] = { { 0, 0 }, { 9, 0 }, { 10, 1 }, { 19, 1 }, { 20, 2 }, { TICK_MASK, 214'748'364 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(animation_step(c.tick), c.step);
    }
}

}
}
