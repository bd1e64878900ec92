#include "render/present_wait.h"

#include "render/frame_acquisition.h"
#include "render/present_log.h"
#include "render/scripted_surface.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/step_until.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quellix::render {
namespace {

// The display as a scripted waiter sees it: presents up to `shown_upto` have been shown, waits for later ones
// block (up to their time-out) until the test shows them. Shared by the test and the worker's waiter.
class ScriptedDisplay {
public:
    PresentWaitOutcome wait(uint64_t present_id, uint64_t timeout_ns)
    {
        std::unique_lock lock(m_mutex);
        m_calls.push_back({ present_id, timeout_ns });
        m_changed.notify_all();
        if (m_end)
            return give_end();
        if (m_shown_upto >= present_id)
            return { PresentWaitStatus::Shown, {} };
        if (timeout_ns == 0 || m_never.contains(present_id))
            return { PresentWaitStatus::NotYet, {} };
        m_waiting = present_id;
        m_changed.notify_all();
        // A real wait, bounded by its time-out, so a stopping worker is never held up for long.
        bool const done = m_changed.wait_for(lock, std::chrono::nanoseconds(timeout_ns),
            [&] { return m_shown_upto >= present_id || m_end.has_value(); });
        m_waiting.reset();
        if (m_end)
            return give_end();
        return { done ? PresentWaitStatus::Shown : PresentWaitStatus::NotYet, {} };
    }

    /// Presents up to `present_id` reach the display.
    void show_until(uint64_t present_id)
    {
        {
            std::lock_guard lock(m_mutex);
            m_shown_upto = present_id;
        }
        m_changed.notify_all();
    }
    /// Waits for `present_id` time out at once, every time.
    void never_show(uint64_t present_id)
    {
        std::lock_guard lock(m_mutex);
        m_never.insert(present_id);
    }
    /// Every wait from now on gives `outcome`.
    void end_with(PresentWaitOutcome outcome)
    {
        {
            std::lock_guard lock(m_mutex);
            m_end = std::move(outcome);
        }
        m_changed.notify_all();
    }
    /// Waits (bounded, so a broken worker fails the test) until the worker blocks waiting for `present_id`.
    bool wait_until_waiting_for(uint64_t present_id)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_waiting == present_id; });
    }
    /// Waits until the worker has made `count` wait calls in all.
    bool wait_until_calls(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls.size() >= count; });
    }
    std::vector<std::pair<uint64_t, uint64_t>> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    /// Waits until a wait has given the worker the outcome of end_with: the worker ends on it at once.
    bool wait_until_end_given()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_end_given; });
    }

private:
    // With the lock held.
    PresentWaitOutcome give_end()
    {
        m_end_given = true;
        m_changed.notify_all();
        return *m_end;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_shown_upto { 0 };
    std::set<uint64_t> m_never;
    std::optional<PresentWaitOutcome> m_end;
    bool m_end_given { false };
    std::optional<uint64_t> m_waiting;
    std::vector<std::pair<uint64_t, uint64_t>> m_calls;
};

class ScriptedWaiter final : public PresentWaiter {
public:
    explicit ScriptedWaiter(std::shared_ptr<ScriptedDisplay> display)
        : m_display(std::move(display))
    {
    }
    PresentWaitOutcome wait(uint64_t present_id, uint64_t timeout_ns) override
    {
        return m_display->wait(present_id, timeout_ns);
    }

private:
    std::shared_ptr<ScriptedDisplay> m_display;
};

