// The program's session host: a zone client run by a SimHost (on its own thread or on the main thread), its newest
// World, its one send and its outputs, and the reconnection, whose zone name is looked up on a worker of the
// program's bounded lookups.
#pragma once

#include "base/clock.h"
#include "session_slot/session_host.h"
#include "session_slot/zone_sessions.h"
#include "sim_host/sim_host.h"
#include "sim_host/zone_connect.h"

#include <memory>

namespace quellix::app {

/// The application's side of a session whose host runs a zone client.
class SimSession final : public SessionHost {
public:
    /// A try to connect again looks the zone up through `lookups`, and its client runs on `clock`, as the session's
    /// first one did (the process clock when none; given, it outlives the session).
    SimSession(sim_host::SimHost host, std::shared_ptr<sim_host::ZoneLookups const> lookups, base::Clock const* clock);
    /// A lookup still under way for a try is let go: its answer, whenever it comes, builds nothing.
    ~SimSession() override;

    session::World const& world() const override { return m_host.world(); }
    /// An Abandon also lets go of the lookup of the try it ends, which may outlast the try: its late answer builds
    /// no client.
    void send(sim_host::SimCommand command) override;
    void step(float dt_seconds) override { m_host.step(dt_seconds); }
    sim_host::SimOutput take_output() override;
    bool connect_again(LaunchConfig const& launch, persistence::Identity const& identity, bool background) override;

private:
    sim_host::SimHost m_host;
    std::shared_ptr<sim_host::ZoneLookups const> m_lookups;
    base::Clock const* m_clock;
    /// The lookup of the last try to connect again (not a background connect, which no deadline ends).
    std::shared_ptr<sim_host::LookupTicket> m_try_lookup;
};

}
