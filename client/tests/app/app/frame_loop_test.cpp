/*
 * Tests the frame scheduling helpers on their own, then the application's frame loop driven
 * through an AppRig, whose fake clock, fake renderer and fake event loop the tests both set and
 * read. The pure tests feed tables of inputs to pacing_step, next_frame and FrameSchedule and
 * compare whole results. The loop tests call resume first, because that makes the window and
 * renderer that every later step acts on. They then push window events, user events or idle calls,
 * advancing the clock between them, and check the loop's control flow, its pending redraw flag and
 * the renderer's counters.
 */
#include "app/app_fakes.h"
#include "frame/frame_scheduling.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace quellix::app {
namespace {

using test::AppRig;

// The table gives the pacing rule. A delta of 0.25 ms or less, or a negative one, gives an empty
// step. Up to 8 ms the step is marked and keeps the delta. Beyond 8 ms the delta is capped at 100
// and, unless held, 8 ms is taken off: 30 gives 22, 500 gives 92, and held values give 30 and 100.
TEST(FrameScheduling, PacingStepTable)
{
    struct Case {
        double delta_ms;
        bool held;
        PacingStep expected;
    };
    Case const cases[] = {
        { 0.2, false, {} },
        { 0.25, true, {} },
        { -3.0, false, {} },
        { 5.0, false, { true, 5.0 } },
        { 8.0, false, { true, 8.0 } },
        { 30.0, false, { false, 22.0 } },
        { 30.0, true, { false, 30.0 } },
        { 500.0, false, { false, 92.0 } },
        { 500.0, true, { false, 100.0 } },
    };
    for (auto const& c : cases) {
        // Each row is labelled with its delta and held flag, so gtest's output names the failing
        // row.
        SCOPED_TRACE(testing::Message() << c.delta_ms << " held " << c.held);
        EXPECT_EQ(pacing_step(c.delta_ms, c.held), c.expected);
    }
}

// Occluded without free running gives None. Occluded and free running gives AtOnce, even with a
// failure. Otherwise a failed acquisition gives Retry. Neither vsynced nor unlocked gives
// Unsynced, and unlocked or vsynced gives AtOnce.
TEST(FrameScheduling, NextFrameTable)
{
    struct Case {
        bool occluded, free_running, failed, vsynced, unlock;
        NextFrame expected;
    };
    Case const cases[] = {
        { true, false, false, true, false, NextFrame::None },
        { true, true, true, false, false, NextFrame::AtOnce },
        { false, false, true, true, true, NextFrame::Retry },
        { false, false, false, false, false, NextFrame::Unsynced },
        { false, false, false, false, true, NextFrame::AtOnce },
        { false, false, false, true, false, NextFrame::AtOnce },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.occluded << c.free_running << c.failed << c.vsynced << c.unlock);
        EXPECT_EQ(next_frame(c.occluded, c.free_running, c.failed, c.vsynced, c.unlock), c.expected);
    }
}

