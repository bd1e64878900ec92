// The dispatch of the arena's packets: chat, the arena settings, flags, balls, bricks, crowns, the server warp,
// the map information and the downloaded files, lvz objects, the select box, rich HUD records, notifications,
// the death-clip upload target, per-player labels, cosmetics, resets and the security request.
//
// As with the players' packets, every loop runs over a list the packet carries or over a structure whose size
// has a fixed bound (the map, the player table); a brick line is cut to the map before it is walked.
#include "base/arith.h"

#include "base/game_time.h"
#include "base/neutralise.h"
#include "base/windows_1252.h"
#include "map/bricks.h"
#include "map/doors.h"
#include "map/map.h"
#include "map/spawn.h"
#include "map/tile_rules.h"
#include "rich_hud/rich_hud.h"
#include "select_box/select_box.h"
#include "server_notifications/notification_cards.h"
#include "session/dispatch_internal.h"
#include "session/file_install.h"
#include "session/session_log_targets.h"
#include "session/session_steps.h"
#include "simulation/ball.h"
#include "simulation/flag/flags.h"
#include "simulation/prize/prizes.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <span>
#include <string>
#include <vector>

namespace quellix::session::dispatch_detail {

namespace {

using net::packet::ConnectError;

/// The zone's weight of the clock samples is kept to this range (per mille).
constexpr int32_t MIN_DELAY_SHARE = 300;
// With MIN_DELAY_SHARE, the bounds that arena_settings clamps the zone's clock_sync_weight to: a
// weight of 250 becomes 300, 1000 becomes 700, and 500 stays 500.
constexpr int32_t MAX_DELAY_SHARE = 700;
/// The map's side in tiles, as a brick line is cut to it.
constexpr double MAP_SIDE = map::MAP_SIDE_TILES;

// --- Chat ---

void chat_message(Client& client, SP::Chat const& packet)
{
    auto& world = client.world;
    // The intake decides three things from the zone's packet and the local identity: whether the
    // line is dropped as ignored, which sound it plays, and the sender as it will be stored. An
    // ignored line neither plays a sound nor reaches the chat.
    auto intake = chat::examine_zone_chat(
        packet.chat_type, packet.sound, packet.sender_id, packet.text, world.players, world.identity);
    if (intake.ignored)
        return;
    if (intake.sound != sound::SoundId::None)
        client.sounds.queue_sound(intake.sound);
    // Only a stored line that asks for a notification yields one; the sender is moved into the
    // chat, so intake.sender must not be read after this call.
    if (auto const notification = chat::receive_chat_message(
            world.chat, packet.chat_type, std::move(intake.sender), packet.text, local_tick(client)))
        notify_chat(client, *notification);
}

// --- Settings, flags, crowns, balls ---

void arena_settings(Client& client, SP::ArenaSettings const& packet)
{
    auto& world = client.world;
    CLIENT_LOG.debug("Received arena settings");
    // A packet without settings keeps the previous ones. The handlers below read *world.settings
    // without a check, so they count on a settings packet having arrived before them.
    if (!packet.settings)
        return;
    world.settings = packet.settings;
    // The clock sync's delay share is updated on every settings packet, always within 300 to 700
    // per mille.
    client.connection.clock_sync().set_delay_share(
        std::clamp<int32_t>(world.settings->clock_sync_weight, MIN_DELAY_SHARE, MAX_DELAY_SHARE));
    int16_t const door_mode = world.settings->door_mode;
    // A negative door mode leaves the door state and the map settings as they were.
    if (door_mode >= 0) {
        // The low byte of the mode serves as both masks: a mode of 0x1A5 gives 0xA5 for each. The
        // door state is stamped with the current tick.
        auto const mask = static_cast<uint8_t>(door_mode & 0xFF);
        world.map.door_state = map::DoorState { door_mode, current_tick(client), mask, mask };
        map::apply_map_settings(world.map, door_mode);
    }
}

// Plays the victory sound when the winning frequency is the one the player watches from. In a ship
// that is the own frequency; when spectating while following, the followed player's; otherwise the
// spectator's target frequency.
void flag_victory(Client& client, uint16_t frequency)
{
    auto& world = client.world;
    std::optional<uint16_t> viewer;
    if (own_ship_controller(world) != nullptr) {
        if (auto const* own = world.players.player())
            viewer = own->frequency;
    } else if (auto* spectator = spectate_controller(world)) {
        using simulation::spectate_controller::SpectateMode;
        if (spectator->mode == SpectateMode::Following) {
            if (auto const* target = world.players.find_player(spectator->target))
                viewer = target->frequency;
        } else {
            viewer = spectator->target_frequency;
        }
    }
    // An empty optional never compares equal to a frequency, so a player with no viewer hears
    // nothing.
    if (viewer == frequency)
        client.sounds.queue_sound(sound::SoundId::Victory);
}

void crown_toggle(Client& client, SP::CrownToggle const& packet)
{
    auto& world = client.world;
    auto* ship = own_ship_controller(world);
    // NO_PLAYER addresses every player. change_where touches only the players whose crown differs
    // from the packet's, and the own ship's crown timer is set as well.
    if (packet.player_id == player::NO_PLAYER) {
        world.players.change_where([&](player::Player const& player) { return player.crown != packet.on; },
            [&](player::Player& player) { player.crown = packet.on; });
        if (ship != nullptr)
            ship->stats.crown_timer = packet.time;
        return;
    }
    // An unknown player id changes no row, but the own ship's timer below is still set when the id
    // is the own one.
    if (auto* player = world.players.find_player_mut(packet.player_id))
        player->crown = packet.on;
    if (packet.player_id == world.players.own_id() && ship != nullptr)
        ship->stats.crown_timer = packet.time;
}

void own_crown(Client& client, uint32_t time, bool extend)
{
    auto& world = client.world;
    if (auto* own = world.players.player_mut())
        own->crown = true;
    if (auto* ship = own_ship_controller(world))
        ship->stats.crown_timer = extend ? base::wrap_add_u32(ship->stats.crown_timer, time) : time;
}

void ball_position(Client& client, SP::BallPosition const& packet)
{
    auto& world = client.world;
    // When the ball is reported caught and a ship is flying, both fire gates are pushed out by the
    // ship's bomb_fire_delay. At tick 1000 with a delay of 50, neither bullets nor bombs fire
    // before tick 1050; a ship without settings gets a delay of 0.
    bool const caught = simulation::apply_ball_position(world.arena.balls, world.players, *world.settings, packet);
    auto* ship = own_ship_controller(world);
    if (!caught || ship == nullptr)
        return;
    auto const* ship_settings = world.settings->ship(ship->stats.ship);
    uint16_t const delay = ship_settings != nullptr ? ship_settings->bomb_fire_delay : 0;
    uint32_t const gate = base::tick_add(current_tick(client), delay);
    ship->stats.bullet_gate = gate;
    ship->stats.bomb_gate = gate;
    ship->stats.sound_events.push_back(static_cast<uint8_t>(sound::SoundId::Catch));
}

// --- Security ---

DispatchResult security_request(Client& client, SP::SecurityRequest const& packet)
{
    auto& world = client.world;
    // Doors and brick expiry are brought up to the packet's time before anything else. The bricks
    // that run out count toward the call's brick budget, just as the bricks laid do.
    map::sync_doors(world.map, *world.settings, packet.door_seed, packet.time);
    client.brick_changes += map::expire_bricks(world.map, *world.settings, packet.time);
    // The time is the zone's (31 bits), as the session's tick is: a client that comes later gets the seed drawn
    // before it came, with that time, and catches up on the draws made since (or, back in an arena it left under
    // this seed, on those made while it was away).
    client.prize_memory.seed_given(world.prizes, { packet.prize_seed, packet.time });
    // A zero key, or a map whose checksum is not yet known, answers nothing. The door sync, the
    // brick expiry and the prize seed above still take effect.
    if (packet.checksum_key == 0 || world.map.map_checksum == 0)
        return {};
    auto const report = client.connection.security_report(packet.checksum_key, world.map.map_checksum,
        std::span<uint8_t const, net::SECURITY_SETTINGS_BYTES>(world.settings->record));
    if (!report)
        return {};
    CLIENT_LOG.trace("Sending game sync packet");
    // A failed send becomes a Send connect error. Unlike most handlers here, this one's error ends
    // the step.
    if (auto sent = client.connection.send_security_response(*report, client.clock.now_ms()); !sent)
        return Unexpected(ConnectError { ConnectError::Send { sent.error() } });
    return {};
}

// --- Bricks ---

// The range of steps i (0 to n) whose point (x1 + i ux, y1 + i uy) may lie in the map on one axis.
bool clip_axis(double start, double unit, double n, double& low, double& high)
{
    // A zero unit leaves the axis fixed, so the whole line is either on the map along this axis or
    // off it.
    if (unit == 0.0)
        return start >= 0.0 && start < MAP_SIDE;
    double a = (0.0 - start) / unit;
    double b = (MAP_SIDE - start) / unit;
    if (a > b)
        std::swap(a, b);
    low = std::max(low, std::floor(a) - 1.0);
    high = std::min(high, std::ceil(b) + 1.0);
    // False when the range is empty or lies wholly outside 0..n, in which case the line places
    // nothing.
    return low <= high && high >= 0.0 && low <= n;
}

void move_own_ship_off_brick(Client& client, persistence::GameSettings const&, uint32_t tile_x, uint32_t tile_y)
{
    auto& world = client.world;
    auto* own = world.players.player_mut();
    if (own == nullptr)
        return;
    auto const* ship_settings = world.settings->ship(own->ship);
    // The ship's radius comes from its settings, or 14 pixels without them, and is turned into
    // position units for the box test against the tile.
    int64_t const radius
        = int64_t { ship_settings != nullptr ? ship_settings->radius_or_default() : 14 } * map::PIXEL_UNITS;
    int64_t const left = int64_t { tile_x } * map::TILE_UNITS;
    int64_t const top = int64_t { tile_y } * map::TILE_UNITS;
    bool const overlaps = own->position.x + radius >= left && own->position.x - radius < left + map::TILE_UNITS
        && own->position.y + radius >= top && own->position.y - radius < top + map::TILE_UNITS;
    if (!overlaps)
        return;
    // An overlapping ship is moved to a freshly chosen spawn with its velocity zeroed and a flash.
    // When no spawn is found, the ship stays where it is, inside the brick.
    auto const spawn = map::choose_spawn_position(
        *world.settings, world.map, own->ship, own->frequency, current_tick(client), world.players.size());
    if (!spawn)
        return;
    auto const old = own->position;
    own->position = { spawn->x, spawn->y };
    own->velocity = {};
    own->status |= player::STATUS_FLASH;
    // With a flying controller, the moved ship also gets a random heading and a warp sound, and
    // its old position is kept as a warp-out point.
    if (auto* ship = own_ship_controller(world)) {
        own->rotation = simulation::ship_controller::random_rotation(ship->stats, current_tick(client));
        ship->stats.status |= player::STATUS_FLASH;
        ship->stats.sound_events.push_back(static_cast<uint8_t>(sound::SoundId::Warp));
        ship->stats.warp_out_points.push_back(old);
    }
}

void brick_drop(Client& client, persistence::GameSettings const& settings, SP::BrickDrop const& packet)
{
    auto& world = client.world;
    double const dx = static_cast<double>(packet.x2) - static_cast<double>(packet.x1);
    double const dy = static_cast<double>(packet.y2) - static_cast<double>(packet.y1);
    // The line is walked in steps of one tile: (0,0) to (3,4) has length 5, giving points i = 0..5
    // along the unit vector (0.6, 0.8).
    double const length = std::round(std::hypot(dx, dy));
    // The negated test also rejects NaN, and a length of 2^31 or more is dropped so the index
    // stays within uint32_t.
    if (!(length >= 0.0) || length >= 2147483648.0)
        return;
    double const n = length;
    double const ux = n > 0.0 ? dx / std::hypot(dx, dy) : 0.0;
    double const uy = n > 0.0 ? dy / std::hypot(dx, dy) : 0.0;
    // Each brick of the line shares one expiry: the packet's time plus the arena's brick_time,
    // kept to the tick range by the mask.
    uint32_t const expiry
        = base::tick_add(packet.time, static_cast<int32_t>(world.settings->brick_time)) & base::TICK_MASK;

    // Points off the map place nothing, so only the part of the line over the map is walked.
    double low = 0.0;
    double high = n;
    if (!clip_axis(packet.x1, ux, n, low, high) || !clip_axis(packet.y1, uy, n, low, high))
        return;
    low = std::max(low, 0.0);
    high = std::min(high, n);

    auto const* own = world.players.player();
    // Only a live, placed own ship on another frequency is pushed off new bricks; bricks of its
    // own frequency leave it in place.
    bool const own_alive = own != nullptr && own->ship != arena_settings::SPECTATOR_SHIP && own->respawn_countdown == 0
        && own->position_valid != 0 && own->frequency != packet.frequency;
    for (auto i = static_cast<uint32_t>(low); i <= static_cast<uint32_t>(high); ++i) {
        double const x = static_cast<double>(packet.x1) + ux * i;
        double const y = static_cast<double>(packet.y1) + uy * i;
        // Coordinates are truncated and clamped to 0..65535 before the map check, so a point just
        // off the map cannot wrap around into it.
        auto const tile_x = static_cast<uint32_t>(std::clamp(std::trunc(x), 0.0, 65535.0));
        auto const tile_y = static_cast<uint32_t>(std::clamp(std::trunc(y), 0.0, 65535.0));
        if (!map::tile_in_map(tile_x, tile_y))
            continue;
        map::place_brick(world.map, tile_x, tile_y, packet.frequency, expiry);
        // Each placed brick counts toward the call's brick budget, which client_tick checks
        // between packets.
        ++client.brick_changes;
        if (own_alive)
            move_own_ship_off_brick(client, settings, tile_x, tile_y);
    }
}

// --- The map and its files ---

void map_information(Client& client, SP::MapInformation const& packet)
{
    auto& world = client.world;
    // Joining is over once map information arrives, even when the list is empty and is ignored.
    client.arena_joining = false;
    if (packet.files.empty()) {
        CLIENT_LOG.warn("Ignoring MapInformation with no downloads");
        return;
    }
    // The list is the zone's: only as many files as the arena may still take are fetched; with none left the
    // arena keeps what it has.
    std::size_t const admitted = admit_arena_files(client, packet.files.size());
    if (admitted == 0)
        return;
    // The first admitted file is the map. A new map takes its name, and the checksum is kept for
    // security_request's answer.
    auto const files = std::span(packet.files).first(admitted);
    auto const& first = files.front();
    world.map = map::new_map(first.name);
    world.map.map_checksum = first.checksum;
    CLIENT_LOG.info("Map: {}", base::Neutralised { first.name });
    client.connection.set_phase(net::ConnectionPhase::MapDownload);
    take_on_arena_files(client, files);
}

// A file is installed only against the pending request it answered, through install_zone_file,
// which works with that request's details.
DispatchResult map_file(Client& client, SP::MapFile const& packet, std::optional<net::PendingFile> const& answered_file)
{
    if (!answered_file) {
        // The connection passes a file up only with the request it answered; a file without one is not saved.
        CLIENT_LOG.warn(
            "Dropping the file \"{}\", which answers no pending request", base::Neutralised { packet.file_name });
        return {};
    }
    install_zone_file(client, *answered_file, packet.data);
    return {};
}

// --- Warps ---

void server_warp(Client& client, SP::ServerWarp const& packet)
{
    auto& world = client.world;
    auto* ship = own_ship_controller(world);
    std::optional<uint8_t> heading;
    bool target_lost = false;
    // The heading is drawn only when a ship is flying; the dereference of heading below is guarded
    // by the same ship check.
    if (ship != nullptr)
        heading = simulation::ship_controller::random_rotation(ship->stats, current_tick(client));
    else if (auto* spectator = spectate_controller(world))
        target_lost = simulation::spectate_controller::spectate_target_lost(*spectator, world.players);

    auto* own = world.players.player_mut();
    if (own == nullptr)
        return;
    bool const in_ship = own->ship != arena_settings::SPECTATOR_SHIP;
    uint16_t tile_x = packet.tile_x;
    uint16_t tile_y = packet.tile_y;
    if (in_ship) {
        auto const* ship_settings = world.settings->ship(own->ship);
        uint16_t const radius = ship_settings != nullptr ? ship_settings->radius_or_default() : 14;
        // A flying ship's target is moved to the nearest tile clear for its radius and frequency;
        // with no such tile found, the zone's tile is kept as it is.
        if (auto found = map::nearest_clear_tile(world.map, tile_x, tile_y, radius, own->frequency);
            found && (found->x != tile_x || found->y != tile_y)) {
            CLIENT_LOG.debug(
                "Server warp to ({}, {}) does not fit a ship; nudged to ({}, {})", tile_x, tile_y, found->x, found->y);
            tile_x = found->x;
            tile_y = found->y;
        }
    }
    // The ship lands at the centre of the tile: tile 10 becomes 10·TILE_UNITS + TILE_UNITS/2 on
    // that axis.
    player::IntVec2 const target { int32_t { tile_x } * map::TILE_UNITS + map::TILE_UNITS / 2,
        int32_t { tile_y } * map::TILE_UNITS + map::TILE_UNITS / 2 };
    if (in_ship) {
        auto const old = own->position;
        bool const old_valid = own->position_valid != 0;
        own->position_valid = 1;
        own->position = target;
        own->velocity = {};
        own->status |= player::STATUS_FLASH;
        if (ship != nullptr) {
            own->rotation = *heading;
            // A warp-out point is recorded only from a valid old position, and only when the ship
            // is not already flashing from an earlier warp.
            if ((ship->stats.status & player::STATUS_FLASH) == 0 && old_valid)
                ship->stats.warp_out_points.push_back(old);
            ship->stats.status |= player::STATUS_FLASH;
        }
        if (ship != nullptr || spectate_controller(world) != nullptr)
            client.sounds.queue_warp_sound(current_tick(client));
    } else if (target_lost) {
        own->position_valid = 1;
        own->position = target;
    }
}

// --- Objects, boxes and services ---

void lvz_modify(Client& client, SP::LvzModify const& packet)
{
    // One record per message, each holding its change mask and object, queued together.
    std::vector<lvz::LvzModifyRecord> records;
    records.reserve(packet.messages.size());
    for (auto const& message : packet.messages)
        records.push_back({ message.change_mask, message.object });
    lvz::queue_lvz_modify(client.world.lvz, records);
}

void clip_upload_target(Client& client, SP::UploadTarget const& packet)
{
    using Target = net::packet::UploadTarget;
    // A Clear removes the target, while a Set replaces it with the zone's address and token.
    if (std::holds_alternative<Target::Clear>(packet.value)) {
        set_clip_upload_target(client, std::nullopt);
    } else if (auto const* set = std::get_if<Target::Set>(&packet.value)) {
        set_clip_upload_target(client, death_clip::ClipTarget { set->url, set->token });
    } else if (auto const* refused = std::get_if<Target::RefusedInsecure>(&packet.value)) {
        // The token would cross the network readable: the address is refused and the previous target stays.
        CLIENT_LOG.warn("Refusing the clip upload address \"{}\": it is not https", base::Neutralised { refused->url });
    }
}

// The zone's entries become (key, text) labels: the key as its decimal number, the data as Windows-1252 text,
// the form the game view draws next to the name.
player::SharedPlayerLabels labels_of(net::packet::SharedPlayerEntries const& entries)
{
    // A null list clears the player's labels; entries beyond MAX_PLAYER_LABELS are dropped, and a
    // key of 7 shows as "7".
    if (!entries)
        return nullptr;
    std::vector<player::PlayerLabel> labels;
    for (auto const& entry : *entries) {
        if (labels.size() >= player::MAX_PLAYER_LABELS)
            break;
        labels.push_back({ std::to_string(entry.key), base::decode_windows_1252(entry.data) });
    }
    return std::make_shared<std::vector<player::PlayerLabel> const>(std::move(labels));
}

void player_labels(Client& client, SP::PlayerBits const& packet)
{
    // Records for ids not in the table are skipped.
    for (auto const& record : packet.records)
        if (auto* player = client.world.players.find_player_mut(record.player_id))
            player->labels = labels_of(record.entries);
}

void clear_state(Client& client, SP::ClearState const& packet)
{
    // Weapons and bricks are cleared independently, as the packet's flags ask.
    if (packet.clears_weapons())
        client.world.arena.weapons.weapons.clear();
    if (packet.clears_bricks())
        map::clear_bricks(client.world.map);
}

}

namespace {

// One overload per type of the family; every other type falls to the template and is passed over.
struct ArenaPackets {
    // The visitor holds references for the length of one std::visit; it is built per packet and is
    // not kept.
    Client& client;
    persistence::GameSettings const& settings;
    std::optional<net::PendingFile> const& answered_file;

