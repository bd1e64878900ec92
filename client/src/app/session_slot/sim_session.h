// The program's session host: a zone client run by a SimHost (on its own thread or on the main thread), its newest
// World, its one send and its outputs, and the reconnection, whose zone name is looked up on a worker.
#pragma once

#include "session_slot/session_host.h"
#include "session_slot/zone_sessions.h"
#include "sim_host/sim_host.h"

namespace quellix::app {

/// The application's side of a session whose host runs a zone client.
class SimSession final : public SessionHost {
public:
    explicit SimSession(sim_host::SimHost host);
    ~SimSession() override;

    session::World const& world() const override { return m_host.world(); }
    void send(sim_host::SimCommand command) override { m_host.send(std::move(command)); }
    void step(float dt_seconds) override { m_host.step(dt_seconds); }
    sim_host::SimOutput take_output() override;
    bool connect_again(LaunchConfig const& launch, persistence::Identity const& identity, bool background) override;

private:
    sim_host::SimHost m_host;
};

}
