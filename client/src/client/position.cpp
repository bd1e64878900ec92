// The own position reports: the triggers, the report's content, the decision of each playing tick and the queue.
#include "client/position.h"

#include "base/arith.h"
#include "base/env.h"
#include "base/log.h"
#include "client/client.h"
#include "client/session_steps.h"
#include "simulation/player_simulation.h"
#include "simulation/weapon_info.h"
#include "simulation/weapon_simulation.h"
#include "sound/sound_table.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace quellix::client {

namespace {

// The log target under which read_send_triggers reports the triggers it turned on.
constexpr base::LogTarget LOG { "quellix::client" };
// The environment variable that process_send_triggers reads once, at its first call.
constexpr char const* SEND_TRIGGER_VARIABLE = "QUELLIX_SEND_TRIGGER";
/// The x and y of a report without a position.
constexpr uint16_t NO_POSITION = 0xFFFF;

using net::packet::PositionReport;
using simulation::ship_controller::ShipController;

// Cuts blanks from both ends; a piece that is all blanks or empty gives an empty view, so " look
// \t" compares equal to "look" and "  " matches no trigger.
std::string_view trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\f\v";
    auto const first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A ship counts as alive only while no respawn countdown runs; this gates the position, the
// velocity, the shot and the ghost.
bool alive(player::Player const& player) { return player.respawn_countdown == 0; }

// Whole pixels, truncated toward zero as a u16 field carries them.
uint16_t pixels(int32_t units) { return static_cast<uint16_t>(units / 1000); }

// The reported point: the position in whole pixels, or with `pixel` on, the point the path probe gives.
std::pair<uint16_t, uint16_t> reported_point(Client const& client, player::Player const& player)
{
    // With the pixel trigger the probed point replaces the position; when the probe yields
    // nothing, the plain truncated pixels are used, so the report always has a point.
    if (client.send_triggers.pixel) {
        if (auto probed
            = simulation::probe_player_path(client.world.map, *client.world.settings, player, TRIGGER_PROBE_TICKS))
            return { static_cast<uint16_t>(probed->x), static_cast<uint16_t>(probed->y) };
    }
    // Units are thousandths of a pixel: x = 12345 reports as pixel 12.
    return { pixels(player.position.x), pixels(player.position.y) };
}

// Fills the optional extra block from the ship controller; energy and timer are clamped to u16 by
// sat_cast rather than wrapped.
void fill_extra_block(
    Client const& client, ShipController const& ship, player::Player const& player, PositionReport& report)
{
    auto const& stats = ship.stats;
    report.energy_extra = base::sat_cast<uint16_t>(stats.energy / 1000);
    report.latency = client.connection.lag_statistics().latest_lag();
    // The flag timer wins; the crown timer is used only when the flag timer is below 100 (e.g.
    // flag_timer 50 gives 0, so crown_timer 700 gives 7).
    uint32_t timer = player.flag_timer / 100;
    if (timer == 0)
        timer = stats.crown_timer / 100;
    report.timer = base::sat_cast<uint16_t>(timer);
    // Shields and super go out as plain 0/1, so any nonzero timer reads as on.
    report.shields = stats.shields_timer != 0 ? 1 : 0;
    report.super = stats.super_timer != 0 ? 1 : 0;
    report.item_counts
        = { stats.bursts, stats.repels, stats.thors, stats.bricks, stats.decoys, stats.rockets, stats.portals };
}

sound::FiredWeapon fired_weapon(simulation::WeaponDescription const& shot)
{
    bool const bullet = shot.type == simulation::WEAPON_BULLET || shot.type == simulation::WEAPON_BOUNCING_BULLET;
    // Bullets carry their level in bits 8 to 15 of data_word_3; every other weapon uses
    // bomb_level.
    auto const level = static_cast<uint8_t>(bullet ? (shot.data_word_3 >> 8) & 0xFF : shot.bomb_level);
    return { shot.type, level, shot.mine_flag != 0, shot.emp_flag != 0 };
}

// The shot of the tick leaves the own ship here: it joins the weapons in flight at once, with its sound.
void fire_locally(Client& client, player::Player const& own, simulation::WeaponDescription const& shot)
{
    // Without a known position nothing is spawned and no sound plays, though
    // decide_position_report still reports the shot.
    if (own.position_valid == 0)
        return;
    // The shot starts from the reported point turned back into units, so the fraction is lost:
    // position 12345 fires from 12000, matching what the zone is told.
    auto const [x, y] = reported_point(client, own);
    int32_t const x_units = int32_t { x } * 1000;
    int32_t const y_units = int32_t { y } * 1000;
    auto& world = client.world;
    simulation::spawn_weapons(world.arena.weapons, own, x_units, y_units, own.velocity.x, own.velocity.y, own.rotation,
        shot, *world.settings, client.connection.tick_counter());
    auto const sound = sound::weapon_sound(fired_weapon(shot));
    if (sound != sound::SoundId::None)
        client.positional_sounds.push_back({ sound, x_units, y_units });
}

// The ghost's advance toward the current tick, bounded: a ghost far behind (the session's tick moved a long way)
// is simply taken as being on time.
void advance_ghost(Client& client, player::Player& ghost, uint32_t current)
{
    auto const& world = client.world;
    // Steps the ghost one tick at a time until ghost_tick reaches current; a ghost already on or
    // ahead of current is not moved.
    for (uint32_t steps = 0; base::tick_diff(client.ghost_tick, current) < 0; ++steps) {
        // E.g. a ghost 1500 ticks behind moves 1000 times, then its tick jumps to current with no
        // further movement.
        if (steps == MAX_GHOST_ADVANCE_TICKS) {
            client.ghost_tick = current;
            break;
        }
        simulation::move_player(world.map, *world.settings, ghost);
        client.ghost_tick = base::tick_add(client.ghost_tick, 1);
    }
}

bool ghost_triggered(Client& client, player::Player const& own, uint32_t current)
{
    auto const& triggers = client.send_triggers;
    // Without either trigger or without a ghost nothing is advanced and no early report is
    // triggered.
    if (!(triggers.ghost || triggers.look) || !client.ghost_ship)
        return false;
    auto& ghost = *client.ghost_ship;
    // Advanced before the checks below, so the ghost keeps pace even on ticks where those checks
    // return false.
    advance_ghost(client, ghost, current);
    if (own.ship == arena_settings::SPECTATOR_SHIP || !alive(own) || own.position_valid == 0
        || ghost.position_valid == 0)
        return false;
    // 1000 units is one pixel: a gap of 1001 on either axis reports.
    if (triggers.ghost
        && (std::llabs(int64_t { own.position.x } - ghost.position.x) > 1000
            || std::llabs(int64_t { own.position.y } - ghost.position.y) > 1000))
        return true;
    return triggers.look
        && simulation::probe_player_ticks(client.world.map, *client.world.settings, own, ghost, TRIGGER_PROBE_TICKS)
               .differ;
}

// Any one of these reports: a new rotation, a new status, a velocity step above 100 units per tick
// on an axis, or the ghost trigger.
bool changed_since_report(Client const& client, player::Player const& own, uint8_t status, bool ghost_trigger)
{
    return own.rotation != client.last_report_rotation || status != client.last_report_status
        || std::llabs(int64_t { own.velocity.x } - client.last_sent_velocity.x) > REPORT_VELOCITY_CHANGE
        || std::llabs(int64_t { own.velocity.y } - client.last_sent_velocity.y) > REPORT_VELOCITY_CHANGE
        || ghost_trigger;
}

// An unchanged extra block goes out again only after EXTRA_BLOCK_REPEAT_TICKS; energy alone is no change.
void guard_extra_block(Client& client, PositionReport& report, uint32_t current)
{
    // A report without a block forgets the last one, so the next block goes out whatever it holds.
    if (report.shields == net::packet::SHIELDS_NO_EXTRA_BLOCK) {
        client.last_extra_block.reset();
        return;
    }
    // Energy is left out of the compared block, so an energy change alone never resends it.
    ExtraBlockSent const block { net::packet::position_item_word(report), report.latency, report.timer };
    // Sent at tick 1000, an identical block is stripped at 1050 but goes out again at 1100, which
    // restarts the count.
    if (client.last_extra_block == block && client.extra_sent_tick
        && base::tick_diff(current, *client.extra_sent_tick) < EXTRA_BLOCK_REPEAT_TICKS) {
        report.shields = net::packet::SHIELDS_NO_EXTRA_BLOCK;
        return;
    }
    client.last_extra_block = block;
    client.extra_sent_tick = current;
}

// Takes the report by value: the stripped block and the merged flash change only the copy that is
// queued.
void after_report(Client& client, PositionReport report, player::Player& own, ShipController* ship, uint32_t current)
{
    if (own.ship != arena_settings::SPECTATOR_SHIP && alive(own)) {
        // The ghost is the own player placed where the report says, with the display corrections
        // cleared, so it runs forward from what the zone was told, starting at report.time.
        player::Player ghost = own;
        ghost.position = { int32_t { report.x } * 1000, int32_t { report.y } * 1000 };
        ghost.velocity = { report.vx, report.vy };
        ghost.position_valid = 1;
        ghost.display_correction = {};
        ghost.correction_velocity = {};
        client.ghost_ship = std::move(ghost);
        client.ghost_tick = report.time;
    } else {
        client.ghost_ship.reset();
    }
    // Runs before the queueing below, so the queued report carries the stripped-block marker.
    guard_extra_block(client, report, current);
    // The flash of a fresh warp-in is reported once.
    if (ship != nullptr)
        ship->stats.status = static_cast<uint8_t>(ship->stats.status & ~player::STATUS_FLASH);
    // These remembered values are what changed_since_report and the respawn check in
    // decide_position_report compare against.
    client.last_report_rotation = report.rotation;
    client.last_report_status = report.status;
    client.last_sent_velocity = { report.vx, report.vy };
    client.last_x_missing = report.x == NO_POSITION;

    // Only the newest report without a shot waits; one that is replaced passes its flash on.
    std::erase_if(client.position_queue, [&](PositionReport const& queued) {
        if (queued.weapon != 0)
            return false;
        report.status = static_cast<uint8_t>(report.status | (queued.status & player::STATUS_FLASH));
        return true;
    });
    client.position_queue.push_back(report);
    client.last_position_send_tick = current;
    own.last_update_tick = current;
}

}

