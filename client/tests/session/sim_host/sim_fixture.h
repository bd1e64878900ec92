// Fakes for the simulation host's tests: a zone client on a carrier that hears nothing, and a loop waiter on a
// manual clock that times out by moving the clock to the boundary.
#pragma once

#include "net/connection.h"
#include "net/transport.h"
#include "session/client.h"
#include "sim_host/sim_host.h"
#include "support/manual_clock.h"

#include <memory>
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
