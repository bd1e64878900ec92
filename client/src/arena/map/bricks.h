// Bricks: walls that players drop for a while; each covers one tile, saves what it covered and lets its own
// frequency through.
#pragma once

#include "map/map.h"

#include "arena_settings/arena_settings.h"

#include <cstdint>

namespace quellix::map {

/// Puts a brick of `frequency` on tile (x, y) until `expiry` (31-bit tick), replacing a brick already there.
/// A tile outside the map is ignored.
void place_brick(Map& map, uint32_t tile_x, uint32_t tile_y, uint16_t frequency, uint32_t expiry);

/// Removes every brick, giving back the tiles they covered where the grid still shows the brick.
void clear_bricks(Map& map);

/// Removes the bricks whose expiry has come by `now`, then advances the doors to `now`.
void expire_bricks(Map& map, arena_settings::ArenaSettings const& settings, uint32_t now);

}
