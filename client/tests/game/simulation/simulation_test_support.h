// Small builders the simulation tests share: settings offsets by name, ships placed on an open map, walls.
#pragma once

#include "arena_settings/arena_settings.h"
#include "map/map.h"
#include "player/player.h"
#include "simulation/own_ship_warp.h"
#include "simulation/position_predictor.h"
#include "support/arena_settings_builder.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quellix::simulation::testing_support {

/// The warp that does nothing, for tests that don't look at the own ship's warp.
class NoOwnShipWarp final : public OwnShipWarp {
public:
    void warp_own_ship(ShipStats&, player::Player&, arena_settings::ArenaSettings const&, map::Map const&, uint32_t,
        std::size_t) override
    {
    }
};

/// The predictor that predicts nothing: the path is all zeros and playback starts over, so no correction is
/// ever added to a remote ship's velocity.
class NoPrediction final : public PositionPredictor {
public:
    void update_prediction(player::Player& player, map::Map const&, uint16_t, PredictorShipInputs const&) override
    {
        player.predicted_path = {};
        player.path_index = 0;
        player.path_remainder = {};
    }
};

// Record offsets, by the names these tests use (arena_settings/record_offsets.h holds them).
inline constexpr std::size_t BULLET_ALIVE_TIME = arena_settings::record_offset::BULLET_ALIVE_TIME;
inline constexpr std::size_t BOMB_ALIVE_TIME = arena_settings::record_offset::BOMB_ALIVE_TIME;
inline constexpr std::size_t DECOY_ALIVE_TIME = arena_settings::record_offset::DECOY_ALIVE_TIME;
inline constexpr std::size_t REPEL_SPEED = arena_settings::record_offset::REPEL_SPEED;
inline constexpr std::size_t MINE_ALIVE_TIME = arena_settings::record_offset::MINE_ALIVE_TIME;
inline constexpr std::size_t SHRAPNEL_SPEED = arena_settings::record_offset::SHRAPNEL_SPEED;
inline constexpr std::size_t PROXIMITY_DELAY = arena_settings::record_offset::PROXIMITY_DELAY;
inline constexpr std::size_t BOMB_EXPLODE_PIXELS = arena_settings::record_offset::BOMB_EXPLODE_PIXELS;
inline constexpr std::size_t ENTER_DELAY = arena_settings::record_offset::ENTER_DELAY;
inline constexpr std::size_t PROXIMITY_DISTANCE = arena_settings::record_offset::PROXIMITY_DISTANCE;
inline constexpr std::size_t BOUNCE_FACTOR = arena_settings::record_offset::BOUNCE_FACTOR;
inline constexpr std::size_t REPEL_DISTANCE = arena_settings::record_offset::REPEL_DISTANCE;
inline constexpr std::size_t BALL_CARRY_DELAY = arena_settings::record_offset::BALL_CARRY_DELAY;
inline constexpr std::size_t RANDOM_SHRAPNEL = arena_settings::record_offset::RANDOM_SHRAPNEL;
inline constexpr std::size_t BALL_WALLS = arena_settings::record_offset::BALL_SWITCH_1369;
inline constexpr std::size_t GOAL_MODE = arena_settings::record_offset::GOAL_MODE_WORD;
inline constexpr std::size_t GRAVITY_BOMBS = arena_settings::record_offset::GRAVITY_BOMBS;
inline constexpr std::size_t FLAG_CARRY_MODE = arena_settings::record_offset::FLAG_BYTE_1384;
inline constexpr std::size_t FLAG_DROP_DELAY = arena_settings::record_offset::FLAG_DROP_DELAY;
inline constexpr std::size_t PRIZE_WEIGHTS = arena_settings::record_offset::PRIZE_WEIGHTS;

// Ship block offsets, likewise.
inline constexpr std::size_t SHIP_GRAVITY = arena_settings::ship_offset::GRAVITY;
inline constexpr std::size_t SHIP_BULLET_SPEED = arena_settings::ship_offset::BULLET_SPEED;
inline constexpr std::size_t SHIP_BOMB_SPEED = arena_settings::ship_offset::BOMB_SPEED;
inline constexpr std::size_t SHIP_RADIUS_WORD = arena_settings::ship_offset::MARKER_AND_RADIUS_WORD;
inline constexpr std::size_t SHIP_MULTIFIRE_ANGLE = arena_settings::ship_offset::MULTIFIRE_ANGLE;
inline constexpr std::size_t SHIP_BURST_SPEED = arena_settings::ship_offset::BURST_SPEED;
inline constexpr std::size_t SHIP_BALL_AUTO_THROW = arena_settings::ship_offset::BALL_AUTO_THROW_TIME;
inline constexpr std::size_t SHIP_BALL_FRICTION = arena_settings::ship_offset::SHIP_WORD_100;
inline constexpr std::size_t SHIP_BALL_PICKUP_DISTANCE = arena_settings::ship_offset::BALL_PICKUP_DISTANCE;
inline constexpr std::size_t SHIP_BALL_THROW_SPEED = arena_settings::ship_offset::BALL_THROW_SPEED;
inline constexpr std::size_t SHIP_BURST_COUNT = arena_settings::ship_offset::BURST_COUNT;
inline constexpr std::size_t SHIP_PACKED_WORD = arena_settings::ship_offset::ITEM_STATUS_WORD;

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
