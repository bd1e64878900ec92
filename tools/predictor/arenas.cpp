// The flight maps, built from a seed, and the varied ship settings.
#include "arenas.h"

#include "map/bricks.h"
#include "map/lvl.h"
#include "tutorial_map/tutorial_map.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace quellix::predictor_tools {

namespace {

constexpr uint8_t WALL = 1;
/// Bricks in the maps never expire during a flight.
constexpr uint32_t BRICK_EXPIRY = 0x7FFF'FFFF;

void fill(map::Map& map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t tile)
{
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x)
            map.grid.set(x, y, tile);
}

/// A border of walls `thickness` tiles thick around `area`, which stays open inside.
void wall_around(map::Map& map, TileArea const& area, uint32_t thickness)
{
    uint32_t const x0 = area.left - thickness;
    uint32_t const y0 = area.top - thickness;
    uint32_t const x1 = area.right + thickness;
    uint32_t const y1 = area.bottom + thickness;
    fill(map, x0, y0, x1, area.top - 1, WALL);
    fill(map, x0, area.bottom + 1, x1, y1, WALL);
    fill(map, x0, y0, area.left - 1, y1, WALL);
    fill(map, area.right + 1, y0, x1, y1, WALL);
}

uint32_t between(Random& random, uint32_t low, uint32_t high)
{
    return low + static_cast<uint32_t>(random.below(uint64_t { high } - low + 1));
}

void brick_line(map::Map& map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint16_t frequency)
{
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x)
            map::place_brick(map, x, y, frequency, BRICK_EXPIRY);
}

// A walled hall with square pillars of 1 to 4 tiles scattered over it.
Arena pillared_hall(Random& random)
{
    Arena arena { "pillared-hall", map::new_map("pillared-hall"), { 420, 440, 579, 559 } };
    wall_around(arena.map, arena.area, 2);
    uint32_t const pillars = between(random, 90, 160);
    for (uint32_t i = 0; i < pillars; ++i) {
        uint32_t const size = between(random, 1, 4);
        uint32_t const x = between(random, arena.area.left + 3, arena.area.right - 3 - size);
        uint32_t const y = between(random, arena.area.top + 3, arena.area.bottom - 3 - size);
        fill(arena.map, x, y, x + size - 1, y + size - 1, WALL);
    }
    return arena;
}

// A 4 x 4 grid of rooms; every inner wall has a doorway, some of them closed by bricks of frequency 0 (the
// pilots' own, which they fly through) or 1 (which stop them).
Arena rooms(Random& random)
{
    constexpr uint32_t ROOM = 34;
    constexpr uint32_t COUNT = 4;
    Arena arena { "rooms", map::new_map("rooms"), { 440, 440, 440 + ROOM * COUNT, 440 + ROOM * COUNT } };
    wall_around(arena.map, arena.area, 2);
    for (uint32_t i = 1; i < COUNT; ++i) {
        uint32_t const line = arena.area.left + i * ROOM;
        uint32_t const thickness = between(random, 1, 2);
        fill(arena.map, line, arena.area.top, line + thickness - 1, arena.area.bottom, WALL);
        fill(arena.map, arena.area.left, line, arena.area.right, line + thickness - 1, WALL);
    }
    for (uint32_t i = 1; i < COUNT; ++i) {
        uint32_t const line = arena.area.left + i * ROOM;
        for (uint32_t cell = 0; cell < COUNT; ++cell) {
            uint32_t const start = arena.area.left + cell * ROOM + between(random, 4, 14);
            uint32_t const width = between(random, 5, 10);
            // A doorway in the vertical wall at `line` and one in the horizontal wall.
            fill(arena.map, line, start, line + 1, start + width, map::TILE_EMPTY);
            fill(arena.map, start, line, start + width, line + 1, map::TILE_EMPTY);
            if (random.chance(0.3))
                brick_line(arena.map, line, start, line + 1, start + width, random.chance(0.5) ? 0 : 1);
        }
    }
    return arena;
}

// A wide field of rocks and small asteroid clusters inside a wall.
Arena asteroid_field(Random& random)
{
    Arena arena { "asteroid-field", map::new_map("asteroid-field"), { 400, 430, 619, 579 } };
    wall_around(arena.map, arena.area, 1);
    uint32_t const clusters = between(random, 120, 220);
    for (uint32_t i = 0; i < clusters; ++i) {
        uint32_t const cx = between(random, arena.area.left + 4, arena.area.right - 4);
        uint32_t const cy = between(random, arena.area.top + 4, arena.area.bottom - 4);
        uint32_t const rocks = between(random, 1, 6);
        for (uint32_t r = 0; r < rocks; ++r)
            arena.map.grid.set(cx + between(random, 0, 3) - 1, cy + between(random, 0, 3) - 1, WALL);
    }
    return arena;
}

