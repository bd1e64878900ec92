/*
 * Checks that PresentLog records presents only when a statistics source is given, and times only
 * the present that source's latest sample describes, keeping at most 256 entries per source. The
 * FakeStatistics fields are set between presented() and drain() to script what the log sees. It
 * also checks that DeferredReleases runs each retired callback once its submission number has been
 * collected.
 */
#include "render/deferred_release.h"
#include "render/present_log.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quellix::render {
namespace {

class FakeStatistics final : public PresentStatistics {
public:
    // Each call returns one more than the last, so recorded presents get counts 1, 2, 3 in the
    // order the log asks.
    std::optional<uint64_t> last_present_count() override { return ++presents; }
    std::optional<Sample> frame_statistics() override { return sample; }
    /// As a swap chain: only the latest present is described.
    std::optional<std::vector<Sample>> statistics_since_last_drain() override
    {
        // With no sample set, the source reports nothing, so a drain has nothing to time.
        if (!sample)
            return std::nullopt;
        return std::vector<Sample> { *sample };
    }
    double refresh_period_ms() override { return 10.0; }
    bool counter_available() override { return counter; }

    uint64_t presents { 0 };
    std::optional<Sample> sample;
    bool counter { true };
};

TEST(PresentLog, WithoutStatisticsNothingIsRecorded)
{
    PresentLog log;
    for (uint64_t id = 1; id <= 5; ++id)
        log.presented(id, true, nullptr);
    EXPECT_FALSE(log.has_statistics());
    EXPECT_TRUE(log.drain().empty());
}

TEST(PresentLog, OnlyTheFrameTheStatisticsDescribeIsTimed)
{
    auto statistics = std::make_shared<FakeStatistics>();
    PresentLog log;
    for (uint64_t id = 100; id < 104; ++id)
        log.presented(id, true, statistics);
    log.presented(104, false, statistics);
    // Presents 1 to 4 were recorded; the statistics describe present 3, shown two refreshes after the sync.
    statistics->sample = PresentStatistics::Sample { 3, 12, 10, 500.0 };
    auto const events = log.drain();
    // A drain returns every entry up to the described present; only that present itself is timed.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].frame_id, 100u);
    EXPECT_FALSE(events[0].timed);
    EXPECT_TRUE(events[2].timed);
    EXPECT_EQ(events[2].frame_id, 102u);
    // 520 is the sync time 500 plus (12 − 10) refreshes of the fake's 10 ms period.
    EXPECT_EQ(events[2].time_ms, 520.0);
    statistics->sample = PresentStatistics::Sample { 4, 13, 10, 500.0 };
    auto const later = log.drain();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].frame_id, 103u);

    // Samples still come, but without the counter they no longer time anything.
    statistics->counter = false;
    log.presented(105, true, statistics);
    statistics->sample = PresentStatistics::Sample { 5, 13, 10, 500.0 };
    auto const untimed = log.drain();
    ASSERT_EQ(untimed.size(), 1u);
    EXPECT_FALSE(untimed[0].timed) << "no events are timed without the high-resolution counter";
}

TEST(PresentLog, KeepsTheLast256AndForgetsThemWhenTheSourceChanges)
{
    auto statistics = std::make_shared<FakeStatistics>();
    PresentLog log;
    for (uint64_t id = 1; id <= 300; ++id)
        log.presented(id, true, statistics);
    statistics->sample = PresentStatistics::Sample { 300, 0, 0, 0.0 };
    auto const events = log.drain();
    ASSERT_EQ(events.size(), 256u);
    // Of 300 recorded, 256 are kept, so the oldest left is 300 − 256 + 1 = 45.
    EXPECT_EQ(events.front().frame_id, 45u);

    log.presented(301, true, statistics);
    // A different statistics object counts as a new source and clears the old entries.
    log.presented(302, true, std::make_shared<FakeStatistics>());
    EXPECT_TRUE(log.drain().empty()) << "the new source has no statistics yet, and the old entries are gone";
}

TEST(DeferredReleases, RunOnlyOnceTheirSubmissionsHaveFinished)
{
    DeferredReleases releases;
    std::vector<int> ran;
    releases.retire(3, [&] { ran.push_back(3); });
    releases.retire(5, [&] { ran.push_back(5); });
    releases.retire(5, [&] { ran.push_back(55); });
    // A release runs only once collect reaches its submission number; 2 is below 3.
    releases.collect(2);
    EXPECT_TRUE(ran.empty());
    releases.collect(4);
    EXPECT_EQ(ran, (std::vector<int> { 3 }));
    releases.collect(5);
    // Both releases retired at 5 run, in the order they were retired.
    EXPECT_EQ(ran, (std::vector<int> { 3, 5, 55 }));
    releases.retire(9, [&] { ran.push_back(9); });
    releases.collect_all();
    EXPECT_EQ(ran, (std::vector<int> { 3, 5, 55, 9 }));
    // Each release ran once and none is left.
    releases.collect_all();
    EXPECT_EQ(ran.size(), 4u);
}

}
}
