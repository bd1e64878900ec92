// The door between the zone connection and the session: each event of the connection goes to
// handle_received_packet; the zone's key answer starts the login, its login answer decides what follows (the
// arena entry, a new-user login, the registration form, or the end of the session). Also the arena login, the
// promotion of a background client and the start of the socket reader for a new session.
#pragma once

#include "base/result.h"
#include "net/connection.h"
#include "net/packet/server_packet.h"
#include "net/transport.h"
#include "persistence/game_settings.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

namespace quellix::session {

struct Client;

/// The text of the error that ends a login whose name or password does not fit its field.
inline constexpr std::string_view LOGIN_REFUSED_PREFIX = "Cannot log in: ";

/// Hands one connection event to the session: a game packet to the dispatch, the key answer to the login, a
/// file lost for its size to the file installation; anything else needs nothing. The error ends the tick.
Result<void, net::packet::ConnectError> handle_received_packet(
    Client& client, persistence::GameSettings const& settings, net::ConnectionEvent const& event);

/// The zone's answer to the login: a good answer logs in and enters the arena, `Unregistered` logs in again as a
/// new user or sends the registration form, any other answer ends the session (the disconnect is sent and the
/// error carries the answer).
Result<void, net::packet::ConnectError> handle_login_reply(
    Client& client, net::packet::ServerPacket::LoginReply const& reply);

/// Sends the arena login once a good login answer asked for it and the clock has a round-trip sample: ship 8,
/// the view size (at least 1920 x 1080), the arena asked for. Nothing otherwise.
Result<void, net::packet::SendError> enter_arena(Client& client);

/// The promotion of a background client: it leaves the background, and the events that bring the renderer in
/// line with what it collected go ahead of its queued events.
void take_pending_events(Client& client);

/// Starts the reader thread of a UDP session, which then feeds the connection through `queue`; none for any
/// other transport, or when the thread cannot start (logged: the connection keeps reading its socket).
std::optional<net::UdpReader> start_socket_reader(Client& client, net::ReaderWake wake,
    std::shared_ptr<net::ReaderQueue> queue, std::shared_ptr<std::atomic<bool>> stop_flag);

/// The session ends here for `reason`: the disconnect goes to the zone (a failure is logged) and the connection is
/// closed.
void end_session(Client& client, net::packet::ConnectError reason);

}
