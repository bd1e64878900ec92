// The simulation host: runs a zone session's Client in steps of about 10 ms and keeps the application supplied
// with a consistent picture of it. Two forms, chosen by the application at session start:
// - threaded: the session lives on the thread "quellix-sim"; the application talks to it only through
//   commands, reads the newest World snapshot from the shared slot, and collects each step's output from a
//   channel; a detached ticker thread, "quellix-sim-tick", nudges it at every 10 ms boundary of the clock;
// - local: the host is the simulation state itself, stepped once per frame by the application's thread, which
//   applies commands at once.
//
// Locking and ownership (the only rules between the two sides):
// - The simulation thread is the sole owner of the SimState, its clients, their connections and the keyboard
//   input; nothing of them is locked. The application reaches them only through SimCommands, which carry their
//   arguments by value and are applied on the simulation thread in the order of sending.
// - The snapshot slot's mutex is the only lock. The simulation thread holds it only to swap in a new shared
//   World, the application only to take a new reference. A published World is never written again. The lock
//   is poisonable: after a crash while it was held the application keeps the snapshot it has.
// - Outputs (client events, sound commands, SimEvents) travel over an unbounded channel and are moved, never
//   copied. The snapshot is swapped in before the output is sent and before the wake-up is posted.
// - The stop flag and the wake-pending flag are atomics; the packet reader and the ticker feed the command
//   channel and touch nothing else.
// - A crash on the simulation thread is caught at its entry: it is reported as a crash, the slot keeps the last
//   good snapshot, and a ConnectionLost event tells the application that the session is gone.
#pragma once

#include "base/channel.h"
#include "base/clock.h"
#include "base/poisonable.h"
#include "base/thread.h"
#include "input/key_code.h"
#include "input/keybind.h"
#include "persistence/game_settings.h"
#include "session/client.h"
#include "session/world.h"
#include "sim_host/sim_command.h"
#include "sim_host/sim_state.h"
#include "sim_input/sim_input.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::sim_host {

/// Full thread names; the OS is given shortened ones.
inline constexpr std::string_view SIM_THREAD_NAME = "quellix-sim";
inline constexpr std::string_view SIM_TICKER_THREAD_NAME = "quellix-sim-tick";

/// Commands applied per wake of the loop at most, the first included.
inline constexpr std::size_t MAX_COMMANDS_PER_BATCH = 256;
/// The shortest wait of the loop, ms.
inline constexpr double MIN_WAIT_MS = 0.1;
/// Collected but untaken outputs beyond these are thrown away (the events that must not be lost excepted).
inline constexpr std::size_t MAX_WAITING_CLIENT_EVENTS = 8192;
inline constexpr std::size_t MAX_WAITING_SOUNDS = 256;
/// Dispatch records the World keeps.
inline constexpr std::size_t DISPATCH_RING_RECORDS = session::WORLD_PROBE_QUEUE_RECORDS;

/// How the host wakes the application's event loop after a step: `post` posts one "simulation stepped" event
/// and gives false when the loop has closed; `wake_pending` is the flag the application clears when it handles
/// that event.
struct SimWake {
    std::function<bool()> post;
    std::shared_ptr<std::atomic<bool>> wake_pending = std::make_shared<std::atomic<bool>>(false);
};

/// Posts one wake-up unless one is pending already (when `coalesce`).
void wake_event_loop(SimWake const& waker, bool coalesce);

/// The loop's wait at `now_ms`: until the next 10 ms boundary of the clock, at least 0.1 ms.
double boundary_wait_ms(double now_ms);

/// How the loop waits for a command: the real channel wait by default; tests pass one on a manual clock.
class CommandWaiter {
public:
    virtual ~CommandWaiter() = default;
    /// The next command, waiting at most `wait_ms`; Empty on time-out, Disconnected when every sender is gone.
    virtual Result<SimCommand, base::RecvError> wait(base::Receiver<SimCommand>& commands, double wait_ms) = 0;
};

/// The steady-clock wait of the channel.
class ChannelWaiter final : public CommandWaiter {
public:
    Result<SimCommand, base::RecvError> wait(base::Receiver<SimCommand>& commands, double wait_ms) override;
};

