// Where the application meets a session's simulation and the zone: the host that runs one session, how its
// thread wakes the loop, and the factory that connects to the zone and starts the host. The host's seam is only
// what differs between the program's hosts and a test's; the application reads the session's World itself.
#pragma once

#include "app_events/app_event.h"
#include "base/result.h"
#include "input/keybind.h"
#include "launch/launch_config.h"
#include "persistence/game_settings.h"
#include "persistence/persisted_config.h"
#include "session/client.h"
#include "sim_host/sim_command.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quellix::app {

/// One session's simulation as the application drives it: the newest World, the one send of operations and
/// commands, the frame's step and what the steps produced. The program's host runs the simulation on its own
/// thread or on the main thread (sim_session.h); a test's records what it was sent.
class SessionHost {
public:
    virtual ~SessionHost() = default;
    /// The newest World: the threaded simulation's snapshot, or the state the main thread steps.
    virtual session::World const& world() const = 0;
    /// An operation or a command for the simulation; a host whose thread has ended drops it.
    virtual void send(sim_host::SimCommand command) = 0;
    /// A local host runs one step; a threaded one takes the newest snapshot and the waiting outputs.
    virtual void step(float dt_seconds) = 0;
    /// What the steps produced since the last call (view events, sounds, events), moved out.
    virtual sim_host::SimOutput take_output() = 0;
    /// Connects to the zone of `launch` again, the name looked up on a worker, and hands the client to the
    /// simulation: it takes the session's place once it plays, or (`background`) once Promote asks. The answer
    /// comes as the simulation's events (Reconnected, ReconnectFailed, ...); false when the connection could not
    /// even be started, and no answer will come.
    virtual bool connect_again(LaunchConfig const& launch, persistence::Identity const& identity, bool background) = 0;
};

/// How a threaded simulation host wakes the loop after a step: SimStepped, posted while the shared flag says
/// that none is pending.
struct SimWaker {
    EventLoopProxy proxy;
    std::shared_ptr<std::atomic<bool>> wake_pending;
    /// Posts SimStepped; false when the loop has ended.
    bool wake() const;
};

/// Builds sessions: the zone connection and the simulation host around it.
class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    /// Opens the transport to the zone and builds the client; runs on the connect worker, so it may block on
    /// the name lookup. The error is its display text.
    virtual Result<std::unique_ptr<session::Client>, std::string> connect_zone(
        LaunchConfig const& launch, persistence::Identity const& identity)
        = 0;
    /// Starts the simulation host with the client the factory connected, on its own thread or (not `threaded`)
    /// on the main thread.
    virtual std::unique_ptr<SessionHost> start_host(std::unique_ptr<session::Client> client,
        std::vector<input::Keybind> const& keybinds, persistence::GameSettings const& settings, SimWaker waker,
        bool threaded)
        = 0;
};

}
