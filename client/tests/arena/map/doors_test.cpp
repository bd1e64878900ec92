#include "map/doors.h"

#include "base/game_time.h"
#include "base/seeded_random.h"
#include "support/arena_settings_builder.h"

#include <gtest/gtest.h>

namespace quellix::map {
namespace {

// Door k at (10 + k, 10) for every k, so that a mask can be read back from the grid.
Map map_with_doors(std::optional<DoorState> state)
{
    Map map = new_map("doors");
    for (uint32_t k = 0; k < 8; ++k) {
        map.doors.push_back(make_tile_record(10 + k, 10, static_cast<uint8_t>(162 + k)));
        map.grid.set(10 + k, 10, static_cast<uint8_t>(162 + k));
    }
    map.door_state = state;
    return map;
}

// The mask the grid shows: bit k set where door k is closed; -1 when a door tile holds anything else.
int shown_mask(Map const& map)
{
    int mask = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t const tile = map.grid.at(10 + k, 10);
        if (tile == 162 + k)
            mask |= 1 << k;
        else if (tile != TILE_OPEN_DOOR)
            return -1;
    }
    return mask;
}

// The door update written out independently of the code under test, one update at a time.
struct Reference {
    int32_t seed;
    uint8_t current;
    uint8_t previous;
};

Reference reference_updates(Reference state, int16_t mode, uint64_t updates)
{
    for (uint64_t i = 0; i < updates; ++i) {
        uint8_t mask = 0;
        if (mode == -1) {
            int32_t r[7];
            for (auto& value : r)
                value = state.seed = base::door_generator_step(state.seed);
            int const bits[8] = { r[0] % 2 != 0, r[1] % 4 != 0, r[2] % 8 != 0, r[3] % 16 != 0, r[0] % 2 != 0,
                r[4] % 4 != 0, r[5] % 8 != 0, r[6] % 16 != 0 };
            for (int bit = 0; bit < 8; ++bit)
                mask = static_cast<uint8_t>(mask | (bits[bit] << bit));
        } else if (mode == -2) {
            state.seed = base::door_generator_step(state.seed);
            mask = static_cast<uint8_t>(state.seed & 0xFF);
        } else if (mode >= 0) {
            mask = static_cast<uint8_t>(mode & 0xFF);
        } else {
            mask = static_cast<uint8_t>(state.seed & 0xFF);
        }
        state.previous = state.current;
        state.current = mask;
    }
    return state;
}

TEST(Doors, MaskByModeAndSeed)
{
    struct Case {
        int16_t mode;
        int32_t seed;
        uint8_t mask;
        int32_t seed_after;
    };
    constexpr Case cases[] = {
        // Seven steps from 0: 123 (odd: bits 0 and 4), 2067384 (a multiple of 4: bit 1 open), ...
        { -1, 0, 0xFD, 2138639491 },
        { -1, 1, 0xCE, 92183388 },
        { -2, 0, 123, 123 },
        { -2, 123, 0xB8, 2067384 },
        { 0, 99, 0x00, 99 },
        { 5, 99, 0x05, 99 },
        { 0x1234, 99, 0x34, 99 },
        { -3, 0x1234'56F1, 0xF1, 0x1234'56F1 },
        { INT16_MIN, -1, 0xFF, -1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " seed " << c.seed);
        int32_t seed = c.seed;
        EXPECT_EQ(next_door_mask(seed, c.mode), c.mask);
        EXPECT_EQ(seed, c.seed_after);
    }
}

TEST(Doors, DelayBelowTwoUpdatesEveryTick)
{
    for (int16_t const delay : { int16_t { 0 }, int16_t { 1 }, int16_t { -5 }, int16_t { INT16_MIN } }) {
        SCOPED_TRACE(delay);
        Map map = map_with_doors(DoorState { .seed = 0, .door_tick = 100 });
        tick_doors(map, delay, -2, 103);
        auto const expected = reference_updates({ 0, 0, 0 }, -2, 3);
        EXPECT_EQ(map.door_state->seed, expected.seed);
        EXPECT_EQ(map.door_state->door_tick, 103u);
        EXPECT_EQ(shown_mask(map), expected.current);
    }
}

TEST(Doors, UpdatesFollowTheDelayAndWriteTheGrid)
{
    Map map = map_with_doors(DoorState { .seed = 0, .door_tick = 1000, .current_mask = 0x11 });
    tick_doors(map, 600, 0x5A, 1599); // not yet
    EXPECT_EQ(map.door_state->door_tick, 1000u);
    EXPECT_FALSE(map.doors_changed);
    EXPECT_EQ(shown_mask(map), 0xFF); // the file's closed doors

    tick_doors(map, 600, 0x5A, 2199); // one update; the door tick keeps the remainder
    EXPECT_EQ(map.door_state->door_tick, 1600u);
    EXPECT_EQ(map.door_state->current_mask, 0x5A);
    EXPECT_EQ(map.door_state->previous_mask, 0x11);
    EXPECT_EQ(shown_mask(map), 0x5A);
    EXPECT_TRUE(map.doors_changed);

    map.doors_changed = false;
    tick_doors(map, 600, 0x5A, 1000); // a time before the door tick does nothing
    EXPECT_FALSE(map.doors_changed);
    EXPECT_EQ(map.door_state->door_tick, 1600u);
}

TEST(Doors, NothingWithoutDoorsOrDoorState)
{
    Map no_state = map_with_doors(std::nullopt);
    tick_doors(no_state, 1, -2, 5000);
    EXPECT_FALSE(no_state.doors_changed);
    EXPECT_EQ(shown_mask(no_state), 0xFF);

    Map no_doors = new_map("plain");
    no_doors.door_state = DoorState { .seed = 7, .door_tick = 0 };
    Map const snapshot = no_doors;
    tick_doors(no_doors, 1, -2, 5000);
    EXPECT_EQ(no_doors.door_state->seed, 7);
    EXPECT_EQ(no_doors.door_state->door_tick, 0u);
    EXPECT_EQ(&no_doors.grid.tiles(), &snapshot.grid.tiles()) << "no grid copy for a map without doors";
}

// However many updates are due, the doors end exactly where updating one at a time would leave them.
TEST(Doors, JumpingOverUpdatesEqualsStepping)
{
    for (int16_t const mode : { int16_t { -1 }, int16_t { -2 }, int16_t { -7 }, int16_t { 9 } }) {
        for (uint32_t const updates : { 1u, 2u, 3u, 17u, 1000u, 50'000u }) {
            for (int32_t const seed : { 0, 1, -12345, 2147483647 }) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << updates << " updates, seed " << seed);
                uint32_t const start_tick = 0x7FFF'FF00; // the door tick wraps on the way
                Map map = map_with_doors(DoorState { seed, start_tick, 0x21, 0x43 });
                tick_doors(map, 3, mode, base::tick_add(start_tick, static_cast<int32_t>(3 * updates + 2)));
                auto const expected = reference_updates({ seed, 0x21, 0x43 }, mode, updates);
                EXPECT_EQ(map.door_state->seed, expected.seed);
                EXPECT_EQ(map.door_state->current_mask, expected.current);
                EXPECT_EQ(map.door_state->previous_mask, expected.previous);
                EXPECT_EQ(map.door_state->door_tick, base::tick_add(start_tick, static_cast<int32_t>(3 * updates)));
                EXPECT_EQ(shown_mask(map), expected.current);
            }
        }
    }
}

