// The own position reports: the triggers, the report's content, the decision of each playing tick and the queue.
#include "session/position.h"

#include "base/arith.h"
#include "base/env.h"
#include "base/game_time.h"
#include "map/map.h"
#include "session/client.h"
#include "session/own_shot.h"
#include "session/session_log_targets.h"
#include "session/session_steps.h"
#include "simulation/player_simulation.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace quellix::session {

namespace {

constexpr char const* SEND_TRIGGER_VARIABLE = "QUELLIX_SEND_TRIGGER";
/// The x and y of a report without a position.
constexpr uint16_t NO_POSITION = 0xFFFF;

using net::packet::PositionReport;
using simulation::ship_controller::ShipController;

// Strips leading and trailing whitespace, so " look\t" gives "look"; an empty or all-blank view
// gives an empty view.
std::string_view trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\f\v";
    auto const first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool alive(player::Player const& player) { return player.respawn_countdown == 0; }

// Whole pixels, truncated toward zero as a u16 field carries them.
uint16_t pixels(int32_t units) { return static_cast<uint16_t>(map::units_to_pixels(units)); }

void fill_extra_block(
    ReportLink const& link, ShipController const& ship, player::Player const& player, PositionReport& report)
{
    auto const& stats = ship.stats;
    // stats.energy is in thousandths, so dividing by 1000 gives whole units, and sat_cast caps the
    // result at 65535 instead of wrapping.
    report.energy_extra = base::sat_cast<uint16_t>(stats.energy / 1000);
    report.latency = link.latest_lag;
    // The report's timer counts seconds.
    uint32_t timer = base::ticks_to_whole_seconds(player.flag_timer);
    // The flag timer takes precedence, and the crown timer fills the field only when the flag
    // timer comes to zero whole seconds.
    if (timer == 0)
        timer = base::ticks_to_whole_seconds(stats.crown_timer);
    report.timer = base::sat_cast<uint16_t>(timer);
    // Shields and super are sent as flags, so any nonzero countdown sends 1.
    report.shields = stats.shields_timer != 0 ? 1 : 0;
    report.super = stats.super_timer != 0 ? 1 : 0;
    report.item_counts
        = { stats.bursts, stats.repels, stats.thors, stats.bricks, stats.decoys, stats.rockets, stats.portals };
}

}

std::pair<uint16_t, uint16_t> reported_point(
    map::Map const& map, arena_settings::ArenaSettings const& settings, player::Player const& player, bool pixel)
{
    if (pixel) {
        // When the probe gives no point, this falls through to the stored position, exactly as
        // happens without the trigger.
        if (auto probed = simulation::probe_player_path(map, settings, player, TRIGGER_PROBE_TICKS))
            return { static_cast<uint16_t>(probed->x), static_cast<uint16_t>(probed->y) };
    }
    return { pixels(player.position.x), pixels(player.position.y) };
}

PositionReporter::PositionReporter(SendTriggers triggers, uint32_t now)
    : m_triggers(triggers)
    , m_last_dequeue_tick(now)
    , m_last_send_tick(now)
{
}

// The ghost's advance toward the current tick, bounded: a ghost far behind (the session's tick moved a long way)
// is simply taken as being on time.
void PositionReporter::advance_ghost(World const& world, player::Player& ghost, uint32_t current)
{
    // Each step runs the full player movement for one tick, and the loop ends once the ghost's
    // tick reaches `current`, so a ghost that is already current does not move; at step 1000 the
    // tick jumps to `current` and no further moves are made.
    for (uint32_t steps = 0; !base::tick_reached(m_ghost_tick, current); ++steps) {
        if (steps == MAX_GHOST_ADVANCE_TICKS) {
            m_ghost_tick = current;
            break;
        }
        simulation::move_player(world.map, *world.settings, ghost);
        m_ghost_tick = base::tick_add(m_ghost_tick, 1);
    }
}

