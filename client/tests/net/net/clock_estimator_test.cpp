#include "net/clock_estimator.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::net {
namespace {

ClockSample sample(double offset, double time_ms, int32_t round_trip_ms = 50)
{
    return { offset, time_ms, round_trip_ms / 2, round_trip_ms };
}

std::vector<double> offsets_of(std::vector<ClockSample> const& samples)
{
    std::vector<double> offsets;
    for (auto const& s : samples)
        offsets.push_back(s.offset_ticks);
    return offsets;
}

// How many outliers like `outlier`, the first at its time and then half a second apart, a copy of the estimator
// takes before it restarts: what is left of the run it counts toward; 0 when eight bring no restart.
int outliers_until_restart(ClockEstimator estimator, ClockSample outlier)
{
    for (int added = 1; added <= 8; ++added, outlier.time_ms += 500) {
        uint64_t const before = estimator.sample_count();
        estimator.add(outlier);
        if (estimator.sample_count() <= before)
            return added;
    }
    return 0;
}

TEST(ClockEstimator, MediansAndReduction)
{
    EXPECT_DOUBLE_EQ(median_of({ 4, 1, 3, 2 }), 2.5);
    EXPECT_DOUBLE_EQ(median_of({ 5, 1, 3 }), 3.0);
    EXPECT_DOUBLE_EQ(median_of({}), 0.0);
    EXPECT_DOUBLE_EQ(median_absolute_deviation({ 1, 2, 3, 4, 100 }), 1.0);

    EXPECT_DOUBLE_EQ(reduce_ticks(1073741824.0), -1073741824.0); // 2^30 lies outside [-2^30, 2^30)
    EXPECT_DOUBLE_EQ(reduce_ticks(-1073741824.0), -1073741824.0);
    EXPECT_DOUBLE_EQ(reduce_ticks(2147483648.0 + 5.5), 5.5);
    EXPECT_DOUBLE_EQ(reduce_ticks(-3.25), -3.25);
}

TEST(ClockEstimator, SelectKeepsRecentQuickAndAgreeingSamples)
{
    struct Case {
        char const* what;
        std::vector<ClockSample> samples;
        double now_ms;
        double window_ms;
        std::vector<double> kept_offsets;
    };
    Case const cases[] = {
        { "ages outside 0..window are left out", { sample(1, 0), sample(2, 5000), sample(3, 9000), sample(4, 10001) },
            10000, 5000, { 2, 3 } },
        { "a slow round trip is left out",
            { sample(1, 0, 50), sample(1, 1, 52), sample(1, 2, 48), sample(1, 3, 51), sample(9, 4, 300) }, 10, 100,
            { 1, 1, 1, 1 } },
        { "an offset far from the median is left out",
            { sample(100, 0), sample(100.5, 1), sample(99.5, 2), sample(100.2, 3), sample(130, 4) }, 10, 100,
            { 100, 100.5, 99.5, 100.2 } },
        { "two samples are never filtered by offset", { sample(100, 0), sample(130, 1) }, 10, 100, { 100, 130 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(offsets_of(select_clock_samples(c.samples, c.now_ms, c.window_ms)), c.kept_offsets);
    }
}

// Outliers are kept but counted; a fourth in the same direction is a real step, and the estimator starts again
// from its newest samples, which already show the new level.
TEST(ClockEstimator, FourOutliersInOneDirectionAreAStep)
{
    ClockEstimator estimator;
    double time = 0;
    for (int i = 0; i < 10; ++i, time += 500)
        EXPECT_FALSE(estimator.add(sample(100, time)));

    for (int run = 1; run <= 3; ++run, time += 500) {
        EXPECT_TRUE(estimator.add(sample(110, time)));
        EXPECT_EQ(outliers_until_restart(estimator, sample(110, time + 500)), 4 - run);
    }
    EXPECT_EQ(estimator.sample_count(), 13u);
    EXPECT_NEAR(estimator.estimate(time).offset_ticks, 100.0, 1e-9) << "outliers do not move the estimate";

    EXPECT_TRUE(estimator.add(sample(110, time)));
    EXPECT_EQ(estimator.sample_count(), 4u);
    EXPECT_EQ(offsets_of(estimator.recent_samples()), (std::vector<double> { 110, 110, 110, 110 }));
    EXPECT_NEAR(estimator.estimate(time).offset_ticks, 110.0, 1e-9);

    // The new level is the norm, and a run starts from nothing.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(estimator.add(sample(110, time += 500)));
    EXPECT_EQ(outliers_until_restart(estimator, sample(120, time + 500)), 4);
}

TEST(ClockEstimator, OutlierRunsRestartOnPassesAndDirectionChanges)
{
    ClockEstimator estimator;
    double time = 0;
    // Below eight samples nothing is tested, however wild; the wild one then drops out of the comparisons.
    for (int i = 0; i < 9; ++i, time += 500)
        EXPECT_FALSE(estimator.add(sample(i == 3 ? 500 : 100, time)));

    // The length of a run shows in how many more outliers of its direction make a restart.
    EXPECT_TRUE(estimator.add(sample(110, time += 500)));
    EXPECT_TRUE(estimator.add(sample(110, time += 500)));
    EXPECT_EQ(outliers_until_restart(estimator, sample(110, time + 500)), 2);
    EXPECT_TRUE(estimator.add(sample(90, time += 500)));
    EXPECT_EQ(outliers_until_restart(estimator, sample(90, time + 500)), 3);
    EXPECT_FALSE(estimator.add(sample(100.5, time += 500)));
    EXPECT_EQ(outliers_until_restart(estimator, sample(110, time + 500)), 4);

    // A slow round trip is an outlier of its own kind.
    EXPECT_TRUE(estimator.add(sample(100, time += 500, 200)));
    EXPECT_EQ(outliers_until_restart(estimator, sample(100, time + 500, 200)), 3);
    EXPECT_EQ(outliers_until_restart(estimator, sample(110, time + 500)), 4);
}

TEST(ClockEstimator, OffsetsAreUnwrappedNextToTheNewest)
{
    ClockEstimator estimator;
    estimator.add(sample(1073741823.5, 0)); // just below 2^30
    estimator.add(sample(-1073741823.5, 500)); // one tick further round the circle
    EXPECT_DOUBLE_EQ(estimator.last_sample().offset_ticks, 1073741824.5);
}

TEST(ClockEstimator, LongTermRingAveragesEachFiveSecondBucket)
{
    ClockEstimator estimator;
    estimator.add(sample(10, 1000, 40));
    estimator.add(sample(11, 2000, 50));
    estimator.add(sample(12, 4000, 61));
    ASSERT_EQ(estimator.long_term_samples().size(), 1u);
    auto const averaged = estimator.long_term_samples()[0];
    EXPECT_DOUBLE_EQ(averaged.offset_ticks, 11.0);
    EXPECT_NEAR(averaged.time_ms, 7000.0 / 3, 1e-9);
    EXPECT_EQ(averaged.round_trip_ms, 50); // 151 / 3 rounded

    estimator.add(sample(13, 5000));
    EXPECT_EQ(estimator.long_term_samples().size(), 2u);
}

// Feeds one sample per 5 s bucket whose offset grows at `rate` ticks per ms.
ClockEstimator drifting(std::size_t entries, double rate)
{
    ClockEstimator estimator;
    for (std::size_t i = 0; i < entries; ++i) {
        double const time = 5000.0 * static_cast<double>(i);
        estimator.add(sample(200 + rate * time, time));
    }
    return estimator;
}

TEST(ClockEstimator, DriftNeedsSixteenEntriesOverTwoMinutes)
{
    struct Case {
        std::size_t entries;
        double rate;
        double expected;
    };
    Case const cases[] = {
        { 15, 0.00001, 0.0 }, // too few entries
        { 24, 0.00001, 0.0 }, // 115 s: too short a span
        { 25, 0.00001, 0.00001 }, // 120 s
        { 40, -0.000015, -0.000015 }, { 40, 0.00005, 0.00002 }, // clamped to 200 ppm
        { 40, 0.0, 0.0 }, // a slope of zero never stands out
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.entries);
        auto const estimator = drifting(c.entries, c.rate);
        double const now = 5000.0 * static_cast<double>(c.entries - 1);
        EXPECT_NEAR(estimator.drift_rate(now), c.expected, 1e-12);
        EXPECT_NEAR(estimator.estimate(now).rate_ticks_per_ms, c.expected, 1e-12);
    }
}

TEST(ClockEstimator, EstimateIsTheKeptMeanCarriedAlongTheRate)
{
    ClockEstimator empty;
    EXPECT_DOUBLE_EQ(empty.estimate(0).offset_ticks, 0.0);

    ClockEstimator estimator;
    estimator.add(sample(100, 0, 40));
    estimator.add(sample(101, 1000, 60));
    auto const estimate = estimator.estimate(2000);
    EXPECT_DOUBLE_EQ(estimate.offset_ticks, 100.5);
    EXPECT_DOUBLE_EQ(estimate.rate_ticks_per_ms, 0.0);
    EXPECT_DOUBLE_EQ(estimate.uncertainty_ticks, 0.5 + 40.0 / 20);

    // Nothing within two minutes: the newest offset stands.
    EXPECT_DOUBLE_EQ(estimator.estimate(200000).offset_ticks, 101.0);
}

}
}
