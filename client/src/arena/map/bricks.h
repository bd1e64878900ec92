// Bricks: walls that players drop for a while; each covers one tile, saves what it covered and lets its own
// frequency through.
#pragma once

#include "map/map.h"

#include "arena_settings/arena_settings.h"

#include <cstddef>
#include <cstdint>

namespace quellix::map {

/// The most bricks one expiry call removes: the rest of those due wait for the next call (the next tick). A zone
/// can make a whole map of bricks run out at one tick; spread this way, no tick pays for more than this, and bricks
/// of real arenas, a few lines at a time, never wait.
inline constexpr std::size_t MAX_BRICKS_EXPIRED_PER_CALL = 2048;

/// Puts a brick of `frequency` on tile (x, y) until `expiry` (31-bit tick), replacing a brick already there.
/// A tile outside the map is ignored.
void place_brick(Map& map, uint32_t tile_x, uint32_t tile_y, uint16_t frequency, uint32_t expiry);

/// Removes every brick, giving back the tiles they covered where the grid still shows the brick.
void clear_bricks(Map& map);

/// Removes the bricks whose expiry has come by `now`, at most MAX_BRICKS_EXPIRED_PER_CALL of them, the earliest
/// expiries first, then advances the doors to `now`. Returns how many it removed.
std::size_t expire_bricks(Map& map, arena_settings::ArenaSettings const& settings, uint32_t now);

}
