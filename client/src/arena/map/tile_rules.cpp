// Tile classes and the map's geometric queries.
#include "map/tile_rules.h"

#include "base/arith.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellix::map {

namespace {

// Used for an axis the ray does not move along, so the other axis always wins the smaller-crossing
// test and the product with a fraction is never formed.
constexpr float infinity = std::numeric_limits<float>::infinity();

// Only a brick that is actually placed on the tile and carries exactly this frequency opens it; a
// brick tile with no placed brick stays closed to everyone.
bool brick_of_frequency_at(Map const& map, uint32_t tile_x, uint32_t tile_y, uint16_t frequency)
{
    auto const place = map.bricks.place_at(tile_x, tile_y);
    return place && map.bricks[*place].frequency == frequency;
}

// A tile coordinate in tile units (float) back to thousandths of a pixel: whole pixels, truncated.
int32_t tile_value_to_units(float tiles)
{
    // The product is truncated to whole pixels before scaling by 1000, so the result is always a
    // multiple of 1000.
    int32_t const pixels = base::trunc_sat_cast<int32_t>(tiles * static_cast<float>(TILE_PIXELS));
    return base::sat_mul<int32_t>(pixels, 1000);
}

// Takes signed 64-bit tiles because the ray walk can step past either edge. Negative tiles block
// at once. Clamping to MAP_SIDE_TILES before the cast keeps a huge coordinate from wrapping to a
// small in-map index.
bool tile_blocks_at(Map const& map, int64_t tile_x, int64_t tile_y, uint16_t frequency)
{
    if (tile_x < 0 || tile_y < 0)
        return true;
    return !tile_open(map, static_cast<uint32_t>(std::min<int64_t>(tile_x, MAP_SIDE_TILES)),
        static_cast<uint32_t>(std::min<int64_t>(tile_y, MAP_SIDE_TILES)), frequency);
}

}

bool tile_open(Map const& map, uint32_t tile_x, uint32_t tile_y, uint16_t frequency)
{
    // Out-of-map tiles are closed, so callers need no separate bounds check.
    if (!tile_in_map(tile_x, tile_y))
        return false;
    // The tile number comes from the grid at tile_index, and tile_class decides alone; only the
    // Brick class consults the placed bricks.
    switch (tile_class(map.grid.tiles()[tile_index(tile_x, tile_y)])) {
    case TileClass::Open:
        return true;
    case TileClass::Solid:
        return false;
    case TileClass::Brick:
        return brick_of_frequency_at(map, tile_x, tile_y, frequency);
    }
    // Reached only for a value outside the three enumerators, which is then treated as closed.
    return false;
}

bool tile_blocks(Map const& map, uint32_t x, uint32_t y, uint16_t frequency)
{
    // Integer division turns a point into its tile; a negative position, cast to uint32_t by the
    // caller, becomes a huge tile that tile_open rejects.
    auto const units = static_cast<uint32_t>(TILE_UNITS);
    return !tile_open(map, x / units, y / units, frequency);
}

// The ship's square is computed per axis by the lambda. For example, with 16-pixel tiles, tile 10
// and radius 14 give centre 168, first 154 / 16 = 9 and last 182 / 16 = 11, so a 3 x 3 block of
// tiles must all be open.
bool ship_fits_at(Map const& map, uint16_t tile_x, uint16_t tile_y, uint16_t radius_pixels, uint16_t frequency)
{
    // Covered tiles on each axis: from max(0, (c - r) / 16) (truncating toward zero) to (c + r) / 16, with c
    // the tile's centre in pixels. The whole square must lie inside the map, so a far edge past the map
    // answers at once, and the loops below touch at most the map's tiles.
    auto covered = [&](uint16_t tile) {
        int32_t const centre = TILE_PIXELS * tile + TILE_PIXELS / 2;
        // The clamp matters only for near edges well past zero: centre 8 and radius 40 give -32 /
        // 16 = -2, raised to 0. Only the far edge can make the fit fail outright.
        int32_t const first = std::max(0, (centre - radius_pixels) / TILE_PIXELS);
        int32_t const last = (centre + radius_pixels) / TILE_PIXELS;
        return std::pair { first, last };
    };
    auto const [left, right] = covered(tile_x);
    auto const [top, bottom] = covered(tile_y);
    if (right >= static_cast<int32_t>(MAP_SIDE_TILES) || bottom >= static_cast<int32_t>(MAP_SIDE_TILES))
        return false;
    // Scans row by row and returns false at the first closed tile.
    for (int32_t row = top; row <= bottom; ++row) {
        for (int32_t column = left; column <= right; ++column) {
            if (!tile_open(map, static_cast<uint32_t>(column), static_cast<uint32_t>(row), frequency))
                return false;
        }
    }
    return true;
}

