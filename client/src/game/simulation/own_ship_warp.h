// The seam through which the simulation asks the own ship's control to warp the ship (the warp prize).
#pragma once

#include "arena_settings/arena_settings.h"
#include "map/map.h"
#include "player/player.h"
#include "simulation/ship_stats.h"

#include <cstddef>
#include <cstdint>

namespace quellix::simulation {

class OwnShipWarp {
public:
    virtual ~OwnShipWarp() = default;
    /// Moves the own ship to a fresh spawn position drawn from `seed` for an arena of `player_count` players.
    virtual void warp_own_ship(ShipStats& stats, player::Player& own, arena_settings::ArenaSettings const& settings,
        map::Map const& map, uint32_t seed, std::size_t player_count)
        = 0;
};

}
