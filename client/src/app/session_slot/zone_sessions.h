// The zone behind the application's session seam: the transport to the zone named by the launch configuration
// (none for the offline tutorial) and the Client built on it with the launch's login and the stored identity.
#pragma once

#include "base/clock.h"
#include "session/client.h"
#include "session_slot/session_host.h"
#include "sim_host/zone_connect.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quellix::app {

/// Where a launch configuration connects: its host without the blanks around it ("127.0.0.1" when absent) and its
/// port (5000 when absent).
struct ZoneAddress {
    std::string host;
    uint16_t port { 0 };
    bool operator==(ZoneAddress const&) const = default;
};
ZoneAddress zone_address(LaunchConfig const& launch);
/// The address as the log names it: "host:port", an IPv6 literal in brackets ("[::1]:5000").
std::string zone_address_text(ZoneAddress const& address);

/// What the chat shows the player away from the chat: a private message as a desktop notification and the
/// window's attention, a match prompt as its toast; nothing while the window has focus or notifications are off.
void show_chat_notification(chat::ChatNotification const& notification);

/// What a session's client is built with, at its start and at a reconnection: the launch's user name, password
/// and arena, the identity's chats, macros, ignored names and banner for its World, and the chat's notifications
/// shown by show_chat_notification. `clock` is the process clock when absent and must outlive the client.
session::ClientOptions session_options(
    LaunchConfig const& launch, persistence::Identity const& identity, base::Clock const* clock = nullptr);

/// Opens the transport (no socket for the tutorial) and builds the client with session_options, the zone's files
/// cached under the address the host name resolved to and the port (sim_host::zone_client_factory). Blocks while
/// the host name resolves through `lookups`. The error is the display text of the lookup's or the socket's error,
/// or, before anything is opened, the reason the login's name or password does not fit the zone's login record.
Result<std::unique_ptr<session::Client>, std::string> connect_zone(LaunchConfig const& launch,
    persistence::Identity const& identity, sim_host::ZoneLookups const& lookups, base::Clock const* clock = nullptr);

/// The session factory of the real program: the session start and every try to connect again look the zone's name
/// up through one set of bounded lookups.
class ZoneSessions : public SessionFactory {
public:
    /// Names are looked up through `lookup` (the system's resolver in the program); the clients run on `clock`, the
    /// process clock when none (which, given, outlives them).
    explicit ZoneSessions(std::shared_ptr<sim_host::NameLookup> lookup = sim_host::system_name_lookup(),
        base::Clock const* clock = nullptr);

    Result<std::unique_ptr<session::Client>, std::string> connect_zone(
        LaunchConfig const& launch, persistence::Identity const& identity) override;
    std::unique_ptr<SessionHost> start_host(std::unique_ptr<session::Client> client,
        std::vector<input::Keybind> const& keybinds, persistence::GameSettings const& settings, SimWaker waker,
        bool threaded) override;

private:
    std::shared_ptr<sim_host::ZoneLookups const> m_lookups;
    base::Clock const* m_clock { nullptr };
};

}