std::optional<TilePosition> nearest_clear_tile(
    Map const& map, uint16_t tile_x, uint16_t tile_y, uint16_t radius_pixels, uint16_t frequency)
{
    if (ship_fits_at(map, tile_x, tile_y, radius_pixels, frequency))
        return TilePosition { tile_x, tile_y };

    // The search covers square rings 1 to 8 around the start, but ranks candidates by squared
    // Euclidean distance.
    constexpr int32_t RINGS = 8;
    std::optional<TilePosition> best;
    int32_t best_distance = std::numeric_limits<int32_t>::max();
    auto consider = [&](int32_t row_offset, int32_t column_offset) {
        int32_t const row = tile_y + row_offset;
        int32_t const column = tile_x + column_offset;
        if (row < 0 || row >= static_cast<int32_t>(MAP_SIDE_TILES) || column < 0
            || column >= static_cast<int32_t>(MAP_SIDE_TILES))
            return;
        int32_t const distance = row_offset * row_offset + column_offset * column_offset;
        // A candidate must be strictly closer than the best so far, so an equal one found later
        // never replaces it. A far candidate also skips the costly fit test.
        if (best && distance >= best_distance)
            return;
        auto const candidate = TilePosition { static_cast<uint16_t>(column), static_cast<uint16_t>(row) };
        if (ship_fits_at(map, candidate.x, candidate.y, radius_pixels, frequency)) {
            best = candidate;
            best_distance = distance;
        }
    };
    for (int32_t ring = 1; ring <= RINGS; ++ring) {
        // Every tile of ring r has squared distance of at least r², so once r² exceeds the best no
        // later ring can do better. For example, a best at offset (2, 2), distance 8, ends the
        // search before ring 3, whose minimum is 9. An earlier stop would miss closer tiles,
        // because a ring's corners (2r²) can lie farther than the next ring's edge midpoints.
        if (best && ring * ring > best_distance)
            break;
        // u is the row offset. The first and last rows are scanned in full and the middle rows
        // only at both ends, so each perimeter tile is tried once.
        for (int32_t u = -ring; u <= ring; ++u) {
            if (u == -ring || u == ring) {
                for (int32_t w = -ring; w <= ring; ++w)
                    consider(u, w);
            } else {
                consider(u, -ring);
                consider(u, ring);
            }
        }
    }
    return best;
}

