// Door updates, synchronisation and the door pattern of new settings.
#include "map/doors.h"

#include "base/game_time.h"
#include "base/seeded_random.h"

namespace quellix::map {

namespace {

constexpr int16_t DOOR_MODE_RANDOM_BITS = -1;
constexpr int16_t DOOR_MODE_GENERATOR_BYTE = -2;

uint8_t low_byte(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF); }

void write_doors(Map& map, uint8_t mask)
{
    // A map without doors has nothing to write: its grid stays shared.
    if (!map.doors.empty()) {
        auto const& written = map.doors_written;
        if (written && written->doors_version == map.doors.version()
            && written->grid_writes == map.grid.write_count()) {
            // Every door tile still shows the last mask: only the doors whose bit changed are written, so a
            // change costs the doors that open or close, not every door of the map.
            if (uint8_t const changed = written->mask ^ mask; changed != 0) {
                auto const& by_kind = map.doors.index().door_tiles_by_kind;
                auto& tiles = map.grid.writable();
                for (unsigned kind = 0; kind < by_kind.size(); ++kind) {
                    if ((changed >> kind & 1) == 0)
                        continue;
                    bool const closed = (mask >> kind & 1) != 0;
                    auto const tile = static_cast<uint8_t>(closed ? TILE_FIRST_DOOR + kind : TILE_OPEN_DOOR);
                    for (uint32_t const at : by_kind[kind])
                        tiles[at] = tile;
                }
            }
        } else {
            apply_doors(map.doors, map.grid.writable(), mask);
        }
        map.doors_written = DoorsWritten { mask, map.doors.version(), map.grid.write_count() };
    }
    map.doors_changed = true;
}

}

uint32_t door_steps_per_update(int16_t door_mode)
{
    if (door_mode == DOOR_MODE_RANDOM_BITS)
        return 7;
    if (door_mode == DOOR_MODE_GENERATOR_BYTE)
        return 1;
    return 0;
}

uint8_t next_door_mask(int32_t& seed, int16_t door_mode)
{
    if (door_mode == DOOR_MODE_RANDOM_BITS) {
        int32_t r[7] {};
        for (auto& value : r) {
            seed = base::door_generator_step(seed);
            value = seed;
        }
        // Generator values are positive, so the remainders are those of the signed division.
        auto closed = [](int32_t value, int32_t modulus, unsigned bit) {
            return value % modulus != 0 ? static_cast<uint8_t>(1u << bit) : uint8_t { 0 };
        };
        return static_cast<uint8_t>(closed(r[0], 2, 0) | closed(r[0], 2, 4) | closed(r[1], 4, 1) | closed(r[2], 8, 2)
            | closed(r[3], 16, 3) | closed(r[4], 4, 5) | closed(r[5], 8, 6) | closed(r[6], 16, 7));
    }
    if (door_mode == DOOR_MODE_GENERATOR_BYTE) {
        seed = base::door_generator_step(seed);
        return low_byte(seed);
    }
    if (door_mode >= 0)
        return low_byte(door_mode);
    return low_byte(seed);
}

void apply_doors(std::span<uint32_t const> doors, TileGrid& tiles, uint8_t mask)
{
    for (uint32_t const record : doors) {
        uint32_t const x = tile_record_x(record);
        uint32_t const y = tile_record_y(record);
        uint8_t const tile = tile_record_tile(record);
        if (!tile_in_map(x, y) || tile < TILE_FIRST_DOOR || tile > TILE_LAST_DOOR)
            continue;
        bool const closed = (mask >> (tile - TILE_FIRST_DOOR) & 1) != 0;
        tiles[tile_index(x, y)] = closed ? tile : TILE_OPEN_DOOR;
    }
}

void tick_doors(Map& map, int16_t door_delay, int16_t door_mode, uint32_t now)
{
    if (map.doors.empty() || !map.door_state)
        return;
    DoorState& state = *map.door_state;
    int32_t const delay = door_delay >= 2 ? door_delay : 1;
    // At most 2^30 - 1 updates: the 31-bit difference is below 2^30.
    int32_t const updates = base::tick_diff(now, state.door_tick) / delay;
    if (updates <= 0)
        return;

    // Updates before the last two leave no trace but the generator's state: jump it over them.
    int32_t remaining = updates;
    if (remaining > 2) {
        uint64_t const skipped = static_cast<uint64_t>(remaining - 2);
        state.seed = base::door_generator_jump(state.seed, skipped * door_steps_per_update(door_mode));
        remaining = 2;
    }
    for (; remaining > 0; --remaining) {
        uint8_t const mask = next_door_mask(state.seed, door_mode);
        state.previous_mask = state.current_mask;
        state.current_mask = mask;
    }
    write_doors(map, state.current_mask);
    state.door_tick = base::tick_add(state.door_tick, updates * delay);
}

void sync_doors(Map& map, arena_settings::ArenaSettings const& settings, uint32_t seed, uint32_t now)
{
    tick_doors(map, settings.door_delay, settings.door_mode, now);
    now &= base::TICK_MASK;
    auto const new_seed = static_cast<int32_t>(seed);
    if (map.door_state && !base::tick_reached(now, map.door_state->door_tick)) {
        // The zone's time lies before ours: go back to the doors as they were before the last change.
        DoorState& state = *map.door_state;
        state.current_mask = state.previous_mask;
        state.door_tick = now;
        state.seed = new_seed;
        write_doors(map, state.current_mask);
        return;
    }
    DoorState rebased { .seed = new_seed, .door_tick = now };
    if (map.door_state) {
        rebased.current_mask = map.door_state->current_mask;
        rebased.previous_mask = map.door_state->previous_mask;
    }
    map.door_state = rebased;
}

void apply_map_settings(Map& map, int16_t door_mode)
{
    uint8_t const mask = low_byte(door_mode);
    if (map.door_state) {
        map.door_state->previous_mask = map.door_state->current_mask;
        map.door_state->current_mask = mask;
    }
    write_doors(map, mask);
}

}
