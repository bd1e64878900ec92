// Small builders the simulation tests share: settings offsets by name, ships placed on an open map, walls.
#pragma once

#include "arena_settings/arena_settings.h"
#include "map/map.h"
#include "player/player.h"
#include "support/arena_settings_builder.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quellix::simulation::testing_support {

// Record offsets.
inline constexpr std::size_t BULLET_ALIVE_TIME = 1164;
inline constexpr std::size_t BOMB_ALIVE_TIME = 1168;
inline constexpr std::size_t DECOY_ALIVE_TIME = 1172;
inline constexpr std::size_t REPEL_SPEED = 1188;
inline constexpr std::size_t MINE_ALIVE_TIME = 1192;
inline constexpr std::size_t SHRAPNEL_SPEED = 1232;
inline constexpr std::size_t PROXIMITY_DELAY = 1254;
inline constexpr std::size_t BOMB_EXPLODE_PIXELS = 1258;
inline constexpr std::size_t ENTER_DELAY = 1264;
inline constexpr std::size_t PROXIMITY_DISTANCE = 1268;
inline constexpr std::size_t BOUNCE_FACTOR = 1272;
inline constexpr std::size_t REPEL_DISTANCE = 1284;
inline constexpr std::size_t BALL_CARRY_DELAY = 1346;
inline constexpr std::size_t RANDOM_SHRAPNEL = 1368;
inline constexpr std::size_t BALL_WALLS = 1369;
inline constexpr std::size_t GOAL_MODE = 1372;
inline constexpr std::size_t GRAVITY_BOMBS = 1376;
inline constexpr std::size_t FLAG_CARRY_MODE = 1384;
inline constexpr std::size_t FLAG_DROP_DELAY = 1204;
inline constexpr std::size_t PRIZE_WEIGHTS = 1400;

// Ship block offsets.
inline constexpr std::size_t SHIP_GRAVITY = 8;
inline constexpr std::size_t SHIP_BULLET_SPEED = 24;
inline constexpr std::size_t SHIP_BOMB_SPEED = 26;
inline constexpr std::size_t SHIP_RADIUS_WORD = 28;
inline constexpr std::size_t SHIP_MULTIFIRE_ANGLE = 30;
inline constexpr std::size_t SHIP_BURST_SPEED = 74;
inline constexpr std::size_t SHIP_BALL_AUTO_THROW = 98;
inline constexpr std::size_t SHIP_BALL_FRICTION = 100;
inline constexpr std::size_t SHIP_BALL_PICKUP_DISTANCE = 102;
inline constexpr std::size_t SHIP_BALL_THROW_SPEED = 104;
inline constexpr std::size_t SHIP_BURST_COUNT = 107;
inline constexpr std::size_t SHIP_PACKED_WORD = 124;

inline constexpr int32_t TILE = 16000;

/// The centre of tile (x, y) in thousandths of a pixel.
constexpr player::IntVec2 tile_centre(int32_t x, int32_t y) { return { x * TILE + TILE / 2, y * TILE + TILE / 2 }; }

/// A record of zeros but for what the tests name: every ship has radius `radius` pixels (0 means 14).
inline test::ArenaSettingsBuilder plain_settings(uint16_t radius = 14)
{
    test::ArenaSettingsBuilder builder;
    builder.every_ship_u16(SHIP_RADIUS_WORD, static_cast<uint16_t>(radius << 3));
    return builder;
}

/// A ship in the arena with a valid position, updated at `tick`.
inline player::Player ship_at(player::PlayerId id, uint8_t ship, uint16_t frequency, player::IntVec2 position,
    player::IntVec2 velocity = {}, uint32_t tick = 0)
{
    player::Player record = player::new_player(id, "pilot", "", ship, frequency, 0, 0, false);
    record.position = position;
    record.velocity = velocity;
    record.position_valid = 1;
    record.last_update_tick = tick;
    return record;
}

inline void fill(map::Map& map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t tile)
{
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x)
            map.grid.set(x, y, tile);
}

/// A wall of tile 1 around the rectangle (x0, y0) to (x1, y1): its border rows and columns.
inline void wall_box(map::Map& map, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    fill(map, x0, y0, x1, y0, 1);
    fill(map, x0, y1, x1, y1, 1);
    fill(map, x0, y0, x0, y1, 1);
    fill(map, x1, y0, x1, y1, 1);
}

/// A table holding `records`, with the own id set.
template <typename... Records>
player::PlayerTable table_of(player::PlayerId own_id, Records&&... records)
{
    player::PlayerTable table;
    (void)std::initializer_list<int> { ((void)table.add_player(std::forward<Records>(records)), 0)... };
    table.set_own_id(own_id);
    return table;
}

}
