// The own ship's actions of one tick: at most one shot (bullets, bombs, mines) or item (repel, burst, decoy,
// thor), bricks, rockets, portals, ball throws and warps, with the fire gates that space them and the refusals
// that stop them; and the warp, antiwarp and ball routines that other parts of the simulation call too.
#pragma once

#include "arena_settings/arena_settings.h"
#include "input/key_map.h"
#include "map/map.h"
#include "player/player.h"
#include "simulation/own_ship_warp.h"
#include "simulation/packet_sink.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/ship_stats.h"
#include "simulation/timed_messages.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quellix::simulation::ship_controller {

// The refusals the player is told about; every other refusal is silent.
inline constexpr std::string_view WARP_WITH_BALL_MESSAGE = "Cannot warp while carrying ball.";
inline constexpr std::string_view WARP_ENERGY_MESSAGE = "Not enough energy to warp.";
inline constexpr std::string_view TOO_MANY_MINES_MESSAGE = "You have too many mines.";
inline constexpr std::string_view TEAM_MINES_MESSAGE = "Team has too many mines.";
inline constexpr std::string_view STACKED_MINES_MESSAGE = "You cannot lay mines on top of each other.";
/// Followed by the name of the ship whose antiwarp blocks the warp.
inline constexpr std::string_view ANTIWARP_MESSAGE_PREFIX = "AntiWarp engaged by: ";

/// Ticks an item or a bomb closes the repel gate for.
inline constexpr int32_t REPEL_GATE_TICKS = 51;
/// Ticks a ball throw (and an EMP mine, for bullets) closes the gates for.
inline constexpr int32_t BALL_THROW_GATE_TICKS = 60;
/// Ticks after a bomb or thor shot during which the ship is still recoiling.
inline constexpr uint32_t RECOIL_TICKS = 18;
/// Energy a warp to a spawn position leaves the ship with (one point).
inline constexpr uint32_t WARP_ENERGY = 1000;
/// The units per proximity-distance step of bomb safety (18 pixels).
inline constexpr int64_t SAFETY_STEP_UNITS = 18'000;

/// The ship's actions of one tick (`afterburner`: the afterburner is on this tick). Leaves the fired shot in
/// `stats.shot` (type 11 when none) for the position packet.
void apply_ship_actions(
    ShipStats& stats, input::ActionSets const& input, ShipControlArena& arena, uint32_t tick, bool afterburner);

/// True when a warp or a portal is blocked at `tick`: by the ship's warp block timer, or by the first enemy
/// antiwarp ship on the radar within `range_pixels` (which is named in a timed message).
bool antiwarp_blocks(ShipStats const& stats, player::PlayerTable const& players, WorldRect const& radar_view,
    TimedMessageList& messages, int32_t range_pixels, uint32_t tick);

/// The energy a warp takes the ship down to, and the tick of the damage record of what it loses.
struct EnergyOnWarp {
    uint32_t energy { 0 };
    uint32_t record_tick { 0 };
};

/// Moves the own ship to a spawn position drawn from `seed` for an arena of `player_count` players, with a
/// random heading, no velocity and the flash bit; with `energy`, an energy above it is cut down to it and the
/// loss recorded. Nothing happens when no spawn position is found.
void warp_own_ship(ShipStats& stats, player::Player& own, arena_settings::ArenaSettings const& settings,
    map::Map const& map, uint32_t seed, std::size_t player_count, std::optional<EnergyOnWarp> energy);

/// The warp the prizes ask for, through the simulation's seam: it keeps the ship's energy.
class ShipControlWarp final : public OwnShipWarp {
public:
    void warp_own_ship(ShipStats& stats, player::Player& own, arena_settings::ArenaSettings const& settings,
        map::Map const& map, uint32_t seed, std::size_t player_count) override;
};

/// Throws ball `ball` from the own ship along its heading and reports it to the zone (a failed send is logged;
/// the throw stands). False when the own ship has no position or spectates.
bool throw_ball(ShipStats& stats, player::PlayerTable const& players, OutgoingPacketSink& sink,
    arena_settings::ArenaSettings const& settings, uint8_t ball, uint32_t tick);

/// With `check`, true when some live ship of another frequency with a known position lies within n x 18 pixels
/// of (x, y) on both axes (n below 0 counts as 0).
bool enemy_near(
    bool check, player::PlayerRecords const& players, int32_t x, int32_t y, uint16_t own_frequency, int32_t n);

}
