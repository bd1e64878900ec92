// The threaded host's loop, one pass at a time on a manual clock: the boundary wait, command batches, Packets
// and Shutdown, publication and the wake-up with its coalescing.
#include "sim_fixture.h"
#include "sim_host/sim_host.h"
#include "sim_host/sim_state.h"
#include "sim_input/sim_input.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace quellix::sim_host {
namespace {

using test::ManualClock;
using test::ManualWaiter;

constexpr double LOOP_START_MS = 1'000'003.0;

struct Wakes {
    std::shared_ptr<std::atomic<int>> posts = std::make_shared<std::atomic<int>>(0);
    SimWake waker()
    {
        SimWake wake;
        wake.post = [posts = posts] {
            ++*posts;
            return true;
        };
        return wake;
    }
};

// One loop with its channels on a manual clock, and a count of the steps made: each step publishes a snapshot of
// its own.
struct LoopRig {
    ManualClock clock { LOOP_START_MS };
    SimState state { test::silent_client(clock), sim_input::SimInput {}, persistence::GameSettings {}, clock };
    std::pair<base::Sender<SimCommand>, base::Receiver<SimCommand>> commands = base::make_channel<SimCommand>();
    std::pair<base::Sender<SimOutput>, base::Receiver<SimOutput>> outputs = base::make_channel<SimOutput>();
    std::shared_ptr<SnapshotSlot> slot = std::make_shared<SnapshotSlot>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    Wakes wakes;
    SimWake waker = wakes.waker();
    ManualWaiter waiter { clock };
    SimLoop loop { state, commands.second, slot, outputs.first, stop, waker, waiter };
    session::WorldSnapshot last_published;
    uint64_t steps { 0 };

    /// One pass of the loop, counting the snapshot it published, if any.
    bool pass()
    {
        bool const going = loop.run_pass();
        auto published = *slot->lock().value();
        if (published != last_published) {
            ++steps;
            last_published = std::move(published);
        }
        return going;
    }

    /// Operations that each scroll the chat one line back: the scroll counts those applied.
    void queue_runs(int count)
    {
        state.client->world.chat.available_lines = 100'000;
        for (int i = 0; i < count; ++i) {
            command::Run run(op::SetChatScroll { 1 });
            run.created_ms = clock.now_ms();
            (void)commands.first.send(std::move(run));
        }
    }
    int applied() const { return static_cast<int>(state.client->world.chat.scroll_offset); }
};

TEST(SimLoop, BoundaryWait)
{
    struct Case {
        double now_ms;
        double wait_ms;
    };
    constexpr Case cases[] = {
        { 1000.0, 10.0 },
        { 1003.5, 6.5 },
        { 1009.95, 0.1 },
        { 1009.9, 0.1 },
        { 1009.8, 0.2 },
        { 0.0, 10.0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.now_ms);
        EXPECT_NEAR(boundary_wait_ms(c.now_ms), c.wait_ms, 1e-9);
    }
}

TEST(SimLoop, StepsAtEachBoundaryWithoutCommands)
{
    LoopRig rig;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.steps, 5u);
    // The first wait ends at the next boundary, every later one a whole period later.
    ASSERT_EQ(rig.waiter.waits.size(), 5u);
    EXPECT_NEAR(rig.waiter.waits[0], 7.0, 1e-9);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_NEAR(rig.waiter.waits[i], 10.0, 1e-9);
    EXPECT_NEAR(rig.clock.now_ms(), 1'000'050.0, 1e-9);
    // Every step publishes a snapshot and wakes the loop, even with nothing to report after the first.
    EXPECT_NE(*rig.slot->lock().value(), nullptr);
    EXPECT_GE(*rig.wakes.posts, 1);
}

TEST(SimLoop, ATickCommandStepsWithAlmostNoTime)
{
    LoopRig rig;
    ASSERT_TRUE(rig.pass());
    (void)rig.commands.first.send(command::Tick {});
    double const before = rig.clock.now_ms();
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.steps, 2u);
    EXPECT_EQ(rig.clock.now_ms(), before);
}

TEST(SimLoop, ThreeHundredCommandsGive256ThenAStepThen44)
{
    LoopRig rig;
    rig.queue_runs(300);
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.applied(), 256);
    EXPECT_EQ(rig.steps, 1u);
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.applied(), 300);
    EXPECT_EQ(rig.steps, 2u);
}

