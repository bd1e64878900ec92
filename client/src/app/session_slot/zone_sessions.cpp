// Connecting to a zone for a session start.
#include "session_slot/zone_sessions.h"

#include "base/log.h"
#include "base/unicode.h"
#include "net/packet/c2s.h"
#include "net/transport.h"
#include "net/udp_socket.h"
#include "platform/desktop_notifications.h"
#include "session/login.h"
#include "session_slot/sim_session.h"
#include "sim_host/zone_connect.h"
#include "sim_input/sim_input.h"

#include <fmt/format.h>

namespace quellix::app {

void show_chat_notification(chat::ChatNotification const& notification)
{
    // Both are shown only while desktop notifications are on and the window is not focused.
    if (notification.kind == chat::ChatNotification::Kind::PrivateMessage)
        platform::notify_private_message(notification.name, notification.body);
    else
        platform::notify_match_prompt(notification.body);
}

ZoneAddress zone_address(LaunchConfig const& launch)
{
    ZoneAddress address;
    address.host = launch.host ? std::string(base::trim_white_space(*launch.host)) : std::string(LOCAL_ZONE_HOST);
    address.port = launch.port.value_or(DEFAULT_ZONE_PORT);
    return address;
}

std::string zone_address_text(ZoneAddress const& address)
{
    if (address.host.find(':') != std::string::npos)
        return fmt::format("[{}]:{}", address.host, address.port);
    return fmt::format("{}:{}", address.host, address.port);
}

session::ClientOptions session_options(
    LaunchConfig const& launch, persistence::Identity const& identity, base::Clock const* clock)
{
    session::ClientOptions options;
    options.user_name = launch.username;
    options.credential = launch.password;
    options.clock = clock;
    // The banner is kept as the file gave it; the session sends only a well-formed one.
    options.identity = identity;
    options.chat_notification_handler = show_chat_notification;
    options.arena_name = launch.arena;
    return options;
}

Result<std::unique_ptr<session::Client>, std::string> connect_zone(LaunchConfig const& launch,
    persistence::Identity const& identity, sim_host::ZoneLookups const& lookups, base::Clock const* clock)
{
    auto options = session_options(launch, identity, clock);
    if (launch.tutorial)
        return session::client_new(net::Transport::offline(), std::move(options));
    // A login the zone's record cannot hold is refused before the zone is reached: the zone would only see the session
    // end at its login.
    if (auto record = net::packet::build_client_login_record(launch.username, launch.password, false); !record)
        return Unexpected(fmt::format("{}{}", session::LOGIN_REFUSED_PREFIX, net::packet::to_string(record.error())));
    // Looked up first, as a reconnection is: the address found is the one connected to and the one the zone's
    // files are cached under.
    auto const address = zone_address(launch);
    base::QUELLIX_LOG.debug("Connecting to {}", zone_address_text(address));
    auto resolved = lookups.resolve(address.host, address.port);
    if (!resolved)
        return Unexpected(net::packet::to_string(resolved.error()));
    auto made = sim_host::zone_client_factory(std::move(*resolved), std::move(options))();
    if (!made)
        return Unexpected(net::packet::to_string(made.error()));
    return std::move(*made);
}

ZoneSessions::ZoneSessions(std::shared_ptr<sim_host::NameLookup> lookup, base::Clock const* clock)
    : m_lookups(std::make_shared<sim_host::ZoneLookups const>(std::move(lookup)))
    , m_clock(clock)
{
}

Result<std::unique_ptr<session::Client>, std::string> ZoneSessions::connect_zone(
    LaunchConfig const& launch, persistence::Identity const& identity)
{
    return app::connect_zone(launch, identity, *m_lookups, m_clock);
}

std::unique_ptr<SessionHost> ZoneSessions::start_host(std::unique_ptr<session::Client> client,
    std::vector<input::Keybind> const& keybinds, persistence::GameSettings const& settings, SimWaker waker,
    bool threaded)
{
    if (!client)
        return nullptr;
    auto input = sim_input::new_sim_input(keybinds);
    if (!threaded)
        return std::make_unique<SimSession>(
            sim_host::SimHost::local(std::move(client), std::move(input), settings), m_lookups, m_clock);
    sim_host::SimWake wake;
    wake.wake_pending = waker.wake_pending;
    wake.post = [waker] { return waker.wake(); };
    auto host = sim_host::SimHost::spawn(std::move(client), std::move(input), settings, std::move(wake));
    if (!host) {
        base::QUELLIX_LOG.error("the simulation thread could not be started");
        return nullptr;
    }
    return std::make_unique<SimSession>(std::move(*host), m_lookups, m_clock);
}

}
