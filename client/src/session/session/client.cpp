// A session's construction, its sends on behalf of the simulation and the chat, and the setters the simulation
// host calls for the application.
#include "session/client.h"

#include "base/env.h"
#include "net/session_diagnostics.h"
#include "rich_hud/rich_hud.h"
#include "server_notifications/notification_cards.h"
#include "session/position.h"
#include "session/session_log_targets.h"
#include "session/session_steps.h"
#include "simulation/ship_controller/ship_controller.h"

namespace quellix::session {

namespace {

// Only the presence of this environment variable is checked, not its value, when client_new sets
// the cosmetics demonstration.
constexpr char const* COSMETICS_DEMO_VARIABLE = "COSMETICS_DEMO";

// Options without a clock fall back to the process clock; the constructor calls this twice and
// gets the same clock both times.
base::Clock const& clock_of(ClientOptions const& options)
{
    return options.clock != nullptr ? *options.clock : base::process_clock();
}

}

Result<void, net::packet::SendError> ClientPacketSink::send_reliable(net::packet::OutgoingPacket const& packet)
{
    // A reliable send is stamped with the clock's current milliseconds; the unreliable send below
    // takes no time.
    return m_connection.send_reliable(packet, m_clock.now_ms());
}

Result<void, net::packet::SendError> ClientPacketSink::send_unreliable(net::packet::OutgoingPacket const& packet)
{
    return m_connection.send_unreliable(packet);
}

// The connection reads its start time through clock_of, not through the clock member. The reporter
// built here is a placeholder that client_new replaces once the send triggers and the start tick
// are known.
Client::Client(net::Transport transport, ClientOptions options)
    : connection(std::move(transport), clock_of(options).now_ms())
    , clock(clock_of(options))
    , sink(connection, clock)
    , login { std::move(options.user_name), std::move(options.credential), std::move(options.zone_name),
        std::move(options.registration), std::move(options.arena_name), std::nullopt, false }
    , reporter({}, 0)
    , chat_notification_handler(std::move(options.chat_notification_handler))
{
    // The world is default-built as the first member, so the identity is moved in afterwards.
    world.identity = std::move(options.identity);
}

void notify_chat(Client& client, chat::ChatNotification const& notification)
{
    // With no handler in the options, the notification is dropped.
    if (client.chat_notification_handler)
        client.chat_notification_handler(notification);
}

void hand_over_arenas(Client& leaving, Client& next)
{
    // Leaving comes before the copy, so next inherits a memory that already holds the arena
    // leaving was in.
    leaving.prize_memory.leave(leaving.world.prizes, leaving.world.players.size());
    next.prize_memory = leaving.prize_memory;
    // The writer is shared, not copied, so both clients write the zone's files through one writer.
    next.files.writer = leaving.files.writer;
    // An arena that next was built to ask for takes precedence over leaving's.
    if (!next.login.arena_name)
        next.login.arena_name = leaving.login.arena_name;
}

void hand_over_ship(Client const& leaving, Client& next)
{
    auto const* own = leaving.world.players.player();
    // Only ships 1 up to one below SPECTATOR_SHIP carry over; with no own player, or a spectator,
    // ship_flown stays as it was.
    if (own != nullptr && own->ship >= 1 && own->ship < arena_settings::SPECTATOR_SHIP)
        next.login.ship_flown = own->ship;
}

void hand_over_view(Client const& leaving, Client& next)
{
    // The generations only grow, within one client and now across the clients that follow one another: no value
    // the view saw of `leaving` comes again. Unsigned, so wrapping is defined; the view only compares for change.
    next.world.lvz.generation = leaving.world.lvz.generation + 1;
    // Whatever next counted from, it goes on from leaving's: leaving at 5 gives next 6.
    next.world.radar.layout.generation = leaving.world.radar.layout.generation + 1;
}

uint32_t local_tick(Client const& client) { return client.clock.tick(); }

std::unique_ptr<Client> client_new(net::Transport transport, ClientOptions options)
{
    // Read before the transport is moved into the client.
    bool const offline = transport.is_offline();
    // Resolved before the options are moved into the client.
    auto const triggers = options.send_triggers.value_or(process_send_triggers());
    auto client = std::make_unique<Client>(std::move(transport), std::move(options));
    net::reset_session_diagnostics();

    // One tick feeds the tutorial start, the reporter and catch_up_base, so all three agree.
    uint32_t const now = local_tick(*client);
    client->offline_start_pending = offline;
    // An offline session gets the tutorial director and never a clip recorder; only a session with
    // a zone records clips.
    if (offline)
        start_tutorial_director(*client, now);
    else
        client->clip_recorder = std::make_unique<death_clip::ClipRecorder>();
    client->rich_hud_demo = rich_hud::rich_hud_demo_requested();
    client->notify_demo = server_notifications::notify_demo_requested();
    client->cosmetics_demo = base::env_var_present(COSMETICS_DEMO_VARIABLE);
    client->reporter = PositionReporter(triggers, now);
    client->catch_up_base = now;
    return client;
}

bool set_own_banner(Client& client, std::optional<std::vector<uint8_t>> banner)
{
    if (banner && banner->size() != net::packet::BANNER_UPLOAD_BYTES) {
        CLIENT_LOG.error("Refusing a {}-byte banner (want {})", banner->size(), net::packet::BANNER_UPLOAD_BYTES);
        return false;
    }
    // None is owed as BANNER_UPLOAD_BYTES zero bytes, while the identity keeps none; value_or
    // copies the banner before it is moved on the next line.
    client.owed_banner = banner.value_or(std::vector<uint8_t>(net::packet::BANNER_UPLOAD_BYTES, 0));
    client.world.identity.banner = std::move(banner);
    return true;
}

void set_chat_channels(Client& client, std::vector<std::string> names)
{
    // Only trailing empties go: {"a", "", "b", ""} becomes {"a", "", "b"}.
    while (!names.empty() && names.back().empty())
        names.pop_back();
    client.world.identity.chats = std::move(names);
}

void send_channel_subscriptions(Client& client, std::vector<std::string> names)
{
    // The list is stored even when the line below cannot be built or sent.
    client.world.subscribed_channels = std::move(names);
    send_subscription_line(client);
}

void send_subscription_line(Client& client)
{
    auto const line = chat::channel_subscription_line(client.world.subscribed_channels);
    auto packet = net::packet::build_chat_packet(chat::CHAT_TYPE_PUBLIC, 0, 0, line);
    if (!packet) {
        // Cut, the line would subscribe to channels the player did not name; the player is told instead.
        CLIENT_LOG.error("Failed to send channel subscriptions: {}", net::packet::to_string(packet.error()));
        simulation::show_timed_message(
            client.world.timed_messages, CHANNEL_LIST_TOO_LONG_MESSAGE, simulation::ship_controller::REFUSAL_COLOUR);
        // Nothing is sent, and subscribed_channels keeps the list that was too long.
        return;
    }
    // A failed send is only logged, with no retry.
    if (auto sent = client.connection.send_reliable(*packet, client.clock.now_ms()); !sent)
        CLIENT_LOG.error("Failed to send channel subscriptions: {}", net::packet::to_string(sent.error()));
}

}
