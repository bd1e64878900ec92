/*
 * Tests the map's tile rules: how each of the 256 tile values is classed, whether a point blocks
 * for a frequency, whether a ship of a given radius fits at a tile, the ring search for the
 * nearest tile that fits, the collision sweep, and sector labels. Points and sweep starts are in
 * map units of 16000 per tile. Tiles run 0 to 1023 on each axis, and radii are in pixels of 16 per
 * tile, as the worked cases show. Each test builds a fresh map with new_map and sets tiles with
 * grid.set, fill_tiles or place_brick before it asks its question.
 */
#include "map/tile_rules.h"

#include "map/bricks.h"
#include "map/map_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quellix::map {
namespace {

// Converts tiles to map units at 16000 per tile, truncating toward zero: units(20.5f) is 328000
// and units(-0.5f) is -8000.
constexpr int32_t units(float tiles) { return static_cast<int32_t>(tiles * 16000.0f); }

using testing_support::fill_tiles;

TEST(TileRules, TileClasses)
{
    struct Range {
        int first;
        int last;
        TileClass expected;
    };
    constexpr Range ranges[] = {
        { 0, 0, TileClass::Open },
        { 1, 161, TileClass::Solid },
        { 162, 169, TileClass::Solid },
        { 170, 191, TileClass::Open },
        { 192, 219, TileClass::Solid },
        { 220, 220, TileClass::Open },
        { 221, 240, TileClass::Solid },
        { 241, 242, TileClass::Open },
        { 243, 249, TileClass::Solid },
        { 250, 250, TileClass::Brick },
        { 251, 251, TileClass::Solid },
        { 252, 255, TileClass::Open },
    };
    // Counts every value visited across all ranges, so that a total other than 256 shows a value
    // left out or listed twice.
    int covered = 0;
    for (auto const& range : ranges) {
        for (int tile = range.first; tile <= range.last; ++tile, ++covered)
            EXPECT_EQ(tile_class(static_cast<uint8_t>(tile)), range.expected) << tile;
    }
    EXPECT_EQ(covered, 256);
}

TEST(TileRules, PointsOutsideTheMapAndBricksByFrequency)
{
    Map map = new_map("t");
    map.grid.set(3, 3, 1);
    map.grid.set(4, 4, TILE_BRICK); // a brick tile of the file, with no placed brick
    // A placed brick at tile (5, 5) for frequency 2; the cases below show it passes only ships of
    // that frequency.
    place_brick(map, 5, 5, 2, 1000);
    struct Case {
        char const* name;
        uint32_t x;
        uint32_t y;
        uint16_t frequency;
        bool blocks;
    };
    // 16000 * 2 + 15999 is the last unit of tile 2. 16000 * 1024 is the first unit past tile 1023.
    // static_cast<uint32_t>(-1) wraps to the largest value, so it also lands off the map, which
    // counts as blocking.
    Case const cases[] = {
        { "open", 16000 * 2 + 15999, 0, 0, false },
        { "wall", 16000 * 3, 16000 * 3 + 1, 0, true },
        { "last tile", 16000 * 1024 - 1, 16000 * 1024 - 1, 0, false },
        { "past the right edge", 16000 * 1024, 0, 0, true },
        { "negative position", static_cast<uint32_t>(-1), 0, 0, true },
        { "file brick without a placed brick", 16000 * 4, 16000 * 4, 0, true },
        { "placed brick, its frequency", 16000 * 5, 16000 * 5, 2, false },
        { "placed brick, another frequency", 16000 * 5, 16000 * 5, 3, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tile_blocks(map, c.x, c.y, c.frequency), c.blocks);
    }
}

// A ship covers the tiles from (16t + 8 - r) / 16 to (16t + 8 + r) / 16 on each axis.
TEST(TileRules, ShipFitsAt)
{
    Map map = new_map("t");
    map.grid.set(100, 50, 1); // a wall to the right of tile 99
    // A brick of frequency 4 at tile (200, 200), for the own-brick cases.
    place_brick(map, 200, 200, 4, 1000);
    struct Case {
        char const* name;
        uint16_t x;
        uint16_t y;
        uint16_t radius;
        uint16_t frequency;
        bool fits;
    };
    // Tile t's centre is 16t + 8 pixels. For tile 1023 that is 16376, so radius 7 reaches 16383,
    // still in tile 1023, while radius 8 reaches 16384, tile 1024, off the map. Radius 65535
    // around 8200 runs past both edges.
    Case const cases[] = {
        { "radius 14 beside the wall: (1592 + 14) / 16 = 100", 99, 50, 14, 0, false },
        { "radius 7 beside the wall: (1592 + 7) / 16 = 99", 99, 50, 7, 0, true },
        { "radius 8 reaches the wall: 1600 / 16 = 100", 99, 50, 8, 0, false },
        { "two tiles away, radius 14", 98, 50, 14, 0, true },
        { "two tiles away, radius 24: (1576 + 24) / 16 = 100", 98, 50, 24, 0, false },
        { "wall diagonally inside the square", 99, 49, 14, 0, false },
        { "wall to the left, radius 7: (1624 - 7) / 16 = 101", 101, 50, 7, 0, true },
        { "wall to the left, radius 9: (1624 - 9) / 16 = 100", 101, 50, 9, 0, false },
        { "top-left corner, radius 14", 0, 0, 14, 0, true },
        { "last tile, radius 7", 1023, 1023, 7, 0, true },
        { "last tile, radius 8 reaches past the map", 1023, 1023, 8, 0, false },
        { "beyond the map", 1024, 0, 0, 0, false },
        { "own brick", 200, 200, 4, 4, true },
        { "another frequency's brick", 200, 200, 4, 5, false },
        { "own brick inside a larger square", 200, 200, 14, 4, true },
        { "a huge radius covers the whole map and more", 512, 512, 65535, 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ship_fits_at(map, c.x, c.y, c.radius, c.frequency), c.fits);
    }
}

TEST(TileRules, NearestClearTileSearchesRingsInScanOrder)
{
    Map map = new_map("t");
    // Walls around (50, 50) so that only a few tiles fit a radius-7 ship.
    fill_tiles(map, 45, 45, 55, 55, 1);
    // Only the start stays open inside the 11 by 11 walled block. A radius-7 ship covers just its
    // own tile, since (16t + 8 ± 7) / 16 = t.
    map.grid.set(50, 50, 0);
    struct Case {
        char const* name;
        std::vector<std::pair<uint32_t, uint32_t>> open;
        std::optional<TilePosition> expected;
    };
    // Tiles equally far are taken in scan order, so the top row comes before the sides and the
    // sides before the bottom row. A nearer tile wins over one found earlier: (50, 48) at distance
    // 2 beats (48, 48) at √8. The search ends once no later ring can be nearer. The ring-2 corner
    // at squared distance 8 stops it before ring 3's 9, but the ring-3 corner at 18 loses to ring
    // 4's (54, 50) at 16.
    Case const cases[] = {
        { "start fits", { { 50, 50 } }, TilePosition { 50, 50 } }, // radius 7 covers only its own tile
        { "ring 1, top row first", { { 51, 49 }, { 49, 51 } }, TilePosition { 51, 49 } },
        { "ring 1 side before ring 1 bottom row", { { 49, 50 }, { 50, 51 } }, TilePosition { 49, 50 } },
        { "a nearer tile in a later ring position wins", { { 48, 48 }, { 50, 48 } }, TilePosition { 50, 48 } },
        { "a ring-2 corner ends the search before ring 3", { { 52, 52 }, { 53, 50 } }, TilePosition { 52, 52 } },
        { "ring 4 still beats a ring-3 corner", { { 53, 53 }, { 54, 50 } }, TilePosition { 54, 50 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case copies the walled map. The start is open only when the case lists it first and
        // is walled otherwise, so the remaining cases must search the rings.
        Map probe = map;
        probe.grid.set(50, 50, c.open.front() == std::pair<uint32_t, uint32_t> { 50, 50 } ? 0 : 1);
        for (auto const& [x, y] : c.open)
            probe.grid.set(x, y, 0);
        EXPECT_EQ(nearest_clear_tile(probe, 50, 50, 7, 0), c.expected);
    }
}

TEST(TileRules, NearestClearTileGivesUpAfterEightRings)
{
    Map map = new_map("t");
    // The wall reaches 70, past ring 8 in every direction from (50, 50), so only the tiles opened
    // below can be found.
    fill_tiles(map, 0, 0, 70, 70, 1);
    map.grid.set(50, 59, 0); // nine rows away
    EXPECT_FALSE(nearest_clear_tile(map, 50, 50, 7, 0).has_value());
    map.grid.set(42, 58, 0); // the corner of ring 8
    EXPECT_EQ(nearest_clear_tile(map, 50, 50, 7, 0), (TilePosition { 42, 58 }));
    // Rows and columns outside the map are skipped, not wrapped.
    EXPECT_EQ(nearest_clear_tile(new_map("empty"), 0, 0, 7, 0), (TilePosition { 0, 0 }));
    Map corner = new_map("corner");
    // With tiles 0 to 3 walled, the nearest open tiles from (0, 0) are four away. Rows and columns
    // below 0 are skipped, and (4, 0) is the first one found.
    fill_tiles(corner, 0, 0, 3, 3, 1);
    EXPECT_EQ(nearest_clear_tile(corner, 0, 0, 7, 0), (TilePosition { 4, 0 }));
}

TEST(TileRules, SweepCollision)
{
    Map map = new_map("t");
    fill_tiles(map, 20, 0, 20, 1023, 1); // a wall column at x = 20
    map.grid.set(10, 30, 1);
    struct Case {
        char const* name;
        float x;
        float y;
        float dx;
        float dy;
        float length;
        SweepResult expected;
    };
    float const diagonal = std::sqrt(0.5f);
    // Lengths are in tiles and positions in units. Into the wall: from 5.5 the wall column starts
    // at 20.0, so 14.5 is travelled. From 30.5 going left, it stops at 21.0 after 9.5. On the
    // diagonal, 1.5 tiles along x is 1.5 / √0.5 ≈ 2.12 of length, with y rising 1.5 to 7.0. A
    // start in a wall or off the map returns length 0 and hit 1. A negative length moves backward
    // without a hit.
    Case const cases[] = {
        { "start inside a wall", 20.5f, 5.5f, 1, 0, 10, { 0, units(20.5f), units(5.5f), 1 } },
        { "start outside the map", -0.5f, 5.5f, 1, 0, 10, { 0, units(-0.5f), units(5.5f), 1 } },
        { "length 0", 5.5f, 5.5f, 1, 0, 0, { 0, units(5.5f), units(5.5f), 0 } },
        { "negative length", 5.5f, 5.5f, 1, 0, -2, { -2, units(3.5f), units(5.5f), 0 } },
        { "short of the wall", 5.5f, 5.5f, 1, 0, 10, { 10, units(15.5f), units(5.5f), 0 } },
        { "into the wall", 5.5f, 5.5f, 1, 0, 20, { 14.5f, units(20.0f), units(5.5f), 1 } },
        { "into the wall from the other side", 30.5f, 5.5f, -1, 0, 20, { 9.5f, units(21.0f), units(5.5f), 1 } },
        { "straight down into a single wall", 10.5f, 20.25f, 0, 1, 20, { 9.75f, units(10.5f), units(30.0f), 1 } },
        { "diagonal into the wall", 18.5f, 5.5f, diagonal, diagonal, 10,
            { 1.5f / diagonal, units(20.0f), units(7.0f), 1 } },
        { "off the top edge", 5.5f, 0.5f, 0, -1, 5, { 0.5f, units(5.5f), 0, 1 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = sweep_collision(map, units(c.x), units(c.y), c.dx, c.dy, c.length, 0);
        EXPECT_EQ(result.hit, c.expected.hit);
        // Positions may differ by up to 1000 units, one pixel, since they come back rounded to
        // whole pixels.
        EXPECT_NEAR(result.length, c.expected.length, 1e-3);
        EXPECT_NEAR(result.x, c.expected.x, 1000);
        EXPECT_NEAR(result.y, c.expected.y, 1000);
        EXPECT_EQ(result.x % 1000, 0) << "positions are whole pixels";
    }
}

TEST(TileRules, SweepCollisionEndsOnAnyInput)
{
    Map const map = new_map("t");
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float dx;
        float dy;
        float length;
    };
    constexpr Case cases[] = {
        { 0, 0, 5 },
        { 0, 0, inf },
        { nan, 0, 5 },
        { 1, nan, 5 },
        { 1, 0, nan },
        { 1, 0, inf },
        { -1, -1, inf },
        { 1e-30f, 1, inf },
        { inf, 1, 3 },
    };
    // The loop mainly shows that each call returns. With NaN or infinite input, only the endless
    // ray with a real, non-zero direction has a result fixed in advance.
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.length);
        auto const result = sweep_collision(map, units(512.5f), units(512.5f), c.dx, c.dy, c.length, 0);
        if (c.length == inf && (c.dx != 0 || c.dy != 0) && !std::isnan(c.dx) && !std::isnan(c.dy)) {
            EXPECT_EQ(result.hit, 1) << "an endless ray leaves the map, which is solid";
        }
    }
    // A zero direction with a finite length stays at the start and hits nothing.
    auto const still = sweep_collision(map, units(512.5f), units(512.5f), 0, 0, 5, 0);
    EXPECT_EQ(still.hit, 0);
    EXPECT_EQ(still.x, units(512.5f));
}

TEST(TileRules, SectorLabels)
{
    struct Case {
        float x;
        float y;
        char const* expected;
    };
    // The cases fit a 20 by 20 grid of sectors 1024 / 20 = 51.2 tiles wide, with letters A to T
    // for x and numbers 1 to 20 for y. 512 / 51.2 = 10 gives K11, and 470 / 51.2 ≈ 9.18 gives J10.
    // 51 falls just under 51.2 (A), while 52 falls just over it (row 2). Values below 0 or past
    // 1024 are held to A1 or T20, and a NaN x gives column A.
    constexpr Case cases[] = {
        { 0, 0, "A1" },
        { 1023.9f, 1023.9f, "T20" },
        { 512, 512, "K11" },
        { 470, 470, "J10" },
        { 51, 52, "A2" },
        { -5, -100, "A1" },
        { 5000, 2000, "T20" },
        { std::numeric_limits<float>::quiet_NaN(), 980, "A20" },
        { 975, 970, "T19" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(sector_label(c.x, c.y), c.expected);
    }
}

}
}