SendTriggers parse_send_triggers(std::optional<std::string_view> value)
{
    SendTriggers triggers;
    if (!value)
        return triggers;
    // Each pass takes the text up to the next comma (or the rest when none is left): " ghost
    // ,pixel,bogus" turns on ghost and pixel.
    std::string_view rest = *value;
    while (true) {
        auto const comma = rest.find(',');
        auto const piece = trim(rest.substr(0, comma));
        if (piece == "ghost")
            triggers.ghost = true;
        else if (piece == "look")
            triggers.look = true;
        else if (piece == "pixel")
            triggers.pixel = true;
        else if (piece == "snap")
            triggers.snap = true;
        if (comma == std::string_view::npos)
            return triggers;
        rest.remove_prefix(comma + 1);
    }
}

std::string to_string(SendTriggers const& triggers)
{
    return fmt::format("SendTriggers {{ ghost: {}, look: {}, pixel: {}, snap: {} }}", triggers.ghost, triggers.look,
        triggers.pixel, triggers.snap);
}

SendTriggers read_send_triggers(std::optional<std::string_view> value)
{
    auto const triggers = parse_send_triggers(value);
    if (triggers.any())
        LOG.info("send triggers: {}", to_string(triggers));
    return triggers;
}

SendTriggers const& process_send_triggers()
{
    // A function-local static is built once, at the first call, even from several threads; later
    // calls return the same triggers.
    static SendTriggers const triggers = [] {
        auto const value = base::env_var(SEND_TRIGGER_VARIABLE);
        return read_send_triggers(value ? std::optional<std::string_view> { *value } : std::nullopt);
    }();
    return triggers;
}

