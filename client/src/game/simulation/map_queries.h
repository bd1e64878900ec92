// Small questions the simulation asks of the tile grid at a position in thousandths of a pixel.
#pragma once

#include "map/map.h"

#include <cstdint>
#include <optional>

namespace quellix::simulation {

/// One side of the map in thousandths of a pixel.
inline constexpr int32_t MAP_SIDE_UNITS = static_cast<int32_t>(map::MAP_SIDE_TILES) * map::TILE_UNITS;
/// The map's centre line on both axes.
inline constexpr int32_t MAP_CENTRE_UNITS = MAP_SIDE_UNITS / 2;
/// The object list of the gravity sources (tile 220 and its 5 x 5 square).
inline constexpr std::size_t GRAVITY_OBJECT_KIND = 5;
/// The object list of the flag spots (tile 170).
inline constexpr std::size_t FLAG_OBJECT_KIND = 6;
/// From a gravity object's record tile to its centre, in pixels.
inline constexpr int32_t GRAVITY_CENTRE_OFFSET_PIXELS = 40;

/// The tile under (x, y), or none outside the map.
inline std::optional<uint8_t> tile_at(map::Map const& map, int64_t x, int64_t y)
{
    if (x < 0 || y < 0 || x >= MAP_SIDE_UNITS || y >= MAP_SIDE_UNITS)
        return std::nullopt;
    return map.grid.tiles()[map::tile_index(
        static_cast<uint32_t>(x / map::TILE_UNITS), static_cast<uint32_t>(y / map::TILE_UNITS))];
}

/// True when (x, y) lies inside the map on tile `tile`.
inline bool on_tile(map::Map const& map, int64_t x, int64_t y, uint8_t tile)
{
    auto const found = tile_at(map, x, y);
    return found && *found == tile;
}

}
