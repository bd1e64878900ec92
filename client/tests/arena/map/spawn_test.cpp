#include "map/spawn.h"

#include "map/map_test_support.h"
#include "map/tile_rules.h"

#include "base/seeded_random.h"
#include "support/arena_settings_builder.h"

#include <gtest/gtest.h>

namespace quellix::map {
namespace {

using test::ArenaSettingsBuilder;

constexpr SpawnPosition centre_of(uint16_t x, uint16_t y) { return { x * 16000 + 8000, y * 16000 + 8000 }; }

using testing_support::fill_tiles;

int32_t next(int32_t seed) { return base::door_generator_step(seed); }

TEST(Spawn, AreaSideGrowsWithPlayersWithinTheLimit)
{
    struct Case {
        std::size_t players;
        int16_t limit;
        uint32_t side;
    };
    constexpr Case cases[] = {
        { 0, 448, 266 }, // 1024 / 96 + 256
        { 7, 448, 266 }, // rounded down to a multiple of 8
        { 13, 448, 272 }, // (8 x 64 + 1024) / 96 + 256
        { 1000, 448, 448 }, // limited
        { 13, 100, 100 }, // the limit rules whatever the count
        { 13, -1, 272 }, // negative: compared unsigned, no limit
        { 13, 0, 3 }, // never below 3
        { 100'000'000, -1, 43'952 }, // counts past a table's size count as 65535
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players, limit " << c.limit);
        auto const settings
            = ArenaSettingsBuilder().i16(arena_settings::record_offset::SPAWN_AREA_LIMIT, c.limit).build();
        EXPECT_EQ(spawn_area_side(settings, c.players), c.side);
    }
}

TEST(Spawn, SpawnPointEntryByFrequencyAmongTheDefinedCount)
{
    // Entries 0 and 2 defined: n = 2, so frequency 1 takes entry 1, which is undefined (centre 512, 512).
    auto const settings = ArenaSettingsBuilder().spawn_point(0, 100, 200, 0).spawn_point(2, 300, 0, 0).build();
    Map map = new_map("spawn");
    struct Case {
        uint16_t frequency;
        SpawnPosition expected;
    };
    constexpr Case cases[] = {
        { 0, centre_of(100, 200) },
        { 1, centre_of(512, 512) },
        { 2, centre_of(100, 200) },
        { 3, centre_of(512, 512) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(choose_spawn_position(settings, map, 1, c.frequency, 42, 0), c.expected);
    }
    // Entries are counted from the first, defined or not: entry 2 alone makes n = 1, so every frequency
    // takes the undefined entry 0.
    auto const only_third = ArenaSettingsBuilder().spawn_point(2, 300, 0, 0).build();
    EXPECT_EQ(choose_spawn_position(only_third, map, 1, 5, 42, 0), centre_of(512, 512));
    // A coordinate of 0 means the middle of the map.
    auto const zero_y = ArenaSettingsBuilder().spawn_point(0, 300, 0, 0).build();
    EXPECT_EQ(choose_spawn_position(zero_y, map, 1, 5, 42, 0), centre_of(300, 512));
    fill_tiles(map, 512, 512, 512, 512, 1);
    EXPECT_FALSE(choose_spawn_position(settings, map, 1, 1, 42, 0).has_value());
}

TEST(Spawn, SpawnPointRadiusSpreadsAroundItsCentre)
{
    auto const settings = ArenaSettingsBuilder().spawn_point(0, 300, 400, 5).build();
    Map map = new_map("spawn");
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        auto const chosen = choose_spawn_position(settings, map, 1, 0, seed, 0);
        ASSERT_TRUE(chosen.has_value());
        // The first try fits on an empty map: two generator steps, each reduced into the 11-tile span.
        int32_t const a = next(static_cast<int32_t>(seed));
        int32_t const b = next(a);
        EXPECT_EQ(*chosen, centre_of(static_cast<uint16_t>(295 + a % 11), static_cast<uint16_t>(395 + b % 11)));
    }
    // Walls all around but the centre: the tries fail and the centre is taken.
    fill_tiles(map, 280, 380, 320, 420, 1);
    fill_tiles(map, 299, 399, 301, 401, 0);
    EXPECT_EQ(choose_spawn_position(settings, map, 1, 0, 9, 0), centre_of(300, 400));
    fill_tiles(map, 300, 400, 300, 400, 1);
    EXPECT_FALSE(choose_spawn_position(settings, map, 1, 0, 9, 0).has_value());
}

TEST(Spawn, ShipRadiusZeroMeansFourteenPixels)
{
    Map map = new_map("spawn");
    map.grid.set(101, 100, 1); // within 14 pixels of tile 100's centre, beyond 7
    auto builder = ArenaSettingsBuilder().spawn_point(0, 100, 100, 0);
    EXPECT_FALSE(choose_spawn_position(builder.build(), map, 2, 0, 1, 0).has_value());
    builder.ship_u16(2, arena_settings::ship_offset::MARKER_AND_RADIUS_WORD, 7 << 3);
    EXPECT_EQ(choose_spawn_position(builder.build(), map, 2, 0, 1, 0), centre_of(100, 100));
    EXPECT_FALSE(choose_spawn_position(builder.build(), map, arena_settings::SPECTATOR_SHIP, 0, 1, 0).has_value())
        << "a spectator has no ship";
    EXPECT_FALSE(choose_spawn_position(builder.build(), map, 0, 0, 1, 0).has_value());
}

TEST(Spawn, CentredAreaWithoutSpawnPoints)
{
    auto const settings = ArenaSettingsBuilder().i16(arena_settings::record_offset::SPAWN_AREA_LIMIT, 448).build();
    Map const map = new_map("spawn");
    uint32_t const side = 272; // 13 players
    int32_t const start = (1024 - static_cast<int32_t>(side)) / 2 - 9;
    for (uint32_t seed : { 0u, 1u, 77u, 0xFFFF'FFFFu, 0x8000'0000u }) {
        SCOPED_TRACE(seed);
        int32_t const a = next(static_cast<int32_t>(seed));
        int32_t const b = next(a);
        uint32_t t = static_cast<uint32_t>(b);
        t ^= t << 13;
        t ^= t >> 17;
        t ^= t << 5;
        int32_t const c = next(static_cast<int32_t>(t));
        int32_t const d = next(c);
        auto const x
            = static_cast<uint16_t>(start + static_cast<int32_t>(static_cast<uint32_t>(a) % (side - 2)) + c % 20);
        auto const y
            = static_cast<uint16_t>(start + static_cast<int32_t>(static_cast<uint32_t>(b) % (side - 2)) + d % 20);
        EXPECT_EQ(choose_spawn_position(settings, map, 1, 0, seed, 13), centre_of(x, y));
    }
}

TEST(Spawn, ChosenTilesFitTheShipOrNothingIsFound)
{
    // Radius 30 pixels; no spawn points, so the centred area from 370 to 653.
    auto const settings = ArenaSettingsBuilder()
                              .ship_u16(1, arena_settings::ship_offset::MARKER_AND_RADIUS_WORD, 30 << 3)
                              .i16(arena_settings::record_offset::SPAWN_AREA_LIMIT, 448)
                              .build();
    Map map = new_map("spawn");
    // Single walls every 5 tiles over part of the area leave no room there for a ship 5 tiles wide.
    for (uint32_t y = 300; y < 500; y += 5)
        for (uint32_t x = 300; x < 500; x += 5)
            map.grid.set(x, y, 1);
    int found = 0;
    int missed = 0;
    for (uint32_t seed = 0; seed < 200; ++seed) {
        auto const chosen = choose_spawn_position(settings, map, 1, 0, seed, 0);
        if (!chosen) {
            ++missed;
            continue;
        }
        ++found;
        auto const tile_x = static_cast<uint16_t>(chosen->x / 16000);
        auto const tile_y = static_cast<uint16_t>(chosen->y / 16000);
        EXPECT_TRUE(ship_fits_at(map, tile_x, tile_y, 30, 0)) << seed;
    }
    EXPECT_GT(found, 0);
    EXPECT_EQ(missed, 0) << "100 tries find the open part of the area";

    fill_tiles(map, 0, 0, 1023, 1023, 1);
    for (uint8_t const mode : { 0, 1, 2, 3, 4, 9 }) {
        auto const walled = ArenaSettingsBuilder().u8(arena_settings::record_offset::SPAWN_MODE, mode).build();
        EXPECT_FALSE(choose_spawn_position(walled, map, 1, 0, 5, 0).has_value()) << static_cast<int>(mode);
    }
}

// Modes 1 to 4 reduce each generator value into the band or corner that the frequency's low bits pick, so
// a ship always finds room on an open map.
TEST(Spawn, ModesOneToFourSpawnInTheFrequencysBandOrCorner)
{
    struct Case {
        uint8_t mode;
        uint16_t frequency;
        uint32_t x_first;
        uint32_t x_last;
        uint32_t y_first;
        uint32_t y_last;
    };
    constexpr Case cases[] = {
        { 1, 0, 0, 255, 256, 767 },
        { 1, 1, 768, 1023, 256, 767 },
        { 3, 2, 0, 255, 256, 767 },
        { 3, 5, 768, 1023, 256, 767 },
        { 2, 0, 0, 255, 0, 255 },
        { 2, 1, 768, 1023, 0, 255 },
        { 4, 2, 0, 255, 768, 1023 },
        { 4, 3, 768, 1023, 768, 1023 },
    };
    Map const map = new_map("spawn");
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int { c.mode } << " frequency " << c.frequency);
        auto const settings = ArenaSettingsBuilder().u8(arena_settings::record_offset::SPAWN_MODE, c.mode).build();
        for (uint32_t seed = 0; seed < 100; ++seed) {
            auto const chosen = choose_spawn_position(settings, map, 1, c.frequency, seed * 7919, 40);
            ASSERT_TRUE(chosen.has_value()) << seed;
            uint32_t const x = static_cast<uint32_t>(chosen->x / 16000);
            uint32_t const y = static_cast<uint32_t>(chosen->y / 16000);
            EXPECT_GE(x, c.x_first);
            EXPECT_LE(x, c.x_last);
            EXPECT_GE(y, c.y_first);
            EXPECT_LE(y, c.y_last);
        }
    }
}

}
}
