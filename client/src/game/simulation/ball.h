// Balls: the eight ball records the zone describes, their movement between its reports (bounces off the map
// edge and walls, friction, goals), the own ship's pending throw and pickup, the radar markers, and the map
// regions that decide which goals count for which frequency.
#pragma once

#include "arena_settings/arena_settings.h"
#include "map/map.h"
#include "net/packet/server_packet.h"
#include "player/player.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellix::simulation {

inline constexpr std::size_t BALL_COUNT = 8;
/// Speed factor of a freshly thrown ball, in millionths.
inline constexpr uint32_t BALL_FULL_SPEED = 1'000'000;
/// Ticks a ball cannot be picked up after a ship touched it.
inline constexpr uint32_t BALL_CATCH_HOLD_OFF = 100;
/// Ticks the own pickup request waits for the zone's answer.
inline constexpr uint32_t BALL_PICKUP_WAIT = 100;
/// Steps one update may give one ball, however long it was not stepped.
inline constexpr uint32_t MAX_BALL_STEPS_PER_UPDATE = 6000;

enum class BallMotion : uint8_t {
    None = 0,
    Moving = 1,
    Carried = 2,
};

struct BallRecord {
    /// Millionths; falls by the friction each step; 0 = not moving.
    uint32_t speed_factor { 0 };
    /// Thousandths of a pixel, and those per tick.
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t velocity_x { 0 };
    int32_t velocity_y { 0 };
    /// The position change of the last step.
    int32_t dx { 0 };
    int32_t dy { 0 };
    /// 31-bit time of the last moving report (the throw); 0 while carried.
    uint32_t zone_time { 0 };
    /// Ticks; falls by 1 each step while above 0; the ball can be caught only at 0.
    uint32_t catch_hold_off { 0 };
    /// The tick up to which the ball was stepped.
    uint32_t last_stepped { 0 };
    player::PlayerId carrier { player::NO_PLAYER };
    uint16_t carrier_frequency { 0xFFFF };
    /// From the thrower's ship block; taken unsigned.
    int16_t friction { 0 };
    BallMotion motion { BallMotion::None };
    /// Cleared by a goal: the ball rests until the zone reports it again.
    bool in_play { false };

    bool operator==(BallRecord const&) const = default;
};

/// The ball the own ship caught: it is thrown by itself when the hold time runs out.
struct OwnCatch {
    bool caught { false };
    uint8_t ball { 0 };
    /// Ticks left before the automatic throw.
    uint32_t hold_ticks { 0 };

    bool operator==(OwnCatch const&) const = default;
};

/// A throw the own ship made, until the zone reports that ball again.
struct OwnThrow {
    bool pending { false };
    uint8_t ball { 0 };

    bool operator==(OwnThrow const&) const = default;
};

/// The own pickup request, until the zone answers or 100 ticks pass.
struct BallPickupRequest {
    bool waiting { false };
    uint32_t countdown { 0 };
    uint8_t ball { 0 };

    bool operator==(BallPickupRequest const&) const = default;
};

/// The World's ball state.
struct BallState {
    std::array<BallRecord, BALL_COUNT> balls {};
    OwnCatch own_catch;
    OwnThrow own_throw;
    BallPickupRequest pickup_request;
    /// Set at arena entry, cleared when the arena's files are installed: until then the player update leaves
    /// the balls alone.
    bool hold { false };

    bool operator==(BallState const&) const = default;
};

/// Applies the zone's report of ball `report.ball` (an index of 8 or more is ignored): a moving ball (time not
/// 0; ignored when not newer than the moving ball's last report), a gone ball (time 0, no carrier) or a carried
/// one. Returns true when the own player has just caught the ball.
bool apply_ball_position(BallState& state, player::PlayerTable& players, arena_settings::ArenaSettings const& settings,
    net::packet::ServerPacket::BallPosition const& report);

/// One tick of a moving ball against the map edge and, with `walls`, the tile grid; then friction. Returns true
/// when the ball ends the tick on a goal tile that counts for it under `goal_mode`.
bool ball_step(map::Map const& map, uint8_t goal_mode, bool walls, BallRecord& ball);

/// Whether (x, y) lies in the region that `goal_mode` gives to `frequency` (halves, quadrants or diagonal
/// quarters of the map); false for modes outside 1 to 6.
bool in_map_region(uint8_t goal_mode, int32_t x, int32_t y, uint32_t frequency);

}
