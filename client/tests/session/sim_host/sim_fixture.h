// Fakes for the simulation host's tests: a zone client on a carrier that hears nothing, and a loop waiter on a
// manual clock that times out by moving the clock to the boundary.
#pragma once

#include "net/connection.h"
#include "net/transport.h"
#include "session/client.h"
#include "sim_host/sim_host.h"
#include "sim_host/sim_state.h"
#include "support/manual_clock.h"

#include <memory>
#include <utility>
#include <vector>

namespace quellix::test {

/// A carrier whose sends vanish and which never receives anything.
class SilentPort final : public net::DatagramPort {
public:
    Result<void, std::error_code> send_datagram(std::span<uint8_t const>) override
    {
        ++sent;
        return {};
    }
    Result<std::optional<net::ReceivedPacket>, std::error_code> try_receive(double) override
    {
        if (failure)
            return Unexpected(*failure);
        return std::optional<net::ReceivedPacket> {};
    }
    uint64_t sent { 0 };
    /// Every read fails with this once set.
    std::optional<std::error_code> failure;
};

/// A fresh client on a silent carrier, on `clock`.
inline std::unique_ptr<session::Client> silent_client(
    base::Clock const& clock, std::string name = "Pilot", std::shared_ptr<SilentPort> port = nullptr)
{
    if (!port)
        port = std::make_shared<SilentPort>();
    net::reset_connect_deadline_misses();
    session::ClientOptions options;
    options.user_name = std::move(name);
    options.credential = "secret";
    options.zone_name = "zone";
    options.clock = &clock;
    return session::client_new(net::Transport::in_process(std::move(port)), std::move(options));
}

/// The simulation run inline by a test, as the application's inline host runs it, with the program's own step,
/// commands and outputs; its state is the test's to build and to look into.
class InlineSim {
public:
    explicit InlineSim(std::unique_ptr<session::Client> client, sim_input::SimInput input = {},
        persistence::GameSettings settings = {})
    {
        auto const& clock = client->clock;
        m_state = std::make_unique<sim_host::SimState>(std::move(client), std::move(input), std::move(settings), clock);
    }

    sim_host::SimState& state() { return *m_state; }
    session::World const& world() const { return m_state->client->world; }
    /// One step of the simulation.
    void step() { (void)sim_host::step_sim(*m_state); }
    /// Carried out at once, an operation stamped with the time it was sent.
    void send(sim_host::SimCommand command)
    {
        if (auto* run = std::get_if<sim_host::command::Run>(&command))
            run->created_ms = m_state->clock.now_ms();
        sim_host::apply_sim_command(*m_state, std::move(command));
    }
    sim_host::SimOutput take_output() { return sim_host::take_step_output(*m_state); }
    std::vector<sim_host::SimEvent> take_events() { return std::exchange(m_state->events, {}); }

private:
    std::unique_ptr<sim_host::SimState> m_state;
};

/// The loop's wait on a manual clock: a waiting command at once, else the clock moves by the whole wait and
/// the wait times out. Every wait asked for is kept.
class ManualWaiter final : public sim_host::CommandWaiter {
public:
    explicit ManualWaiter(ManualClock& clock)
        : m_clock(clock)
    {
    }
    Result<sim_host::SimCommand, base::RecvError> wait(
        base::Receiver<sim_host::SimCommand>& commands, double wait_ms) override
    {
        waits.push_back(wait_ms);
        auto command = commands.try_recv();
        if (command || command.error() == base::RecvError::Disconnected)
            return command;
        m_clock.advance_ms(wait_ms);
        return command;
    }
    std::vector<double> waits;

private:
    ManualClock& m_clock;
};

}