// A zone time a billion ticks from ours: the generator lands where a billion stepped updates take it (values
// recorded once by stepping, as in the generator's own test) without looping a billion times.
TEST(Doors, BillionUpdatesLandWhereSteppingDoes)
{
    struct Case {
        int16_t mode;
        int32_t seed;
        int32_t seed_after; // recorded by stepping 10^9 (mode -2) or 7 x 10^9 (mode -1) times
    };
    constexpr Case cases[] = { { -2, 0, 1659039376 }, { -1, 5, 208535346 } };
    constexpr uint32_t UPDATES = 1'000'000'000;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        Map map = map_with_doors(DoorState { c.seed, 10, 0, 0 });
        tick_doors(map, 1, c.mode, 10 + UPDATES);
        EXPECT_EQ(map.door_state->seed, c.seed_after);
        EXPECT_EQ(map.door_state->door_tick, 10 + UPDATES);
        // The last two updates, from the generator state two updates before the end.
        uint64_t const steps_before = uint64_t { door_steps_per_update(c.mode) } * (UPDATES - 2);
        auto const last_two = reference_updates({ base::door_generator_jump(c.seed, steps_before), 0, 0 }, c.mode, 2);
        EXPECT_EQ(last_two.seed, c.seed_after);
        EXPECT_EQ(map.door_state->current_mask, last_two.current);
        EXPECT_EQ(map.door_state->previous_mask, last_two.previous);
        EXPECT_EQ(shown_mask(map), last_two.current);
    }
}