/// The slot the newest snapshot lives in.
using SnapshotSlot = base::Poisonable<session::WorldSnapshot>;

/// The loop of a threaded host, one pass at a time: wait for a command or the boundary, apply a batch, step,
/// publish. The thread runs passes until one says to stop; tests run them directly on a manual clock.
class SimLoop {
public:
    SimLoop(SimState& state, base::Receiver<SimCommand>& commands, std::shared_ptr<SnapshotSlot> slot,
        base::Sender<SimOutput> outputs, std::shared_ptr<std::atomic<bool>> stop, SimWake waker, CommandWaiter& waiter);

    /// One pass; false when the loop ends (stop flag, Shutdown, closed channel, or the application gone).
    bool run_pass();

private:
    bool step_and_publish();

    SimState& m_state;
    base::Receiver<SimCommand>& m_commands;
    std::shared_ptr<SnapshotSlot> m_slot;
    base::Sender<SimOutput> m_outputs;
    std::shared_ptr<std::atomic<bool>> m_stop;
    SimWake m_waker;
    CommandWaiter& m_waiter;
};

/// The output of a step, moved out of the active client and the state.
SimOutput take_step_output(SimState& state);

/// A thread-safe way to hand a command to a host from any thread (a worker's result): the command channel of
/// a threaded host, the inbox of a local host (applied at its next step). Sends to a host that has ended are
/// dropped.
class CommandSender {
public:
    void send(SimCommand command) const { (void)m_sender.send(std::move(command)); }

private:
    friend class SimHost;
    explicit CommandSender(base::Sender<SimCommand> sender)
        : m_sender(std::move(sender))
    {
    }
    base::Sender<SimCommand> m_sender;
};

/// How a threaded host is built besides its session.
struct HostOptions {
    /// The clock the session runs on (the client's); it must outlive the host.
    base::Clock const* clock { &base::process_clock() };
    /// How the loop waits; none: the channel's own wait.
    std::shared_ptr<CommandWaiter> waiter;
    /// Start the "quellix-sim-tick" thread (tests on a manual clock do without).
    bool ticker { true };
    StepHooks hooks;
};

/// The application's handle on the simulation of one session.
class SimHost {
public:
    /// A host stepped by the caller's thread (the state is built at once).
    static SimHost local(std::unique_ptr<session::Client> client, sim_input::SimInput input,
        persistence::GameSettings settings, StepHooks hooks = {});
    /// A host on its own thread. The first snapshot exists before the first step. Fails only when the thread
    /// cannot start.
    static Result<SimHost, base::ThreadError> spawn(std::unique_ptr<session::Client> client, sim_input::SimInput input,
        persistence::GameSettings settings, SimWake waker, HostOptions options = {});

    SimHost(SimHost&&) noexcept;
    SimHost& operator=(SimHost&&) = delete;
    SimHost(SimHost const&) = delete;
    SimHost& operator=(SimHost const&) = delete;
    /// A threaded host: the stop flag, Mode (false) to wake the loop, and the wait for the thread, which stops
    /// its packet reader first (about one reader time-out at most).
    ~SimHost();

    /// The application's per-frame call: a local host steps once; a threaded host takes the newest snapshot and
    /// every waiting output. `dt_seconds` is not read: a step takes its time from the client's clock.
    void step(float dt_seconds);

    /// The World to draw: the local state's, or the threaded host's newest snapshot.
    session::World const& world() const;

    /// The outputs collected so far, moved out.
    std::vector<session::ClientEvent> take_client_events();
    std::vector<session::SoundCommand> take_sounds();
    std::vector<SimEvent> take_events();

    /// The one way in for a command: a local host applies it at once (an operation with a waiting time of 0; any
    /// other command after those other threads sent before it); a threaded one sends it to its thread, an operation
    /// stamped with the time it was sent (dropped when the thread ended).
    void send(SimCommand command);
    /// A handle for other threads (a worker that resolves a zone name and then sends Reconnect).
    CommandSender command_sender() const;

private:
    struct Local;
    struct Threaded;
    SimHost() = default;

    std::unique_ptr<Local> m_local;
    std::unique_ptr<Threaded> m_threaded;
};

}