// A maze of corridors 6 to 9 tiles wide on a grid of 14-tile cells, dug by a depth-first walk.
Arena corridors(Random& random)
{
    constexpr uint32_t CELL = 14;
    constexpr uint32_t CELLS = 10;
    Arena arena { "corridors", map::new_map("corridors"),
        { 450, 450, 450 + CELL * CELLS - 1, 450 + CELL * CELLS - 1 } };
    fill(arena.map, arena.area.left - 2, arena.area.top - 2, arena.area.right + 2, arena.area.bottom + 2, WALL);
    uint32_t const width = between(random, 6, 9);
    auto dig_cell = [&](uint32_t cx, uint32_t cy) {
        uint32_t const x = arena.area.left + cx * CELL + 2;
        uint32_t const y = arena.area.top + cy * CELL + 2;
        fill(arena.map, x, y, x + width - 1, y + width - 1, map::TILE_EMPTY);
    };
    auto dig_between = [&](uint32_t ax, uint32_t ay, uint32_t bx, uint32_t by) {
        uint32_t const x0 = arena.area.left + std::min(ax, bx) * CELL + 2;
        uint32_t const y0 = arena.area.top + std::min(ay, by) * CELL + 2;
        uint32_t const x1 = arena.area.left + std::max(ax, bx) * CELL + 2 + width - 1;
        uint32_t const y1 = arena.area.top + std::max(ay, by) * CELL + 2 + width - 1;
        fill(arena.map, x0, y0, x1, y1, map::TILE_EMPTY);
    };
    std::array<bool, CELLS * CELLS> visited {};
    std::vector<std::pair<uint32_t, uint32_t>> stack { { 0, 0 } };
    visited[0] = true;
    dig_cell(0, 0);
    while (!stack.empty()) {
        auto const [cx, cy] = stack.back();
        std::array<std::pair<uint32_t, uint32_t>, 4> options {};
        std::size_t count = 0;
        auto consider = [&](int64_t nx, int64_t ny) {
            if (nx < 0 || ny < 0 || nx >= CELLS || ny >= CELLS)
                return;
            if (!visited[static_cast<std::size_t>(ny * CELLS + nx)])
                options[count++] = { static_cast<uint32_t>(nx), static_cast<uint32_t>(ny) };
        };
        consider(int64_t { cx } - 1, cy);
        consider(int64_t { cx } + 1, cy);
        consider(cx, int64_t { cy } - 1);
        consider(cx, int64_t { cy } + 1);
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        auto const [nx, ny] = options[random.below(count)];
        visited[ny * CELLS + nx] = true;
        dig_between(cx, cy, nx, ny);
        stack.push_back({ nx, ny });
    }
    // A few extra openings so that the maze has loops.
    for (uint32_t i = 0; i < 12; ++i) {
        uint32_t const cx = between(random, 0, CELLS - 2);
        uint32_t const cy = between(random, 0, CELLS - 2);
        if (random.chance(0.5))
            dig_between(cx, cy, cx + 1, cy);
        else
            dig_between(cx, cy, cx, cy + 1);
    }
    return arena;
}

Arena training_ground()
{
    auto loaded = map::read_lvl(std::string(tutorial_map::TUTORIAL_MAP_NAME), tutorial_map::tutorial_level_file(), {});
    if (!loaded) {
        std::fprintf(stderr, "predictor: the tutorial map does not load: %s\n", map::to_string(loaded.error()).c_str());
        std::exit(1);
    }
    Arena arena { "training-ground", std::move(loaded.value().map), {} };
    TileArea box { map::MAP_SIDE_TILES, map::MAP_SIDE_TILES, 0, 0 };
    for (uint32_t y = 0; y < map::MAP_SIDE_TILES; ++y) {
        for (uint32_t x = 0; x < map::MAP_SIDE_TILES; ++x) {
            if (arena.map.grid.at(x, y) == map::TILE_EMPTY)
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    }
    arena.area = box;
    return arena;
}

}

std::vector<Arena> training_arenas(uint64_t seed)
{
    Random random(seed);
    std::vector<Arena> arenas;
    arenas.push_back(training_ground());
    arenas.push_back(pillared_hall(random));
    arenas.push_back(rooms(random));
    arenas.push_back(asteroid_field(random));
    arenas.push_back(corridors(random));
    return arenas;
}