TEST(Doors, SyncBeforeTheDoorTickRestoresThePreviousMask)
{
    auto const settings = test::ArenaSettingsBuilder()
                              .i16(arena_settings::record_offset::DOOR_DELAY, 100)
                              .i16(arena_settings::record_offset::DOOR_MODE, -2)
                              .build();
    Map map = map_with_doors(DoorState { .seed = 0, .door_tick = 1000, .current_mask = 0x0F, .previous_mask = 0xF0 });
    sync_doors(map, settings, 777, 990);
    EXPECT_EQ(*map.door_state, (DoorState { 777, 990, 0xF0, 0xF0 }));
    EXPECT_EQ(shown_mask(map), 0xF0);
    EXPECT_TRUE(map.doors_changed);
}

TEST(Doors, SyncAfterTheDoorTickAdvancesThenRebases)
{
    auto const settings = test::ArenaSettingsBuilder()
                              .i16(arena_settings::record_offset::DOOR_DELAY, 100)
                              .i16(arena_settings::record_offset::DOOR_MODE, -2)
                              .build();
    Map map = map_with_doors(DoorState { .seed = 0, .door_tick = 1000, .current_mask = 0x0F, .previous_mask = 0xF0 });
    sync_doors(map, settings, 777, 1250);
    // Two updates under the old seed (123, then 2067384), then the new seed and time with those masks.
    EXPECT_EQ(*map.door_state, (DoorState { 777, 1250, 0xB8, 0x7B }));
    EXPECT_EQ(shown_mask(map), 0xB8);

    map.doors_changed = false;
    sync_doors(map, settings, 5, 1260); // nothing due: only re-based, the grid untouched
    EXPECT_EQ(*map.door_state, (DoorState { 5, 1260, 0xB8, 0x7B }));
    EXPECT_FALSE(map.doors_changed);

    tick_doors(map, settings.door_delay, settings.door_mode, 1360);
    auto const expected = reference_updates({ 5, 0xB8, 0x7B }, -2, 1);
    EXPECT_EQ(map.door_state->seed, expected.seed);
    EXPECT_EQ(shown_mask(map), expected.current);
}

TEST(Doors, FirstSyncCreatesTheStateWithoutTouchingTheGrid)
{
    auto const settings = test::ArenaSettingsBuilder()
                              .i16(arena_settings::record_offset::DOOR_DELAY, 100)
                              .i16(arena_settings::record_offset::DOOR_MODE, -2)
                              .build();
    Map map = map_with_doors(std::nullopt);
    sync_doors(map, settings, 0xFFFF'FFFF, 0x8000'0042); // times are 31-bit
    EXPECT_EQ(*map.door_state, (DoorState { -1, 0x42, 0, 0 }));
    EXPECT_EQ(shown_mask(map), 0xFF);
    EXPECT_FALSE(map.doors_changed);
}

TEST(Doors, NewSettingsWriteTheModesLowByte)
{
    Map map = map_with_doors(DoorState { .seed = 3, .door_tick = 50, .current_mask = 0x0F, .previous_mask = 0 });
    apply_map_settings(map, 0x0133);
    EXPECT_EQ(shown_mask(map), 0x33);
    EXPECT_EQ(*map.door_state, (DoorState { 3, 50, 0x33, 0x0F }));
    EXPECT_TRUE(map.doors_changed);

    Map stateless = map_with_doors(std::nullopt);
    apply_map_settings(stateless, -2); // a negative mode writes its low byte too: 0xFE
    EXPECT_EQ(shown_mask(stateless), 0xFE);
    EXPECT_FALSE(stateless.door_state.has_value());
}

}
}