SweepResult sweep_collision(
    Map const& map, int32_t x, int32_t y, float direction_x, float direction_y, float length, uint16_t frequency)
{
    float const start_x = static_cast<float>(x) / static_cast<float>(TILE_UNITS);
    float const start_y = static_cast<float>(y) / static_cast<float>(TILE_UNITS);
    // floor rather than truncation, so a point just left of or above the map gets tile -1 and
    // blocks.
    auto tile_x = static_cast<int64_t>(std::floor(start_x));
    auto tile_y = static_cast<int64_t>(std::floor(start_y));

    // A ray that starts inside a blocking tile hits with length 0 and keeps its exact start point.
    if (tile_blocks_at(map, tile_x, tile_y, frequency))
        return SweepResult { 0.0f, x, y, 1 };

    auto end_at = [&](float travelled, uint8_t hit) {
        return SweepResult {
            travelled,
            tile_value_to_units(start_x + direction_x * travelled),
            tile_value_to_units(start_y + direction_y * travelled),
            hit,
        };
    };
    // The negated test also sends NaN lengths here, not only zero and negative ones.
    if (!(length > 0.0f))
        return end_at(length, 0);

    // Lengths between crossings of vertical and of horizontal tile edges, and the first crossing of each.
    // An axis the ray does not move along is never crossed (infinite, never 0 x infinity).
    int64_t const step_x = direction_x < 0.0f ? -1 : 1;
    int64_t const step_y = direction_y < 0.0f ? -1 : 1;
    // For a unit direction, sqrt(1 + (dy/dx)²) equals 1/|dx|, the ray length per tile crossed in
    // x. Direction (0.6, 0.8) gives 5/3 for x and 1.25 for y.
    float const delta_x
        = direction_x == 0.0f ? infinity : std::sqrt(1.0f + (direction_y / direction_x) * (direction_y / direction_x));
    float const delta_y
        = direction_y == 0.0f ? infinity : std::sqrt(1.0f + (direction_x / direction_y) * (direction_x / direction_y));
    float const fraction_x = start_x - static_cast<float>(tile_x);
    float const fraction_y = start_y - static_cast<float>(tile_y);
    // The first crossing is the distance to the next edge in the direction of travel, scaled by
    // delta. Start x 3.25 moving right with delta 5/3 gives 0.75 × 5/3 = 1.25.
    float side_x = direction_x == 0.0f ? infinity : (direction_x < 0.0f ? fraction_x : 1.0f - fraction_x) * delta_x;
    float side_y = direction_y == 0.0f ? infinity : (direction_y < 0.0f ? fraction_y : 1.0f - fraction_y) * delta_y;

    // Every step moves one tile; the walk leaves the map (solid) after at most 2 x 1024 steps from inside it.
    constexpr int MAX_STEPS = 2 * static_cast<int>(MAP_SIDE_TILES) + 4;
    for (int steps = 0; steps < MAX_STEPS; ++steps) {
        float crossing = 0.0f;
        // Takes the nearer edge crossing and steps into that tile. On a tie the y edge is taken
        // first.
        if (side_x < side_y) {
            crossing = side_x;
            side_x += delta_x;
            tile_x += step_x;
        } else {
            crossing = side_y;
            side_y += delta_y;
            tile_y += step_y;
        }
        // A crossing at or beyond the requested length, or a NaN one, ends the walk without a hit.
        if (!(crossing < length))
            break;
        if (!tile_blocks_at(map, tile_x, tile_y, frequency))
            continue;

        // Where the ray enters the blocking tile's square (slab method).
        auto slab = [](float start, float direction, int64_t tile) {
            if (direction == 0.0f) {
                bool const inside = start >= static_cast<float>(tile) && start <= static_cast<float>(tile + 1);
                return inside ? std::pair { -infinity, infinity } : std::pair { infinity, -infinity };
            }
            float const near = (static_cast<float>(tile) - start) / direction;
            float const far = (static_cast<float>(tile + 1) - start) / direction;
            return std::pair { std::min(near, far), std::max(near, far) };
        };
        auto const [near_x, far_x] = slab(start_x, direction_x, tile_x);
        auto const [near_y, far_y] = slab(start_y, direction_y, tile_y);
        // The ray is inside the square from the later of the two entries to the earlier of the two
        // exits.
        float const entry = std::max(near_x, near_y);
        float const exit = std::min(far_x, far_y);
        if (entry < length && exit >= 0.0f && entry <= exit)
            return end_at(entry, 1);
        break;
    }
    return end_at(length, 0);
}

std::string sector_label(float x, float y)
{
    auto band = [](float position) -> int {
        // Maps 0 to MAP_SIDE_TILES onto 20 bands and caps the top at 19. With a 1024-tile side, x
        // = 500 gives 9.77, so band 9 and the letter 'J'.
        float const v = position * 20.0f / static_cast<float>(MAP_SIDE_TILES);
        if (v > 19.0f)
            return 19;
        // v > 0.0f is false for NaN as well, so NaN and negative positions land in band 0.
        if (v > 0.0f)
            return static_cast<int>(v); // 0 < v <= 19: truncation
        return 0;
    };
    std::string label(1, static_cast<char>('A' + band(x)));
    label += std::to_string(1 + band(y));
    return label;
}

}
