/*
 * Checks DisplayClock, which is fed the time of each present or acquisition. It keeps the
 * intervals between these times as samples for a median refresh period and holds a phase on that
 * period's grid. The presents clock divides a long interval into whole periods before sampling it.
 * The acquisitions clock does not divide, and it tolerates a few late observations before jumping
 * to one.
 */
#include "render/display_clock.h"

#include <gtest/gtest.h>

namespace quellix::render {
namespace {

TEST(DisplayClock, SplitsMultiplePeriodsAndIgnoresIntervalsOutOfRange)
{
    struct Case {
        char const* name;
        double interval;
        bool sampled;
    };
    Case const cases[] = {
        { "one period", 16.7, true },
        { "two periods count as one", 33.4, true },
        { "200 ms is divided by 8", 200.0, true },
        { "2 ms is no refresh", 2.0, false },
        { "350 ms is still too long after dividing by 8", 350.0, false },
    };
    // Each case starts a fresh clock at a 16.7 ms period, and the first observation only sets a
    // reference. 200 / 8 = 25 ms is sampled, while 350 / 8 = 43.75 ms and 2 ms are not.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayClock clock = DisplayClock::for_presents();
        clock.set_period(16.7);
        clock.observe_interval(1000.0);
        clock.observe_interval(1000.0 + c.interval);
        EXPECT_EQ(clock.sample_count(), c.sampled ? 1u : 0u);
    }
    // Without splitting, 50 ms is out of range and not sampled, but it is still the last observation.
    DisplayClock acquisitions = DisplayClock::for_acquisitions();
    acquisitions.observe_interval(0.0);
    acquisitions.observe_interval(50.0);
    EXPECT_EQ(acquisitions.sample_count(), 0u);
    // Measured from 50 rather than 0, this interval is 16.7 ms, so it is sampled.
    acquisitions.observe_interval(66.7);
    EXPECT_EQ(acquisitions.sample_count(), 1u);
}

TEST(DisplayClock, PeriodFollowsTheMedianFromTheSixthSample)
{
    DisplayClock clock = DisplayClock::for_presents();
    double t = 0.0;
    clock.observe_interval(t);
    // With five samples the period stays at the 60 Hz default.
    double const intervals[] = { 6.9, 7.0, 6.95, 6.94, 6.93 };
    for (double const interval : intervals) {
        t += interval;
        clock.observe_interval(t);
        EXPECT_EQ(clock.period(), 1000.0 / 60.0);
    }
    t += 6.92;
    clock.observe_interval(t);
    // Sorted, the six samples are 6.9, 6.92, 6.93, 6.94, 6.95 and 7.0.
    EXPECT_EQ(clock.sample_count(), 6u);
    // The mean of the two middle values of the six.
    EXPECT_DOUBLE_EQ(clock.period(), (6.93 + 6.94) / 2.0);
    for (int i = 0; i < 30; ++i) {
        t += 6.944;
        clock.observe_interval(t);
    }
    // After 36 samples the count holds at the cap.
    EXPECT_EQ(clock.sample_count(), CLOCK_SAMPLES);
}

TEST(DisplayClock, PhaseFollowsSmallDeviationsAndResyncsOnLargeOnes)
{
    DisplayClock clock = DisplayClock::for_presents();
    clock.set_period(16.7);
    EXPECT_EQ(clock.observe_interval(100.0), 100.0);
    EXPECT_EQ(clock.resync_count(), 1u);
    // 5 ms off the grid: the phase moves 15 % of it.
    EXPECT_NEAR(clock.observe_interval(100.0 + 16.7 + 5.0), 100.0 + 16.7 + 0.75, 1e-9);
    EXPECT_EQ(clock.resync_count(), 1u);
    // 6 ms off (more than 35 % of the period): the phase jumps to the observation.
    double const phase = *clock.phase();
    // 6 / 16.7 is 0.36 of a period, past the limit, while the 5 ms before was 0.30.
    EXPECT_EQ(clock.observe_interval(phase + 16.7 + 6.0), phase + 16.7 + 6.0);
    EXPECT_EQ(clock.resync_count(), 2u);

    clock.reset();
    EXPECT_FALSE(clock.phase());
    EXPECT_EQ(clock.period(), 16.7) << "a reset keeps the period";
}

TEST(DisplayClock, ToleratedLateObservationsAdvanceThePhaseUntilTheFourthRelocks)
{
    DisplayClock clock = DisplayClock::for_acquisitions();
    clock.set_period(16.7);
    clock.observe_interval(0.0);
    double phase = 0.0;
    // Each observation comes two periods plus 7 ms after the phase.
    for (int i = 0; i < 3; ++i) {
        double const t = phase + 16.7 + 16.7 + 7.0;
        EXPECT_EQ(clock.observe_interval(t), phase + 16.7) << "a missed refresh: the phase moves one period";
        phase += 16.7;
        EXPECT_FALSE(clock.relocked());
    }
    double const t = phase + 16.7 + 16.7 + 7.0;
    // The fourth late observation becomes the phase itself. relocked stays true only until the
    // next observation.
    EXPECT_EQ(clock.observe_interval(t), t);
    EXPECT_TRUE(clock.relocked());
    clock.observe_interval(t + 16.7);
    EXPECT_FALSE(clock.relocked());
}

}
}
