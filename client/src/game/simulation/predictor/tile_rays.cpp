// The grid walk of the predictor's rays.
#include "simulation/predictor/tile_rays.h"

#include "map/tile_rules.h"
#include "simulation/ship_direction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
    // A tile's class from the table; only a brick tile needs the brick list, off the walk's fast path.
    auto const column = static_cast<uint32_t>(tile_x);
    auto const row = static_cast<uint32_t>(tile_y);
    map::TileClass const kind = TILE_CLASSES[m_tiles[map::tile_index(column, row)]];
    if (kind != map::TileClass::Brick) [[likely]]
        return kind == map::TileClass::Solid;
    return brick_blocks(column, row);
}

bool RayOrigin::brick_blocks(uint32_t column, uint32_t row) const
{
    return !map::tile_open(m_map, column, row, m_frequency);
}

// The walk's loop is short, branchy and, without AVX-512, run some 200 times a prediction: where the linker happened
// to place it against the processor's 64-byte fetch blocks changed the predictor's time by 8%, so it starts on one.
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

namespace {

#if defined(__x86_64__)
// GCC 12's AVX-512 headers start some registers from values they call undefined, which its own warning takes for
// reads of uninitialised memory, and without optimisation their gather is a macro that casts its mask to a signed
// type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wsign-conversion"

/// Tile values a ray passes, a bit each: the open class of map::tile_class (8 words, in a register's 16).
constexpr std::array<uint32_t, 16> OPEN_TILE_BITS = [] {
    std::array<uint32_t, 16> bits {};
    for (std::size_t tile = 0; tile < 256; ++tile) {
        if (map::tile_class(static_cast<uint8_t>(tile)) == map::TileClass::Open)
            bits[tile / 32] |= uint32_t { 1 } << (tile % 32);
    }
    return bits;
}();

// The 16 wall rays in the 16 lanes of AVX-512 registers: each lane does the scalar walk's arithmetic on its ray in
// the scalar walk's order (a masked add where the scalar walk adds), so each distance is the same to the bit. A
// lane reads its tile as the 32-bit word of the grid that holds it, at a multiple of 4 from the grid's start, so
// that no read passes the grid's end.
[[gnu::target("avx512f")]] void walk_sixteen(RayOrigin const& origin, uint8_t const* tiles, double origin_x,
    double origin_y, double floor_x, double floor_y, std::array<RayDirection, WALL_RAYS> const& directions,
    double max_tiles, std::array<double, WALL_RAYS>& distances)
{
    alignas(64) std::array<double, WALL_RAYS> next_x;
    alignas(64) std::array<double, WALL_RAYS> next_y;
    alignas(64) std::array<double, WALL_RAYS> gap_x;
    alignas(64) std::array<double, WALL_RAYS> gap_y;
    alignas(64) std::array<int32_t, WALL_RAYS> step_x;
    alignas(64) std::array<int32_t, WALL_RAYS> step_y;
    for (std::size_t ray = 0; ray < WALL_RAYS; ++ray) {
        auto const& direction = directions[ray];
        next_x[ray] = first_border(direction.dx, origin_x, floor_x, direction.gap_x);
        next_y[ray] = first_border(direction.dy, origin_y, floor_y, direction.gap_y);
        gap_x[ray] = direction.gap_x;
        gap_y[ray] = direction.gap_y;
        step_x[ray] = static_cast<int32_t>(direction.step_x);
        step_y[ray] = static_cast<int32_t>(direction.step_y);
    }
    __m512d next_x_low = _mm512_load_pd(next_x.data());
    __m512d next_x_high = _mm512_load_pd(next_x.data() + 8);
    __m512d next_y_low = _mm512_load_pd(next_y.data());
    __m512d next_y_high = _mm512_load_pd(next_y.data() + 8);
    __m512d const gap_x_low = _mm512_load_pd(gap_x.data());
    __m512d const gap_x_high = _mm512_load_pd(gap_x.data() + 8);
    __m512d const gap_y_low = _mm512_load_pd(gap_y.data());
    __m512d const gap_y_high = _mm512_load_pd(gap_y.data() + 8);
    __m512i const steps_x = _mm512_load_si512(step_x.data());
    __m512i const steps_y = _mm512_load_si512(step_y.data());
    __m512i tile_x = _mm512_set1_epi32(static_cast<int32_t>(floor_x));
    __m512i tile_y = _mm512_set1_epi32(static_cast<int32_t>(floor_y));
    __m512d const most = _mm512_set1_pd(max_tiles);
    __m512i const side = _mm512_set1_epi32(static_cast<int32_t>(map::MAP_SIDE_TILES));
    __m512i const open_bits = _mm512_loadu_si512(OPEN_TILE_BITS.data());
    __m512i const brick = _mm512_set1_epi32(map::TILE_BRICK);
    __m512d found_low = _mm512_setzero_pd();
    __m512d found_high = _mm512_setzero_pd();
    __mmask16 walking = 0xFFFF;
    // As the scalar walk: each lane leaves the map or reaches `max_tiles` after at most 2048 passes.
    while (walking != 0) {
        auto const walking_low = static_cast<__mmask8>(walking);
        auto const walking_high = static_cast<__mmask8>(walking >> 8);
        __mmask8 const along_x_low = _mm512_cmp_pd_mask(next_x_low, next_y_low, _CMP_LT_OQ);
        __mmask8 const along_x_high = _mm512_cmp_pd_mask(next_x_high, next_y_high, _CMP_LT_OQ);
        __m512d const travelled_low = _mm512_mask_blend_pd(along_x_low, next_y_low, next_x_low);
        __m512d const travelled_high = _mm512_mask_blend_pd(along_x_high, next_y_high, next_x_high);
        next_x_low = _mm512_mask_add_pd(next_x_low, along_x_low & walking_low, next_x_low, gap_x_low);
        next_x_high = _mm512_mask_add_pd(next_x_high, along_x_high & walking_high, next_x_high, gap_x_high);
        next_y_low = _mm512_mask_add_pd(next_y_low, ~along_x_low & walking_low, next_y_low, gap_y_low);
        next_y_high = _mm512_mask_add_pd(next_y_high, ~along_x_high & walking_high, next_y_high, gap_y_high);
        auto const along_x = static_cast<__mmask16>(along_x_low | (along_x_high << 8));
        tile_x = _mm512_mask_add_epi32(tile_x, along_x & walking, tile_x, steps_x);
        tile_y = _mm512_mask_add_epi32(tile_y, ~along_x & walking, tile_y, steps_y);

        auto const reached
            = static_cast<__mmask16>(_mm512_mask_cmp_pd_mask(walking_low, travelled_low, most, _CMP_GE_OQ)
                | (_mm512_mask_cmp_pd_mask(walking_high, travelled_high, most, _CMP_GE_OQ) << 8));
        // A tile left or above the map is a negative column or row: as unsigned numbers, past the side too.
        __mmask16 const outside = _mm512_cmpge_epu32_mask(tile_x, side) | _mm512_cmpge_epu32_mask(tile_y, side);
        auto const looks = static_cast<__mmask16>(walking & ~reached & ~outside);
        __m512i const index = _mm512_add_epi32(_mm512_slli_epi32(tile_y, 10), tile_x);
        __m512i const words = _mm512_mask_i32gather_epi32(
            _mm512_setzero_si512(), looks, _mm512_andnot_si512(_mm512_set1_epi32(3), index), tiles, 1);
        __m512i const tile = _mm512_and_si512(
            _mm512_srlv_epi32(words, _mm512_slli_epi32(_mm512_and_si512(index, _mm512_set1_epi32(3)), 3)),
            _mm512_set1_epi32(0xFF));
        __m512i const open_word = _mm512_permutexvar_epi32(_mm512_srli_epi32(tile, 5), open_bits);
        __mmask16 const open = _mm512_test_epi32_mask(
            _mm512_srlv_epi32(open_word, _mm512_and_si512(tile, _mm512_set1_epi32(31))), _mm512_set1_epi32(1));
        __mmask16 const bricks = _mm512_mask_cmpeq_epi32_mask(looks, tile, brick);
        auto blocked = static_cast<__mmask16>(looks & ~open & ~bricks);
        if (bricks != 0) [[unlikely]] {
            alignas(64) std::array<int32_t, WALL_RAYS> columns;
            alignas(64) std::array<int32_t, WALL_RAYS> rows;
            _mm512_store_si512(columns.data(), tile_x);
            _mm512_store_si512(rows.data(), tile_y);
            for (std::size_t ray = 0; ray < WALL_RAYS; ++ray) {
                if ((bricks >> ray) & 1u && origin.blocks(columns[ray], rows[ray]))
                    blocked = static_cast<__mmask16>(blocked | (1u << ray));
            }
        }
        auto const stopped = static_cast<__mmask16>(walking & ~reached & (outside | blocked));
        found_low = _mm512_mask_mov_pd(found_low, static_cast<__mmask8>(reached), most);
        found_high = _mm512_mask_mov_pd(found_high, static_cast<__mmask8>(reached >> 8), most);
        found_low = _mm512_mask_mov_pd(found_low, static_cast<__mmask8>(stopped), travelled_low);
        found_high = _mm512_mask_mov_pd(found_high, static_cast<__mmask8>(stopped >> 8), travelled_high);
        walking = static_cast<__mmask16>(walking & ~(reached | stopped));
    }
    _mm512_storeu_pd(distances.data(), found_low);
    _mm512_storeu_pd(distances.data() + 8, found_high);
}

#pragma GCC diagnostic pop

bool sixteen_lanes()
{
    // Read once; it includes whether the system saves the wide registers.
    static bool const available = __builtin_cpu_supports("avx512f");
    return available;
}
#endif

}

std::array<double, WALL_RAYS> RayOrigin::walk_wall_rays(
    std::array<RayDirection, WALL_RAYS> const& directions, double max_tiles) const
{
    std::array<double, WALL_RAYS> distances {};
#if defined(__x86_64__)
    bool const finite = std::all_of(directions.begin(), directions.end(),
        [](RayDirection const& direction) { return std::isfinite(direction.dx) && std::isfinite(direction.dy); });
    if (m_open && max_tiles > 0.0 && finite && sixteen_lanes()) {
        walk_sixteen(*this, m_tiles, m_x, m_y, m_floor_x, m_floor_y, directions, max_tiles, distances);
        return distances;
    }
#endif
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