    World& world() const { return client.world; }

    // The comma operator runs the void handler first and then returns done(), which marks the
    // packet as taken by this family.
    FamilyResult operator()(SP::Chat const& p) const { return chat_message(client, p), done(); }
    FamilyResult operator()(SP::Goal const&) const { return client.sounds.queue_sound(sound::SoundId::Goal), done(); }
    FamilyResult operator()(SP::ArenaSettings const& p) const { return arena_settings(client, p), done(); }
    FamilyResult operator()(SP::FlagPosition const& p) const
    {
        simulation::flag::apply_flag_position(world().flags, p);
        return done();
    }
    FamilyResult operator()(SP::FlagClaim const& p) const
    {
        simulation::flag::apply_flag_pickup(world().flags, p.flag_id, p.player_id, world().players,
            simulation::flag::map_flag_tiles(world().map), *world().settings);
        if (p.player_id == world().players.own_id())
            client.sounds.queue_sound(sound::SoundId::Flag);
        return done();
    }
    FamilyResult operator()(SP::FlagVictory const& p) const { return flag_victory(client, p.frequency), done(); }
    FamilyResult operator()(SP::FlagsDropped const& p) const
    {
        return simulation::flag::clear_carried_flags(p.player_id, world().players), done();
    }
    // These two return their handler's result, so a send failure or other error reaches
    // dispatch_server_packet.
    FamilyResult operator()(SP::SecurityRequest const& p) const { return security_request(client, p); }
    FamilyResult operator()(SP::BrickDrop const& p) const { return brick_drop(client, settings, p), done(); }
    FamilyResult operator()(SP::TurfFlagOwners const& p) const
    {
        simulation::flag::apply_turf_owners(
            world().flags, p.frequencies, simulation::flag::map_flag_tiles(world().map));
        return done();
    }
    FamilyResult operator()(SP::VictoryFigures const&) const
    {
        return client.sounds.queue_sound(sound::SoundId::Victory), done();
    }
    FamilyResult operator()(SP::MapInformation const& p) const { return map_information(client, p), done(); }
    FamilyResult operator()(SP::MapFile const& p) const { return map_file(client, p, answered_file); }
    FamilyResult operator()(SP::CrownSet const& p) const { return own_crown(client, p.time, false), done(); }
    FamilyResult operator()(SP::CrownToggle const& p) const { return crown_toggle(client, p), done(); }
    FamilyResult operator()(SP::CrownExtend const& p) const { return own_crown(client, p.time, true), done(); }
    FamilyResult operator()(SP::BallPosition const& p) const { return ball_position(client, p), done(); }
    FamilyResult operator()(SP::ArenaList const& p) const
    {
        world().statbox.select_box = select_box::build_arena_select_box(p.arenas);
        // The zone's word on where the pilot is, which a reconnection goes back to. Its name is the zone's text,
        // bounded by the packet; one too long to ask for by name is asked for as any public arena.
        auto const current = std::find_if(
            p.arenas.begin(), p.arenas.end(), [](net::packet::ArenaListEntry const& entry) { return entry.current; });
        // The arena name changes only when an entry is marked current; a list without one keeps
        // the previous name.
        if (current != p.arenas.end())
            client.login.arena_name = current->name;
        return done();
    }
    FamilyResult operator()(SP::ServerWarp const& p) const { return server_warp(client, p), done(); }
    FamilyResult operator()(SP::LvzToggle const& p) const
    {
        return lvz::queue_lvz_toggle(world().lvz, p.toggles), done();
    }
    FamilyResult operator()(SP::LvzModify const& p) const { return lvz_modify(client, p), done(); }
    FamilyResult operator()(SP::DamageReports const& p) const
    {
        // The zone's switch is stored as it arrives, and it holds until the next such packet.
        client.damage_reports_wanted = p.on;
        return done();
    }
    FamilyResult operator()(SP::SelectBox const& p) const
    {
        world().statbox.select_box = select_box::zone_select_box(p);
        return done();
    }
    FamilyResult operator()(SP::RichHud const& p) const
    {
        return rich_hud::apply_rich_hud_update(world().rich_hud, p.commands, server_now(client)), done();
    }
    FamilyResult operator()(SP::ServerNotification const& p) const
    {
        return server_notifications::add_server_notification(world().notifications, p, server_now(client)), done();
    }
    FamilyResult operator()(SP::ClearState const& p) const { return clear_state(client, p), done(); }
    FamilyResult operator()(SP::UploadTarget const& p) const { return clip_upload_target(client, p), done(); }
    FamilyResult operator()(SP::PlayerBits const& p) const { return player_labels(client, p), done(); }
    FamilyResult operator()(SP::Cosmetics const& p) const
    {
        return net::packet::apply_cosmetics_update(client.world.cosmetics, p), done();
    }
    template <typename Other>
    FamilyResult operator()(Other const&) const
    {
        // An empty result tells dispatch_server_packet that this family did not take the packet,
        // which is then passed over.
        return std::nullopt;
    }
};

}

FamilyResult dispatch_arena_packet(Client& client, persistence::GameSettings const& settings, SP const& packet,
    std::optional<net::PendingFile> const& answered_file)
{
    return std::visit(ArenaPackets { client, settings, answered_file }, packet.value);
}

}