PositionReport build_position_report(
    Client const& client, player::Player const& player, uint8_t status, uint16_t energy, uint16_t weapon)
{
    PositionReport report;
    bool const spectator = player.ship == arena_settings::SPECTATOR_SHIP;
    // A spectator or a live ship with a known position reports its point; otherwise both
    // coordinates are 0xFFFF.
    if ((spectator || alive(player)) && player.position_valid != 0)
        std::tie(report.x, report.y) = reported_point(client, player);
    else
        report.x = report.y = NO_POSITION;
    // A dead ship's velocity is left at the report's default; a live one is clamped to int16.
    if (spectator || alive(player)) {
        report.vx = base::sat_cast<int16_t>(player.velocity.x);
        report.vy = base::sat_cast<int16_t>(player.velocity.y);
    }
    auto const* ship = own_ship_controller(client.world);
    // The extra block needs a ship controller and either the arena's extra_position_data setting
    // or a nonzero server flag.
    if (ship != nullptr && (client.world.settings->extra_position_data || client.connection.server_flag() != 0))
        fill_extra_block(client, *ship, player, report);
    else
        report.shields = net::packet::SHIELDS_NO_EXTRA_BLOCK;
    report.time = client.connection.tick_counter();
    report.bounty = player.bounty;
    report.rotation = player.rotation;
    report.status = status;
    report.energy = energy;
    report.weapon = weapon;
    return report;
}

