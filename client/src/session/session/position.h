// The own position reports: in which simulation tick one is made, what it holds (with the extra block when the
// zone wants it), the optional send triggers that report early when the zone's picture of the ship would drift,
// and the queue from which one report leaves per local tick. The PositionReporter owns all of it: it reads the
// tick's result (the World after the controllers ran, and the shot they left) and never fires a weapon; the
// shot of the tick leaves the ship in the controller's weapon step (own_shot.h).
#pragma once

#include "arena_settings/arena_settings.h"
#include "base/result.h"
#include "map/map.h"
#include "net/packet/c2s.h"
#include "net/packet/errors.h"
#include "player/player.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellix::session {

struct Client;
struct World;

/// Switches that make the client report early, from QUELLIX_SEND_TRIGGER.
struct SendTriggers {
    /// Report when the ghost (the ship as last reported, run forward) is more than a pixel off the ship.
    bool ghost { false };
    /// Report when a 20-tick look-ahead of the ghost and of the ship disagree about a wall bounce.
    bool look { false };
    /// Report the position the 20-tick path probe gives, and fire the own shots from there.
    bool pixel { false };
    /// Accepted; nothing reads it.
    bool snap { false };

    bool any() const { return ghost || look || pixel || snap; }
    bool operator==(SendTriggers const&) const = default;
};

/// The triggers a value names: pieces between commas, trimmed, compared exactly with "ghost", "look", "pixel"
/// and "snap"; other pieces are ignored. None or a blank value names none.
SendTriggers parse_send_triggers(std::optional<std::string_view> value);

/// "SendTriggers { ghost: true, look: false, pixel: true, snap: false }".
std::string to_string(SendTriggers const& triggers);

/// The triggers of `value`, logged ("send triggers: ...") when any is on.
SendTriggers read_send_triggers(std::optional<std::string_view> value);

/// The process's triggers: QUELLIX_SEND_TRIGGER, read (and logged) once.
SendTriggers const& process_send_triggers();

/// Ticks between the reports of a ship when nothing else triggers one: the arena's position-send delay when it
/// is above 0 (at most 100), else 10.
inline constexpr int32_t DEFAULT_SHIP_REPORT_TICKS = 10;
inline constexpr int32_t MAX_SHIP_REPORT_TICKS = 100;
/// Ticks between the reports of a spectator.
inline constexpr int32_t SPECTATOR_REPORT_TICKS = 300;
/// A turn, a status change or a change of velocity reports no sooner than this after the last report.
inline constexpr int32_t MIN_CHANGE_REPORT_TICKS = 3;
/// A velocity change (units per tick, on either axis) beyond this reports.
inline constexpr int32_t REPORT_VELOCITY_CHANGE = 100;
/// An unchanged extra block is left out of the reports for this many ticks after it was last sent.
inline constexpr int32_t EXTRA_BLOCK_REPEAT_TICKS = 100;
/// The look-ahead of the `look` and `pixel` triggers.
inline constexpr uint32_t TRIGGER_PROBE_TICKS = 20;
/// The ghost is run forward at most this many ticks per decision; further behind, it catches up at once.
inline constexpr uint32_t MAX_GHOST_ADVANCE_TICKS = 1000;

/// The extra block last sent: what its repeat guard compares (everything but the energy).
struct ExtraBlockSent {
    uint32_t item_word { 0 };
    uint16_t latency { 0 };
    uint16_t timer { 0 };
    bool operator==(ExtraBlockSent const&) const = default;
};

/// What a report reads of the connection at the tick it is made.
struct ReportLink {
    /// The session's current tick.
    uint32_t tick { 0 };
    /// The latest measured lag, which the extra block carries.
    uint16_t latest_lag { 0 };
    /// The zone's server flag byte: while it is set the extra block goes out.
    uint8_t server_flag { 0 };
};

/// The point a report gives for `player`, in whole pixels: its position, or with the `pixel` trigger the point
/// the 20-tick path probe gives. The own shot leaves from the same point.
std::pair<uint16_t, uint16_t> reported_point(
    map::Map const& map, arena_settings::ArenaSettings const& settings, player::Player const& player, bool pixel);

class PositionReporter {
public:
    /// A reporter whose interval and queue count from local tick `now`.
    PositionReporter(SendTriggers triggers, uint32_t now);

    /// A report of `player` (the own player) with the given status, energy (whole units) and weapon word, at the
    /// link's tick: the position in pixels (none, 0xFFFF, while dead or unknown), the velocity (0 for a dead
    /// ship), and the extra block when a ship controller exists and the arena or the zone asks for it.
    net::packet::PositionReport build_position_report(World const& world, ReportLink const& link,
        player::Player const& player, uint8_t status, uint16_t energy, uint16_t weapon) const;

    /// The report of this tick as it stands before anything moves, when the own player exists: its own status,
    /// the ship controller's energy (0 without one) and no weapon.
    std::optional<net::packet::PositionReport> early_position_report(World const& world, ReportLink const& link) const;

    /// The decision of one simulation tick in the playing phase: reports the shot of the tick, or reports on the
    /// interval, a change, a respawn or a forced send, and queues the report. The own ship's flash bit and its
    /// last-update tick are the only things of the World it changes.
    void decide_position_report(
        World& world, ReportLink const& link, std::optional<net::packet::PositionReport> const& early);

    /// The head of the queue, once per local tick (`now` is the local tick of this call); none when nothing is
    /// due. The caller sends it.
    std::optional<net::packet::PositionReport> take_due_report(uint32_t now);

    /// The next decision reports whatever else holds.
    void force_next_report() { m_force_send = true; }
    /// The interval to the next report counts from `tick` (a new arena, a position set for the own ship).
    void restart_interval(uint32_t tick) { m_last_send_tick = tick; }

    SendTriggers const& triggers() const { return m_triggers; }

private:
    void advance_ghost(World const& world, player::Player& ghost, uint32_t current);
    bool ghost_triggered(World const& world, player::Player const& own, uint32_t current);
    bool changed_since_report(player::Player const& own, uint8_t status, bool ghost_trigger) const;
    void guard_extra_block(net::packet::PositionReport& report, uint32_t current);
    void after_report(net::packet::PositionReport report, player::Player& own, uint8_t* ship_status, uint32_t current);

    SendTriggers m_triggers;
    /// Reports decided and not yet sent.
    std::vector<net::packet::PositionReport> m_queue;
    uint32_t m_last_dequeue_tick { 0 };
    /// The tick of the last report queued.
    uint32_t m_last_send_tick { 0 };
    /// The own ship as last reported, run forward up to `m_ghost_tick`.
    std::optional<player::Player> m_ghost;
    uint32_t m_ghost_tick { 0 };
    player::IntVec2 m_last_sent_velocity;
    uint8_t m_last_rotation { 0 };
    uint8_t m_last_status { 0 };
    std::optional<ExtraBlockSent> m_last_extra_block;
    std::optional<uint32_t> m_extra_sent_tick;
    /// The last report had no position.
    bool m_last_x_missing { false };
    bool m_force_send { false };
};

/// The connection's figures a report reads now.
ReportLink report_link(Client const& client);

/// Sends the head of the reporter's queue, once per local tick (`now` is the local tick of this call). A failed
/// send is the error of the call; the report is lost.
Result<void, net::packet::SendError> send_queued_position_report(Client& client, uint32_t now);

}
