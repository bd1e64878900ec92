// The dispatch of the players' packets: the own id that starts an arena, arrivals and departures, positions with
// their stamps and gate, deaths, scores, prizes, frequency and ship changes, turrets, banners and points awards.
//
// Every loop here runs over a list the packet carries (bounded by the packet's size) or over the player table
// (bounded by the id space); nothing loops on a field's value, and a stamp's age is kept to the gate's window
// before it becomes a count of ticks to extrapolate.
#include "base/arith.h"

#include "base/clock.h"
#include "base/game_time.h"
#include "base/neutralise.h"
#include "map/bricks.h"
#include "map/map.h"
#include "map/spawn.h"
#include "net/packet/c2s.h"
#include "platform/zone_files.h"
#include "rich_hud/rich_hud.h"
#include "server_notifications/notification_cards.h"
#include "session/dispatch_internal.h"
#include "session/file_install.h"
#include "session/session_log_targets.h"
#include "simulation/predictor/predictor.h"
#include "simulation/prize/prizes.h"
#include "simulation/ship_controller/ship_actions.h"
#include "simulation/weapon_info.h"
#include "statbox/statbox.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <unordered_map>

namespace quellix::session::dispatch_detail {

namespace {

using player::Player;
using player::PlayerId;

/// A dead ship's record is cleared by a position stamped this long after the death.
constexpr int32_t DEATH_CLEAR_TICKS = 72;
/// The respawn wait after a death, before the arena's enter delay.
constexpr uint16_t RESPAWN_BASE_TICKS = 103;
// A dead ship's explosion timer is set to this at the death.
constexpr uint32_t EXPLOSION_TICKS = 72;
/// Prize numbers a dying ship may leave behind.
constexpr uint8_t MAX_DROPPED_PRIZE = 127;
/// A warp trail is drawn for a jump of at least a tile on either axis.
constexpr int32_t WARP_TRAIL_UNITS = map::TILE_UNITS;
/// One energy point, in the controller's thousandths.
constexpr uint32_t ONE_ENERGY_POINT = 1000;
// The kill notice's colour when the own player is the killer or the killed; the next constant
// covers every other kill.
constexpr simulation::TextColour KILL_COLOUR_OWN = simulation::TextColour::Yellow;
constexpr simulation::TextColour KILL_COLOUR_OTHER = simulation::TextColour::Green;
// The colour of the notice shown when another player attaches to the own ship.
constexpr simulation::TextColour ATTACH_COLOUR = simulation::TextColour::Yellow;

// Stateless: it reads the built-in model, which is built once and then only read.
simulation::predictor::ModelPredictor g_predictor;

// In the background the event goes to mirror_view_events with the banner map instead of the view's
// queue; otherwise it is appended to client.events.
void queue_view_event(Client& client, ClientEvent event)
{
    if (client.background)
        mirror_view_events(client.banner_map, { std::move(event) });
    else
        client.events.push_back(std::move(event));
}

// A detach request goes to the zone only when the player table's detach call answers true.
void detach_turrets_on_leave(Client& client, PlayerId id)
{
    if (client.world.players.detach_turrets_on_leave(id))
        send_detach_request(client);
}

// --- The own id ---

void own_player_id(Client& client, SP::OwnPlayerId const& packet)
{
    auto& world = client.world;
    uint32_t const now = current_tick(client);
    // While this is set, players_entering announces no arrivals, so the list of players that fills
    // the new arena raises no "entered arena" notices.
    client.arena_joining = true;
    // The arena left behind, with the players counted there.
    client.prize_memory.leave(world.prizes, world.players.size());

    // A fresh arena block: the user's repel choice and the predictor switch are the session's, not the arena's.
    simulation::ArenaState arena;
    // The new block starts at the current tick, and the three session choices are copied over
    // before the old block is replaced by the move below.
    arena.tick = now;
    arena.weapons.repel_behavior = world.arena.weapons.repel_behavior;
    arena.weapons.own_latency_ms = world.arena.weapons.own_latency_ms;
    arena.predictor_on = world.arena.predictor_on;
    arena.balls.hold = true;
    world.arena = std::move(arena);
    // The whole table is replaced, so every record from the arena left behind goes, the own one
    // too; the own id is set only after this, on the empty table.
    world.players = player::PlayerTable {};
    world.players.set_own_id(packet.player_id);

    world.flags.clear();
    // The clients already in the arena count this one from their next tick on.
    simulation::prize::enter_arena(world.prizes, base::tick_add(now, 1));
    client.reporter.restart_interval(now);
    // The own ship has no controller of its own until a ship change or an own spectator entry;
    // until then it is a spectator.
    world.controller = simulation::spectate_controller::new_spectate_controller();

    lvz::clear_lvz(world.lvz);
    rich_hud::clear_rich_hud(world.rich_hud);
    server_notifications::clear_notifications(world.notifications);
    simulation::clear_timed_messages(world.timed_messages);
    map::clear_bricks(world.map);
    world.hit_countdown = 0;
    client.connection.reset_weapon_packet_count();
    // The old arena's downloads are cancelled and its pending map results drained before
    // start_arena_files asks for the new arena's, so the two sets are not mixed.
    client.connection.cancel_downloads(client.clock.now_ms());
    platform::drain_map_results(client.files.pending_files);
    start_arena_files(client);

    // Animations are cleared only in the foreground, while banners are cleared either way;
    // queue_view_event routes the banner event to the mirror when in the background.
    if (!client.background)
        queue_view_event(client, { ClearAnimations {} });
    queue_view_event(client, { ClearBanners {} });
    statbox::statbox_reset(world.statbox, world.players);
    // The reset rebuilt the box for the new arena; what the old one's packets asked for is gone with it.
    client.statbox_stale = false;
}

// --- Arrivals and departures ---

void players_entering(Client& client, persistence::GameSettings const& settings, SP::PlayerEntering const& packet)
{
    auto& world = client.world;
    uint32_t const now = current_tick(client);
    for (auto const& entering : packet.players) {
        auto record = player::new_player(entering.player_id, entering.name, entering.squad, entering.ship,
            entering.frequency, entering.flag_points, entering.kill_points, entering.crown);
        record.kills = entering.kills;
        record.deaths = entering.deaths;
        record.flags_carried = entering.flags_carried;
        record.attached_to = entering.turret_host_id;
        record.bot = entering.bot;
        // The entry tick becomes the record's last update, so the position gate refuses as not
        // newer any stamp at or before it.
        record.last_update_tick = now;
        // The own record starts valid at the settings' initial view, given in tiles; the
        // saturating multiply keeps a huge setting at the int32 limit instead of wrapping.
        if (record.id == world.players.own_id()) {
            record.position_valid = 1;
            record.position = { base::sat_mul<int32_t>(settings.initial_view_x, map::TILE_UNITS),
                base::sat_mul<int32_t>(settings.initial_view_y, map::TILE_UNITS) };
            if (record.ship == arena_settings::SPECTATOR_SHIP)
                world.controller = simulation::spectate_controller::new_spectate_controller();
        }
        // Three tests must pass: the join list is over, the record is not flagged as a bot, and
        // the name does not end in "[Bot]".
        if (!client.arena_joining && !record.bot && !is_bot_name(record.name))
            announce(client, settings.enter_notify_area, fmt::format("{} entered arena", record.name));
        // A player entering again replaces its record: it leaves the list of the host it rode before.
        world.players.detach_turret(record.id);
        auto added = world.players.add_player(std::move(record));
        // Logged only when add_player's answer is present and itself holds a record: the record
        // that stood under this id before.
        if (added && *added)
            CLIENT_LOG.debug("{} left arena", base::Neutralised { (*added)->name });
    }
    // A second pass, once every record of the packet exists, so that a rider can be listed with a
    // host that comes later in the same packet.
    for (auto const& entering : packet.players) {
        if (entering.turret_host_id == player::NO_PLAYER)
            continue;
        // Once per rider, and only for the host its record kept: a packet may name one player twice.
        auto const* rider = world.players.find_player(entering.player_id);
        auto const* host = world.players.find_player(entering.turret_host_id);
        // The rider's record must still name this host (a later duplicate entry may have
        // overwritten it), the host must exist, and the rider must not be listed already, so no
        // host gets a rider twice.
        if (rider != nullptr && rider->attached_to == entering.turret_host_id && host != nullptr
            && std::find(host->turrets.begin(), host->turrets.end(), entering.player_id) == host->turrets.end())
            world.players.find_player_mut(entering.turret_host_id)->turrets.push_back(entering.player_id);
    }
    rebuild_statbox(client);
}

// The order matters: turrets are detached and the player's weapons purged while his record is
// still in the table, then the record is removed, and the view drops his banner.
void player_leaving(Client& client, persistence::GameSettings const& settings, PlayerId id)
{
    auto& world = client.world;
    detach_turrets_on_leave(client, id);
    simulation::purge_owner_weapons(world.arena.weapons, id);
    // A leave notice is shown only when a record was removed and it is neither flagged as a bot
    // nor named as one.
    if (auto removed = world.players.remove_player(id); removed && !removed->bot && !is_bot_name(removed->name))
        announce(client, settings.leave_notify_area, fmt::format("{} left arena", removed->name));
    queue_view_event(client, { BannerGone { id } });
    rebuild_statbox(client);
}

// --- Positions ---

void record_position_latency(Client& client, uint32_t server_tick, uint32_t stamp)
{
    // The delay is the server tick minus the widened stamp: server 1000 with stamp 990 records 10
    // ticks, against the arena's threshold.
    int32_t const delay = base::tick_diff(server_tick, stamp);
    client.connection.lag_statistics().record(delay, client.world.settings->position_latency_threshold);
}

// The fields the position gate needs, common to single and batched packets; t is the widened
// stamp, and warp_trail is false for batched records, so they never draw a trail or raise the
// flash bit.
struct PositionFields {
    uint32_t t { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t velocity_x { 0 };
    int32_t velocity_y { 0 };
    uint8_t rotation { 0 };
    uint8_t status { 0 };
    bool warp_trail { false };
    std::string_view label;
};

// age is the server tick minus the stamp. With server 5000, a stamp of 5250 (age -250) is refused
// as future; a stamp of 4700 (age 300) is refused as future if it is still newer than the last
// update, and as stale if not.
GateResult apply_position_packet(Client& client, Player& player, PositionFields const& fields)
{
    auto& world = client.world;
    uint32_t const local = current_tick(client);
    uint32_t const server = server_now(client);
    uint32_t const t = fields.t;
    int32_t const age = base::tick_diff(server, t);
    bool const newer = base::tick_after(t, player.last_update_tick);
    if (age < POSITION_AGE_MIN_TICKS || age > POSITION_AGE_MAX_TICKS) {
        CLIENT_LOG.warn("Received {} packet timestamp that was far out of range of normal Recv: {} Now: {}",
            fields.label, t, server);
        if (age < POSITION_AGE_MIN_TICKS || newer)
            return GateResult::RefusedFuture;
        return GateResult::RefusedStale;
    }

    bool const own = player.id == world.players.own_id();
    // This block runs before the newer test, so a stamp that is not newer can still draw a trail
    // and raise the flash bit.
    if (fields.warp_trail) {
        bool const flashing = (fields.status & player::STATUS_FLASH) != 0;
        // A trail needs a known, recently updated, living other ship with no flash running, a
        // flashing packet, and no cloak that comes on with this packet.
        if (!own && player.flash_timer == 0 && flashing && player.respawn_countdown == 0
            && ((fields.status & player::STATUS_CLOAK) != 0 || (player.status & player::STATUS_CLOAK) == 0)
            && player::updated_recently(local, player.last_update_tick) && player.position_valid != 0) {
            // The distances are taken in 64 bits so that subtracting two extreme int32 positions
            // cannot overflow.
            int64_t const dx = std::llabs(int64_t { fields.x } - player.position.x);
            int64_t const dy = std::llabs(int64_t { fields.y } - player.position.y);
            // A jump of a tile or more on either axis pushes the old position, the trail's start,
            // to warp_points.
            if (dx >= WARP_TRAIL_UNITS || dy >= WARP_TRAIL_UNITS)
                client.warp_points.push_back(player.position);
        }
        if (player.flash_timer == 0 && flashing)
            player.status |= player::STATUS_FLASH;
    }

    if (!newer)
        return GateResult::NotNewer;
    // The own record takes only rotation and stamp from the zone; its position and velocity are
    // left as they are.
    if (own) {
        player.rotation = fields.rotation;
        player.last_update_tick = t;
        return GateResult::Applied;
    }
    // The death is cleared by a stamp more than 72 ticks after it: with died_at 1000, stamp 1073
    // clears it and 1072 does not.
    if (player.respawn_countdown != 0 && player.died_at && base::tick_diff(t, *player.died_at) > DEATH_CLEAR_TICKS) {
        player.respawn_countdown = 0;
        player.explosion_timer = 0;
        player.died_at.reset();
    }
    player.velocity = { fields.velocity_x, fields.velocity_y };
    player.rotation = fields.rotation;
    // The gate let only stamps within its window through, but the count of ticks to run is taken against the
    // local tick, which may stand anywhere: it is kept to the window so that no stamp can ask for more steps.
    int32_t const behind = std::clamp(base::tick_diff(local, t), 0, POSITION_AGE_MAX_TICKS);
    // behind, already kept to 0..200, is the count of ticks the update is extrapolated, and the
    // snap trigger and interpolation choice are passed through.
    simulation::RemotePositionUpdate const update { fields.x, fields.y, static_cast<uint32_t>(behind), true, t,
        client.reporter.triggers().snap, world.predictive_interpolation };
    simulation::apply_remote_position(player, update, world.map, *world.settings, g_predictor);

    player.last_update_tick = t;
    // hold is the earlier of (later of server and local) and (later of stamp and local). With
    // local 100 and server 110: stamp 105 gives hold 105 and 5 ticks remaining, stamp 90 gives 100
    // and 0, stamp 120 gives 110 and 10.
    uint32_t const first = base::tick_after(server, local) ? server : local;
    uint32_t const second = base::tick_after(t, local) ? t : local;
    uint32_t const hold = base::tick_after(second, first) ? first : second;
    player.hold = hold;
    player.hold_remaining = static_cast<uint32_t>(std::max(base::tick_diff(hold, local), 0));
    return GateResult::Applied;
}

// An absent block leaves the record as it is, received tick included; energy alone updates the
// existing block or starts one with zeroed other fields; a full block replaces it.
void take_items(Player& player, net::packet::ItemBlock const& items, uint32_t t)
{
    switch (items.form) {
    case net::packet::ItemBlockForm::Absent:
        return;
    case net::packet::ItemBlockForm::EnergyOnly:
        if (player.extra_block)
            player.extra_block->block.energy = items.block.energy;
        else
            player.extra_block = player::ReceivedExtraBlock { { items.block.energy, 0, 0, 0 }, t };
        break;
    case net::packet::ItemBlockForm::Full:
        player.extra_block = player::ReceivedExtraBlock { items.block, t };
        break;
    }
    // Reached only for the two present forms, which both leave extra_block set, so the dereference
    // has a block.
    player.extra_block->received_tick = t;
}

// No answer for an unknown player id, and the caller then does nothing; t is written only once the
// player is found.
template <typename Packet>
std::optional<GateResult> single_position(Client& client, Packet const& packet, std::string_view label, uint32_t& t)
{
    auto* player = client.world.players.find_player_mut(packet.player_id);
    if (player == nullptr)
        return std::nullopt;
    uint32_t const server = server_now(client);
    uint32_t const stamp = widen_stamp16(server, packet.time);
    // Latency is recorded before the gate, so refused stamps are counted too.
    record_position_latency(client, server, stamp);
    // The sender's delay is taken off the widened stamp: stamp 1000 with a delay of 4 gives t 996.
    t = base::tick_add(stamp, -static_cast<int32_t>(packet.delay_ticks));
    PositionFields const fields { t, map::pixels_to_units(packet.x), map::pixels_to_units(packet.y), packet.velocity_x,
        packet.velocity_y, packet.rotation, packet.status, true, label };
    auto const result = apply_position_packet(client, *player, fields);
    // Bounty, status, latency samples and items are taken only from an applied packet.
    if (result == GateResult::Applied) {
        player->bounty = packet.bounty;
        player->status = packet.status;
        // The sample goes to slot count mod LATENCY_SAMPLE_COUNT, so once every slot is filled the
        // newest overwrites the oldest.
        player->latency_samples[player->latency_sample_count % player::LATENCY_SAMPLE_COUNT] = packet.delay_ticks;
        ++player->latency_sample_count;
        take_items(*player, packet.items, t);
    }
    return result;
}

void large_position(Client& client, SP::LargePosition const& packet)
{
    uint32_t t = 0;
    auto const result = single_position(client, packet, "large", t);
    // Weapons are spawned for applied, not-newer and future-refused packets; only an unknown
    // player or a stale stamp skips them.
    if (!result || *result == GateResult::RefusedStale)
        return;
    auto& world = client.world;
    auto const* player = world.players.find_player(packet.player_id);
    if (player == nullptr)
        return;
    int32_t const x = map::pixels_to_units(packet.x);
    int32_t const y = map::pixels_to_units(packet.y);
    auto const shot = simulation::unpack_weapon_info(
        packet.weapon, x, y, packet.velocity_x, packet.velocity_y, *player, *world.settings);
    if (shot.type == simulation::WEAPON_NONE)
        return;
    uint32_t const server = server_now(client);
    uint32_t const local = current_tick(client);
    // Weapons are advanced to the earlier of the stamp and the later of the two clocks: local 100
    // and server 110 give 110 for stamp 120, and 105 for stamp 105.
    uint32_t const later = base::tick_after(server, local) ? server : local;
    uint32_t const advance_to = base::tick_after(t, later) ? later : t;
    auto const count = simulation::spawn_weapons(world.arena.weapons, *player, x, y, packet.velocity_x,
        packet.velocity_y, packet.rotation, shot, *world.settings, advance_to);
    CLIENT_LOG.trace("Spawn count for {}: {}", base::Neutralised { player->name }, count);
    auto const clip = fired_weapon_sound(shot);
    // The sound is placed at the packet's position, the shot's origin.
    if (clip != sound::SoundId::None)
        client.sounds.place_sound(clip, x, y);
}

void small_position(Client& client, SP::SmallPosition const& packet)
{
    uint32_t t = 0;
    // The stamp written to t is not needed here, since a small packet carries no weapon.
    single_position(client, packet, "small", t);
}

void batched_positions(Client& client, std::span<net::packet::BatchedPosition const> records, bool large)
{
    auto& world = client.world;
    std::string_view const label = large ? "large batched" : "small batched";
    for (auto const& record : records) {
        auto* player = world.players.find_player_mut(record.player_id);
        // An unknown id skips only its own record; the rest of the batch is still applied.
        if (player == nullptr) {
            CLIENT_LOG.warn(
                "got {} batched position packet from bad player id {}", large ? "large" : "small", record.player_id);
            continue;
        }
        // Each record is widened against the server tick read afresh for that record.
        uint32_t const t = widen_stamp10(server_now(client), record.time10);
        PositionFields const fields { t, map::pixels_to_units(record.x), map::pixels_to_units(record.y),
            record.velocity_x, record.velocity_y, record.rotation, record.status, false, label };
        if (apply_position_packet(client, *player, fields) != GateResult::Applied)
            continue;
        // A small record keeps only the flash bit of the status already held; a large batch
        // replaces the status only for records in the large form.
        if (!large)
            player->status &= player::STATUS_FLASH;
        else if (record.form == net::packet::BatchedPosition::Form::Large)
            player->status = record.status;
        if (large)
            CLIENT_LOG.trace("[BatchedLarge] {} at ({}, {}) ({}, {})", base::Neutralised { player->name },
                player->position.x, player->position.y, player->velocity.x, player->velocity.y);
        else
            CLIENT_LOG.trace("[BatchedSmall] {} at ({}, {}) ({}, {})", base::Neutralised { player->name },
                player->position.x, player->position.y, player->velocity.x, player->velocity.y);
    }
}

// --- Deaths and scores ---

void player_death(Client& client, persistence::GameSettings const& settings, SP::PlayerDeath const& packet)
{
    auto& world = client.world;
    auto const& arena = *world.settings;
    PlayerId const own_id = world.players.own_id();
    bool already_applied = false;
    // already_applied is true when the own controller had marked a death and the own record is
    // missing or has no respawn countdown; then the sound, OwnDeath objects, respawn timers and
    // turret detaching below are skipped, while counts and flags still change.
    if (packet.killed_id == own_id) {
        if (auto* ship = own_ship_controller(world)) {
            bool const died = ship->stats.died != 0;
            ship->stats.died = 0;
            auto const* own = world.players.player();
            already_applied = died && (own == nullptr || own->respawn_countdown == 0);
        }
    }
    if (packet.killer_id == own_id)
        lvz::lvz_objects_by_mode(world.lvz, lvz::LvzDisplayMode::OwnKill);
    if (packet.killed_id == own_id && !already_applied)
        lvz::lvz_objects_by_mode(world.lvz, lvz::LvzDisplayMode::OwnDeath);

    auto* killer = world.players.find_player_mut(packet.killer_id);
    auto* killed = world.players.find_player_mut(packet.killed_id);
    // Names, sound and the notice need both records; the score changes below need only their own
    // side.
    if (killer != nullptr && killed != nullptr) {
        if (killed->position_valid != 0 && !already_applied)
            client.sounds.place_sound(sound::SoundId::Explode1, killed->position.x, killed->position.y);
        bool const involved = packet.killer_id == own_id || packet.killed_id == own_id;
        if (packet.killer_id == own_id)
            world.last_killed = killed->name;
        if (packet.killed_id == own_id)
            world.last_killer = killer->name;
        if (settings.kill_notifications) {
            // A kill within one frequency is shown with a bounty of 0.
            uint16_t const bounty = killer->frequency == killed->frequency ? 0 : killed->bounty;
            simulation::show_timed_message_owned(world.timed_messages,
                fmt::format("{} ({}) killed by: {}", killed->name, bounty, killer->name),
                involved ? KILL_COLOUR_OWN : KILL_COLOUR_OTHER);
        }
    }
    if (killer != nullptr) {
        // A negative flag drop delay restarts the timer at 0.
        auto const restart = static_cast<uint32_t>(std::max(arena.flag_drop_delay, 0));
        // A carrier keeps his count and timer when the kill brings no flags and a bounty no
        // greater than the reset reward; otherwise the flags are added and the timer restarts.
        // Carrying 2 and gaining 1 gives 3.
        if (killer->flags_carried != 0) {
            bool const keep_timer
                = packet.flags == 0 && int32_t { packet.bounty } <= int32_t { arena.flag_drop_reset_reward };
            if (!keep_timer) {
                killer->flags_carried = base::wrap_add_u16(killer->flags_carried, packet.flags);
                killer->flag_timer = restart;
            }
        } else {
            // A killer carrying none takes the packet's flags, and his timer restarts only if that
            // count is not zero.
            killer->flags_carried = packet.flags;
            if (packet.flags != 0)
                killer->flag_timer = restart;
        }
        killer->kills = base::wrap_add_u16(killer->kills, 1);
        killer->kill_points = base::wrap_add_u32(killer->kill_points, packet.bounty);
        killer->bounty = base::wrap_add_u16(killer->bounty, static_cast<uint16_t>(arena.kill_bounty));
    }
    if (killed != nullptr) {
        if (!already_applied) {
            // An enter delay below 1 gives 103 ticks; otherwise the delay is added, so 100 gives
            // 203, the sum wrapping in 16 bits.
            killed->respawn_countdown = arena.enter_delay < 1
                ? RESPAWN_BASE_TICKS
                : static_cast<uint16_t>(RESPAWN_BASE_TICKS + static_cast<uint16_t>(arena.enter_delay));
            killed->explosion_timer = EXPLOSION_TICKS;
            killed->died_at = current_tick(client);
        }
        // The death count and the clearing of flags and ball apply even when the own death was
        // already handled.
        killed->deaths = base::wrap_add_u16(killed->deaths, 1);
        killed->flags_carried = 0;
        killed->flag_timer = 0;
        killed->ball_carrier = false;
        // A prize is dropped only for a known, moving ship and a prize number from 1 to 127, at
        // the tile under the ship; a negative lifetime setting becomes 0.
        if (killed->position_valid != 0 && packet.prize >= 1 && packet.prize <= MAX_DROPPED_PRIZE
            && (killed->velocity.x != 0 || killed->velocity.y != 0)) {
            auto const lifetime = static_cast<uint32_t>(std::max<int16_t>(arena.dropped_prize_lifetime, 0));
            world.prizes.prizes.push_back(
                { lifetime, packet.prize, static_cast<uint16_t>(killed->position.x / map::TILE_UNITS),
                    static_cast<uint16_t>(killed->position.y / map::TILE_UNITS) });
        }
    }
    // With dead_host_turrets only the dead player's own link to a host is removed; the host is
    // read first so the check sees the link as it stood.
    if (!already_applied) {
        if (arena.dead_host_turrets) {
            auto const* record = world.players.find_player(packet.killed_id);
            bool const had_host = record != nullptr && record->attached_to != player::NO_PLAYER;
            world.players.detach_turret(packet.killed_id);
            if (packet.killed_id == own_id && had_host)
                send_detach_request(client);
        } else {
            // Otherwise the dead player is handled as one who left, so his riders are detached as
            // well.
            detach_turrets_on_leave(client, packet.killed_id);
        }
    }
    rebuild_statbox(client);
}

void prize_taken(Client& client, SP::PrizeTaken const& packet)
{
    auto& world = client.world;
    // The prize leaves the map whoever took it; only the sharing below depends on the taker.
    simulation::prize::remove_prize(world.prizes, packet.tile_x, packet.tile_y);
    if (packet.prize == simulation::prize::PRIZE_WARP)
        return;
    auto const* own = world.players.player();
    auto* ship = own_ship_controller(world);
    auto const* taker = world.players.find_player(packet.player_id);
    // A prize is shared only with the own ship, when the taker is known and on the own frequency.
    if (own == nullptr || ship == nullptr || taker == nullptr || taker->frequency != own->frequency)
        return;
    auto const* ship_settings = world.settings->ship(own->ship);
    // Sharing stops once the own bounty reaches the own ship type's prize share limit, or when
    // that ship type has no settings.
    if (ship_settings == nullptr || own->bounty >= ship_settings->prize_share_bounty_limit)
        return;
    auto granted = simulation::prize::grant_prize(*world.settings, ship->stats,
        static_cast<int32_t>(current_tick(client)), packet.prize, &world.timed_messages, false);
    if (!granted)
        CLIENT_LOG.error("{}", simulation::prize::to_string(granted.error()));
}

void score_update(Client& client, SP::ScoreUpdate const& packet)
{
    if (auto* player = client.world.players.find_player_mut(packet.player_id)) {
        // The zone's totals replace the record's values instead of being added; the packet's flag
        // points go to award_points.
        player->kill_points = packet.kill_points;
        player->award_points = packet.flag_points;
        player->kills = packet.kills;
        player->deaths = packet.deaths;
    }
    rebuild_statbox(client);
}

void score_reset(Client& client, PlayerId id)
{
    auto reset = [](Player& player) {
        player.award_points = 0;
        player.kill_points = 0;
        player.kills = 0;
        player.deaths = 0;
    };
    // NO_PLAYER resets every player, and the predicate passes only records with a nonzero value to
    // the reset.
    if (id == player::NO_PLAYER) {
        client.world.players.change_where(
            [](Player const& player) {
                return player.award_points != 0 || player.kill_points != 0 || player.kills != 0 || player.deaths != 0;
            },
            reset);
    } else if (auto* player = client.world.players.find_player_mut(id)) {
        reset(*player);
    }
    rebuild_statbox(client);
}

void points_award(Client& client, std::span<net::packet::FrequencyPoints const> awards)
{
    // One pass over the table whatever the number of awards: the points of each frequency are summed first.
    std::unordered_map<uint16_t, uint32_t> points;
    // With awards (0, 100), (0, 50) and (1, 0), frequency 0 gains 150 and frequency 1, summing to
    // 0, is left out by the predicate.
    for (auto const& award : awards)
        points[award.frequency] = base::wrap_add_u32(points[award.frequency], award.points);
    client.world.players.change_where(
        [&](Player const& player) {
            auto const found = points.find(player.frequency);
            return found != points.end() && found->second != 0;
        },
        [&](Player& player) {
            // The find cannot miss here: the predicate has just found this frequency.
            player.award_points = base::wrap_add_u32(player.award_points, points.find(player.frequency)->second);
        });
    rebuild_statbox(client);
}

// --- Frequency and ship changes, turrets ---

void warp_own(Client& client, simulation::ShipStats& stats, Player& own)
{
    auto& world = client.world;
    simulation::ship_controller::warp_own_ship(
        stats, own, *world.settings, world.map, current_tick(client), world.players.size(), std::nullopt);
}

namespace {

/// The energy drawn beside another ship comes from the extra data the zone relays with his positions, and whom the
/// zone relays it to depends on the own seat: a spectator gets everyone's, a pilot at most his teammates'. What
/// came for the seat the own player had goes with the change, rather than standing beside an enemy until it ages
/// out: data the new seat still gets comes back with the next position.
void drop_enemy_extra_blocks(World& world)
{
    auto const* own = world.players.player();
    // Nothing is dropped for a spectator, who is sent everyone's data, or when there is no own
    // record.
    if (own == nullptr || own->ship == arena_settings::SPECTATOR_SHIP)
        return;
    uint16_t const frequency = own->frequency;
    world.players.change_where(
        [&](Player const& player) { return player.frequency != frequency && player.extra_block.has_value(); },
        [](Player& player) { player.extra_block.reset(); });
}

}

void frequency_change(Client& client, persistence::GameSettings const& settings, SP::FrequencyChange const& packet)
{
    auto& world = client.world;
    // The player's weapons in flight are purged, and his flags and ball are cleared with the team
    // change.
    simulation::purge_owner_weapons(world.arena.weapons, packet.player_id);
    if (auto* player = world.players.find_player_mut(packet.player_id)) {
        player->frequency = packet.frequency;
        player->flags_carried = 0;
        player->flag_timer = 0;
        player->ball_carrier = false;
    }
    if (packet.player_id == world.players.own_id()) {
        if (auto* ship = own_ship_controller(world)) {
            auto* own = world.players.player_mut();
            // Outside a safe zone the own ship is reset and warped; inside it, the ship stays put,
            // though energy and portal are cleared either way.
            if ((ship->stats.status & player::STATUS_SAFE_ZONE) == 0 && own != nullptr) {
                simulation::reset_ship(
                    ship->stats, *world.settings, current_tick(client), own->ship, settings.multifire_spawn);
                warp_own(client, ship->stats, *own);
            }
            // Energy drops to a single point, counted in thousandths, after every own frequency
            // change.
            ship->stats.energy = ONE_ENERGY_POINT;
            ship->stats.portal_placed = 0;
            ship->stats.portal_timer = 0;
        }
    }
    drop_enemy_extra_blocks(world);
    detach_turrets_on_leave(client, packet.player_id);
    rebuild_statbox(client);
}

void turret_attach(Client& client, SP::TurretAttach const& packet)
{
    auto& world = client.world;
    // A detach packet removes only the rider's link and shows no notice.
    if (packet.detaches()) {
        world.players.detach_turret(packet.turret_id);
        return;
    }
    // The notice shows only when another player attaches to the own ship.
    if (packet.host_id == world.players.own_id() && packet.turret_id != world.players.own_id()) {
        if (auto const* rider = world.players.find_player(packet.turret_id))
            simulation::show_timed_message_owned(
                world.timed_messages, fmt::format("Player attached: {}", rider->name), ATTACH_COLOUR);
    }
    world.players.attach_turret(packet.turret_id, packet.host_id);
}

void own_ship_reset(Client& client, persistence::GameSettings const& settings)
{
    auto& world = client.world;
    auto* ship = own_ship_controller(world);
    auto const* own = world.players.player();
    if (ship == nullptr || own == nullptr)
        return;
    auto& stats = ship->stats;
    // The four gates are saved before reset_ship and written back after, so the reset does not
    // reopen them.
    auto const gates = std::array { stats.bullet_gate, stats.bomb_gate, stats.repel_gate, stats.item_gate };
    simulation::reset_ship(stats, *world.settings, current_tick(client), own->ship, settings.multifire_spawn);
    stats.bullet_gate = gates[0];
    stats.bomb_gate = gates[1];
    stats.repel_gate = gates[2];
    stats.item_gate = gates[3];
    // The flash bit is cleared after the reset.
    stats.status &= static_cast<uint8_t>(~player::STATUS_FLASH);
}

void ship_change(Client& client, persistence::GameSettings const& settings, SP::ShipChange const& packet)
{
    auto& world = client.world;
    simulation::purge_owner_weapons(world.arena.weapons, packet.player_id);
    auto* player = world.players.find_player_mut(packet.player_id);
    if (player != nullptr) {
        // The last valid position is kept, so a player turning spectator stays where he was; it is
        // the origin if none was valid.
        std::optional<player::IntVec2> const remembered
            = player->position_valid != 0 ? std::optional { player->position } : std::nullopt;
        player->ship = packet.ship;
        player->frequency = packet.frequency;
        player->flags_carried = 0;
        player->flag_timer = 0;
        player->ball_carrier = false;
        player->position_valid = 0;
        player->velocity = {};
        // The own player is found by the connection's id here, not the table's.
        if (packet.player_id == client.connection.own_player_id()) {
            client.reporter.force_next_report();
            if (packet.ship == arena_settings::SPECTATOR_SHIP) {
                player->position_valid = 1;
                player->position = remembered.value_or(player::IntVec2 {});
                player->respawn_countdown = 0;
                world.controller = simulation::spectate_controller::new_spectate_controller();
            } else {
                // Leaving spectator mode sends a reliable request naming no player, and a failed
                // send is only logged.
                if (spectate_controller(world) != nullptr) {
                    if (auto sent = client.connection.send_reliable(
                            net::packet::build_spectate_request(player::NO_PLAYER), client.clock.now_ms());
                        !sent)
                        CLIENT_LOG.error("{}", net::packet::to_string(sent.error()));
                }
                // The session's clock, not the process's: a test that drives the clock gets the same spawn, ship
                // and heading on every run.
                uint32_t const c = local_tick(client);
                // With no spawn position found, the record stays invalid until a position comes
                // in.
                if (auto spawn = map::choose_spawn_position(
                        *world.settings, world.map, packet.ship, packet.frequency, c, world.players.size())) {
                    player->position_valid = 1;
                    player->position = { spawn->x, spawn->y };
                }
                simulation::ship_controller::ShipController controller;
                simulation::reset_ship(controller.stats, *world.settings, c, packet.ship, settings.multifire_spawn);
                // The heading is drawn from the new ship's reset stats and the session tick, so it
                // follows the same clock as the spawn.
                player->rotation = simulation::ship_controller::random_rotation(controller.stats, c);
                world.controller = std::move(controller);
            }
        }
    }
    drop_enemy_extra_blocks(world);
    detach_turrets_on_leave(client, packet.player_id);
    rebuild_statbox(client);
}

void prize_grant(Client& client, SP::PrizeGrant const& packet)
{
    auto& world = client.world;
    auto* ship = own_ship_controller(world);
    if (ship == nullptr)
        return;
    // The count is the zone's (up to 65535): only the grants whose notices can still be on screen write them, and
    // a refusal, which every grant of the packet would repeat, is logged once.
    bool refusal_logged = false;
    for (uint32_t i = 0; i < packet.count; ++i) {
        // Only the last TIMED_MESSAGE_SLOTS grants write notices: with a count of 10, the grants
        // from index 10 minus the slot count onward are noticed.
        bool const noticed = packet.count - i <= simulation::TIMED_MESSAGE_SLOTS;
        auto granted = simulation::prize::grant_prize(*world.settings, ship->stats,
            static_cast<int32_t>(current_tick(client)), packet.prize, noticed ? &world.timed_messages : nullptr, false);
        if (!granted && !refusal_logged) {
            CLIENT_LOG.error("{}", simulation::prize::to_string(granted.error()));
            refusal_logged = true;
        }
        // Each grant, even a refused one, raises the bounty by one, saturating at 65535.
        ship->stats.bounty = base::sat_add<uint16_t>(ship->stats.bounty, 1);
    }
    // A warp prize warps the own ship once, after all the grants.
    if (packet.prize == simulation::prize::PRIZE_WARP)
        if (auto* own = world.players.player_mut())
            warp_own(client, ship->stats, *own);
}

}

namespace {

// One overload per type of the family; every other type falls to the template and is left to the next family.
struct PlayerPackets {
    Client& client;
    persistence::GameSettings const& settings;

