// Tile rules: which tiles stop ships and weapons, and the map's geometric queries (a point, a ship's square,
// the nearest tile a ship fits, a ray through the grid, the sector name of a position).
#pragma once

#include "map/map.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quellix::map {

enum class TileClass : uint8_t {
    Open,
    Solid,
    /// Open only for the frequency of a brick placed on it.
    Brick,
};

/// The class of a tile number, the one rule for ships and weapons.
constexpr TileClass tile_class(uint8_t tile)
{
    if (tile == TILE_BRICK)
        return TileClass::Brick;
    if (tile == 0 || (tile >= 170 && tile <= 191) || tile == 220 || tile == 241 || tile == 242 || tile >= 252)
        return TileClass::Open;
    return TileClass::Solid;
}

struct TilePosition {
    uint16_t x { 0 };
    uint16_t y { 0 };
    bool operator==(TilePosition const&) const = default;
};

/// True when tile (x, y) lets a ship or weapon of `frequency` pass: inside the map and open, a brick tile
/// only where a brick of that frequency lies.
bool tile_open(Map const& map, uint32_t tile_x, uint32_t tile_y, uint16_t frequency);

/// True when the tile holding the point (x, y), in thousandths of a pixel taken as unsigned numbers (so a
/// negative position lies outside), stops a ship or weapon of `frequency`.
bool tile_blocks(Map const& map, uint32_t x, uint32_t y, uint16_t frequency);

/// True when every tile of the square that a ship of `radius_pixels` covers, centred on tile (x, y), lies
/// inside the map and is open to `frequency`.
bool ship_fits_at(Map const& map, uint16_t tile_x, uint16_t tile_y, uint16_t radius_pixels, uint16_t frequency);

/// The nearest tile within 8 rings of (x, y) where the ship fits, the start tile first; ties keep the first
/// tile in scan order. None when no tile there fits.
std::optional<TilePosition> nearest_clear_tile(
    Map const& map, uint16_t tile_x, uint16_t tile_y, uint16_t radius_pixels, uint16_t frequency);

struct SweepResult {
    /// Length travelled along the ray, in the direction's units.
    float length { 0.0f };
    /// End of the ray, or where it enters the blocking tile, in thousandths of a pixel (whole pixels).
    int32_t x { 0 };
    int32_t y { 0 };
    uint8_t hit { 0 };
};

/// Casts a ray from (x, y) (thousandths of a pixel) along (direction_x, direction_y) in tiles for `length`,
/// stopping where it enters a tile that blocks `frequency`. The walk measures Euclidean length along the
/// ray, so the direction is expected to be a unit vector. Any input ends: the walk leaves the map, which
/// counts as solid, within a bounded number of steps.
SweepResult sweep_collision(
    Map const& map, int32_t x, int32_t y, float direction_x, float direction_y, float length, uint16_t frequency);

/// The sector name of a position in tiles: a letter A to T for x and a number 1 to 20 for y ("J10").
std::string sector_label(float x, float y);

}
