// One simulation step of a session, in its fixed order: settings, offline start, tutorial, received packets,
// arena entry, late weapons, the playing phase's set-up, the owed banner, the catch-up, the simulation ticks,
// the position packet, the camera, the sounds and the heartbeat.
#include "session/client_tick.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "map/bricks.h"
#include "map/map.h"
#include "net/session_diagnostics.h"
#include "session/chat_commands.h"
#include "session/client.h"
#include "session/dispatch.h"
#include "session/login.h"
#include "session/offline_start.h"
#include "session/own_shot.h"
#include "session/position.h"
#include "session/session_log_targets.h"
#include "simulation/flag/flags.h"
#include "simulation/player_simulation.h"
#include "simulation/prize/prizes.h"
#include "simulation/ship_controller/ship_actions.h"
#include "simulation/spectate_controller/spectate_controller.h"
#include "simulation/weapon_simulation.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <utility>
#include <variant>

namespace quellix::session {

namespace {

using net::ConnectionPhase;
using net::packet::ConnectError;
using simulation::ship_controller::ShipController;

/// A drawn position that moves further than this in one tick jumped (a warp): it is no motion to smooth.
constexpr int64_t MAX_TICK_MOTION = 32000;

// The environment's overrides of two settings, read once per process.
std::optional<bool> predictive_interpolation_override()
{
    static std::optional<bool> const value = []() -> std::optional<bool> {
        auto const parsed = persistence::position_interpolation_from_environment();
        if (!parsed)
            return std::nullopt;
        return *parsed == persistence::PositionInterpolation::Predictive;
    }();
    return value;
}

simulation::RepelBehavior to_simulation(persistence::RepelBehavior behavior)
{
    switch (behavior) {
    case persistence::RepelBehavior::Precise:
        return simulation::RepelBehavior::Precise;
    case persistence::RepelBehavior::Smooth:
        return simulation::RepelBehavior::Smooth;
    case persistence::RepelBehavior::Classic:
        break;
    }
    return simulation::RepelBehavior::Classic;
}

std::optional<persistence::RepelBehavior> repel_behavior_override()
{
    static std::optional<persistence::RepelBehavior> const value = persistence::repel_behavior_from_environment();
    return value;
}

void mirror_settings(Client& client, persistence::GameSettings const& settings)
{
    auto& world = client.world;
    auto& requests = client.setting_requests;
    requests.chat_lines = settings.chat_lines;
    requests.sound_level = settings.sound_enabled
        ? static_cast<uint8_t>(std::clamp(base::round_sat_cast<int32_t>(settings.sound_volume * 10.0f), 0, 10))
        : uint8_t { 0 };
    requests.hide_public_chat = settings.hide_public_chat;
    world.chat.hide_public = settings.hide_public_chat;
    requests.render_scale = settings.render_scale;
    world.predictive_interpolation = predictive_interpolation_override().value_or(
        settings.position_interpolation == persistence::PositionInterpolation::Predictive);
    world.arena.weapons.repel_behavior = to_simulation(repel_behavior_override().value_or(settings.repel_behavior));
    if (world.chat.own_name != client.connection.own_player_name())
        world.chat.own_name = client.connection.own_player_name();
}

bool tutorial_runs(Client& client) { return tutorial_pace(client) != nullptr; }

// Why the connection is over; none while it runs.
std::optional<ConnectError> ended(net::Connection const& connection)
{
    if (connection.phase() != ConnectionPhase::Disconnected)
        return std::nullopt;
    return connection.end_reason().value_or(ConnectError { ConnectError::Message { "the connection was closed" } });
}

// The connection's events of this call. Each comes from the zone's datagrams, bounded in size by the protocol
// layer; at most MAX_EVENTS_PER_CALL are taken per call, and none once their bricks passed
// MAX_BRICK_CHANGES_PER_CALL, so a flood costs a bounded step and the rest waits. A connection that is over gives
// none: the call fails with the reason it ended.
Result<void, ConnectError> receive(Client& client, persistence::GameSettings const& settings, double now_ms)
{
    if (auto reason = ended(client.connection))
        return Unexpected(std::move(*reason));
    client.brick_changes = 0;
    for (uint32_t taken = 0; taken < MAX_EVENTS_PER_CALL && client.brick_changes < MAX_BRICK_CHANGES_PER_CALL;
         ++taken) {
        auto const event = client.connection.poll(now_ms);
        if (event.is_ignored())
            break;
        if (auto const* error = event.error()) {
            auto const& kind = error->value;
            if (std::holds_alternative<ConnectError::Send>(kind) || std::holds_alternative<ConnectError::Packet>(kind)
                || std::holds_alternative<ConnectError::LoginFailure>(kind)) {
                CLIENT_LOG.debug("Passing over a connection error: {}", net::packet::to_string(*error));
                continue;
            }
            return Unexpected(*error);
        }
        TRY(handle_received_packet(client, settings, event));
        // The zone's disconnect order: what came before it in this poll was taken, nothing after it is.
        if (client.connection.phase() == ConnectionPhase::Disconnected)
            break;
    }
    if (auto reason = ended(client.connection))
        return Unexpected(std::move(*reason));
    return {};
}

// The ended connection's arena is left, its prizes kept for a return. The zone counted the pilot in it for as long
// as the client can know: up to the zone's last word when the zone ordered it off (a zone lets a pilot go once it no
// longer hears it, and says so when it hears it again) or when the program was frozen and has heard nothing since;
// else up to the end, whose goodbye the zone may still have heard.
void leave_lost_arena(Client& client)
{
    auto const& reason = client.connection.end_reason();
    bool const ordered_off = reason && std::holds_alternative<ConnectError::ZoneDisconnect>(reason->value);
    auto& memory = client.prize_memory;
    if ((ordered_off || client.unheard_since_gap) && !client.word_pending)
        memory.leave_at_last_word(client.world.prizes, client.world.players.size());
    else
        memory.leave(client.world.prizes, client.world.players.size());
}

// The first call after the connection ended: the player is told why in the chat, the countdown messages go (an
// arena that no longer runs shows none), and the prizes are left, for a return to the arena.
ConnectError connection_over(Client& client, ConnectError reason)
{
    if (!client.end_told) {
        client.end_told = true;
        chat::add_chat_message(
            client.world.chat, chat::CHAT_TYPE_NOTICE, {}, connection_end_line(reason), local_tick(client));
        simulation::clear_timed_messages(client.world.timed_messages);
        leave_lost_arena(client);
    }
    return reason;
}

// Keeps the arena as the zone's last word left it, for the prize memory, at the first step that hears nothing
// after steps that heard the zone (so that a copy is made a few times a second at most). At a gap the program was
// frozen and the zone heard nothing from it: the arena before the gap's ticks is the one its last word left, and
// what arrives while the gap is caught up the zone sent during it.
void note_last_word(Client& client, bool heard, bool gap_began)
{
    auto const take = [&] {
        client.prize_memory.last_word(client.world.prizes, client.world.players.size());
        client.word_pending = false;
    };
    if (gap_began) {
        take();
        client.unheard_since_gap = true;
        return;
    }
    if (client.gap_warned)
        return;
    if (heard) {
        client.word_pending = true;
        client.unheard_since_gap = false;
    } else if (client.word_pending) {
        take();
    }
}

// A repel that met the own ship holds its controls for the arena's repelled time (the zone's value: a negative
// time holds nothing).
void reload_repelled_timer(Client& client)
{
    auto* ship = own_ship_controller(client.world);
    if (ship == nullptr)
        return;
    auto const& events = client.world.arena.events;
    bool const repelled = std::any_of(events.begin(), events.end(), [](simulation::WeaponEvent const& event) {
        return event.kind == simulation::WeaponEventKind::OwnShipRepelled;
    });
    if (repelled)
        ship->stats.repelled_timer = static_cast<uint32_t>(std::max<int16_t>(client.world.settings->repelled_time, 0));
}

void send_owed_items_and_drop_records(Client& client)
{
    send_owed_items(client);
    if (auto* ship = own_ship_controller(client.world))
        ship->stats.damage_records.clear();
}

// Weapons the packets of this call fired in the past are brought up to the arena's tick at once.
void run_late_weapons(Client& client, persistence::GameSettings const& settings)
{
    auto& world = client.world;
    uint32_t const arena_tick = world.arena.tick;
    auto const& weapons = world.arena.weapons.weapons;
    bool const late = std::any_of(weapons.begin(), weapons.end(),
        [&](simulation::Weapon const& weapon) { return !base::tick_reached(weapon.tick, arena_tick); });
    if (!late)
        return;
    world.arena.events.clear();
    simulation::update_weapons(
        world.arena.weapons, world.map, *world.settings, world.players, arena_tick, world.arena.events);
    reload_repelled_timer(client);
    apply_own_ship_hits(client);
    send_owed_items_and_drop_records(client);
    if (!client.background)
        note_clip_objects(client);
    client.sounds.queue_weapon_event_sounds(client.world, client.connection.tick_counter());
    if (!client.background)
        queue_view_events(client, settings);
}

void playing_setup(Client& client)
{
    if (client.subscriptions_sent || client.connection.phase() != ConnectionPhase::Playing || tutorial_runs(client))
        return;
    client.subscriptions_sent = true;
    if (client.world.identity.banner)
        client.owed_banner = *client.world.identity.banner;
    if (!client.world.subscribed_channels.empty())
        send_subscription_line(client);
    // Back from a lost connection, the pilot asks for the ship it flew, as it would from the menu.
    if (auto const ship = std::exchange(client.login.ship_flown, std::nullopt)) {
        auto const* own = client.world.players.player();
        if (own == nullptr || own->ship != *ship)
            (void)request_ship_change(client, *ship);
    }
}

// The own banner goes to the zone while the own player spectates, at most once per BANNER_RESEND_TICKS.
void send_owed_banner(Client& client, uint32_t now)
{
    auto const& world = client.world;
    auto const* own = world.players.player();
    if (!client.owed_banner || tutorial_runs(client) || world.spectate_only
        || client.connection.phase() != ConnectionPhase::Playing || own == nullptr
        || own->ship != arena_settings::SPECTATOR_SHIP)
        return;
    if (client.banner_sent_tick && base::tick_diff(now, *client.banner_sent_tick) < BANNER_RESEND_TICKS)
        return;
    auto const banner = std::move(*client.owed_banner);
    client.owed_banner.reset();
    if (banner.size() != net::packet::BANNER_UPLOAD_BYTES) {
        CLIENT_LOG.error("Dropping a malformed owed banner ({} bytes)", banner.size());
        return;
    }
    auto const packet = net::packet::build_banner_upload(
        std::span<uint8_t const, net::packet::BANNER_UPLOAD_BYTES>(banner.data(), net::packet::BANNER_UPLOAD_BYTES));
    if (auto sent = client.connection.send_reliable(packet, client.clock.now_ms()); !sent) {
        CLIENT_LOG.error("Failed to send banner: {}", net::packet::to_string(sent.error()));
        return;
    }
    client.banner_sent_tick = now;
}

// The catch-up rule: how many simulation ticks this call runs.
uint32_t ticks_owed(Client& client, uint32_t now, double now_ms)
{
    if (auto* pace = tutorial_pace(client)) {
        client.gap_warned = false;
        return tutorial_catch_up(*pace, now);
    }
    auto& connection = client.connection;
    int32_t const owed = connection.phase() != ConnectionPhase::Playing
        ? base::tick_diff(now, client.catch_up_base)
        : base::tick_diff(connection.server_tick(now_ms), connection.tick_counter());
    if (owed >= UPDATE_GAP_WARN_TICKS && !client.gap_warned) {
        client.gap_warned = true;
        CLIENT_LOG.warn(
            "Update gap: {} ticks (~{}s) owed; draining in chunks", owed, base::ticks_to_whole_seconds(owed));
        net::record_update_stall(static_cast<uint32_t>(owed));
    } else if (owed < UPDATE_GAP_CLOSED_TICKS) {
        client.gap_warned = false;
    }
    return static_cast<uint32_t>(std::clamp<int32_t>(owed, 0, MAX_TICKS_PER_CALL));
}

// Both passes write a record only where its value changes: a ship at rest keeps its chunk shared with the last
// snapshot. Records put to rest (player::PlayerTable::for_each_awake) already hold what both would write.
void note_drawn_positions(player::PlayerTable& players)
{
    players.for_each_awake([&](std::size_t slot) {
        auto const& player = players.record(slot);
        auto const noted
            = player.position_valid != 0 ? std::optional(drawn_position(player)) : std::optional<player::IntVec2> {};
        if (player.noted_position != noted)
            players.record_mut(slot).noted_position = noted;
    });
}

void take_tick_motion(player::PlayerTable& players)
{
    players.for_each_awake([&](std::size_t slot) {
        auto const& player = players.record(slot);
        if (!player.noted_position || player.position_valid == 0)
            return;
        auto const now = drawn_position(player);
        int64_t const dx = int64_t { now.x } - player.noted_position->x;
        int64_t const dy = int64_t { now.y } - player.noted_position->y;
        player::IntVec2 const motion = std::llabs(dx) > MAX_TICK_MOTION || std::llabs(dy) > MAX_TICK_MOTION
            ? player::IntVec2 {}
            : player::IntVec2 { static_cast<int32_t>(dx), static_cast<int32_t>(dy) };
        if (player.tick_motion != motion)
            players.record_mut(slot).tick_motion = motion;
    });
}

void send_logged(Client& client, net::packet::OutgoingPacket const& packet)
{
    if (auto sent = client.connection.send_reliable(packet, client.clock.now_ms()); !sent)
        CLIENT_LOG.error("{}", net::packet::to_string(sent.error()));
}

// The attach key: ride on the statbox's selected player, leave the host, throw off the turrets riding on the own
// ship, or be told why not.
void attach_request(Client& client, ShipController& ship, SimInput const& input, uint32_t tick)
{
    if (!input.actions.was_pressed(input::InputAction::Attach))
        return;
    auto& world = client.world;
    auto const* own = world.players.player();
    if (own == nullptr || own->ball_carrier)
        return;
    auto const own_id = world.players.own_id();
    auto const decision = player::check_attach(world.players, simulation::ship_controller::own_ship_energy(ship.stats),
        *world.settings, world.statbox.selected_id);
    switch (decision.action) {
    case player::AttachAction::Detach:
        send_logged(client, net::packet::build_attach_request(net::packet::ATTACH_DETACH));
        world.players.detach_turret(own_id);
        return;
    case player::AttachAction::KickOffTurrets:
        send_logged(client, net::packet::build_turret_kick_off());
        (void)world.players.detach_turrets_of(own_id);
        return;
    case player::AttachAction::Attach:
        if (simulation::ship_controller::antiwarp_blocks(ship.stats, world.players, world.radar.view,
                world.timed_messages, world.settings->antiwarp_range, tick))
            return;
        send_logged(client, net::packet::build_attach_request(decision.target));
        world.players.attach_turret(own_id, decision.target);
        simulation::ship_controller::start_attach_wait(ship.stats, decision.target, tick);
        return;
    case player::AttachAction::Refuse: {
        // The refusals without a text (no own record, an unknown target) would only take a slot from a message.
        auto const text = player::attach_refusal_message(decision.refusal);
        if (!text.empty())
            simulation::show_timed_message(world.timed_messages, text, simulation::ship_controller::REFUSAL_COLOUR);
        return;
    }
    }
}

void run_controllers(Client& client, persistence::GameSettings const& settings, SimInput const& input)
{
    auto& world = client.world;
    uint32_t const tick = client.connection.tick_counter();
    simulation::ship_controller::ShipControlWarp warp;
    if (auto* spectator = spectate_controller(world)) {
        if (world.players.player() != nullptr)
            simulation::spectate_controller::spectate_controller_tick(*spectator, input.actions, world.players,
                client.sink, world.statbox.selected_id, *world.settings, tick);
        simulation::prize::update_prizes(world.prizes, world.players, *world.settings, world.map, tick, client.sink,
            world.timed_messages, nullptr, warp);
        return;
    }
    auto* ship = own_ship_controller(world);
    if (ship == nullptr || world.players.player() == nullptr)
        return;
    simulation::ship_controller::ShipControlArena arena { world.players, world.arena.weapons, world.arena.balls,
        world.map, *world.settings, world.timed_messages, client.sink, world.radar.view };
    simulation::ship_controller::ship_controller_tick(*ship, input.actions, arena, tick, settings.multifire_spawn);
    simulation::prize::update_prizes(world.prizes, world.players, *world.settings, world.map, tick, client.sink,
        world.timed_messages, &ship->stats, warp);
    attach_request(client, *ship, input, tick);
}

// The controller's sounds and warp-out points of the tick: consumed by the sound step, then emptied.
void take_tick_sounds(Client& client)
{
    client.sounds.queue_tick_sounds(client.world, client.connection.tick_counter());
    if (auto* ship = own_ship_controller(client.world)) {
        ship->stats.sound_events.clear();
        auto& points = ship->stats.warp_out_points;
        client.warp_points.insert(client.warp_points.end(), points.begin(), points.end());
        points.clear();
    } else if (auto* spectator = spectate_controller(client.world)) {
        spectator->sound_events.clear();
    }
}

bool in_view_phase(ConnectionPhase phase)
{
    return phase == ConnectionPhase::Playing || phase == ConnectionPhase::Disconnected;
}

// One simulation tick. False when the session is over (disconnected): the tick stops after its view events
// and the call runs no more ticks.
bool run_simulation_tick(
    Client& client, persistence::GameSettings const& settings, SimInput& input, double now_ms, uint32_t now)
{
    auto& world = client.world;
    auto& connection = client.connection;

    statbox_keys(client, input, settings, now);
    auto const early = client.reporter.early_position_report(world, report_link(client));
    connection.tick(now_ms);
    world.connection = connection_copy(connection);
    map::expire_bricks(world.map, *world.settings, connection.tick_counter());
    note_drawn_positions(world.players);
    simulation::update_players(world.arena, world.players, world.map, *world.settings);
    reload_repelled_timer(client);
    if (tutorial_runs(client))
        run_tutorial_hooks(client);
    simulation::flag::update_flags(world.flags, world.players, connection.tick_counter(), *world.settings, client.sink);
    if (connection.phase() == ConnectionPhase::Disconnected)
        simulation::clear_timed_messages(world.timed_messages);
    else
        simulation::tick_timed_messages(world.timed_messages);
    if (world.hit_countdown != 0)
        --world.hit_countdown;
    if (world.shake_ticks != 0)
        --world.shake_ticks;
    apply_own_ship_hits(client);
    // A session that ended has left its arena, although its prizes go on ageing on the screen.
    if (connection.phase() == ConnectionPhase::Disconnected)
        leave_lost_arena(client);
    if (in_view_phase(connection.phase()))
        run_controllers(client, settings, input);
    send_owed_items_and_drop_records(client);
    take_tick_motion(world.players);
    if (!client.background)
        record_clip_frame(client);
    client.sounds.queue_weapon_event_sounds(world, connection.tick_counter());
    take_tick_sounds(client);
    if (!client.background) {
        queue_view_events(client, settings);
        if (in_view_phase(connection.phase()))
            layout_radar(client, settings);
    }
    if (auto* ship = own_ship_controller(world))
        ship->sparks.clear();

    if (connection.phase() == ConnectionPhase::Disconnected)
        return false;
    if (connection.phase() == ConnectionPhase::Playing) {
        fire_own_shot(client);
        client.reporter.decide_position_report(world, report_link(client), early);
    }
    tick_lvz_timers(client);
    uint32_t const server_tick = connection.server_tick(now_ms);
    expire_hud_elements(client, server_tick);
    if (connection.phase() == ConnectionPhase::Playing) {
        run_demonstrations(client, server_tick);
        if (client.cosmetics_demo)
            wear_demo_cosmetics(world.players);
    }
    write_probe_rows(client, input);
    if (world.input.received_ms && !world.input.applied_ms)
        world.input.applied_ms = client.clock.now_ms();
    // A press acts in the first tick of a call only.
    input.actions.pressed = 0;
    input.pressed_modifiers = 0;
    return true;
}

void update_camera(Client& client)
{
    if (!in_view_phase(client.connection.phase()))
        return;
    auto const* own = client.world.players.player();
    if (own == nullptr || own->position_valid == 0)
        return;
    auto const drawn = drawn_position(*own);
    client.world.camera = { map::units_to_tiles(drawn.x), map::units_to_tiles(drawn.y) };
}

void queue_warp_flashes(Client& client)
{
    if (!client.background) {
        uint32_t const tick = client.connection.tick_counter();
        for (auto const& point : client.warp_points)
            client.events.push_back({ WarpFlash { point.x, point.y, tick } });
    }
    client.warp_points.clear();
}

}

player::SharedPlayerEntries demo_cosmetic()
{
    static player::SharedPlayerEntries const cosmetic = std::make_shared<std::vector<player::PlayerEntry> const>(
        std::vector<player::PlayerEntry> { player::PlayerEntry { player::COSMETIC_BURNING, {} } });
    return cosmetic;
}

void wear_demo_cosmetics(player::PlayerTable& players)
{
    players.change_where([](player::Player const& player) { return !player.cosmetics && !player.bot; },
        [](player::Player& player) { player.cosmetics = demo_cosmetic(); });
}

uint32_t tutorial_catch_up(TutorialPace& pace, uint32_t now)
{
    int32_t const elapsed = base::tick_diff(now, pace.last_tick);
    pace.last_tick = now;
    if (pace.paused && !pace.done)
        return 0;
    float const speed
        = static_cast<float>(std::clamp(elapsed, 0, MAX_TUTORIAL_ELAPSED_TICKS)) * pace.speed + pace.carried;
    uint32_t const ticks = std::min(base::trunc_sat_cast<uint32_t>(std::floor(speed)), MAX_TICKS_PER_CALL);
    pace.carried = speed - static_cast<float>(ticks);
    return ticks;
}

namespace {

Result<uint32_t, ConnectError> run_client_tick(
    Client& client, persistence::GameSettings const& settings, SimInput& input)
{
    double const now_ms = client.clock.now_ms();
    uint32_t const now = base::ticks_from_ms(now_ms, 0);
    auto& connection = client.connection;

    mirror_settings(client, settings);
    uint32_t const received_before = connection.link().packets_received();
    auto const taken = [&]() -> Result<void, ConnectError> {
        if (client.offline_start_pending && !client.background) {
            client.offline_start_pending = false;
            TRY(run_offline_start(client, settings));
        }
        if (tutorial_runs(client))
            run_tutorial_step(client, settings, input);
        return receive(client, settings, now_ms);
    }();
    // Once for all of the step's packets, also when one of them ended the step, and before anything reads the box.
    rebuild_stale_statbox(client);
    TRY(taken);
    if (auto entered = enter_arena(client); !entered)
        return Unexpected(ConnectError { ConnectError::Send { entered.error() } });
    run_late_weapons(client, settings);
    playing_setup(client);
    send_owed_banner(client, now);
    statbox_auto_show(client, settings, now);

    bool const heard = connection.link().packets_received() != received_before;
    bool const gap_before = client.gap_warned;
    uint32_t const owed = ticks_owed(client, now, now_ms);
    note_last_word(client, heard, client.gap_warned && !gap_before);
    client.world.radar.full_radar = (input.actions.effective & input::action_bit(input::InputAction::FullRadar)) != 0;
    TRY(install_cached_files(client));
    TRY(read_arena_map(client));
    read_arena_archives(client);
    uint32_t ran = 0;
    while (ran < owed) {
        ++ran;
        if (!run_simulation_tick(client, settings, input, now_ms, now))
            break;
    }
    if (auto reason = ended(connection))
        return Unexpected(std::move(*reason));

    hand_over_pending_clip(client);
    if (auto sent = send_queued_position_report(client, now); !sent)
        return Unexpected(ConnectError { ConnectError::Send { sent.error() } });
    if (owed == 0 || tutorial_runs(client) || connection.phase() == ConnectionPhase::Playing)
        client.catch_up_base = now;
    else
        client.catch_up_base = base::tick_add(client.catch_up_base, static_cast<int32_t>(owed));
    update_camera(client);
    client.sounds.queue_session_sounds(
        client.world, settings, connection.phase() == ConnectionPhase::Playing, client.background);
    queue_warp_flashes(client);
    if (tutorial_runs(client) && !client.background)
        drain_tutorial_outbox(client);
    net::record_update_heartbeat();
    return ran;
}

}

ConnectionCopy connection_copy(net::Connection const& connection)
{
    auto const& clock = connection.clock_sync();
    auto const& reason = connection.end_reason();
    ConnectionCopy copy;
    copy.tick = connection.tick_counter();
    copy.clock_offset = clock.offset();
    copy.tick_fraction = clock.offset_fraction();
    copy.round_trip_ms = clock.mean_round_trip_ms();
    copy.own_id = connection.own_player_id();
    copy.phase = connection.phase();
    copy.zone_silent = copy.phase == ConnectionPhase::Disconnected && reason
        && std::holds_alternative<ConnectError::NoData>(reason->value);
    copy.logged_in = connection.logged_in();
    return copy;
}

std::string connection_end_line(ConnectError const& reason)
{
    if (std::holds_alternative<ConnectError::NoData>(reason.value))
        return std::string(NO_DATA_WARNING);
    return fmt::format("WARNING: Disconnected from server ({})", net::packet::to_string(reason));
}

Result<uint32_t, ConnectError> client_tick(Client& client, persistence::GameSettings const& settings, SimInput& input)
{
    auto ran = run_client_tick(client, settings, input);
    if (ran)
        return ran;
    // A zone that cannot be sent to is as gone as one that said goodbye: the session ends the same way, and the
    // application decides whether to connect again.
    if (std::holds_alternative<ConnectError::Send>(ran.error().value))
        client.connection.end(ran.error());
    if (auto reason = ended(client.connection))
        return Unexpected(connection_over(client, std::move(*reason)));
    return ran;
}

}
