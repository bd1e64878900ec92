// The login, the arena entry and the other doors between the connection and the session.
#include "session/login.h"

#include "net/packet/core_packet.h"
#include "session/client.h"
#include "session/dispatch.h"
#include "session/session_log_targets.h"
#include "session/session_steps.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::session {

namespace {

using net::packet::ConnectError;
using net::packet::LoginResponse;
using P = net::packet::IncomingPacket;

// Wraps a failed send as the error that ends the tick, so every send in this file reports its
// failure the same way.
ConnectError send_failure(net::packet::SendError error) { return ConnectError { ConnectError::Send { error } }; }

// The login packet of the session's name and credential. A text that does not fit its 32 bytes ends the login:
// a cut name would log in as somebody else, and a cut sign-in token is refused by the zone, which would make the
// saved sign-in expire.
Result<void, ConnectError> send_login(Client& client, bool new_user)
{
    auto record = net::packet::build_client_login_record(client.login.user_name, client.login.credential, new_user);
    if (!record) {
        auto const reason = net::packet::to_string(record.error());
        // The same prefixed reason goes to the log and into the error, and end_session sends the
        // disconnect before the refusal is returned.
        CLIENT_LOG.error("{}{}", LOGIN_REFUSED_PREFIX, reason);
        ConnectError const refused { ConnectError::Message { fmt::format("{}{}", LOGIN_REFUSED_PREFIX, reason) } };
        end_session(client, refused);
        return Unexpected(refused);
    }
    // A failed send is only returned: unlike a refused record, it does not call end_session here.
    if (auto sent = client.connection.send_login(*record, client.clock.now_ms()); !sent)
        return Unexpected(send_failure(sent.error()));
    return {};
}

// The reply to the zone's key answer: the login first, then a clock sync request. TRY returns
// before the sync if the login fails, and enter_arena waits for that sync's round-trip sample.
Result<void, ConnectError> answer_key(Client& client)
{
    TRY(send_login(client, false));
    if (auto sent = client.connection.send_clock_sync(client.clock.now_ms()); !sent)
        return Unexpected(send_failure(sent.error()));
    return {};
}

Result<void, ConnectError> send_registration(Client& client)
{
    CLIENT_LOG.debug("Sending registration");
    // The form is built into a fresh buffer and sent as one large reliable message.
    auto form = net::packet::new_registration_buffer();
    net::packet::build_registration_form(client.login.registration, form);
    if (auto sent = client.connection.send_large_reliable(form, client.clock.now_ms()); !sent)
        return Unexpected(send_failure(sent.error()));
    return {};
}

}

void end_session(Client& client, ConnectError reason)
{
    // The disconnect goes unreliably, and a failed send is only logged, so the connection still
    // ends with the reason.
    if (auto sent
        = client.connection.send_unreliable(net::packet::build_core_packet(net::packet::CoreKind::Disconnect));
        !sent)
        CLIENT_LOG.error("{}", net::packet::to_string(sent.error()));
    client.connection.end(std::move(reason));
}

Result<void, ConnectError> handle_received_packet(
    Client& client, persistence::GameSettings const& settings, net::ConnectionEvent const& event)
{
    // A lost file is checked before the packet, since such an event is handed to handle_lost_file
    // rather than read as a packet; an event with no packet needs nothing.
    if (auto const* lost = event.lost_file())
        return handle_lost_file(client, *lost);
    auto const* packet = event.packet();
    if (packet == nullptr)
        return {};
    if (auto const* game = packet->get_if<P::Game>())
        return dispatch_server_packet(client, settings, game->packet, event.file);
    if (packet->is<P::EncryptionResponse>())
        return answer_key(client);
    // Every other incoming packet kind is ignored here.
    return {};
}

// The answer's code is the zone's: the parser maps every byte to an answer, and every answer but the three
// accepted ones ends the session.
Result<void, ConnectError> handle_login_reply(Client& client, net::packet::ServerPacket::LoginReply const& reply)
{
    CLIENT_LOG.info("Login response: {}", net::packet::to_string(reply.response));
    switch (reply.response) {
    case LoginResponse::Ok:
    case LoginResponse::SpectateOnly:
        client.connection.set_logged_in(true);
        client.world.spectate_only = reply.response == LoginResponse::SpectateOnly;
        // The entry is marked pending before the attempt: if the clock has no sample yet,
        // enter_arena sends nothing and leaves the flag, so a later call sends it.
        client.login.arena_entry_pending = true;
        if (auto entered = enter_arena(client); !entered)
            return Unexpected(send_failure(entered.error()));
        return {};
    case LoginResponse::Unregistered:
        // The zone's reply decides which: the registration form when it asks for one, else the
        // same login again as a new user.
        if (reply.registration_wanted)
            return send_registration(client);
        return send_login(client, true);
    default:
        CLIENT_LOG.warn("Failed to login: {}", net::packet::to_string(reply.response));
        ConnectError const refused { ConnectError::LoginFailure { reply.response } };
        end_session(client, refused);
        return Unexpected(refused);
    }
}

Result<void, net::packet::SendError> enter_arena(Client& client)
{
    // The flag is cleared only when the login is actually sent, so each good login answer yields
    // at most one arena login.
    if (!client.login.arena_entry_pending || client.connection.clock_sync().estimator().empty())
        return {};
    client.login.arena_entry_pending = false;
    // Each side is raised to its minimum and capped at 0xFFFF: a view width of 70000 becomes
    // 65535.
    uint32_t const width
        = std::clamp<uint32_t>(client.hud_layout.view_width, net::packet::ARENA_LOGIN_MIN_VIEW_WIDTH, 0xFFFF);
    uint32_t const height
        = std::clamp<uint32_t>(client.hud_layout.view_height, net::packet::ARENA_LOGIN_MIN_VIEW_HEIGHT, 0xFFFF);
    CLIENT_LOG.debug("Reporting a {}x{} viewport to the arena", width, height);
    // With no arena name asked for, build_arena_login gets no name.
    std::optional<std::string_view> arena;
    if (client.login.arena_name)
        arena = *client.login.arena_name;
    return client.connection.send_reliable(net::packet::build_arena_login(arena, width, height), client.clock.now_ms());
}

void take_pending_events(Client& client)
{
    client.background = false;
    // std::exchange empties the mirror, so its events are replayed only once; the replayed events
    // go ahead of the queued ones.
    auto const mirror = std::exchange(client.banner_map, ViewResourceMirror {});
    auto events = replay_view_events(mirror);
    events.insert(
        events.end(), std::make_move_iterator(client.events.begin()), std::make_move_iterator(client.events.end()));
    client.events = std::move(events);
}

std::optional<net::UdpReader> start_socket_reader(Client& client, net::ReaderWake wake,
    std::shared_ptr<net::ReaderQueue> queue, std::shared_ptr<std::atomic<bool>> stop_flag)
{
    // Only a UDP transport gets a reader thread.
    if (client.connection.transport().kind() != net::TransportKind::Udp)
        return std::nullopt;
    auto reader = net::start_udp_reader(
        client.connection.transport(), std::move(wake), std::move(queue), std::move(stop_flag), client.clock);
    if (!reader) {
        CLIENT_LOG.error("Could not start the socket reader, falling back to polling: {}", reader.error().message());
        return std::nullopt;
    }
    // Reader mode is set only after the thread started, so on failure the connection keeps polling
    // its socket.
    client.connection.set_reader_mode(true);
    return std::move(*reader);
}

}