// Each row sets only the deadlines it names. A single idle call at now must then report three
// things: whether the show deadline was reached, whether a redraw is due, and the earliest
// deadline still ahead. Afterwards only the deadlines not yet reached may remain. Reached includes
// equal: a show deadline of 1000 at now 1000 is dropped.
TEST(FrameScheduling, IdleDropsTheDeadlinesReachedAndWaitsForTheEarliestLeft)
{
    struct Case {
        char const* name;
        std::optional<double> show;
        std::optional<double> timed;
        std::optional<double> paced;
        double now;
        FrameSchedule::Idle idle;
        std::optional<double> show_after;
        std::optional<double> timed_after;
        std::optional<double> paced_after;
    };
    Case const cases[] = {
        { "nothing pending", {}, {}, {}, 0.0, {}, {}, {}, {} },
        { "show ahead", 1000.0, {}, {}, 500.0, { false, false, 1000.0 }, 1000.0, {}, {} },
        { "show reached", 1000.0, {}, {}, 1000.0, { true, false, {} }, {}, {}, {} },
        { "timed reached, paced ahead", {}, 10.0, 20.0, 10.0, { false, true, 20.0 }, {}, {}, 20.0 },
        { "paced reached", {}, {}, 5.0, 6.0, { false, true, {} }, {}, {}, {} },
        { "all ahead: the earliest", 1000.0, 30.0, 20.0, 0.0, { false, false, 20.0 }, 1000.0, 30.0, 20.0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh schedule per row keeps one row's deadlines out of the next.
        FrameSchedule schedule;
        if (c.show)
            schedule.hide_until(*c.show);
        if (c.timed)
            schedule.redraw_at(*c.timed);
        if (c.paced)
            schedule.pace_until(*c.paced);
        EXPECT_EQ(schedule.idle(c.now), c.idle);
        EXPECT_EQ(schedule.show_window(), c.show_after);
        EXPECT_EQ(schedule.timed_redraw(), c.timed_after);
        EXPECT_EQ(schedule.paced_wait(), c.paced_after);
    }
}

// Before any frame, sheets wait for the show deadline: 999 is short of it and 1000 reaches it.
// Once the first frame is noted, the check at 10 passes even though 10 is before the deadline.
// note_first_frame answers true only on its first call.
TEST(FrameScheduling, TheSheetsWaitForTheFirstFrameOrTheShowDeadline)
{
    FrameSchedule schedule;
    schedule.hide_until(1000.0);
    EXPECT_FALSE(schedule.sheets_may_load(999.0));
    EXPECT_TRUE(schedule.sheets_may_load(1000.0));
    EXPECT_TRUE(schedule.note_first_frame());
    EXPECT_FALSE(schedule.note_first_frame()) << "told once";
    EXPECT_TRUE(schedule.sheets_may_load(10.0));
}

// The first resume must create a hidden window for Vulkan at the given title and position, size
// the renderer to 800 by 600, draw one frame, and show the window with that frame.
TEST(FrameLoop, FirstResumeBuildsAHiddenVulkanWindowAndShowsItWithItsFirstFrame)
{
    AppRig rig;
    rig.resume();
    ASSERT_TRUE(rig.loop.created.has_value());
    EXPECT_EQ(rig.loop.created->title, "Zorvane: Quellix");
    EXPECT_FALSE(rig.loop.created->visible);
    EXPECT_TRUE(rig.loop.created->vulkan);
    EXPECT_EQ(rig.loop.created->position, std::make_pair(240, 212));
    EXPECT_EQ(rig.renderer->resizes.front(), std::make_pair(800u, 600u));
    EXPECT_EQ(rig.renderer->frames, 1);
    EXPECT_TRUE(rig.loop.window->shown);
    EXPECT_TRUE(rig.loop.redraw_pending) << "vsynced: the next frame at once";
    // The window's show deadline went with the frame that showed it: the idle handler has nothing to wait for.
    rig.app->about_to_wait(rig.loop);
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::Poll {}));
}

TEST(FrameLoop, TellsOnceThatTheFirstFrameWasPresentedAndNotBefore)
{
    AppRig rig;
    // A window made but no image acquired: nothing shows yet that the program runs (an update is not kept).
    rig.prepare_renderer = [](test::FakeRenderer& renderer) { renderer.acquire_failed = true; };
    // The renderer is prepared before resume uses it, so the first acquisition already fails and
    // no first frame is counted. Clearing the failure and redrawing counts one; a further redraw
    // leaves the count at one.
    rig.resume();
    EXPECT_EQ(rig.first_frames_presented, 0);
    rig.renderer->acquire_failed = false;
    rig.event(window_event::RedrawRequested {});
    EXPECT_EQ(rig.first_frames_presented, 1);
    rig.event(window_event::RedrawRequested {});
    EXPECT_EQ(rig.first_frames_presented, 1);
}

TEST(FrameLoop, APresentDeadlineFarAwayWaitsUntilEightMillisecondsBeforeItThenAcquires)
{
    AppRig rig;
    rig.resume();
    // The deadline is 30 ms ahead and the acquisition is pending. By the pacing rule the loop
    // waits until 8 ms before the deadline (now + 22) and draws nothing meanwhile.
    rig.renderer->deadline_ms = rig.clock.now_ms() + 30.0;
    rig.renderer->async_answer = render::AsyncPrepare::Pending;
    int const frames = rig.renderer->frames;
    rig.idle();
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::WaitUntil { rig.clock.now_ms() + 22.0 }));
    EXPECT_EQ(rig.renderer->frames, frames);

    rig.clock.advance_ms(22.0);
    rig.idle(); // the paced wait fires and asks for the redraw
    EXPECT_TRUE(rig.loop.redraw_pending);
    // This idle call starts one acquisition and waits the remaining 8 ms to the deadline. The
    // acquisition is still pending, so the frame count does not change.
    int const prepares = rig.renderer->async_prepares;
    rig.idle();
    EXPECT_EQ(rig.renderer->async_prepares, prepares + 1) << "the acquisition starts 8 ms ahead";
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::WaitUntil { rig.clock.now_ms() + 8.0 }));
    EXPECT_EQ(rig.renderer->frames, frames);
}

