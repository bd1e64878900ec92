// Connecting to a zone for a session start.
#include "lib/zone_sessions.h"

#include "base/log.h"
#include "base/unicode.h"
#include "net/transport.h"

namespace quellix::lib {

namespace {

constexpr base::LogTarget LOG { "quellix" };

}

ZoneAddress zone_address(LaunchConfig const& launch)
{
    ZoneAddress address;
    address.host = launch.host ? std::string(base::trim_white_space(*launch.host)) : std::string(LOCAL_ZONE_HOST);
    address.port = launch.port.value_or(DEFAULT_ZONE_PORT);
    return address;
}

Result<std::unique_ptr<client::Client>, std::string> connect_zone(
    LaunchConfig const& launch, persistence::Identity const& identity, base::Clock const* clock)
{
    auto transport = net::Transport::offline();
    if (!launch.tutorial) {
        auto const address = zone_address(launch);
        LOG.debug("Connecting to {}:{}", address.host, address.port);
        auto opened = net::open_udp_socket(address.host, address.port);
        if (!opened)
            return Unexpected(net::packet::to_string(opened.error()));
        transport = std::move(*opened);
    }

    client::ClientOptions options;
    options.user_name = launch.username;
    options.credential = launch.password;
    options.zone_name = ZONE_FILES_NAME;
    options.clock = clock;
    auto client = client::client_new(std::move(transport), std::move(options));
    // The banner is kept as the file gave it; the session sends only a well-formed one.
    client->world.identity = identity;
    return client;
}

Result<std::unique_ptr<ConnectedClient>, std::string> ZoneSessions::connect_zone(
    LaunchConfig const& launch, persistence::Identity const& identity)
{
    auto client = lib::connect_zone(launch, identity);
    if (!client)
        return Unexpected(std::move(client.error()));
    return std::unique_ptr<ConnectedClient>(std::make_unique<ZoneClient>(std::move(*client)));
}

std::unique_ptr<SessionHost> ZoneSessions::start_host(
    std::unique_ptr<ConnectedClient>, std::vector<input::Keybind> const&, persistence::GameSettings const&, SimWaker, bool)
{
    // FIXME: the simulation host runs the client once it exists; until then a start ends here.
    return nullptr;
}

}
