// The dispatch of server packets: the entry, which hands each packet to its family (the login answer, the
// players' packets, the arena's packets), and the helpers the families share. A type no family takes is passed
// over.
#include "session/dispatch.h"

#include "base/game_time.h"
#include "net/packet/c2s.h"
#include "session/client.h"
#include "session/dispatch_internal.h"
#include "session/login.h"
#include "session/session_log_targets.h"
#include "statbox/statbox.h"

namespace quellix::session {

namespace dispatch_detail {

namespace {

/// The colour of announcements shown as timed messages.
constexpr simulation::TextColour ANNOUNCE_COLOUR = simulation::TextColour::Blue;

}

void send_detach_request(Client& client)
{
    if (auto* ship = own_ship_controller(client.world))
        ship->stats.attach_wait = 0;
    if (auto sent
        = client.connection.send_reliable(net::packet::build_attach_request(player::NO_PLAYER), client.clock.now_ms());
        !sent)
        CLIENT_LOG.error("{}", net::packet::to_string(sent.error()));
}

void announce(Client& client, persistence::NotifyArea area, std::string text)
{
    switch (area) {
    case persistence::NotifyArea::Center:
        simulation::show_timed_message_owned(client.world.timed_messages, std::move(text), ANNOUNCE_COLOUR);
        break;
    case persistence::NotifyArea::Chat:
        chat::add_chat_message(client.world.chat, 0, {}, std::move(text), local_tick(client));
        break;
    case persistence::NotifyArea::Off:
        break;
    }
}

void rebuild_statbox(Client& client)
{
    // Without a selection a rebuild only selects the own player, at no cost: that one is done at once, so that
    // the next packet's rebuild lists the rows as it would have.
    if (client.world.statbox.selected_id == player::NO_PLAYER)
        statbox::statbox_rebuild(client.world.statbox, client.world.players);
    else
        client.statbox_stale = true;
}

bool is_bot_name(std::string_view name) { return name.size() >= 5 && name.ends_with("[Bot]"); }

uint32_t current_tick(Client const& client) { return client.connection.tick_counter(); }

uint32_t server_now(Client const& client) { return client.connection.server_tick(client.clock.now_ms()); }

uint32_t widen_stamp16(uint32_t server_tick, uint16_t stamp)
{
    auto const difference = static_cast<int16_t>(static_cast<uint16_t>(server_tick - stamp));
    return base::tick_add(server_tick, -static_cast<int32_t>(difference));
}

uint32_t widen_stamp10(uint32_t base, uint16_t stamp10)
{
    uint32_t const d = (base - stamp10) & 1023u;
    uint32_t const stamp = d < 724 ? base - d : base - d + 1024;
    return stamp & base::TICK_MASK;
}

}

void rebuild_stale_statbox(Client& client)
{
    if (!client.statbox_stale)
        return;
    client.statbox_stale = false;
    statbox::statbox_rebuild(client.world.statbox, client.world.players);
}

Result<void, net::packet::ConnectError> dispatch_server_packet(Client& client,
    persistence::GameSettings const& settings, net::packet::ServerPacket const& packet,
    std::optional<net::PendingFile> const& answered_file)
{
    using SP = net::packet::ServerPacket;
    if (auto const* reply = packet.get_if<SP::LoginReply>())
        return handle_login_reply(client, *reply);
    if (auto handled = dispatch_detail::dispatch_player_packet(client, settings, packet))
        return *handled;
    if (auto handled = dispatch_detail::dispatch_arena_packet(client, settings, packet, answered_file))
        return *handled;
    return {};
}

}