std::optional<PositionReport> early_position_report(Client const& client)
{
    auto const* own = client.world.players.player();
    // No own player means no early report.
    if (own == nullptr)
        return std::nullopt;
    auto const* ship = own_ship_controller(client.world);
    auto const energy = ship != nullptr ? base::sat_cast<uint16_t>(ship->stats.energy / 1000) : uint16_t { 0 };
    return build_position_report(client, *own, own->status, energy, 0);
}

void decide_position_report(Client& client, std::optional<PositionReport> const& early)
{
    auto& world = client.world;
    auto* ship = own_ship_controller(world);
    auto* own = world.players.player_mut();
    uint32_t const current = client.connection.tick_counter();

    // The send delay is the zone's (its arena settings): capped, and 0 or less stands for the default.
    int32_t interval = SPECTATOR_REPORT_TICKS;
    if (ship != nullptr) {
        int16_t const delay = world.settings->position_send_delay;
        interval = delay > 0 ? std::min<int32_t>(delay, MAX_SHIP_REPORT_TICKS) : DEFAULT_SHIP_REPORT_TICKS;
    }
    uint16_t weapon = 0;
    // Only a live ship with a shot of this tick sends a weapon word.
    if (ship != nullptr && ship->stats.shot.type != simulation::WEAPON_NONE && own != nullptr && alive(*own))
        weapon = simulation::pack_weapon_info(ship->stats.shot);
    auto const energy = ship != nullptr ? base::sat_cast<uint16_t>(ship->stats.energy / 1000) : uint16_t { 0 };
    uint8_t const status = ship != nullptr ? ship->stats.status : 0;

    // The force flag is cleared here even when the function then returns without reporting.
    bool const forced = std::exchange(client.force_position_send, false);
    int32_t const elapsed = base::tick_diff(current, client.last_position_send_tick);
    if (own == nullptr)
        return;

    bool const ghost_trigger = ghost_triggered(client, *own, current);
    // A respawn is a live ship with a known position after a report that had none.
    bool const respawn = ship != nullptr && client.last_x_missing && alive(*own) && own->position_valid != 0;
    // Change-driven reports wait at least 3 ticks after the last report and need a ship
    // controller.
    bool const change = ship != nullptr && elapsed >= MIN_CHANGE_REPORT_TICKS
        && changed_since_report(client, *own, status, ghost_trigger);

    PositionReport report;
    // A shot is reported on its own tick, whatever the interval.
    if (weapon != 0) {
        fire_locally(client, *own, ship->stats.shot);
        report = build_position_report(client, *own, status, energy, weapon);
    } else if (elapsed >= interval || change || respawn || forced) {
        // The early report is reused when it exists and there is no change, and respawn and forced
        // are both set or both clear; exactly one of them set rebuilds.
        bool const rebuild = !early || change || respawn != forced;
        report = rebuild ? build_position_report(client, *own, status, energy, 0) : *early;
    } else {
        return;
    }
    after_report(client, report, *own, ship, current);
}

Result<void, net::packet::SendError> send_queued_position_report(Client& client, uint32_t now)
{
    // At most one report leaves per local tick: nothing is sent while now is not past the last
    // dequeue tick.
    if (client.position_queue.empty() || base::tick_diff(now, client.last_position_dequeue_tick) < 1)
        return {};
    client.last_position_dequeue_tick = now;
    // The report leaves the queue before sending, so a failed send does not retry it.
    auto const report = client.position_queue.front();
    client.position_queue.erase(client.position_queue.begin());
    // Background clients skip the clip note but still send.
    if (!client.background)
        note_clip_position_report(client, report);
    return client.connection.send_unreliable(net::packet::build_position_packet(report));
}

}