// Diagonal staircase walls, a ring round a central block, L-shaped walls and brick gates: shapes the training
// maps do not have.
Arena held_out_arena(uint64_t seed)
{
    Random random(seed);
    Arena arena { "fortress", map::new_map("fortress"), { 430, 430, 589, 589 } };
    map::Map& map = arena.map;
    wall_around(map, arena.area, 2);
    uint32_t const mid = 510;
    // The ring: a square wall 2 tiles thick with a gap on each side, around a solid keep.
    fill(map, mid - 30, mid - 30, mid + 30, mid - 29, WALL);
    fill(map, mid - 30, mid + 29, mid + 30, mid + 30, WALL);
    fill(map, mid - 30, mid - 30, mid - 29, mid + 30, WALL);
    fill(map, mid + 29, mid - 30, mid + 30, mid + 30, WALL);
    fill(map, mid - 5, mid - 31, mid + 5, mid + 31, map::TILE_EMPTY);
    fill(map, mid - 31, mid - 5, mid + 31, mid + 5, map::TILE_EMPTY);
    brick_line(map, mid - 5, mid - 30, mid - 1, mid - 29, 0);
    brick_line(map, mid + 29, mid + 1, mid + 30, mid + 5, 1);
    fill(map, mid - 6, mid - 6, mid + 6, mid + 6, WALL);
    // Staircase diagonals in the four corners.
    for (uint32_t corner = 0; corner < 4; ++corner) {
        uint32_t const length = between(random, 18, 30);
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t const x = corner % 2 == 0 ? arena.area.left + 12 + i : arena.area.right - 12 - i;
            uint32_t const y = corner / 2 == 0 ? arena.area.top + 40 - i : arena.area.bottom - 40 + i;
            fill(map, x, y, x + 1, y + 1, WALL);
        }
    }
    // L-shaped walls along the sides.
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t const x = between(random, arena.area.left + 6, arena.area.right - 20);
        uint32_t const y = between(random, arena.area.top + 6, arena.area.bottom - 20);
        if (x > mid - 40 && x < mid + 32 && y > mid - 40 && y < mid + 32)
            continue;
        fill(map, x, y, x + between(random, 6, 14), y + 1, WALL);
        fill(map, x, y, x + 1, y + between(random, 6, 14), WALL);
    }
    return arena;
}

arena_settings::ArenaSettings flight_settings(uint8_t ship, Random& random)
{
    struct ShipFigures {
        uint16_t rotation;
        uint16_t thrust;
        uint16_t speed;
        uint16_t afterburner_thrust;
        uint16_t afterburner_speed;
        uint16_t radius;
    };
    // Our own figures: eight ships that turn, push and run differently.
    constexpr std::array<ShipFigures, 8> SHIPS { {
        { 300, 16, 3200, 24, 5000, 14 },
        { 250, 12, 2800, 20, 4500, 16 },
        { 380, 20, 3600, 28, 5600, 12 },
        { 200, 10, 2400, 16, 4000, 18 },
        { 330, 14, 3000, 22, 4800, 14 },
        { 420, 22, 4000, 30, 6000, 11 },
        { 280, 18, 2600, 26, 4200, 15 },
        { 350, 15, 3400, 21, 5200, 13 },
    } };
    ShipFigures const& figures = SHIPS[(ship - 1) % SHIPS.size()];
    arena_settings::SettingsRecord record = arena_settings::default_arena_settings_record();
    auto put_u16 = [&](std::size_t offset, uint16_t value) {
        record[offset] = static_cast<uint8_t>(value & 0xFF);
        record[offset + 1] = static_cast<uint8_t>(value >> 8);
    };
    auto varied = [&](uint16_t value) {
        return static_cast<uint16_t>(std::max(1.0, std::round(value * random.uniform(0.75, 1.25))));
    };
    uint16_t const rotation = varied(figures.rotation);
    uint16_t const thrust = varied(figures.thrust);
    uint16_t const speed = varied(figures.speed);
    std::size_t const block = arena_settings::SHIP_BLOCKS_OFFSET + arena_settings::SHIP_BLOCK_BYTES * (ship - 1u);
    put_u16(block + 28, static_cast<uint16_t>(figures.radius << 3));
    put_u16(block + 40, static_cast<uint16_t>(rotation * 4 / 3));
    put_u16(block + 42, static_cast<uint16_t>(thrust * figures.afterburner_thrust / figures.thrust));
    put_u16(block + 44, static_cast<uint16_t>(speed * figures.afterburner_speed / figures.speed));
    put_u16(block + 50, rotation);
    put_u16(block + 52, thrust);
    put_u16(block + 54, speed);
    constexpr std::array<uint16_t, 4> BOUNCE_FACTORS { 16, 22, 22, 28 };
    put_u16(1272, BOUNCE_FACTORS[random.below(BOUNCE_FACTORS.size())]);
    auto parsed = arena_settings::parse_arena_settings(record);
    if (!parsed) {
        std::fprintf(stderr, "predictor: the flight settings do not decode\n");
        std::exit(1);
    }
    return std::move(parsed.value());
}

}