// Polls until `done` holds: the worker stamps a present just after its wait returns.
template <typename Done>
bool eventually(Done&& done)
{
    return test::step_until(
        [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        },
        done, 10'000);
}

class PresentWaitTest : public testing::Test {
protected:
    std::shared_ptr<PresentWaitTiming> start()
    {
        return PresentWaitTiming::start(std::make_shared<ScriptedWaiter>(display), clock, failure_logged);
    }

    /// Once the worker waits for `present_id`, the display shows it at `shown_ms`; returns once it is stamped.
    void show(PresentWaitTiming& timing, uint64_t present_id, double shown_ms)
    {
        ASSERT_TRUE(display->wait_until_waiting_for(present_id));
        clock.set_ms(shown_ms);
        display->show_until(present_id);
        ASSERT_TRUE(eventually([&] {
            auto const latest = timing.frame_statistics();
            return latest && latest->present_count == present_id;
        }));
    }

    test::ManualClock clock { 1000.0 };
    std::shared_ptr<ScriptedDisplay> display { std::make_shared<ScriptedDisplay>() };
    std::shared_ptr<std::atomic<bool>> failure_logged { std::make_shared<std::atomic<bool>>(false) };
};

TEST_F(PresentWaitTest, EachPresentShownWhileTheWorkerWaitsIsTimedInOrder)
{
    auto timing = start();
    ASSERT_TRUE(timing);
    EXPECT_FALSE(timing->last_present_count()) << "no present was queued yet";
    PresentLog log;
    double const shown[] = { 1016.5, 1033.2, 1049.9 };
    for (uint64_t id = 1; id <= 3; ++id) {
        // As a present runs: queued to the display, then recorded with the count it was given. The worker,
        // running from its start, waits for each (show() sees it waiting).
        timing->queued(id);
        log.presented(200 + id, true, timing);
        show(*timing, id, shown[id - 1]);
    }
    EXPECT_EQ(timing->last_present_count(), 3u);
    auto const events = log.drain();
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(events[i].timed);
        EXPECT_EQ(events[i].frame_id, 201 + i);
        EXPECT_EQ(events[i].time_ms, shown[i]) << "the display time is the stamp taken when the wait returned";
    }
    EXPECT_TRUE(log.drain().empty());
    // The first call for a present only asks; the blocking ones wait one slice at a time.
    auto const calls = display->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::pair<uint64_t, uint64_t> { 1, 0 }));
    EXPECT_EQ(calls[1], (std::pair<uint64_t, uint64_t> { 1, PRESENT_WAIT_SLICE_NS }));

    // A refused present leaves no count to record, and nothing pending for it.
    timing->not_queued();
    EXPECT_FALSE(timing->last_present_count());
    log.presented(204, true, timing);
    timing->queued(4);
    show(*timing, 4, 1066.6);
    EXPECT_TRUE(log.drain().empty());
}

TEST_F(PresentWaitTest, PresentsAlreadyShownOrGivenUpAreReportedWithoutATime)
{
    auto timing = start();
    PresentLog log;
    auto const present = [&](uint64_t id) {
        timing->queued(id);
        log.presented(id * 10, true, timing);
    };

    // Present 1 was shown before the worker came to it; present 2 never shows within the bound; present 3 is
    // timed. The worker reaches 3 only after giving up on 2.
    display->show_until(1);
    display->never_show(2);
    present(1);
    present(2);
    ASSERT_TRUE(display->wait_until_calls(1 + (1 + PRESENT_WAIT_SLICES)));
    EXPECT_FALSE(timing->frame_statistics()) << "neither was timed";
    EXPECT_TRUE(log.drain().empty()) << "nothing is reported before a later present is timed";
    auto const calls = display->calls();
    EXPECT_EQ(static_cast<std::size_t>(
                  std::count_if(calls.begin(), calls.end(), [](auto const& call) { return call.first == 2; })),
        std::size_t { 1 + PRESENT_WAIT_SLICES })
        << "one look, then at most the bounded number of slices";

    present(3);
    show(*timing, 3, 2000.0);
    auto const events = log.drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[0].timed);
    EXPECT_FALSE(events[1].timed);
    EXPECT_TRUE(events[2].timed);
    EXPECT_EQ(events[2].frame_id, 30u);
    EXPECT_EQ(events[2].time_ms, 2000.0);
    // A present given up does not stop the worker: the next one is timed too.
    present(4);
    show(*timing, 4, 2100.0);
    auto const later = log.drain();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(later[0].timed);
    EXPECT_EQ(later[0].frame_id, 40u);
}

