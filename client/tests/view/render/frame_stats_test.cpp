// Frame statistics: the switch, the phase marks, slow frames and the report on recorded frames.
#include "render/frame_stats.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quellix::render {
namespace {

// frame_stats_interval_ms reads the switch as a count of seconds and gives the report interval in
// milliseconds. Only a positive finite number turns reports on, so "2" gives 2000 and "0.5" gives
// 500. Unset, zero, negative, non-numeric and "nan" values all give nullopt, which leaves reports
// off.
TEST(FrameStats, ReportSwitch)
{
    struct Case {
        std::optional<std::string> value;
        std::optional<double> interval_ms;
    };
    Case const cases[] = {
        { std::nullopt, std::nullopt },
        { "0", std::nullopt },
        { "-1", std::nullopt },
        { "abc", std::nullopt },
        { "nan", std::nullopt },
        { "2", 2000.0 },
        { "0.5", 500.0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        EXPECT_EQ(frame_stats_interval_ms(c.value), c.interval_ms);
    }
}

/// Frames at a 16 ms period: acquired on the grid, `work_ms` of work each.
void record_frames(FrameStats& stats, test::ManualClock& clock, int count, double work_ms, float phase = 0.25f)
{
    for (int i = 0; i < count; ++i) {
        // Each frame acquires at the current clock time t, with a target one 16 ms period later.
        double const t = clock.now_ms();
        stats.record_acquire(t, t + 16.0, 16.0);
        stats.begin_frame(t);
        // The render phase id is t / 10 truncated, so each frame at a distinct time gets its own
        // id. Every frame reports the same phase, which is 0.25 unless the caller passes another.
        stats.record_render_phase(static_cast<uint32_t>(t / 10.0), phase);
        clock.advance_ms(work_ms);
        // The mark comes after the work, so the "update" phase of each frame lasts exactly
        // work_ms.
        stats.mark_phase("update");
        (void)stats.end_frame(clock.now_ms());
        // This advances the rest of the period, so the next frame starts exactly 16 ms after this
        // one. It assumes work_ms is at most 16.
        clock.advance_ms(16.0 - work_ms);
    }
}

TEST(FrameStats, FewFramesReportOnlyTheirCount)
{
    test::ManualClock clock(100.0);
    FrameStats stats(std::nullopt, clock);
    record_frames(stats, clock, 7, 1.0);
    // Seven frames give a report that holds only their count.
    EXPECT_EQ(stats.report(clock.now_ms()), R"({"frames":7})");
}

TEST(FrameStats, ReportOfRecordedFrames)
{
    test::ManualClock clock(100.0);
    FrameStats stats(std::nullopt, clock);
    record_frames(stats, clock, 20, 1.0);
    // A hitch of 9 periods is a stall, not an interval.
    clock.advance_ms(9 * 16.0);
    record_frames(stats, clock, 1, 3.0);
    auto const report = nlohmann::json::parse(stats.report(clock.now_ms()));
    EXPECT_EQ(report["frames"], 21);
    EXPECT_EQ(report["stalls"], 1);
    EXPECT_EQ(report["interval_p50_ms"], 16.0);
    EXPECT_EQ(report["fps"], 62.5);
    EXPECT_EQ(report["phase_ahead_pct"], 100.0);
    // Only the last frame worked 3 ms, so it is the only slow frame and its "update" mark reads 3.
    EXPECT_EQ(report["work_max_ms"], 3.0);
    ASSERT_EQ(report["slow"].size(), 1u);
    EXPECT_EQ(report["slow"][0]["update"], 3.0);
    // Key order is checked on the raw text because nlohmann::json sorts keys when it parses.
    // "work_max_ms" before "slow" is not alphabetical, so the report keeps an order of its own.
    std::string const text = stats.report(clock.now_ms());
    EXPECT_LT(text.find("\"frames\""), text.find("\"seconds\""));
    EXPECT_LT(text.find("\"work_max_ms\""), text.find("\"slow\""));
}

TEST(FrameStats, PhaseKeysAbsentWhenEveryPhaseIsZero)
{
    test::ManualClock clock(100.0);
    FrameStats stats(std::nullopt, clock);
    // With the phase at 0 on every frame, the phase_min keys are left out of the report entirely.
    record_frames(stats, clock, 10, 1.0, 0.0f);
    auto const text = stats.report(clock.now_ms());
    EXPECT_EQ(text.find("phase_min"), std::string::npos) << text;
}

TEST(FrameStats, SlowFramesAndPhaseMarks)
{
    test::ManualClock clock(100.0);
    FrameStats stats(std::nullopt, clock);
    // The first frame takes nine marks 0.25 ms apart and ends 2 ms after it begins, which is
    // exactly the threshold.
    stats.record_acquire(100.0, 116.0, 16.0);
    stats.begin_frame(100.0);
    char const* names[] = { "a", "b", "c", "d", "e", "f", "g", "h", "ninth" };
    for (auto const* name : names) {
        clock.advance_ms(0.25);
        stats.mark_phase(name);
    }
    (void)stats.end_frame(102.0);
    // This frame is 2.01 ms and takes no marks, so the slow frame it makes must not carry the
    // first frame's marks.
    stats.begin_frame(110.0);
    (void)stats.end_frame(112.01);
    // Eight quick frames, with acquires 16 ms apart, bring the total to ten frames.
    for (int i = 0; i < 8; ++i) {
        stats.record_acquire(120.0 + 16.0 * i, 0.0, 16.0);
        stats.begin_frame(0.0);
        (void)stats.end_frame(0.5);
    }
    auto const report = nlohmann::json::parse(stats.report(200.0));
    ASSERT_EQ(report["slow"].size(), 1u) << "exactly 2 ms is not slow, 2.01 ms is";
    EXPECT_EQ(report["slow"][0]["work_ms"], 2.01);
    EXPECT_FALSE(report["slow"][0].contains("a")) << "the slow frame's marks are its own";

    // This frame takes nine marks a millisecond apart, and the report must not name the ninth.
    FrameStats marks(std::nullopt, clock);
    marks.begin_frame(clock.now_ms());
    for (auto const* name : names) {
        clock.advance_ms(1.0);
        marks.mark_phase(name);
    }
    clock.advance_ms(1.0);
    (void)marks.end_frame(clock.now_ms() + 10.0);
    marks.record_acquire(0.0, 0.0, 16.0);
    auto const slow = marks.report(clock.now_ms());
    EXPECT_EQ(slow.find("ninth"), std::string::npos);
}

TEST(FrameStats, FirstFrameEndStartsTheReportClock)
{
    test::ManualClock clock(100.0);
    // With a 1000 ms interval, the first end_frame at 100 starts the clock. At 1099 only 999 ms
    // have passed, so no report is due. At 1100 one is due. At 1500 none is, because the interval
    // counts again from the report at 1100.
    FrameStats stats(1000.0, clock);
    EXPECT_FALSE(stats.end_frame(100.0));
    EXPECT_FALSE(stats.end_frame(1099.0));
    EXPECT_TRUE(stats.end_frame(1100.0));
    EXPECT_FALSE(stats.end_frame(1500.0));
}

}
}
