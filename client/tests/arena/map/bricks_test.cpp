#include "map/bricks.h"

#include "map/tile_rules.h"
#include "support/allocation_counter.h"
#include "support/arena_settings_builder.h"

#include "base/game_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quellix::map {
namespace {

class Bricks : public testing::Test {
protected:
    void SetUp() override
    {
        map.grid.set(5, 5, 171); // a safe-zone tile that a brick covers for a while
    }

    Map map = new_map("bricks");
    arena_settings::ArenaSettings settings = test::ArenaSettingsBuilder().build();
};

TEST_F(Bricks, PlacingSavesTheTileAndShowsTheBrick)
{
    place_brick(map, 5, 5, 3, 500);
    ASSERT_EQ(map.bricks.size(), 1u);
    EXPECT_EQ(map.bricks[0].expiry, 500u);
    EXPECT_EQ(map.bricks[0].frequency, 3);
    EXPECT_EQ(map.bricks[0].position_and_saved_tile, make_tile_record(5, 5, 171));
    EXPECT_EQ(map.grid.at(5, 5), TILE_BRICK);
    EXPECT_TRUE(tile_open(map, 5, 5, 3));
    EXPECT_FALSE(tile_open(map, 5, 5, 4));

    for (auto const& [x, y] : { std::pair { 1024u, 0u }, std::pair { 0u, 1024u }, std::pair { 65535u, 65535u } })
        place_brick(map, x, y, 3, 500);
    EXPECT_EQ(map.bricks.size(), 1u) << "bricks outside the map are ignored";
}

TEST_F(Bricks, ABrickOnABrickReplacesItAndTheFirstTileComesBack)
{
    place_brick(map, 5, 5, 3, 500);
    place_brick(map, 6, 6, 1, 900);
    place_brick(map, 5, 5, 4, 700);
    ASSERT_EQ(map.bricks.size(), 2u);
    EXPECT_EQ(map.bricks[0].frequency, 1) << "the last brick took the replaced one's place";
    EXPECT_EQ(map.bricks[1].frequency, 4);
    EXPECT_EQ(map.bricks[1].position_and_saved_tile, make_tile_record(5, 5, 171));
    EXPECT_FALSE(tile_open(map, 5, 5, 3));
    EXPECT_TRUE(tile_open(map, 5, 5, 4));

    expire_bricks(map, settings, 700);
    EXPECT_EQ(map.grid.at(5, 5), 171);
    EXPECT_EQ(map.grid.at(6, 6), TILE_BRICK);
}

TEST_F(Bricks, ExpiryComesAtItsTickAcrossTheWrap)
{
    struct Case {
        uint32_t expiry;
        uint32_t now;
        bool expired;
    };
    constexpr Case cases[] = {
        { 500, 499, false },
        { 500, 500, true },
        { 500, 501, true },
        { 0x7FFF'FFF0, 0x10, true }, // 0x20 ticks later, across the 31-bit wrap
        { 0x10, 0x7FFF'FFF0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expiry << " at " << c.now);
        Map probe = new_map("probe");
        place_brick(probe, 7, 7, 0, c.expiry);
        expire_bricks(probe, settings, c.now);
        EXPECT_EQ(probe.bricks.size() == 0, c.expired);
        EXPECT_EQ(probe.grid.at(7, 7), c.expired ? 0 : TILE_BRICK);
    }
}

// Removal moves the last brick into the freed place; that brick must be examined too.
TEST_F(Bricks, ExpiringExaminesTheBrickThatMovedIn)
{
    place_brick(map, 1, 1, 0, 100);
    place_brick(map, 2, 2, 0, 200);
    place_brick(map, 3, 3, 0, 100);
    place_brick(map, 4, 4, 0, 100);
    expire_bricks(map, settings, 150);
    ASSERT_EQ(map.bricks.size(), 1u);
    EXPECT_EQ(tile_record_x(map.bricks[0].position_and_saved_tile), 2u);
    for (uint32_t const xy : { 1u, 3u, 4u })
        EXPECT_EQ(map.grid.at(xy, xy), 0);
}

TEST_F(Bricks, RestoringLeavesTilesThatNoLongerShowTheBrick)
{
    place_brick(map, 5, 5, 0, 100);
    place_brick(map, 8, 8, 0, 100);
    map.grid.set(8, 8, 1); // something else wrote the tile meanwhile
    Map expiring = map;
    clear_bricks(map);
    EXPECT_EQ(map.bricks.size(), 0u);
    EXPECT_EQ(map.grid.at(5, 5), 171);
    EXPECT_EQ(map.grid.at(8, 8), 1);

    expire_bricks(expiring, settings, 100);
    EXPECT_EQ(expiring.bricks.size(), 0u);
    EXPECT_EQ(expiring.grid.at(5, 5), 171);
    EXPECT_EQ(expiring.grid.at(8, 8), 1);
}

TEST_F(Bricks, ExpiringAdvancesTheDoors)
{
    map.doors.push_back(make_tile_record(9, 9, 162));
    map.door_state = DoorState { .seed = 0, .door_tick = 0 };
    auto const door_settings = test::ArenaSettingsBuilder()
                                   .i16(arena_settings::record_offset::DOOR_DELAY, 10)
                                   .i16(arena_settings::record_offset::DOOR_MODE, 0)
                                   .build();
    expire_bricks(map, door_settings, 25);
    EXPECT_EQ(map.door_state->door_tick, 20u);
    EXPECT_EQ(map.grid.at(9, 9), TILE_OPEN_DOOR);
    EXPECT_TRUE(map.doors_changed);
}

TEST_F(Bricks, NothingExpiringLeavesASharedGridShared)
{
    place_brick(map, 5, 5, 0, 1000);
    Map const snapshot = map;
    expire_bricks(map, settings, 10);
    EXPECT_EQ(&map.grid.tiles(), &snapshot.grid.tiles());
}

// A zone can make any number of bricks run out at one tick: a call takes at most its bound of them, the earliest
// expiries first, and the next calls take the rest; a brick not yet due stays whatever the backlog.
TEST_F(Bricks, ExpiryTakesAtMostItsBoundACallTheEarliestFirst)
{
    constexpr std::size_t MANY = MAX_BRICKS_EXPIRED_PER_CALL + 100;
    auto const lay = [&](std::size_t count, uint32_t first_tile, uint32_t expiry) {
        for (std::size_t i = 0; i < count; ++i) {
            auto const tile = static_cast<uint32_t>(first_tile + i);
            place_brick(map, tile % MAP_SIDE_TILES, tile / MAP_SIDE_TILES, 0, expiry);
        }
    };
    uint32_t const base_tile = 10 * MAP_SIDE_TILES;
    lay(MANY, base_tile, 200);
    lay(10, base_tile + MANY, 100);
    lay(5, base_tile + MANY + 10, 900);
    EXPECT_EQ(expire_bricks(map, settings, 300), MAX_BRICKS_EXPIRED_PER_CALL);
    EXPECT_EQ(map.bricks.size(), MANY + 15 - MAX_BRICKS_EXPIRED_PER_CALL);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_FALSE(
            map.bricks.place_at((base_tile + MANY + i) % MAP_SIDE_TILES, (base_tile + MANY + i) / MAP_SIDE_TILES))
            << "the earliest went first";
    EXPECT_EQ(expire_bricks(map, settings, 300), MANY + 10 - MAX_BRICKS_EXPIRED_PER_CALL);
    EXPECT_EQ(expire_bricks(map, settings, 300), 0u);
    ASSERT_EQ(map.bricks.size(), 5u);
    for (auto const& brick : map.bricks)
        EXPECT_EQ(brick.expiry, 900u);
    std::size_t bricks_shown = 0;
    for (uint8_t const tile : map.grid.tiles())
        bricks_shown += tile == TILE_BRICK ? 1 : 0;
    EXPECT_EQ(bricks_shown, 5u);
}

// Lines laid again and again over the same tiles, each of a new expiry, ten a step, with the last copy of the bricks
// kept as a step keeps its snapshot: a line costs a few allocations however many bricks it lays, and what the bricks
// hold does not grow with the lines, however many came.
TEST_F(Bricks, LinesLaidOverAndOverHoldNoMoreAndAllocateLittle)
{
    constexpr uint32_t LINE = 64;
    BrickList published;
    auto const lay_line = [&](uint32_t round) {
        for (uint32_t x = 0; x < LINE; ++x)
            place_brick(map, 100 + x, 200 + round % 3, static_cast<uint16_t>(round % 2), 10'000 + round);
        if (round % 10 == 9)
            published = map.bricks;
    };
    for (uint32_t round = 0; round < 100; ++round)
        lay_line(round);
    std::ptrdiff_t held = 0;
    std::size_t allocations = 0;
    constexpr uint32_t ROUNDS = 2000;
    {
        test::AllocationCounter counter;
        for (uint32_t round = 100; round < 100 + ROUNDS; ++round)
            lay_line(round);
        held = counter.held_bytes();
        allocations = counter.allocations();
    }
    EXPECT_EQ(map.bricks.size(), 3 * LINE);
    EXPECT_LT(allocations, ROUNDS * LINE / 8) << "a brick laid allocates nothing of its own";
    EXPECT_LT(held, 64 << 10) << "no line leaves anything behind";
}

// The bricks as a plain list walked in full: the order and the grid every placing and expiry must leave.
struct WalkedBricks {
    std::vector<PlacedBrick> list;
    std::vector<uint8_t> grid = std::vector<uint8_t>(MAP_TILE_COUNT);

    void place(uint32_t x, uint32_t y, uint16_t frequency, uint32_t expiry)
    {
        auto const at = std::find_if(list.begin(), list.end(),
            [&](PlacedBrick const& brick) { return (brick.position_and_saved_tile & 0xFF'FFFF) == (x | y << 12); });
        if (at != list.end()) {
            grid[tile_index(x, y)] = tile_record_tile(at->position_and_saved_tile);
            *at = list.back();
            list.pop_back();
        }
        list.push_back({ expiry, make_tile_record(x, y, grid[tile_index(x, y)]), frequency });
        grid[tile_index(x, y)] = TILE_BRICK;
    }

    void expire(uint32_t now)
    {
        for (std::size_t i = 0; i < list.size();) {
            if (!base::tick_reached(now, list[i].expiry)) {
                ++i;
                continue;
            }
            uint32_t const record = list[i].position_and_saved_tile;
            auto& tile = grid[tile_index(tile_record_x(record), tile_record_y(record))];
            if (tile == TILE_BRICK)
                tile = tile_record_tile(record);
            list[i] = list.back();
            list.pop_back();
        }
    }
};

// Many bricks on a small patch (so that they replace each other), expiring in bursts, with `now` stepping on,
// jumping back, and crossing the 31-bit wrap; the bricks' list, the grid and every tile test agree with the walk.
TEST_F(Bricks, ManyBricksLeaveWhatAWalkOfEveryBrickLeaves)
{
    std::mt19937 random(29);
    Map many = new_map("many");
    WalkedBricks walked;
    for (uint32_t i = 0; i < 64; ++i) {
        many.grid.set(i, i, 171);
        walked.grid[tile_index(i, i)] = 171;
    }
    uint32_t now = 0x7FFF'F000;
    std::vector<std::pair<Map, std::vector<PlacedBrick>>> snapshots;
    for (int round = 0; round < 400; ++round) {
        for (int placed = static_cast<int>(random() % 40); placed > 0; --placed) {
            uint32_t const x = random() % 64;
            uint32_t const y = random() % 64;
            auto const frequency = static_cast<uint16_t>(random() % 3);
            uint32_t const expiry = base::tick_add(now, static_cast<int32_t>(random() % 300) - 20);
            place_brick(many, x, y, frequency, expiry);
            walked.place(x, y, frequency, expiry);
        }
        int32_t const step = round % 50 == 49 ? -100 : static_cast<int32_t>(random() % 30);
        now = base::tick_add(now, step);
        expire_bricks(many, settings, now);
        walked.expire(now);
        ASSERT_EQ(std::vector<PlacedBrick>(many.bricks.begin(), many.bricks.end()), walked.list) << "round " << round;
        for (uint32_t y = 0; y < 64; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                uint8_t const tile = walked.grid[tile_index(x, y)];
                ASSERT_EQ(many.grid.at(x, y), tile) << x << "," << y;
                if (tile != TILE_BRICK)
                    continue;
                bool const open = std::any_of(walked.list.begin(), walked.list.end(), [&](PlacedBrick const& brick) {
                    return (brick.position_and_saved_tile & 0xFF'FFFF) == make_tile_record(x, y, 0)
                        && brick.frequency == 1;
                });
                ASSERT_EQ(tile_open(many, x, y, 1), open) << x << "," << y;
            }
        }
        if (round % 100 == 0)
            snapshots.emplace_back(many, walked.list);
    }
    EXPECT_NE(many.bricks.size(), 0u);
    expire_bricks(many, settings, base::tick_add(now, 400));
    EXPECT_EQ(many.bricks.size(), 0u) << "every brick runs out in the end";
    for (auto const& [snapshot, list] : snapshots)
        EXPECT_EQ(std::vector<PlacedBrick>(snapshot.bricks.begin(), snapshot.bricks.end()), list)
            << "a copy keeps its bricks";
}

// A copy taken for a snapshot keeps its bricks and answers its tile tests as when it was taken.
TEST_F(Bricks, ACopyKeepsItsBricksWhileTheMapChanges)
{
    place_brick(map, 5, 5, 3, 100);
    place_brick(map, 6, 5, 4, 300);
    Map const snapshot = map;
    place_brick(map, 5, 5, 4, 500);
    expire_bricks(map, settings, 300);
    EXPECT_EQ(map.bricks.size(), 1u);
    EXPECT_TRUE(tile_open(map, 5, 5, 4));
    ASSERT_EQ(snapshot.bricks.size(), 2u);
    EXPECT_TRUE(tile_open(snapshot, 5, 5, 3));
    EXPECT_FALSE(tile_open(snapshot, 5, 5, 4));
    EXPECT_TRUE(tile_open(snapshot, 6, 5, 4));
    EXPECT_EQ(snapshot.grid.at(6, 5), TILE_BRICK);
}

}
}
