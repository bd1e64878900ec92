#include "map/bricks.h"

#include "map/tile_rules.h"
#include "support/arena_settings_builder.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(probe.bricks.empty(), c.expired);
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
    EXPECT_TRUE(map.bricks.empty());
    EXPECT_EQ(map.grid.at(5, 5), 171);
    EXPECT_EQ(map.grid.at(8, 8), 1);

    expire_bricks(expiring, settings, 100);
    EXPECT_TRUE(expiring.bricks.empty());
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
    EXPECT_TRUE(map.grid.is_shared());
    EXPECT_EQ(&map.grid.tiles(), &snapshot.grid.tiles());
}

}
}
