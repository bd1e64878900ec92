// A session run by the simulation host, as the application sees it.
#include "session_slot/sim_session.h"

#include "base/log.h"
#include "net/transport.h"
#include "sim_host/zone_connect.h"

#include <variant>

namespace quellix::app {

SimSession::SimSession(
    sim_host::SimHost host, std::shared_ptr<sim_host::ZoneLookups const> lookups, base::Clock const* clock)
    : m_host(std::move(host))
    , m_lookups(std::move(lookups))
    , m_clock(clock)
{
}

SimSession::~SimSession()
{
    if (m_try_lookup)
        m_try_lookup->let_go();
}

void SimSession::send(sim_host::SimCommand command)
{
    if (std::holds_alternative<sim_host::command::Abandon>(command) && m_try_lookup)
        m_try_lookup->let_go();
    m_host.send(std::move(command));
}

sim_host::SimOutput SimSession::take_output()
{
    return sim_host::SimOutput { m_host.take_client_events(), m_host.take_sounds(), m_host.take_events() };
}

bool SimSession::connect_again(LaunchConfig const& launch, persistence::Identity const& identity, bool background)
{
    auto options = session_options(launch, identity, m_clock);
    if (launch.tutorial) {
        sim_host::ClientFactory offline
            = [options = std::move(options)]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
            return session::client_new(net::Transport::offline(), options);
        };
        auto commands = m_host.command_sender();
        if (background)
            commands.send(sim_host::command::BackgroundConnect { std::move(offline) });
        else
            commands.send(sim_host::command::Reconnect { std::move(offline) });
        return true;
    }
    // The zone's cache folder follows from the address the lookup finds (zone_client_factory).
    auto const address = zone_address(launch);
    auto ticket = m_lookups->resolve_then_send(
        m_host.command_sender(), address.host, address.port, std::move(options), background);
    if (!ticket) {
        base::QUELLIX_LOG.error("the reconnection could not be started: no thread");
        return false;
    }
    if (!background) {
        // A newer try's client replaces the older's: the older answer, should it come later, would replace it back.
        if (m_try_lookup)
            m_try_lookup->let_go();
        m_try_lookup = std::move(ticket);
    }
    return true;
}

}