TEST_F(PresentWaitTest, AFailedWaitEndsTheWorkerAndIsLoggedOncePerWindow)
{
    struct Case {
        char const* name;
        PresentWaitOutcome outcome;
        std::size_t lines;
    };
    Case const cases[] = {
        { "a lost device", { PresentWaitStatus::Failed, "waiting for a present gave VK_ERROR_DEVICE_LOST" }, 1 },
        { "an out-of-date swapchain", { PresentWaitStatus::Ended, {} }, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        failure_logged = std::make_shared<std::atomic<bool>>(false);
        // Two swapchains of one window, one after the other, both failing the same way.
        for (int swapchain = 0; swapchain < 2; ++swapchain) {
            display = std::make_shared<ScriptedDisplay>();
            auto timing = start();
            PresentLog log;
            timing->queued(1);
            log.presented(7, true, timing);
            ASSERT_TRUE(display->wait_until_waiting_for(1));
            display->end_with(c.outcome);
            ASSERT_TRUE(display->wait_until_end_given());
            std::size_t const calls = display->calls().size();
            timing->queued(2);
            log.presented(8, true, timing);
            EXPECT_TRUE(log.drain().empty()) << "nothing is timed once the worker has ended";
            EXPECT_EQ(display->calls().size(), calls) << "later presents are not waited for";
        }
        EXPECT_EQ(capture.count("quellix::render::present_wait",
                      "present timing stopped: waiting for a present gave VK_ERROR_DEVICE_LOST; frames are no longer "
                      "timed"),
            c.lines);
        EXPECT_EQ(capture.lines().size(), c.lines);
    }
}

TEST_F(PresentWaitTest, ANewSwapchainStopsTheOldWorkerAndDropsItsPendingPresents)
{
    auto old_timing = start();
    PresentLog log;
    for (uint64_t id = 1; id <= 3; ++id) {
        old_timing->queued(id);
        log.presented(id, true, old_timing);
    }
    ASSERT_TRUE(display->wait_until_waiting_for(1));
    // The swapchain is replaced: its worker stops within a slice, though present 1 is never shown.
    old_timing->stop();
    auto const calls = display->calls();
    old_timing->queued(4);
    EXPECT_EQ(display->calls(), calls) << "a stopped worker waits for nothing more";
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](auto const& call) { return call.first == 1; }))
        << "presents still queued are not waited for";

    display = std::make_shared<ScriptedDisplay>();
    auto new_timing = start();
    new_timing->queued(1);
    log.presented(4, true, new_timing);
    show(*new_timing, 1, 1500.0);
    auto const events = log.drain();
    ASSERT_EQ(events.size(), 1u) << "the old swapchain's entries went with it";
    EXPECT_EQ(events[0].frame_id, 4u);
    EXPECT_TRUE(events[0].timed);
}

TEST_F(PresentWaitTest, AtMost256PresentsWaitAndAtMost256StampsAreKept)
{
    auto timing = start();
    timing->queued(1);
    ASSERT_TRUE(display->wait_until_waiting_for(1));
    // The worker holds present 1; 299 more arrive while it waits, and the oldest are given up.
    for (uint64_t id = 2; id <= 300; ++id)
        timing->queued(id);
    display->show_until(1);
    uint64_t const first_kept = 300 - PRESENT_WAIT_QUEUE + 1;
    ASSERT_TRUE(display->wait_until_waiting_for(first_kept));
    auto const calls = display->calls();
    auto const after_first = std::find_if(calls.begin(), calls.end(), [](auto const& call) { return call.first != 1; });
    ASSERT_NE(after_first, calls.end());
    EXPECT_EQ(*after_first, (std::pair<uint64_t, uint64_t> { first_kept, 0 }))
        << "the next present waited for is the oldest kept one";

    // Shown one by one with nobody draining: only the latest stamps are kept.
    for (uint64_t id = first_kept; id <= 345; ++id) {
        if (id > 300)
            timing->queued(id);
        show(*timing, id, static_cast<double>(id));
    }
    auto const samples = timing->statistics_since_last_drain();
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), PRESENT_WAIT_QUEUE);
    EXPECT_EQ(samples->front().present_count, 345 - PRESENT_WAIT_QUEUE + 1);
    EXPECT_EQ(samples->back().present_count, 345u);
    EXPECT_EQ(samples->back().sync_ms, 345.0);
    EXPECT_TRUE(timing->statistics_since_last_drain()->empty());
}

// The frame's side: the acquisition, its present log and a timed swapchain, as the render state wires them.
class PacingFromPresentWaitTest : public PresentWaitTest {
protected:
    class Host final : public FrameHost {
    public:
        std::pair<uint32_t, uint32_t> client_size() override { return { 800, 600 }; }
        bool window_occluded() override { return false; }
        std::optional<uint32_t> display_frequency_millihertz() override { return 60'000; }
        Result<std::shared_ptr<PresentSurface>, std::string> create_surface() override
        {
            return Unexpected(std::string("not in this test"));
        }
        void surface_resized(uint32_t, uint32_t, SurfaceConfig const&) override { }
    };