bool PositionReporter::ghost_triggered(World const& world, player::Player const& own, uint32_t current)
{
    if (!(m_triggers.ghost || m_triggers.look) || !m_ghost)
        return false;
    auto& ghost = *m_ghost;
    advance_ghost(world, ghost, current);
    // The ghost is advanced before these checks, so it keeps pace with the session even on ticks
    // when a dead or spectating ship cannot trigger.
    if (own.ship == arena_settings::SPECTATOR_SHIP || !alive(own) || own.position_valid == 0
        || ghost.position_valid == 0)
        return false;
    // 1000 units is one pixel, and the difference is taken in 64 bits so that two far-apart int32
    // values cannot overflow; for example, own x 5,000,500 against ghost x 4,999,400 differs by
    // 1100 and triggers.
    if (m_triggers.ghost
        && (std::llabs(int64_t { own.position.x } - ghost.position.x) > 1000
            || std::llabs(int64_t { own.position.y } - ghost.position.y) > 1000))
        return true;
    return m_triggers.look
        && simulation::probe_player_ticks(world.map, *world.settings, own, ghost, TRIGGER_PROBE_TICKS).differ;
}

bool PositionReporter::changed_since_report(player::Player const& own, uint8_t status, bool ghost_trigger) const
{
    // Any turn or status change counts, but velocity counts only beyond REPORT_VELOCITY_CHANGE on
    // an axis: with a last vx of 300, a vx of 401 counts while 400 does not.
    return own.rotation != m_last_rotation || status != m_last_status
        || std::llabs(int64_t { own.velocity.x } - m_last_sent_velocity.x) > REPORT_VELOCITY_CHANGE
        || std::llabs(int64_t { own.velocity.y } - m_last_sent_velocity.y) > REPORT_VELOCITY_CHANGE || ghost_trigger;
}

// An unchanged extra block goes out again only after EXTRA_BLOCK_REPEAT_TICKS; energy alone is no change.
void PositionReporter::guard_extra_block(PositionReport& report, uint32_t current)
{
    // A report without a block clears the memory, so the next block that goes out is sent whatever
    // its content.
    if (report.shields == net::packet::SHIELDS_NO_EXTRA_BLOCK) {
        m_last_extra_block.reset();
        return;
    }
    ExtraBlockSent const block { net::packet::position_item_word(report), report.latency, report.timer };
    // A stripped block does not refresh m_extra_sent_tick, so an unchanged block sent at tick 1000
    // is stripped at 1050 and goes out again at 1100.
    if (m_last_extra_block == block && m_extra_sent_tick
        && base::tick_diff(current, *m_extra_sent_tick) < EXTRA_BLOCK_REPEAT_TICKS) {
        report.shields = net::packet::SHIELDS_NO_EXTRA_BLOCK;
        return;
    }
    m_last_extra_block = block;
    m_extra_sent_tick = current;
}

void PositionReporter::after_report(PositionReport report, player::Player& own, uint8_t* ship_status, uint32_t current)
{
    // The ghost is built from the report rather than from the player, using the reported pixels,
    // the saturated int16 velocity and the report's time, with corrections cleared; a dead or
    // spectating ship leaves no ghost, which disables ghost_triggered.
    if (own.ship != arena_settings::SPECTATOR_SHIP && alive(own)) {
        player::Player ghost = own;
        ghost.position = { map::pixels_to_units(report.x), map::pixels_to_units(report.y) };
        ghost.velocity = { report.vx, report.vy };
        ghost.position_valid = 1;
        ghost.display_correction = {};
        ghost.correction_velocity = {};
        m_ghost = std::move(ghost);
        m_ghost_tick = report.time;
    } else {
        m_ghost.reset();
    }
    // The guard acts on this local copy before it is queued, so the copy in the queue is the one
    // whose extra block may have been stripped.
    guard_extra_block(report, current);
    // The flash of a fresh warp-in is reported once.
    if (ship_status != nullptr)
        *ship_status = static_cast<uint8_t>(*ship_status & ~player::STATUS_FLASH);
    // These are the values that changed_since_report compares against on later ticks.
    m_last_rotation = report.rotation;
    m_last_status = report.status;
    m_last_sent_velocity = { report.vx, report.vy };
    // This is what lets decide_position_report treat the first report with a known position after
    // a no-position one as a respawn.
    m_last_x_missing = report.x == NO_POSITION;

    // Only the newest report without a shot waits; one that is replaced passes its flash on.
    std::erase_if(m_queue, [&](PositionReport const& queued) {
        if (queued.weapon != 0)
            return false;
        report.status = static_cast<uint8_t>(report.status | (queued.status & player::STATUS_FLASH));
        return true;
    });
    // After the erase, the queue holds every waiting shot report plus at most this one shotless
    // report at its tail, in the order they were decided.
    m_queue.push_back(report);
    m_last_send_tick = current;
    own.last_update_tick = current;
}