    // Each handler runs for its effect and then, through the comma operator, reports done().
    FamilyResult operator()(SP::OwnPlayerId const& p) const { return own_player_id(client, p), done(); }
    FamilyResult operator()(SP::PlayerEntering const& p) const { return players_entering(client, settings, p), done(); }
    FamilyResult operator()(SP::PlayerLeaving const& p) const
    {
        return player_leaving(client, settings, p.player_id), done();
    }
    FamilyResult operator()(SP::LargePosition const& p) const { return large_position(client, p), done(); }
    FamilyResult operator()(SP::SmallPosition const& p) const { return small_position(client, p), done(); }
    FamilyResult operator()(SP::BatchedSmall const& p) const
    {
        return batched_positions(client, p.positions, false), done();
    }
    FamilyResult operator()(SP::BatchedLarge const& p) const
    {
        return batched_positions(client, p.positions, true), done();
    }
    FamilyResult operator()(SP::PlayerDeath const& p) const { return player_death(client, settings, p), done(); }
    FamilyResult operator()(SP::PrizeTaken const& p) const { return prize_taken(client, p), done(); }
    FamilyResult operator()(SP::ScoreUpdate const& p) const { return score_update(client, p), done(); }
    FamilyResult operator()(SP::FrequencyChange const& p) const
    {
        return frequency_change(client, settings, p), done();
    }
    FamilyResult operator()(SP::TurretAttach const& p) const { return turret_attach(client, p), done(); }
    // The rider list of the named host is cleared, and the zone is told only when the table's call
    // answers true.
    FamilyResult operator()(SP::TurretKickOff const& p) const
    {
        if (client.world.players.detach_turrets_of(p.player_id))
            send_detach_request(client);
        return done();
    }
    FamilyResult operator()(SP::ScoreReset const& p) const { return score_reset(client, p.player_id), done(); }
    // The packet's fields are not read; the own ship is reset from the current settings.
    FamilyResult operator()(SP::ShipReset const&) const { return own_ship_reset(client, settings), done(); }
    FamilyResult operator()(SP::ShipChange const& p) const { return ship_change(client, settings, p), done(); }
    FamilyResult operator()(SP::PlayerBanner const& p) const
    {
        return queue_view_event(client, { PlayerBanner { p.player_id, p.banner } }), done();
    }
    FamilyResult operator()(SP::PrizeGrant const& p) const { return prize_grant(client, p), done(); }
    FamilyResult operator()(SP::PointsAward const& p) const { return points_award(client, p.awards), done(); }
    template <typename Other>
    FamilyResult operator()(Other const&) const
    {
        // No answer tells the caller this packet is not a player packet, so it goes on to the next
        // family.
        return std::nullopt;
    }
};

}

FamilyResult dispatch_player_packet(Client& client, persistence::GameSettings const& settings, SP const& packet)
{
    // The visit picks the overload for the packet's active type, so the template answers for every
    // type listed in no overload above.
    return std::visit(PlayerPackets { client, settings }, packet.value);
}

}