TEST(SimLoop, ShutdownInABatchEndsWithoutAStep)
{
    LoopRig rig;
    rig.queue_runs(3);
    (void)rig.commands.first.send(command::Shutdown {});
    rig.queue_runs(2);
    EXPECT_FALSE(rig.pass());
    EXPECT_EQ(rig.applied(), 3);
    EXPECT_EQ(rig.steps, 0u);
}

TEST(SimLoop, PacketsStepsAtOnce)
{
    LoopRig rig;
    rig.queue_runs(2);
    (void)rig.commands.first.send(command::Packets { std::make_shared<net::ReaderQueue>() });
    rig.queue_runs(2);
    double const before = rig.clock.now_ms();
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.applied(), 2);
    EXPECT_EQ(rig.steps, 1u);
    EXPECT_EQ(rig.clock.now_ms(), before);
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.applied(), 4);
}

TEST(SimLoop, StopFlagAndClosedChannelEndTheLoop)
{
    {
        LoopRig rig;
        rig.stop->store(true);
        EXPECT_FALSE(rig.pass());
    }
    {
        LoopRig rig;
        {
            auto gone = std::move(rig.commands.first);
        }
        EXPECT_FALSE(rig.pass());
        EXPECT_EQ(rig.steps, 0u);
    }
}

TEST(SimLoop, AShutdownOvertakenByTheStopFlagStillSaysGoodbye)
{
    auto port = std::make_shared<test::SilentPort>();
    LoopRig rig;
    rig.state.client = test::silent_client(rig.clock, "Pilot", port);
    rig.queue_runs(2);
    (void)rig.commands.first.send(command::Shutdown {});
    rig.queue_runs(1);
    rig.stop->store(true);
    uint64_t const before = port->sent;
    EXPECT_FALSE(rig.pass());
    EXPECT_EQ(port->sent, before + 1);
    // Only the goodbye: what was queued around it is dropped with the host.
    EXPECT_EQ(rig.applied(), 0);
    EXPECT_EQ(rig.steps, 0u);
}

TEST(SimLoop, OutputGoesOnlyWhenThereIsSomethingButEveryStepWakes)
{
    LoopRig rig;
    ASSERT_TRUE(rig.pass());
    // The first step reports the status.
    auto first = rig.outputs.second.drain();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<sim_event::StatusChanged>(first[0].events.at(0)));
    rig.waker.wake_pending->store(false);
    int const posts = *rig.wakes.posts;
    ASSERT_TRUE(rig.pass());
    // Nothing empty is ever sent.
    for (auto const& output : rig.outputs.second.drain())
        EXPECT_FALSE(output.empty());
    EXPECT_EQ(*rig.wakes.posts, posts + 1);
}

TEST(SimLoop, AGoneApplicationEndsTheLoopAfterItsStep)
{
    LoopRig rig;
    {
        auto gone = std::move(rig.outputs.second);
    }
    EXPECT_FALSE(rig.pass());
    EXPECT_EQ(rig.steps, 1u);
}

TEST(SimWake, CoalescesUntilTheApplicationClearsTheFlag)
{
    Wakes wakes;
    auto waker = wakes.waker();
    for (int i = 0; i < 5; ++i)
        wake_event_loop(waker, true);
    EXPECT_EQ(*wakes.posts, 1);
    waker.wake_pending->store(false);
    wake_event_loop(waker, true);
    EXPECT_EQ(*wakes.posts, 2);
    // Without coalescing the flag is never set and every step posts.
    SimWake plain = wakes.waker();
    for (int i = 0; i < 3; ++i)
        wake_event_loop(plain, false);
    EXPECT_EQ(*wakes.posts, 5);
    EXPECT_FALSE(plain.wake_pending->load());
}

TEST(SimLoop, CommandsOfATickAreAppliedInOrder)
{
    LoopRig rig;
    for (uint8_t i = 0; i < 4; ++i) {
        DispatchRecord record {};
        record[0] = i;
        command::Run run(op::RecordDispatch { record });
        run.created_ms = LOOP_START_MS;
        (void)rig.commands.first.send(std::move(run));
    }
    ASSERT_TRUE(rig.pass());
    std::vector<uint64_t> order;
    for (auto const& record : rig.state.client->world.dispatch_ring)
        order.push_back(record.id);
    EXPECT_EQ(order, (std::vector<uint64_t> { 0, 1, 2, 3 }));
}

}
}
