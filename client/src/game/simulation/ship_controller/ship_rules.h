// Rules the own ship's tick, its actions and its hit handling share: timers, the flag carrier, the ship's own
// settings block, and the exact float-to-integer steps of the ship's motion.
#pragma once

#include "arena_settings/arena_settings.h"
#include "base/arith.h"
#include "base/verify.h"
#include "player/player.h"
#include "simulation/player_simulation.h"
#include "simulation/ship_stats.h"

#include <algorithm>

#include <cstdint>

namespace quellix::simulation::ship_controller {

/// A timer's tick: down by one, never below 0. True when it ran out in this tick.
constexpr bool count_down(uint32_t& timer)
{
    if (timer == 0)
        return false;
    --timer;
    return timer == 0;
}

/// The own player carries a flag, or a ball where the arena counts a ball carrier as a flag carrier.
inline bool is_flag_carrier(player::Player const& own, arena_settings::ArenaSettings const& settings)
{
    return own.flags_carried > 0 || (own.ball_carrier && settings.ball_carrier_is_flag_carrier);
}

/// The settings block of the ship the controller flies. The client builds a controller only for ships 1 to 8,
/// so another number is a broken invariant.
inline arena_settings::ShipSettings const& ship_block(
    ShipStats const& stats, arena_settings::ArenaSettings const& settings)
{
    auto const* block = settings.ship(stats.ship);
    QX_VERIFY_MSG(block != nullptr, "Ship controller ship must be 1 to 8");
    return *block;
}

/// The respawn countdown a death starts: the wreck's drift, then the arena's enter delay.
inline uint32_t respawn_countdown(arena_settings::ArenaSettings const& settings)
{
    return static_cast<uint32_t>(std::max<int16_t>(settings.enter_delay, 0)) + WRECK_DRIFT_TICKS;
}

/// f32 to i32: toward zero, 0 for NaN, saturated at the limits.
inline int32_t to_i32(float value) { return base::trunc_sat_cast<int32_t>(value); }

}