SendTriggers parse_send_triggers(std::optional<std::string_view> value)
{
    SendTriggers triggers;
    if (!value)
        return triggers;
    std::string_view rest = *value;
    while (true) {
        // Each pass takes the piece before the next comma, or the whole rest when there is none,
        // so "ghost,,pixel" sets ghost and pixel; the comparison is case-sensitive.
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
        // A trailing comma leaves an empty rest, which is read as one more empty piece that
        // matches nothing.
        rest.remove_prefix(comma + 1);
    }
}

std::string to_string(SendTriggers const& triggers)
{
    // The doubled braces are fmt's escape for literal braces.
    return fmt::format("SendTriggers {{ ghost: {}, look: {}, pixel: {}, snap: {} }}", triggers.ghost, triggers.look,
        triggers.pixel, triggers.snap);
}

SendTriggers read_send_triggers(std::optional<std::string_view> value)
{
    auto const triggers = parse_send_triggers(value);
    if (triggers.any())
        CLIENT_LOG.info("send triggers: {}", to_string(triggers));
    return triggers;
}

SendTriggers const& process_send_triggers()
{
    // As a function-local static, the variable is read and logged once, on the first call, with
    // the initialization thread-safe by the C++ rules; later changes to the environment are never
    // seen.
    static SendTriggers const triggers = [] {
        auto const value = base::env_var(SEND_TRIGGER_VARIABLE);
        return read_send_triggers(value ? std::optional<std::string_view> { *value } : std::nullopt);
    }();
    return triggers;
}

PositionReport PositionReporter::build_position_report(World const& world, ReportLink const& link,
    player::Player const& player, uint8_t status, uint16_t energy, uint16_t weapon) const
{
    PositionReport report;
    bool const spectator = player.ship == arena_settings::SPECTATOR_SHIP;
    // The position goes out only for a spectator or a live ship whose position is known; otherwise
    // both axes carry 0xFFFF.
    if ((spectator || alive(player)) && player.position_valid != 0)
        std::tie(report.x, report.y) = reported_point(world.map, *world.settings, player, m_triggers.pixel);
    else
        report.x = report.y = NO_POSITION;
    // A dead ship's velocity fields keep their defaults, and sat_cast clamps a live one's velocity
    // to the int16 range.
    if (spectator || alive(player)) {
        report.vx = base::sat_cast<int16_t>(player.velocity.x);
        report.vy = base::sat_cast<int16_t>(player.velocity.y);
    }
    auto const* ship = own_ship_controller(world);
    // The block needs a ship controller plus either the arena's extra_position_data or a nonzero
    // server flag; otherwise the shields field carries the marker that guard_extra_block tests
    // for.
    if (ship != nullptr && (world.settings->extra_position_data || link.server_flag != 0))
        fill_extra_block(link, *ship, player, report);
    else
        report.shields = net::packet::SHIELDS_NO_EXTRA_BLOCK;
    report.time = link.tick;
    report.bounty = player.bounty;
    report.rotation = player.rotation;
    report.status = status;
    report.energy = energy;
    report.weapon = weapon;
    return report;
}

std::optional<PositionReport> PositionReporter::early_position_report(World const& world, ReportLink const& link) const
{
    auto const* own = world.players.player();
    if (own == nullptr)
        return std::nullopt;
    auto const* ship = own_ship_controller(world);
    auto const energy = ship != nullptr ? base::sat_cast<uint16_t>(ship->stats.energy / 1000) : uint16_t { 0 };
    // The weapon is 0, so an early report never carries a shot, and a tick with a shot always
    // rebuilds.
    return build_position_report(world, link, *own, own->status, energy, 0);
}

