// Ball reports, the ball step and the map regions. Report positions come from the zone: they are 16-bit pixel
// values, so a ball may lie outside the map; every tile look-up checks the grid's bounds first.
#include "simulation/ball.h"

#include "base/arith.h"
#include "map/map.h"
#include "simulation/map_queries.h"

namespace quellix::simulation {

namespace {

using player::PlayerTable;

constexpr int32_t BALL_MIN_COORDINATE = 1;
// Ball positions stay within 1 to MAP_SIDE_UNITS - 1: a step that would land outside this range
// bounces instead of moving.
constexpr int32_t BALL_MAX_COORDINATE = MAP_SIDE_UNITS - 1;
// One tile past the centre line: the fourth diagonal region's boundary.
constexpr int32_t DIAGONAL_REGION_3_LINE = MAP_CENTRE_UNITS + map::TILE_UNITS;

// The tile values a ball flies through; every other value blocks it.
bool ball_passes(uint8_t tile)
{
    return tile == 0 || (tile >= 170 && tile <= 191) || tile == 220 || tile == 241 || tile == 242 || tile == 250
        || tile >= 252;
}

// A tile outside the grid blocks like a wall.
bool ball_blocked(map::Map const& map, int64_t x, int64_t y)
{
    auto const tile = tile_at(map, x, y);
    return !tile || !ball_passes(*tile);
}

// The friction is the ship block's word read as a signed 16-bit value; ball_step later takes it
// back as unsigned.
int16_t ball_friction(arena_settings::ArenaSettings const& settings, uint8_t ship)
{
    // A spectator has no ship block: its ball takes ship 1's friction, as a ball without a thrower does.
    auto const* block = settings.ship(ship);
    if (block == nullptr)
        block = settings.ship(1);
    return static_cast<int16_t>(block->ship_word_100);
}

// Bit 0 of k picks the right half and bit 1 the bottom half, with the centre line counted as right
// or bottom: k = 2 is the bottom-left quarter, and k = 3 the bottom-right.
bool in_quadrant(uint32_t k, int32_t x, int32_t y)
{
    bool const right = x >= MAP_CENTRE_UNITS;
    bool const bottom = y >= MAP_CENTRE_UNITS;
    return right == ((k & 1) != 0) && bottom == ((k & 2) != 0);
}

// Each region is bounded by the two tile diagonals tx = ty and tx + ty = side, with a half-map
// test choosing which bound applies; only region 3 draws its split one tile below the centre.
bool in_diagonal(uint32_t k, int32_t x, int32_t y)
{
    int32_t const tx = x / map::TILE_UNITS;
    int32_t const ty = y / map::TILE_UNITS;
    int32_t const side = static_cast<int32_t>(map::MAP_SIDE_TILES);
    switch (k) {
    case 0:
        return y >= MAP_CENTRE_UNITS ? tx + ty < side : tx < ty;
    case 1:
        return x >= MAP_CENTRE_UNITS ? tx < ty : tx + ty >= side;
    case 2:
        return x < MAP_CENTRE_UNITS ? tx >= ty : tx + ty < side;
    default:
        return y < DIAGONAL_REGION_3_LINE ? tx + ty >= side : tx >= ty;
    }
}

// One axis moved with saturating arithmetic. A bounce negates the velocity and leaves the position
// as it was. Because the caller moves x first, the y test already sees the new x.
void move_ball_axis(map::Map const& map, bool walls, BallRecord& ball, bool horizontal)
{
    int32_t& position = horizontal ? ball.x : ball.y;
    int32_t& velocity = horizontal ? ball.velocity_x : ball.velocity_y;
    int32_t const next = base::sat_add(position, velocity);
    bool bounce = next < BALL_MIN_COORDINATE || next > BALL_MAX_COORDINATE;
    if (!bounce && walls)
        bounce = horizontal ? ball_blocked(map, next, ball.y) : ball_blocked(map, ball.x, next);
    if (bounce)
        velocity = base::sat_sub(int32_t { 0 }, velocity);
    else
        position = next;
}

}

bool apply_ball_position(BallState& state, PlayerTable& players, arena_settings::ArenaSettings const& settings,
    net::packet::ServerPacket::BallPosition const& report)
{
    // The index comes from the zone: only the eight slots exist.
    if (report.ball >= BALL_COUNT)
        return false;
    BallRecord& ball = state.balls[report.ball];
    bool const for_this_ball_caught = state.own_catch.caught && state.own_catch.ball == report.ball;
    bool just_caught = false;
    // In the time comparison below, time is 31 bits: doubling the wrapped difference puts its sign
    // in bit 31. For example, a report at 5 against 0x7FFFFFFE gives 2 × 0x80000007 = 14, which is
    // positive, so the report counts as newer.
    if (report.time != 0) {
        // A moving report older than the one applied last changes nothing.
        if (ball.motion == BallMotion::Moving && static_cast<int32_t>(2u * (report.time - ball.zone_time)) <= 0)
            return false;
        ball.carrier = report.carrier_id;
        ball.zone_time = report.time;
        ball.x = int32_t { report.x } * map::PIXEL_UNITS;
        ball.y = int32_t { report.y } * map::PIXEL_UNITS;
        ball.velocity_x = report.velocity_x;
        ball.velocity_y = report.velocity_y;
        // Reset before the look-up, so a thrower the table does not know leaves the ball with no
        // frequency and with ship 1's friction.
        ball.carrier_frequency = 0xFFFF;
        ball.motion = BallMotion::Moving;
        ball.in_play = true;
        ball.last_stepped = report.time;
        ball.catch_hold_off = 0;
        if (for_this_ball_caught)
            state.own_catch = OwnCatch {};
        uint8_t thrower_ship = 1;
        if (auto* carrier = players.find_player_mut(report.carrier_id)) {
            ball.carrier_frequency = carrier->frequency;
            // Throwing ends the carrier's hold.
            carrier->ball_carrier = false;
            thrower_ship = carrier->ship;
        }
        ball.friction = ball_friction(settings, thrower_ship);
        ball.speed_factor = BALL_FULL_SPEED;
    } else if (report.carrier_id == player::NO_PLAYER) {
        ball.motion = BallMotion::None;
        ball.in_play = false;
        if (auto* old_carrier = players.find_player_mut(ball.carrier))
            old_carrier->ball_carrier = false;
        if (for_this_ball_caught)
            state.own_catch = OwnCatch {};
    } else {
        // A catch is armed only on the change into Carried, so repeated carried reports do not
        // restart the automatic-throw timer.
        bool const was_carried = ball.motion == BallMotion::Carried;
        ball.zone_time = 0;
        ball.carrier = report.carrier_id;
        ball.x = int32_t { report.x } * map::PIXEL_UNITS;
        ball.y = int32_t { report.y } * map::PIXEL_UNITS;
        ball.velocity_x = 0;
        ball.velocity_y = 0;
        ball.in_play = false;
        auto* carrier = players.find_player_mut(report.carrier_id);
        if (!was_carried && carrier != nullptr && report.carrier_id == players.own_id()) {
            // A ship with no block, such as a spectator's, arms no catch.
            if (auto const* ship = settings.ship(carrier->ship)) {
                state.own_catch = OwnCatch { true, report.ball, ship->ball_auto_throw_time };
                just_caught = true;
            }
        }
        if (carrier != nullptr) {
            ball.motion = BallMotion::Carried;
            ball.carrier_frequency = carrier->frequency;
            carrier->ball_carrier = true;
        } else {
            // A carrier the table does not know leaves the ball resting, not carried.
            ball.motion = BallMotion::None;
        }
    }
    // Every branch that gets here clears a pending throw or pickup request for this ball.
    if (state.own_throw.pending && state.own_throw.ball == report.ball)
        state.own_throw = OwnThrow {};
    if (state.pickup_request.waiting && state.pickup_request.ball == report.ball)
        state.pickup_request = BallPickupRequest {};
    return just_caught;
}

bool ball_step(map::Map const& map, uint8_t goal_mode, bool walls, BallRecord& ball)
{
    // The hold-off counts down even while the ball rests.
    if (ball.catch_hold_off > 0)
        --ball.catch_hold_off;
    int32_t const old_x = ball.x;
    int32_t const old_y = ball.y;
    // A speed factor of 0 means the ball rests: the position stays, and dx and dy come out as 0.
    if (ball.speed_factor != 0) {
        move_ball_axis(map, walls, ball, true);
        move_ball_axis(map, walls, ball, false);
        // The velocity is scaled by speed_factor / 1e6 on every step, so the slowing compounds. At
        // 1,000,000, k is 1000 and the velocity is kept; at 500,000 it is halved.
        int64_t const k = ball.speed_factor / 1000;
        ball.velocity_x = static_cast<int32_t>(int64_t { ball.velocity_x } * k / 1000);
        ball.velocity_y = static_cast<int32_t>(int64_t { ball.velocity_y } * k / 1000);
        auto const friction = static_cast<uint16_t>(ball.friction);
        // The friction is read unsigned, so a value of -1 acts as 65535; the factor stops at 0
        // rather than wrapping.
        ball.speed_factor = friction > ball.speed_factor ? 0 : ball.speed_factor - friction;
    }
    ball.dx = base::wrap_sub_i32(ball.x, old_x);
    ball.dy = base::wrap_sub_i32(ball.y, old_y);
    // Only a goal tile outside the carrier frequency's own region counts. A carrier frequency of
    // 0xFFFF acts as odd, with k = 3.
    return on_tile(map, ball.x, ball.y, map::TILE_GOAL)
        && !in_map_region(goal_mode, ball.x, ball.y, ball.carrier_frequency);
}

bool in_map_region(uint8_t goal_mode, int32_t x, int32_t y, uint32_t frequency)
{
    // The halves use the frequency's low bit; the quadrants and diagonals use frequency % 4.
    bool const odd = (frequency & 1) != 0;
    uint32_t const k = frequency % 4;
    switch (goal_mode) {
    case 1:
        return odd ? x >= MAP_CENTRE_UNITS : x < MAP_CENTRE_UNITS;
    case 2:
        return odd ? y >= MAP_CENTRE_UNITS : y < MAP_CENTRE_UNITS;
    case 3:
        return in_quadrant(k, x, y);
    case 4:
        return !in_quadrant(k, x, y);
    case 5:
        return in_diagonal(k, x, y);
    case 6:
        return !in_diagonal(k, x, y);
    default:
        return false;
    }
}

}
