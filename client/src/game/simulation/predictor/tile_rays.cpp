// The grid walk of the predictor's rays.
#include "simulation/predictor/tile_rays.h"

#include "map/tile_rules.h"
#include "simulation/ship_direction.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quellix::simulation::predictor {

namespace {

/// Below this size a ray's direction component never reaches a tile border.
constexpr double NEGLIGIBLE_COMPONENT = 1e-9;
constexpr double INFINITE = std::numeric_limits<double>::infinity();

constexpr std::array<map::TileClass, 256> TILE_CLASSES = [] {
    std::array<map::TileClass, 256> classes {};
    for (std::size_t tile = 0; tile < classes.size(); ++tile)
        classes[tile] = map::tile_class(static_cast<uint8_t>(tile));
    return classes;
}();

/// Tiles from 1 up to this one (not included) stop every ship: the walls of ordinary maps, told without the table.
constexpr uint8_t FIRST_NOT_PLAIN_WALL = 170;
static_assert(TILE_CLASSES[0] == map::TileClass::Open);
static_assert([] {
    for (std::size_t tile = 1; tile < FIRST_NOT_PLAIN_WALL; ++tile) {
        if (TILE_CLASSES[tile] != map::TileClass::Solid)
            return false;
    }
    return TILE_CLASSES[FIRST_NOT_PLAIN_WALL] != map::TileClass::Solid;
}());

// Cosine and sine of the 16 ray angles (multiples of 22.5 degrees), from three exact constants instead of the
// maths library, so that the rays are the same on every system.
struct RayTurn {
    double cos_b;
    double sin_b;
};

constexpr std::array<RayTurn, WALL_RAYS> RAY_TURNS = [] {
    constexpr double c1 = 0.92387953251128674; // cos 22.5 degrees
    constexpr double s1 = 0.38268343236508978; // sin 22.5 degrees
    constexpr double h = 0.70710678118654752; // cos 45 degrees
    constexpr std::array<double, 5> quarter_cos { 1.0, c1, h, s1, 0.0 };
    std::array<RayTurn, WALL_RAYS> turns {};
    for (std::size_t j = 0; j < WALL_RAYS; ++j) {
        // Fold the angle j x 22.5 degrees into the first quadrant and take the signs back out.
        std::size_t const within = j % 4;
        double const c = quarter_cos[within];
        double const s = quarter_cos[4 - within];
        switch (j / 4) {
        case 0:
            turns[j] = { c, s };
            break;
        case 1:
            turns[j] = { -s, c };
            break;
        case 2:
            turns[j] = { -c, -s };
            break;
        default:
            turns[j] = { s, -c };
            break;
        }
    }
    return turns;
}();

using WallRays = std::array<std::array<RayDirection, WALL_RAYS>, ROTATION_STEPS>;

/// The distance to a ray's first border on one axis: the part of the tile ahead times the border spacing.
double first_border(double component, double position, double floor, double gap)
{
    if (gap == INFINITE)
        return INFINITE;
    return (component > 0.0 ? floor + 1.0 - position : position - floor) * gap;
}

WallRays build_wall_rays()
{
    WallRays rays {};
    for (uint8_t rotation = 0; rotation < ROTATION_STEPS; ++rotation) {
        ShipDirection const heading = ship_direction(rotation);
        double const cos_t = heading.cos_a;
        double const sin_t = heading.sin_a;
        for (std::size_t j = 0; j < WALL_RAYS; ++j) {
            RayTurn const turn = RAY_TURNS[j];
            double const cos_a = cos_t * turn.cos_b - sin_t * turn.sin_b;
            double const sin_a = sin_t * turn.cos_b + cos_t * turn.sin_b;
            rays[rotation][j] = ray_direction(cos_a, -sin_a);
        }
    }
    return rays;
}

}

RayDirection ray_direction(double dx, double dy)
{
    auto axis = [](double component, double& gap, int64_t& step) {
        double const size = std::abs(component);
        step = component > 0.0 ? 1 : -1;
        gap = size < NEGLIGIBLE_COMPONENT ? INFINITE : 1.0 / size;
    };
    RayDirection direction;
    direction.dx = dx;
    direction.dy = dy;
    axis(dx, direction.gap_x, direction.step_x);
    axis(dy, direction.gap_y, direction.step_y);
    return direction;
}

