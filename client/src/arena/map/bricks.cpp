// Placing, clearing and expiring bricks.
#include "map/bricks.h"

#include "map/doors.h"

#include "base/arith.h"

#include <algorithm>

namespace quellix::map {

namespace {

constexpr uint32_t POSITION_BITS = 0x00FF'FFFF;

// Writes the covered tile back where the brick still shows, without copying the grid when nothing changes.
void restore_tile(Map& map, PlacedBrick const& brick)
{
    uint32_t const x = tile_record_x(brick.position_and_saved_tile);
    uint32_t const y = tile_record_y(brick.position_and_saved_tile);
    if (map.grid.at(x, y) == TILE_BRICK)
        map.grid.set(x, y, tile_record_tile(brick.position_and_saved_tile));
}

}

void place_brick(Map& map, uint32_t tile_x, uint32_t tile_y, uint16_t frequency, uint32_t expiry)
{
    if (!tile_in_map(tile_x, tile_y))
        return;
    uint32_t const position = make_tile_record(tile_x, tile_y, 0);
    auto const existing = std::find_if(map.bricks.begin(), map.bricks.end(),
        [&](PlacedBrick const& brick) { return (brick.position_and_saved_tile & POSITION_BITS) == position; });
    if (existing != map.bricks.end()) {
        std::size_t const slot = existing.index();
        map.grid.set(tile_x, tile_y, tile_record_tile(map.bricks[slot].position_and_saved_tile));
        map.bricks.mut(slot) = map.bricks.back();
        map.bricks.pop_back();
    }
    map.bricks.push_back(PlacedBrick {
        .expiry = expiry,
        .position_and_saved_tile = make_tile_record(tile_x, tile_y, map.grid.at(tile_x, tile_y)),
        .frequency = frequency,
    });
    map.grid.set(tile_x, tile_y, TILE_BRICK);
}

void clear_bricks(Map& map)
{
    for (auto const& brick : map.bricks)
        restore_tile(map, brick);
    map.bricks.clear();
}

void expire_bricks(Map& map, arena_settings::ArenaSettings const& settings, uint32_t now)
{
    for (std::size_t i = 0; i < map.bricks.size();) {
        if (!base::tick_reached(now, map.bricks[i].expiry)) {
            ++i;
            continue;
        }
        restore_tile(map, map.bricks[i]);
        // The last brick takes this place and is examined next.
        map.bricks.mut(i) = map.bricks.back();
        map.bricks.pop_back();
    }
    tick_doors(map, settings.door_delay, settings.door_mode, now);
}

}