TEST(FrameLoop, NextFrameTimingsAfterAFrame)
{
    struct Case {
        char const* name;
        bool vsynced;
        bool failed;
        bool unlock;
        std::optional<double> timed_ms;
        bool at_once;
    };
    // A vsynced or unlocked frame requests the next one at once and leaves the loop polling. An
    // unsynced frame waits 5 ms, and a failed acquisition waits 16 ms before retrying.
    Case const cases[] = {
        { "vsynced", true, false, false, std::nullopt, true },
        { "unsynced", false, false, false, 5.0, false },
        { "unsynced, unlocked", false, false, true, std::nullopt, true },
        { "acquisition failed", true, true, false, 16.0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        app::LaunchConfig launch;
        // The unlock variable goes into the launch environment, which is why a rig is built per
        // row.
        if (c.unlock)
            launch.environment = test::environment_of({ { "QUELLIX_UNLOCK_FPS", "1" } });
        AppRig rig(launch);
        rig.resume();
        rig.renderer->vsynced = c.vsynced;
        rig.renderer->acquire_failed = c.failed;
        // Clearing the flag first means the check sees only what this redraw requested, not the
        // request left by resume.
        rig.loop.redraw_pending = false;
        rig.event(window_event::RedrawRequested {});
        EXPECT_EQ(rig.loop.redraw_pending, c.at_once);
        // A timed frame is what the loop waits for; a frame at once leaves it polling.
        if (c.timed_ms)
            EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::WaitUntil { rig.clock.now_ms() + *c.timed_ms }));
        else
            EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::Poll {}));
    }
}

TEST(FrameLoop, AnAcquisitionThatFindsNothingRetriesSixteenMillisecondsLater)
{
    AppRig rig;
    rig.resume();
    // An acquisition answering Nothing makes the idle call wait 16 ms. At 15 ms no redraw is
    // requested and at 16 ms one is; no frame is drawn in between.
    rig.renderer->async_answer = render::AsyncPrepare::Nothing;
    int const frames = rig.renderer->frames;
    rig.idle();
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::WaitUntil { rig.clock.now_ms() + 16.0 }));
    rig.clock.advance_ms(15.0);
    rig.idle();
    EXPECT_FALSE(rig.loop.redraw_pending);
    rig.clock.advance_ms(1.0);
    rig.idle();
    EXPECT_TRUE(rig.loop.redraw_pending);
    EXPECT_EQ(rig.renderer->frames, frames);
}

TEST(FrameLoop, WhileCoveredNoFrameIsRequestedUntilUncovered)
{
    AppRig rig;
    rig.resume();
    rig.loop.redraw_pending = false;
    // Covering the window makes the renderer discard at least once. A redraw request while covered
    // requests nothing and the loop sleeps on Wait. Uncovering asks for a frame.
    rig.event(window_event::Occluded { true });
    EXPECT_GE(rig.renderer->discards, 1);
    rig.event(window_event::RedrawRequested {});
    EXPECT_FALSE(rig.loop.redraw_pending);
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::Wait {}));
    rig.event(window_event::Occluded { false });
    EXPECT_TRUE(rig.loop.redraw_pending);

    // A resize to nothing clears the deadlines and sleeps until the next event.
    rig.renderer->vsynced = false;
    // With vsync off, the redraw leaves a timed redraw 5 ms ahead; the resize to zero then drops
    // it.
    rig.event(window_event::RedrawRequested {});
    ASSERT_EQ(rig.loop.control, ControlFlow(control_flow::WaitUntil { rig.clock.now_ms() + 5.0 }));
    rig.event(window_event::Resized { 0, 0 });
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::Wait {}));
    // Past the dropped deadline, the idle handler neither waits for it nor redraws.
    rig.loop.redraw_pending = false;
    // Ten milliseconds passes the dropped 5 ms deadline. A deadline left behind would make this
    // idle call redraw or wait.
    rig.clock.advance_ms(10.0);
    rig.app->about_to_wait(rig.loop);
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::Wait {}));
    EXPECT_FALSE(rig.loop.redraw_pending);
}

