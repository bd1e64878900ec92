// The own position reports: in which simulation tick one is made, what it holds (with the extra block when the
// zone wants it), the optional send triggers that report early when the zone's picture of the ship would drift,
// the local fire of the shots they carry, and the queue from which one report leaves per local tick.
#pragma once

#include "base/result.h"
#include "net/packet/c2s.h"
#include "net/packet/errors.h"
#include "player/player.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::client {

struct Client;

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

/// A report of `player` (the own player) with the given status, energy (whole units) and weapon word, at the
/// connection's current tick: the position in pixels (none, 0xFFFF, while dead or unknown), the velocity (0 for
/// a dead ship), and the extra block when a ship controller exists and the arena or the zone asks for it.
net::packet::PositionReport build_position_report(
    Client const& client, player::Player const& player, uint8_t status, uint16_t energy, uint16_t weapon);

/// The report of this tick as it stands before anything moves, when the own player exists: its own status, the
/// ship controller's energy (0 without one) and no weapon.
std::optional<net::packet::PositionReport> early_position_report(Client const& client);

/// The decision of one simulation tick in the playing phase: fires the shot of the tick locally and reports it,
/// or reports on the interval, a change, a respawn or a forced send, and queues the report.
void decide_position_report(Client& client, std::optional<net::packet::PositionReport> const& early);

/// Sends the head of the queue, once per local tick (`now` is the local tick of this call). A failed send is
/// the error of the call; the report is lost.
Result<void, net::packet::SendError> send_queued_position_report(Client& client, uint32_t now);

}