void PositionReporter::decide_position_report(
    World& world, ReportLink const& link, std::optional<PositionReport> const& early)
{
    auto* ship = own_ship_controller(world);
    auto* own = world.players.player_mut();
    uint32_t const current = link.tick;

    // The send delay is the zone's (its arena settings): capped, and 0 or less stands for the default.
    int32_t interval = SPECTATOR_REPORT_TICKS;
    // A spectator reports every 300 ticks, while a ship uses the arena's delay: 40 gives 40, 250
    // is capped to 100, and 0 or -5 gives 10.
    if (ship != nullptr) {
        int16_t const delay = world.settings->position_send_delay;
        interval = delay > 0 ? std::min<int32_t>(delay, MAX_SHIP_REPORT_TICKS) : DEFAULT_SHIP_REPORT_TICKS;
    }
    uint16_t const weapon = ship != nullptr && own != nullptr ? own_shot_word(ship->stats, *own) : uint16_t { 0 };
    auto const energy = ship != nullptr ? base::sat_cast<uint16_t>(ship->stats.energy / 1000) : uint16_t { 0 };
    uint8_t const status = ship != nullptr ? ship->stats.status : 0;

    // The force flag is cleared before the null-player return below, so a force requested while
    // there is no own player is consumed with no report.
    bool const forced = std::exchange(m_force_send, false);
    int32_t const elapsed = base::tick_diff(current, m_last_send_tick);
    if (own == nullptr)
        return;

    bool const ghost_trigger = ghost_triggered(world, *own, current);
    // This covers the case where the last report had no position and the ship is now alive with a
    // known position.
    bool const respawn = ship != nullptr && m_last_x_missing && alive(*own) && own->position_valid != 0;
    bool const change
        = ship != nullptr && elapsed >= MIN_CHANGE_REPORT_TICKS && changed_since_report(*own, status, ghost_trigger);

    PositionReport report;
    // A shot is reported on the tick it is fired, whatever the interval, so every shot reaches the
    // queue.
    if (weapon != 0) {
        report = build_position_report(world, link, *own, status, energy, weapon);
    } else if (elapsed >= interval || change || respawn || forced) {
        // The early report, made before anything moved, is reused only when it exists, no change
        // fired, and respawn equals forced; for example, a plain elapsed interval reuses it, while
        // a respawn alone rebuilds.
        bool const rebuild = !early || change || respawn != forced;
        report = rebuild ? build_position_report(world, link, *own, status, energy, 0) : *early;
    } else {
        return;
    }
    // Without a ship controller, a null pointer is passed and no flash bit is cleared.
    after_report(report, *own, ship != nullptr ? &ship->stats.status : nullptr, current);
}

std::optional<PositionReport> PositionReporter::take_due_report(uint32_t now)
{
    // At most one report leaves per local tick: a second call with the same `now` returns none.
    if (m_queue.empty() || base::tick_diff(now, m_last_dequeue_tick) < 1)
        return std::nullopt;
    m_last_dequeue_tick = now;
    auto const report = m_queue.front();
    // Taking from the front keeps the order first in, first out, so shots leave in the order they
    // were decided.
    m_queue.erase(m_queue.begin());
    return report;
}

ReportLink report_link(Client const& client)
{
    auto const& connection = client.connection;
    return ReportLink { connection.tick_counter(), connection.lag_statistics().latest_lag(), connection.server_flag() };
}

Result<void, net::packet::SendError> send_queued_position_report(Client& client, uint32_t now)
{
    auto const report = client.reporter.take_due_report(now);
    if (!report)
        return {};
    // Only the clip note depends on `background`; the report is sent either way.
    if (!client.background)
        note_clip_position_report(client, *report);
    // The report is already off the queue, so a failed send loses it.
    return client.connection.send_unreliable(net::packet::build_position_packet(*report));
}

}