TEST(FrameLoop, AWindowNoFrameReachedIsShownOneSecondAfterItWasCreated)
{
    test::LogCapture log;
    AppRig rig;
    // The acquisition never finishes: no frame reaches the drawing.
    rig.prepare_renderer = [](test::FakeRenderer& renderer) { renderer.async_answer = render::AsyncPrepare::Pending; };
    rig.resume();
    EXPECT_FALSE(rig.loop.window->shown);
    // Right after resume the loop sits on Wait. The idle handler is what turns the show deadline
    // into a WaitUntil.
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::Wait {}));
    rig.clock.advance_ms(999.0);
    rig.idle();
    EXPECT_FALSE(rig.loop.window->shown);
    // WaitUntil holds an absolute time: the show deadline one second after the window was made.
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::WaitUntil { 2000.0 }));
    // One more millisecond reaches the deadline. The window is shown without a frame, a redraw is
    // asked for, and the log line appears exactly once.
    rig.clock.advance_ms(1.0);
    rig.idle();
    EXPECT_TRUE(rig.loop.window->shown);
    EXPECT_TRUE(rig.loop.redraw_pending);
    EXPECT_EQ(log.count("quellix", "no frame was presented in time; showing the window without one"), 1u);
}

TEST(FrameLoop, AKeyPressBringsATimedRedrawForward)
{
    AppRig rig;
    rig.resume();
    rig.renderer->vsynced = false;
    rig.loop.redraw_pending = false;
    // Unsynced, the redraw leaves a timed redraw 5 ms ahead. The key press below replaces it with
    // an immediate redraw and polling.
    rig.event(window_event::RedrawRequested {});
    ASSERT_EQ(rig.loop.control, ControlFlow(control_flow::WaitUntil { rig.clock.now_ms() + 5.0 }));
    rig.key(input::KeyCode::KeyA);
    EXPECT_TRUE(rig.loop.redraw_pending);
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::Poll {}));
    // The timed redraw is gone: the idle handler waits for no deadline.
    rig.app->about_to_wait(rig.loop);
    EXPECT_EQ(rig.loop.control, ControlFlow(control_flow::Poll {}));
}

TEST(FrameLoop, ALostDeviceEndsTheLoop)
{
    test::LogCapture log;
    AppRig rig;
    rig.resume();
    // A Fatal result during an idle call ends the loop and logs the lost device once.
    rig.renderer->result = RedrawResult::Fatal;
    rig.idle();
    EXPECT_TRUE(rig.loop.exited);
    EXPECT_EQ(log.count("quellix", "lost device"), 1u);
}

TEST(FrameLoop, DrawableAcquiredRedrawsUnlessCovered)
{
    AppRig rig;
    rig.resume();
    rig.loop.redraw_pending = false;
    // DrawableAcquired requests a redraw only while the window is uncovered. The expected poll
    // count of one covers the whole test, resume included.
    rig.app->user_event(rig.loop, app_event::DrawableAcquired {});
    EXPECT_TRUE(rig.loop.redraw_pending);
    rig.event(window_event::Occluded { true });
    rig.loop.redraw_pending = false;
    rig.app->user_event(rig.loop, app_event::DrawableAcquired {});
    EXPECT_FALSE(rig.loop.redraw_pending);
    EXPECT_EQ(rig.renderer->polls, 1);
}

TEST(FrameLoop, SimSteppedClearsTheWakeFlagEvenBeforeTheWindowExists)
{
    AppRig rig;
    auto flag = std::make_shared<std::atomic<bool>>(true);
    // The flag is cleared even though resume never ran and no window exists; Exit still ends the
    // loop.
    rig.app->user_event(rig.loop, app_event::SimStepped { flag });
    EXPECT_FALSE(flag->load());
    rig.app->user_event(rig.loop, app_event::Exit {});
    EXPECT_TRUE(rig.loop.exited);
}

}
}
