// A session run by the simulation host, as the application sees it.
#include "app/sim_session.h"

#include "base/log.h"
#include "base/thread.h"
#include "net/transport.h"
#include "sim_host/zone_connect.h"

namespace quellix::app {

namespace {

constexpr base::LogTarget LOG { "quellix" };

/// The worker that looks a zone's name up for a reconnection, so that neither the window nor the simulation
/// waits for the resolver.
constexpr char const* RECONNECT_THREAD_NAME = "zone-reconnect";

session::ClientOptions client_options(LaunchConfig const& launch)
{
    session::ClientOptions options;
    options.user_name = launch.username;
    options.credential = launch.password;
    // The zone's cache folder follows from the address the reconnection resolves (zone_client_factory).
    return options;
}

/// A factory for the host's reconnection commands: the client of `make` with the identity copied into its World.
sim_host::ClientFactory with_identity(sim_host::ClientFactory make, persistence::Identity identity)
{
    return
        [make = std::move(make),
            identity = std::move(identity)]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
            auto made = TRY(make());
            made->world.identity = identity;
            return made;
        };
}

}

SimSession::SimSession(sim_host::SimHost host)
    : m_host(std::move(host))
{
}

SimSession::~SimSession() = default;

sim_host::SimOutput SimSession::take_output()
{
    return sim_host::SimOutput { m_host.take_client_events(), m_host.take_sounds(), m_host.take_events() };
}

void SimSession::connect_again(LaunchConfig const& launch, persistence::Identity const& identity, bool background)
{
    auto send = [commands = m_host.command_sender(), background](sim_host::ClientFactory factory) {
        if (background)
            commands.send(sim_host::command::BackgroundConnect { std::move(factory) });
        else
            commands.send(sim_host::command::Reconnect { std::move(factory) });
    };
    auto options = client_options(launch);
    if (launch.tutorial) {
        send(with_identity(
            [options]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
                return session::client_new(net::Transport::offline(), options);
            },
            identity));
        return;
    }
    auto const address = zone_address(launch);
    auto worker = base::Thread::spawn(
        RECONNECT_THREAD_NAME, [send = std::move(send), address, options = std::move(options), identity]() mutable {
            auto resolved = sim_host::resolve_zone(address.host, address.port);
            if (!resolved) {
                send([error
                         = resolved.error()]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
                    return Unexpected(error);
                });
                return;
            }
            send(with_identity(
                sim_host::zone_client_factory(std::move(*resolved), std::move(options)), std::move(identity)));
        });
    if (!worker) {
        LOG.error("the reconnection could not be started: no thread");
        return;
    }
    worker->detach();
}

}
