#include "render/frame_deadline.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace quellix::render {
namespace {

constexpr double PERIOD = 1000.0 / 60.0;

// A deadline model locked to a 60 Hz grid at phase 0, with `timed` presents observed (ids 1 to timed).
class Paced {
public:
    explicit Paced(int timed = 8)
    {
        deadline.clock().set_period(PERIOD);
        for (int i = 1; i <= timed; ++i)
            present_and_show(static_cast<uint64_t>(i), std::nullopt, i * PERIOD);
    }

    void present_and_show(uint64_t id, std::optional<Deadline> made, double shown_ms)
    {
        deadline.record_present(id, made, shown_ms - 1.0);
        last_outcome = deadline.adjust_deadline(id, true, shown_ms);
        next_id = id + 1;
    }

    // One paced frame shown `refreshes_late` refreshes after its target.
    PresentOutcome frame(int refreshes_late)
    {
        auto const made = deadline.deadline_for(now);
        EXPECT_TRUE(made);
        if (!made)
            return PresentOutcome::NotRecorded;
        uint64_t const id = next_id;
        present_and_show(id, made, made->target_ms + refreshes_late * PERIOD);
        now = made->target_ms + refreshes_late * PERIOD + 1.0;
        return last_outcome;
    }

    // The lead of the deadline the model gives now: how long before its refresh the frame is to start.
    double lead()
    {
        auto const made = deadline.deadline_for(now);
        EXPECT_TRUE(made);
        return made ? made->target_ms - made->start_ms : 0.0;
    }