std::array<RayDirection, WALL_RAYS> const& wall_ray_directions(uint8_t rotation)
{
    // Built at the first call, once even when two threads make it together.
    static WallRays const rays = build_wall_rays();
    return rays[rotation % ROTATION_STEPS];
}

RayOrigin::RayOrigin(map::Map const& map, uint16_t frequency, double x, double y)
    : m_map(map)
    , m_tiles(map.grid.tiles().data())
    , m_frequency(frequency)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    m_x = x / map::TILE_UNITS;
    m_y = y / map::TILE_UNITS;
    m_floor_x = std::floor(m_x);
    m_floor_y = std::floor(m_y);
    auto constexpr side = static_cast<double>(map::MAP_SIDE_TILES);
    if (m_floor_x < 0.0 || m_floor_y < 0.0 || m_floor_x >= side || m_floor_y >= side)
        return;
    m_open = !blocks(static_cast<int64_t>(m_floor_x), static_cast<int64_t>(m_floor_y));
}

bool RayOrigin::blocks(int64_t tile_x, int64_t tile_y) const
{
    // Open space and plain walls answer from the tile's number alone, so that the walk's last step waits on one
    // read rather than two; the other tiles' class comes from the table, and only a brick tile needs the brick
    // list, off the walk's fast path.
    auto const column = static_cast<uint32_t>(tile_x);
    auto const row = static_cast<uint32_t>(tile_y);
    uint8_t const tile = m_tiles[map::tile_index(column, row)];
    if (tile == 0) [[likely]]
        return false;
    if (tile < FIRST_NOT_PLAIN_WALL)
        return true;
    map::TileClass const kind = TILE_CLASSES[tile];
    if (kind != map::TileClass::Brick)
        return kind == map::TileClass::Solid;
    return brick_blocks(column, row);
}

bool RayOrigin::brick_blocks(uint32_t column, uint32_t row) const
{
    return !map::tile_open(m_map, column, row, m_frequency);
}

// The walk's loop is short, branchy and run some 100 times a prediction, 17 rays of a few tiles each: where the linker
// happened to place it against the processor's 64-byte fetch blocks changed the predictor's time by 8%, so it starts
// on one. Its jumps are well predicted but for each ray's last, and they let the next steps start before this one's
// comparison is done: the same walk with selects instead of jumps made the whole prediction 70% slower, and the 16
// wall rays walked side by side in AVX-512 lanes, reading their tiles with a gather, 40% slower on an AMD processor.
[[gnu::aligned(64)]] double RayOrigin::walk(RayDirection const& direction, double max_tiles) const
{
    if (!m_open || !std::isfinite(direction.dx) || !std::isfinite(direction.dy) || !(max_tiles > 0.0))
        return 0.0;
    double next_x = first_border(direction.dx, m_x, m_floor_x, direction.gap_x);
    double next_y = first_border(direction.dy, m_y, m_floor_y, direction.gap_y);
    auto tile_x = static_cast<int64_t>(m_floor_x);
    auto tile_y = static_cast<int64_t>(m_floor_y);
    // Every pass moves one tile along one axis, always the same way on that axis, so the walk leaves the map
    // (or reaches `max_tiles`) after at most 2048 passes. The x border is taken only when strictly nearer.
    for (;;) {
        double travelled = 0.0;
        if (next_x < next_y) {
            tile_x += direction.step_x;
            travelled = next_x;
            next_x += direction.gap_x;
        } else {
            tile_y += direction.step_y;
            travelled = next_y;
            next_y += direction.gap_y;
        }
        if (travelled >= max_tiles)
            return max_tiles;
        if (tile_x < 0 || tile_y < 0 || tile_x >= map::MAP_SIDE_TILES || tile_y >= map::MAP_SIDE_TILES)
            return travelled;
        if (blocks(tile_x, tile_y))
            return travelled;
    }
}

std::array<double, WALL_RAYS> RayOrigin::walk_wall_rays(
    std::array<RayDirection, WALL_RAYS> const& directions, double max_tiles) const
{
    std::array<double, WALL_RAYS> distances;
    for (std::size_t ray = 0; ray < WALL_RAYS; ++ray)
        distances[ray] = walk(directions[ray], max_tiles);
    return distances;
}

double tile_ray_distance(
    map::Map const& map, uint16_t frequency, double origin_x, double origin_y, double dx, double dy, double max_tiles)
{
    return RayOrigin(map, frequency, origin_x, origin_y).walk(ray_direction(dx, dy), max_tiles);
}

}
