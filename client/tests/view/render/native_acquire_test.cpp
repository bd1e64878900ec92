#include "render/native_acquire.h"

#include "base/thread.h"
#include "render/scripted_surface.h"
#include "support/manual_clock.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace quellix::render {
namespace {

using test::ScriptedSurface;

// Counts the worker's wake-ups and lets the test wait for the next one.
class Wakes {
public:
    DrawableAcquirer::Wake callback()
    {
        return [this] {
            std::lock_guard lock(m_mutex);
            ++m_count;
            m_changed.notify_all();
            return open;
        };
    }
    /// Waits until `count` wake-ups have come (generously bounded, so a broken worker fails the test).
    bool wait_for(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }

    bool open { true };

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count { 0 };
};

SurfaceConfig config_of(uint32_t width)
{
    SurfaceConfig config;
    config.width = width;
    config.height = 100;
    return config;
}

TEST(DrawableAcquirer, OneRequestAtATimeAndResultsWithoutWaiting)
{
    test::ManualClock clock(500.0);
    Wakes wakes;
    auto surface = ScriptedSurface::create();
    surface->hold(true);
    auto acquirer = DrawableAcquirer::spawn(wakes.callback(), clock, false);

    acquirer->request_acquire(surface, config_of(100));
    acquirer->request_acquire(surface, config_of(200));
    // The worker is held inside its acquisition: taking gives nothing and does not block, and the request stays
    // in flight, so another is not sent either.
    EXPECT_FALSE(acquirer->take_acquired());
    acquirer->request_acquire(surface, config_of(300));

    surface->hold(false);
    ASSERT_TRUE(wakes.wait_for(1));
    auto result = acquirer->take_acquired();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome.status, AcquireStatus::Good);
    EXPECT_TRUE(result->outcome.texture);
    EXPECT_EQ(result->end_ms, 500.0);
    EXPECT_GE(result->acquire_ms, 0.0);
    EXPECT_FALSE(result->stamps.stamped) << "without the frame trace nothing is stamped";
    // Three requests were made, one was sent: one acquisition under the first request's configuration.
    EXPECT_EQ(surface->acquisition_count(), 1);
    ASSERT_EQ(surface->config_count(), 1u);
    EXPECT_EQ(surface->configs[0].width, 100u);

    // The taken result freed the slot: the next request is sent.
    result.reset();
    acquirer->request_acquire(surface, config_of(100));
    ASSERT_TRUE(wakes.wait_for(2));
    EXPECT_TRUE(acquirer->take_acquired());
    EXPECT_EQ(surface->acquisition_count(), 2);
}

TEST(DrawableAcquirer, ResultsOfAnOlderGenerationAreGivenBackAndTheNextRequestReconfigures)
{
    test::ManualClock clock;
    Wakes wakes;
    auto surface = ScriptedSurface::create();
    auto acquirer = DrawableAcquirer::spawn(wakes.callback(), clock, true);

    acquirer->request_acquire(surface, config_of(100));
    ASSERT_TRUE(wakes.wait_for(1));
    auto first = acquirer->take_acquired();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->stamps.stamped);
    EXPECT_GE(first->stamps.queue_ms, 0.0);
    EXPECT_GE(first->stamps.result_wait_ms, 0.0);
    first.reset();

    // Same generation: no new configuration.
    acquirer->request_acquire(surface, config_of(100));
    ASSERT_TRUE(wakes.wait_for(2));
    // A resize between request and take.
    acquirer->raise_generation();
    EXPECT_FALSE(acquirer->take_acquired());
    EXPECT_EQ(surface->released_tokens().size(), 2u) << "the first, dropped, and the stale one, given back";
    EXPECT_EQ(surface->config_count(), 1u);

    // The stale result freed the slot: the next request is sent, and configures first.
    acquirer->request_acquire(surface, config_of(300));
    ASSERT_TRUE(wakes.wait_for(3));
    auto third = acquirer->take_acquired();
    ASSERT_TRUE(third);
    ASSERT_EQ(surface->config_count(), 2u) << "configured before acquiring";
    EXPECT_EQ(surface->configs[1].width, 300u);
    EXPECT_EQ(third->generation, 1u);
}

TEST(DrawableAcquirer, AcquisitionFailuresTravelInTheResult)
{
    test::ManualClock clock;
    Wakes wakes;
    auto surface = ScriptedSurface::create();
    surface->script({ AcquireStatus::Outdated });
    auto acquirer = DrawableAcquirer::spawn(wakes.callback(), clock, false);
    acquirer->request_acquire(surface, config_of(100));
    ASSERT_TRUE(wakes.wait_for(1));
    auto result = acquirer->take_acquired();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome.status, AcquireStatus::Outdated);
    EXPECT_FALSE(result->outcome.texture);
}

TEST(DrawableAcquirer, TheWorkerLetsGoOfTheSurfaceWhenDropped)
{
    test::ManualClock clock;
    Wakes wakes;
    auto surface = ScriptedSurface::create();
    {
        auto acquirer = DrawableAcquirer::spawn(wakes.callback(), clock, false);
        acquirer->request_acquire(surface, config_of(100));
        ASSERT_TRUE(wakes.wait_for(1));
    }
    // The result never taken was dropped with its texture given back; only the test holds the surface.
    EXPECT_EQ(surface.use_count(), 1);
    EXPECT_EQ(surface->released_tokens().size(), 1u);
}

TEST(DrawableAcquirer, ThreadNameFitsTheSystemLimit)
{
    EXPECT_EQ(base::os_thread_name(DRAWABLE_ACQUIRE_THREAD), "drawable-acquir");
}

}
}