    FrameDeadline deadline;
    double now { 200.0 };
    uint64_t next_id { 1 };
    PresentOutcome last_outcome { PresentOutcome::NotRecorded };
};

TEST(FrameDeadline, NoDeadlineBeforeEightTimedPresents)
{
    Paced paced(7);
    EXPECT_FALSE(paced.deadline.deadline_for(200.0));
    paced.present_and_show(8, std::nullopt, 8 * PERIOD);
    auto const made = paced.deadline.deadline_for(200.0);
    ASSERT_TRUE(made);
    // The first lead is the largest: three periods less 1 ms.
    EXPECT_NEAR(paced.deadline.cap(), 49.0, 1e-9);
    EXPECT_NEAR(made->target_ms - made->start_ms, 49.0, 1e-9);
    // The first refresh at or after now + lead.
    EXPECT_GE(made->target_ms, 200.0 + 49.0);
    EXPECT_LT(made->target_ms, 200.0 + 49.0 + PERIOD);
}

TEST(FrameDeadline, LateFramesRaiseTheLeadAndEarlyOnesLowerIt)
{
    Paced paced;
    (void)paced.frame(0);
    double const start = paced.lead();

    // Lower the lead first so that a raise is visible below the cap.
    EXPECT_EQ(paced.frame(-1), PresentOutcome::Early);
    double const after_early = paced.lead();
    EXPECT_NEAR(after_early, start - 0.5 * PERIOD, 1e-9);

    EXPECT_EQ(paced.frame(1), PresentOutcome::Late);
    double const raised = after_early + std::max(0.1 * after_early, 2.0);
    EXPECT_NEAR(paced.lead(), raised, 1e-9);
    // The late frame ended the fast descent an early one starts: six on-time frames no longer take 1 ms off.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(paced.frame(0), PresentOutcome::OnTime);
    EXPECT_NEAR(paced.lead(), raised, 1e-9);
}

TEST(FrameDeadline, AReportTwoRefreshesLateWaitsForConfirmation)
{
    Paced paced;
    (void)paced.frame(0);
    // Three early frames keep the raise below the cap, where a wrong one would show.
    for (int i = 0; i < 3; ++i)
        (void)paced.frame(-1);
    double const before = paced.lead();
    EXPECT_EQ(paced.frame(2), PresentOutcome::Late);
    EXPECT_NEAR(paced.lead(), before, 1e-9);
    EXPECT_EQ(paced.frame(2), PresentOutcome::Late);
    double const expected = before + PERIOD + std::max(0.1 * before, 2.0);
    ASSERT_LT(expected, paced.deadline.cap());
    EXPECT_NEAR(paced.lead(), expected, 1e-9);
    // The confirmation is spent: the next such report waits again.
    EXPECT_EQ(paced.frame(2), PresentOutcome::Late);
    EXPECT_NEAR(paced.lead(), expected, 1e-9);
}

TEST(FrameDeadline, LeadNeverExceedsTheCapAndPersistentMissesFallBack)
{
    test::LogCapture log;
    Paced paced;
    for (int i = 0; i < 20 && !paced.deadline.fallback(); ++i) {
        (void)paced.frame(1);
        if (auto const next = paced.deadline.deadline_for(paced.now)) {
            EXPECT_LE(next->target_ms - next->start_ms, paced.deadline.cap() + 1e-9);
        }
    }
    EXPECT_TRUE(paced.deadline.fallback());
    EXPECT_TRUE(log.contains("missed at the largest budget; drawing as soon as a drawable is free instead"));
    EXPECT_FALSE(paced.deadline.deadline_for(paced.now));
}

TEST(FrameDeadline, OnTimeFramesDescendFastAfterAnEarlyOne)
{
    Paced paced;
    (void)paced.frame(0);
    (void)paced.frame(-1);
    double const after_early = paced.lead();
    // Six on-time frames take 1 ms off.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(paced.frame(0), PresentOutcome::OnTime);
    EXPECT_NEAR(paced.lead(), after_early - 1.0, 1e-9);
}

TEST(FrameDeadline, ReportsBeforeAResetAndOfOlderGenerationsDoNotMoveTheLead)
{
    Paced paced;
    auto const made = paced.deadline.deadline_for(paced.now);
    ASSERT_TRUE(made);
    paced.deadline.record_present(9, made, paced.now);
    paced.deadline.reset(9);
    EXPECT_EQ(paced.deadline.adjust_deadline(9, true, made->target_ms + PERIOD), PresentOutcome::NotRecorded);

    // A display time off the grid makes the clock resync, which starts a new generation before the frame is
    // judged: the late frame of the old generation moves nothing. An early frame first takes the lead below the
    // cap, where a raise would show.
    Paced other;
    (void)other.frame(-1);
    auto const old = other.deadline.deadline_for(other.now);
    ASSERT_TRUE(old);
    uint64_t const id = other.next_id++;
    other.deadline.record_present(id, old, other.now);
    double const lead = other.lead();
    uint64_t const generation = other.deadline.generation();
    EXPECT_EQ(other.deadline.adjust_deadline(id, true, old->target_ms + PERIOD + 8.0), PresentOutcome::Late);
    EXPECT_EQ(other.deadline.generation(), generation + 1);
    other.now = old->target_ms + PERIOD + 9.0;
    EXPECT_NEAR(other.lead(), lead, 1e-9);
    // Nor did it leave a late report pending: the next one two refreshes late waits for its confirmation.
    EXPECT_EQ(other.frame(2), PresentOutcome::Late);
    EXPECT_NEAR(other.lead(), lead, 1e-9);
}

TEST(FrameDeadline, UntimedAndUnrecordedReports)
{
    Paced paced;
    auto const made = paced.deadline.deadline_for(paced.now);
    paced.deadline.record_present(20, made, paced.now);
    paced.deadline.record_present(21, std::nullopt, paced.now);
    EXPECT_EQ(paced.deadline.adjust_deadline(19, true, paced.now), PresentOutcome::NotRecorded);
    EXPECT_EQ(paced.deadline.adjust_deadline(20, false, paced.now), PresentOutcome::NoDisplayTime);
    EXPECT_EQ(paced.deadline.adjust_deadline(21, true, paced.now), PresentOutcome::NotRecorded);
}

TEST(FrameDeadline, JitOverrideParsesExactly)
{
    test::LogCapture log;
    struct Case {
        std::optional<std::string_view> value;
        std::optional<PacingMode> mode;
        bool warns;
    };
    Case const cases[] = {
        { std::nullopt, std::nullopt, false },
        { "0", PacingMode::Off, false },
        { "off", PacingMode::Off, false },
        { "1", PacingMode::Margin, false },
        { "margin", PacingMode::Margin, false },
        { "edge", PacingMode::Edge, false },
        { "Edge", std::nullopt, true },
        { "", std::nullopt, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        auto const before = log.lines().size();
        EXPECT_EQ(parse_jit_override(c.value), c.mode);
        EXPECT_EQ(log.lines().size() - before, c.warns ? 1u : 0u);
    }
    EXPECT_TRUE(log.contains("QUELLIX_JIT=Edge is not off|margin|edge; using the setting"));
    EXPECT_EQ(pacing_mode_of(FramePacingSetting::LowestLatency), PacingMode::Edge);
}

}
}
