// Zone clients for reconnection: the name lookup off the simulation thread, and the factory.
#include "sim_host/zone_connect.h"

#include "base/thread.h"
#include "net/transport.h"
#include "net/udp_socket.h"
#include "platform/zone_files.h"

namespace quellix::sim_host {

namespace {

constexpr char const* RESOLVE_THREAD_NAME = "zone-resolve";

}

ClientFactory zone_client_factory(net::ResolvedZone zone, session::ClientOptions options)
{
    // The zone's files are cached and looked up only under its own address and port.
    options.zone_name = platform::zone_folder_name(zone.address, zone.port);
    return [zone = std::move(zone),
               options = std::move(options)]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
        auto transport = TRY(net::open_udp_socket(zone.address, zone.port));
        return session::client_new(std::move(transport), options);
    };
}

bool resolve_then_send(
    CommandSender commands, std::string host, uint16_t port, session::ClientOptions options, bool background)
{
    auto worker = base::Thread::spawn(RESOLVE_THREAD_NAME,
        [commands = std::move(commands), host = std::move(host), port, options = std::move(options), background] {
            ClientFactory factory;
            if (auto resolved = net::resolve_zone(host, port)) {
                factory = zone_client_factory(std::move(*resolved), options);
            } else {
                factory
                    = [error
                          = resolved.error()]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
                    return Unexpected(error);
                };
            }
            if (background)
                commands.send(command::BackgroundConnect { std::move(factory) });
            else
                commands.send(command::Reconnect { std::move(factory) });
        });
    if (!worker)
        return false;
    worker->detach();
    return true;
}

}
