// Ships in motion: the one-tick move with its wall bounce, the remote ships' tick with the predicted course and
// the display smoothing, received positions extrapolated to the present (with the repels that hit meanwhile),
// the probes that compare wall bumps, and the player update that advances the arena by one tick.
#pragma once

#include "arena_settings/arena_settings.h"
#include "map/map.h"
#include "player/player.h"
#include "simulation/ball.h"
#include "simulation/position_predictor.h"
#include "simulation/weapon_simulation.h"

#include <cstdint>
#include <optional>

namespace quellix::simulation {

/// Ticks a wreck keeps drifting after a death before it is hidden until the respawn.
inline constexpr uint16_t WRECK_DRIFT_TICKS = 103;
/// Received positions are extrapolated at most this far (a gated position is never older than 200 ticks).
inline constexpr uint32_t MAX_EXTRAPOLATION_TICKS = 1000;

/// The World's part that the player update advances besides the player table, the map and the settings.
struct ArenaState {
    /// 31 bits; advanced by update_players.
    uint32_t tick { 0 };
    /// What happened in the current tick; emptied at the start of every update_players.
    WeaponEvents events;
    WeaponList weapons;
    BallState balls;
    /// Remote ships follow their predicted paths.
    bool predictor_on { false };

    bool operator==(ArenaState const&) const = default;
};

/// One tick of `player`'s ship: timers, the respawn wait, then each axis against the tile grid with a bounce
/// at a wall, and the safe-zone bit. True when either axis met a wall.
bool move_player(map::Map const& map, arena_settings::ArenaSettings const& settings, player::Player& player);

/// One tick of a remote ship: its predicted course (with `use_path`), the move, the decay of its display
/// correction, its glide and its displayed position. True when it met a wall.
bool tick_player(
    map::Map const& map, arena_settings::ArenaSettings const& settings, player::Player& player, bool use_path);

/// What a received position of a remote player carries besides the position.
struct RemotePositionUpdate {
    /// Thousandths of a pixel.
    int32_t x { 0 };
    int32_t y { 0 };
    /// Ticks between the packet's time and now; extrapolated at most MAX_EXTRAPOLATION_TICKS.
    uint32_t ticks_to_extrapolate { 0 };
    bool has_timestamp { false };
    uint32_t packet_tick { 0 };
    /// A smoothing path that crosses a wall snaps instead.
    bool check_line_of_sight { false };
    bool predictor_on { false };
};

/// Applies a received position to a remote player whose velocity, rotation and status the caller has stored:
/// records the predictor sample, extrapolates a copy to the present (re-applying the repels it met), and
/// takes the copy's position with a display correction or a glide that hides the jump.
void apply_remote_position(player::Player& player, RemotePositionUpdate const& update, map::Map const& map,
    arena_settings::ArenaSettings const& settings, PositionPredictor& predictor);

/// True when the straight segment from (x0, y0) to (x1, y1) crosses a tile that stops `frequency`, or leaves
/// the map.
bool segment_blocked(map::Map const& map, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t frequency);

struct PixelPosition {
    int32_t x { 0 };
    int32_t y { 0 };
    bool operator==(PixelPosition const&) const = default;
};

/// The whole-pixel position to report for `player` so that a receiver's copy meets the walls the exact course
/// meets within `ticks`; none without a valid position.
std::optional<PixelPosition> probe_player_path(
    map::Map const& map, arena_settings::ArenaSettings const& settings, player::Player const& player, uint32_t ticks);

struct ProbeComparison {
    bool differ { false };
    /// The earlier wall tick (1 for the first tick), 0 when neither met a wall.
    uint32_t tick { 0 };
    bool operator==(ProbeComparison const&) const = default;
};

/// Runs copies of `a` and `b` up to `ticks` ticks and compares when they first meet a wall.
ProbeComparison probe_player_ticks(map::Map const& map, arena_settings::ArenaSettings const& settings,
    player::Player const& a, player::Player const& b, uint32_t ticks);

/// Advances the arena by one tick, in this order: the tick counter, doors closing on the own ship, repels,
/// turrets whose host is gone, every ship, turrets following their hosts, weapons, then (unless the ball hold
/// is set) the own ball throw and pickup wait, and the balls.
void update_players(
    ArenaState& arena, player::PlayerTable& players, map::Map& map, arena_settings::ArenaSettings const& settings);

}
