// The threaded host on its threads and the real clock: the first snapshot, commands and outputs, the drop while
// the loop waits, a crash on the simulation thread, and the bound on untaken output.
#include "base/verify.h"
#include "sim_fixture.h"
#include "sim_host/sim_host.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

namespace quellix::sim_host {
namespace {

std::atomic<int> g_steps { 0 };
void count_step(uint32_t) { ++g_steps; }

// Faults a test asks of the simulation thread's next step, from its hook after the client tick.
enum class Fault : int { None, Verify, Throw, Flood };
std::atomic<Fault> g_fault { Fault::None };
std::shared_ptr<std::vector<uint8_t> const> const g_flood_level
    = std::make_shared<std::vector<uint8_t> const>(std::vector<uint8_t> { 1, 2, 3 });

void fault_when_asked(session::Client& client, sim_input::SimInput const&)
{
    switch (g_fault.exchange(Fault::None)) {
    case Fault::None:
        return;
    case Fault::Verify:
        QX_VERIFY_MSG(false, "simulated fault");
        return;
    case Fault::Throw:
        throw std::runtime_error("thrown in a step");
    case Fault::Flood:
        for (int i = 0; i < 5000; ++i)
            client.events.push_back({ session::ClearAnimations {} });
        client.events.push_back({ session::MapData { g_flood_level } });
        for (int i = 0; i < 5000; ++i)
            client.events.push_back({ session::ClearBanners {} });
        for (int i = 0; i < 300; ++i)
            client.sounds.queue_sound(sound::SoundId::Gun1);
        return;
    }
}

HostOptions faulting_options()
{
    HostOptions options;
    options.hooks.after_client_tick = fault_when_asked;
    g_fault = Fault::None;
    return options;
}

// Waits (in real time, for at most a few seconds) until `done` holds, taking the host's output each time.
template <typename Done>
bool wait_for(SimHost& host, Done done)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        host.step(0.0f);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct ThreadedRig {
    std::shared_ptr<std::atomic<int>> posts = std::make_shared<std::atomic<int>>(0);
    std::optional<SimHost> host;

    explicit ThreadedRig(HostOptions options = {})
    {
        SimWake waker;
        waker.post = [posts = posts] {
            ++*posts;
            return true;
        };
        auto client = test::silent_client(base::process_clock());
        client->world.identity.macros = { "initial" };
        auto spawned = SimHost::spawn(std::move(client), {}, {}, std::move(waker), std::move(options));
        EXPECT_TRUE(spawned.has_value());
        if (spawned)
            host.emplace(std::move(*spawned));
    }
};

TEST(SimHostThreaded, FirstSnapshotExistsBeforeTheFirstStep)
{
    HostOptions options;
    options.ticker = false;
    ThreadedRig rig(options);
    EXPECT_EQ(rig.host->world().identity.macros, (std::vector<std::string> { "initial" }));
}

TEST(SimHostThreaded, CommandsReachTheThreadAndSnapshotsComeBack)
{
    ThreadedRig rig;
    rig.host->send(op::SetMacros { { "changed" } });
    EXPECT_TRUE(wait_for(*rig.host, [&] { return rig.host->world().identity.macros.at(0) == "changed"; }));
    // The first step's status report arrives with the outputs.
    bool status = false;
    EXPECT_TRUE(wait_for(*rig.host, [&] {
        for (auto const& event : rig.host->take_events())
            status = status || std::holds_alternative<sim_event::StatusChanged>(event);
        return status;
    }));
    EXPECT_GT(rig.posts->load(), 0);
}

// The channel's wait without the boundary, so that a loop seen entering it stays there until a command comes
// (with the boundary wait a slow step could still be publishing when the drop comes, and no step would follow).
class CommandOnlyWaiter final : public CommandWaiter {
public:
    Result<SimCommand, base::RecvError> wait(base::Receiver<SimCommand>& commands, double) override
    {
        ++entered;
        return m_channel.wait(commands, 5000.0);
    }
    std::atomic<int> entered { 0 };

private:
    ChannelWaiter m_channel;
};

TEST(SimHostThreaded, DropWhileWaitingStepsOnceMoreAndReturns)
{
    auto waiter = std::make_shared<CommandOnlyWaiter>();
    HostOptions options;
    options.ticker = false;
    options.waiter = waiter;
    options.hooks.step_done = count_step;
    g_steps = 0;
    {
        ThreadedRig rig(options);
        ASSERT_TRUE(wait_for(*rig.host, [&] { return waiter->entered.load() >= 1; }));
        // The loop waits; the drop's Mode wakes it at once for one last step.
        auto const before = std::chrono::steady_clock::now();
        rig.host.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    }
    EXPECT_EQ(g_steps.load(), 1);
}

TEST(SimHostThreaded, ShutdownEndsTheThreadAndLaterSendsAreDropped)
{
    ThreadedRig rig;
    rig.host->send(command::Shutdown {});
    rig.host->send(op::SetMacros { { "never" } });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    rig.host->step(0.0f);
    EXPECT_NE(rig.host->world().identity.macros.at(0), "never");
    for (auto const& event : rig.host->take_events())
        EXPECT_FALSE(std::holds_alternative<sim_event::ConnectionLost>(event)) << "no crash";
}

TEST(SimHostThreaded, ACrashIsReportedAndTheLastSnapshotKept)
{
    base::mark_main_thread();
    ThreadedRig rig(faulting_options());
    rig.host->send(op::SetMacros { { "before the crash" } });
    ASSERT_TRUE(wait_for(*rig.host, [&] { return rig.host->world().identity.macros.at(0) == "before the crash"; }));
    (void)rig.host->take_events();
    g_fault = Fault::Verify;
    std::vector<sim_event::ConnectionLost> lost;
    ASSERT_TRUE(wait_for(*rig.host, [&] {
        for (auto const& event : rig.host->take_events()) {
            if (auto const* l = std::get_if<sim_event::ConnectionLost>(&event))
                lost.push_back(*l);
        }
        return !lost.empty();
    }));
    EXPECT_EQ(lost[0].error, SIMULATION_CRASHED_ERROR);
    EXPECT_TRUE(lost[0].crashed) << "the session ends, whatever it was doing";
    EXPECT_NE(lost[0].report.find("simulated fault"), std::string::npos);
    EXPECT_EQ(rig.host->world().identity.macros.at(0), "before the crash");
    // Sends to the ended thread are dropped; the drop still returns.
    rig.host->send(op::SetMacros { { "after" } });
    rig.host.reset();
}

TEST(SimHostThreaded, AnEscapingExceptionIsACrashToo)
{
    base::mark_main_thread();
    ThreadedRig rig(faulting_options());
    g_fault = Fault::Throw;
    std::vector<sim_event::ConnectionLost> lost;
    ASSERT_TRUE(wait_for(*rig.host, [&] {
        for (auto const& event : rig.host->take_events()) {
            if (auto const* l = std::get_if<sim_event::ConnectionLost>(&event))
                lost.push_back(*l);
        }
        return !lost.empty();
    }));
    EXPECT_NE(lost[0].report.find("thrown in a step"), std::string::npos);
}

TEST(SimHostThreaded, OverflowingViewEventsKeepTheInstalledMap)
{
    HostOptions options = faulting_options();
    options.ticker = false;
    ThreadedRig rig(options);
    // The flood comes from one step, which the command wakes at once.
    g_fault = Fault::Flood;
    rig.host->send(op::SetInputLatch {});
    std::vector<session::ClientEvent> events;
    ASSERT_TRUE(wait_for(*rig.host, [&] {
        auto taken = rig.host->take_client_events();
        events.insert(events.end(), taken.begin(), taken.end());
        return !events.empty();
    }));
    // The overflowing batch was dropped but for its map; what later steps queued may follow it.
    ASSERT_LT(events.size(), 100u);
    EXPECT_NE(events[0].get_if<session::MapData>(), nullptr);
    // The flood of sounds was thrown away whole; the session's own later sounds may follow.
    EXPECT_LE(rig.host->take_sounds().size(), MAX_WAITING_SOUNDS);
}

TEST(SimHostThreaded, OsNamesOfTheThreadsFit)
{
    EXPECT_EQ(base::os_thread_name(SIM_THREAD_NAME), "quellix-sim");
    EXPECT_EQ(base::os_thread_name(SIM_TICKER_THREAD_NAME), "qx-sim-tick");
}

}
}