    PacingFromPresentWaitTest()
    {
        SurfaceConfig config;
        config.width = 800;
        config.height = 600;
        config.present_mode = PresentMode::Fifo;
        acquisition = std::make_unique<FrameAcquisition>(host, hooks, clock, surface, config, 0, false);
        acquisition->resize(800, 600);
        timing = start();
    }

    /// One frame as the loop runs it: the pacing setting applied, the present queued and recorded, the
    /// display showing it at `shown_ms`, and the present events handed on.
    void frame(uint64_t frame_id, double shown_ms)
    {
        acquisition->set_frame_pacing(
            FramePacingSetting::LowLatency, log.has_statistics(), [] { return std::optional<PacingMode>(); });
        timing->queued(frame_id);
        log.presented(frame_id, acquisition->pacing_on(), timing);
        acquisition->frame_presented(frame_id);
        show(*timing, frame_id, shown_ms);
        acquisition->on_presented(log.drain());
    }

    Host host;
    FrameHooks hooks;
    std::shared_ptr<test::ScriptedSurface> surface { test::ScriptedSurface::create() };
    std::unique_ptr<FrameAcquisition> acquisition;
    PresentLog log;
    std::shared_ptr<PresentWaitTiming> timing;
};

constexpr double DISPLAY_PERIOD_MS = 16.0;

TEST_F(PacingFromPresentWaitTest, PacingEngagesAfterEightTimedPresents)
{
    // The first present gives the log its statistics; pacing then starts with the next frame.
    frame(1, 1000.0);
    EXPECT_TRUE(log.has_statistics());
    EXPECT_FALSE(acquisition->pacing_on());
    for (uint64_t id = 2; id <= 9; ++id) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(acquisition->next_deadline()) << "no deadline before 8 timed presents";
        frame(id, 1000.0 + DISPLAY_PERIOD_MS * static_cast<double>(id - 1));
    }
    clock.advance_ms(2.0);
    auto const deadline = acquisition->next_deadline();
    ASSERT_TRUE(deadline);
    // The deadline follows the display's clock: its first lead is three of the display's periods less 1 ms, and
    // its refresh is on the display's grid, within the part of a period the clock follows without resynchronising.
    EXPECT_DOUBLE_EQ(deadline->target_ms - deadline->start_ms, 3 * DISPLAY_PERIOD_MS - 1.0);
    double const periods = (deadline->target_ms - (1000.0 + 8 * DISPLAY_PERIOD_MS)) / DISPLAY_PERIOD_MS;
    EXPECT_NEAR(periods, std::round(periods), 0.35);
    EXPECT_GT(deadline->target_ms, clock.now_ms());
}

TEST_F(PacingFromPresentWaitTest, TheTracedPeriodIsTheDeadlinesWhileAcquisitionsAreTimedAgainstIt)
{
    for (uint64_t id = 1; id <= 9; ++id)
        frame(id, 1000.0 + DISPLAY_PERIOD_MS * static_cast<double>(id - 1));
    double const acquisition_period = acquisition->acquisition_clock().period();
    ASSERT_NE(acquisition_period, DISPLAY_PERIOD_MS) << "the two clocks must differ for the test to tell them apart";
    EXPECT_EQ(acquisition->target_period_ms(), acquisition_period);

    ASSERT_TRUE(acquisition->next_deadline());
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
    auto const notify = [&] {
        std::lock_guard lock(mutex);
        wake = true;
        woken.notify_all();
        return true;
    };
    ASSERT_EQ(acquisition->prepare_frame_async(notify), AsyncPrepare::Pending);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(woken.wait_for(lock, std::chrono::seconds(10), [&] { return wake; }));
    }
    ASSERT_EQ(acquisition->prepare_frame_async(notify), AsyncPrepare::Ready);
    EXPECT_EQ(acquisition->target_period_ms(), DISPLAY_PERIOD_MS);

    // A plain acquisition leaves the deadline's timing.
    (void)acquisition->take_prepared();
    EXPECT_FALSE(acquisition->prepare_frame());
    EXPECT_EQ(acquisition->target_period_ms(), acquisition->acquisition_clock().period());
}

}
}
