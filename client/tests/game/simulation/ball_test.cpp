// Balls: the zone's reports, the ball step against walls and the map edge, friction, the map regions and goals
// under every region mode, the catch test, and the own ship's automatic throw.
#include "simulation/ball.h"

#include "base/game_time.h"
#include "simulation/player_simulation.h"
#include "simulation/ship_direction.h"
#include "simulation/simulation_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quellix::simulation {
namespace {

using namespace testing_support;
using player::IntVec2;
using BallPosition = net::packet::ServerPacket::BallPosition;

// A start tick two short of base::TICK_MASK, so within a few updates the arena tick, last_stepped
// and zone_time all cross the wrap, and every tick comparison below must count modulo the mask.
constexpr uint32_t BALL_NEAR_WRAP = base::TICK_MASK - 2;
// The split point of the half modes: in_map_region puts C - 1 in one half and C in the other, on x
// for mode 1 and on y for mode 2. (C, C) is also the point used to probe the modes that have no
// region.
constexpr int32_t C = 8'192'000;

// Builds an in-play ball at full speed factor with the given position and per-step velocity. A
// friction of 0 never lowers the factor, so such a ball keeps its speed; carrier, times and
// hold-off keep BallRecord's defaults.
BallRecord moving_ball(IntVec2 at, IntVec2 velocity, int16_t friction = 0)
{
    BallRecord ball;
    ball.motion = BallMotion::Moving;
    ball.in_play = true;
    ball.speed_factor = BALL_FULL_SPEED;
    ball.x = at.x;
    ball.y = at.y;
    ball.velocity_x = velocity.x;
    ball.velocity_y = velocity.y;
    ball.friction = friction;
    return ball;
}

TEST(BallStep, WallsBounceOnlyTheAxisThatMetThem)
{
    map::Map map = map::new_map("balls");
    // Column 110 is solid from top to bottom, a wall that these balls can meet only on the x axis.
    fill(map, 110, 0, 110, 1023, 1);
    struct Case {
        char const* name;
        bool walls;
        IntVec2 at;
        IntVec2 velocity;
        IntVec2 position;
        IntVec2 after;
    };
    // Each case is one ball_step. "into the wall" would end at 1 765 000, inside column 110, so
    // only x turns round and stays put while y still advances 3000. The map edge bounces even with
    // walls off: a step landing on x 0, or on 16 384 000 on either axis, is refused, while 16 383
    // 999 is still allowed. When both axes would leave, both turn.
    Case const cases[] = {
        { "into the wall", true, { 1'755'000, 1'600'000 }, { 10'000, 3000 }, { 1'755'000, 1'603'000 },
            { -10'000, 3000 } },
        { "sliding along it", true, { 1'759'000, 1'600'000 }, { 0, 7000 }, { 1'759'000, 1'607'000 }, { 0, 7000 } },
        { "walls off", false, { 1'755'000, 1'600'000 }, { 10'000, 3000 }, { 1'765'000, 1'603'000 }, { 10'000, 3000 } },
        { "map edge", false, { 5000, 1'600'000 }, { -5000, 0 }, { 5000, 1'600'000 }, { 5000, 0 } },
        { "far edge", false, { 16'380'000, 16'383'000 }, { 3999, 999 }, { 16'383'999, 16'383'999 }, { 3999, 999 } },
        { "past the far edge", false, { 16'380'000, 16'383'000 }, { 4000, 1000 }, { 16'380'000, 16'383'000 },
            { -4000, -1000 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        BallRecord ball = moving_ball(c.at, c.velocity);
        // ball_step returns false in every case here, with a bounce or without, so its result does
        // not signal bounces.
        EXPECT_FALSE(ball_step(map, 0, c.walls, ball));
        EXPECT_EQ((IntVec2 { ball.x, ball.y }), c.position);
        EXPECT_EQ((IntVec2 { ball.velocity_x, ball.velocity_y }), c.after);
        // dx and dy are the distance this step actually moved, so a bounced axis shows 0 even
        // though its velocity flipped.
        EXPECT_EQ((IntVec2 { ball.dx, ball.dy }), (IntVec2 { c.position.x - c.at.x, c.position.y - c.at.y }));
    }
}

TEST(BallStep, FrictionAndTheHoldOff)
{
    map::Map map = map::new_map("balls");
    // With friction 0, fifty steps leave the velocity exactly as it started.
    BallRecord kept = moving_ball(tile_centre(100, 100), { 10'000, -5000 });
    for (int i = 0; i < 50; ++i)
        ball_step(map, 0, true, kept);
    EXPECT_EQ(kept.velocity_x, 10'000) << "no friction, no loss";

    BallRecord slowing = moving_ball(tile_centre(100, 100), { 10'000, -5000 }, 1000);
    slowing.catch_hold_off = 2;
    // The factor loses the friction on each step. The first step still moves at the starting
    // velocity and only lowers the factor to 999 000. The second scales the velocity by that
    // factor: 10 000 × 999 000 / 1 000 000 = 9990, and -5000 becomes -4995.
    ball_step(map, 0, true, slowing);
    EXPECT_EQ((IntVec2 { slowing.velocity_x, slowing.velocity_y }), (IntVec2 { 10'000, -5000 }));
    EXPECT_EQ(slowing.speed_factor, 999'000u);
    ball_step(map, 0, true, slowing);
    EXPECT_EQ((IntVec2 { slowing.velocity_x, slowing.velocity_y }), (IntVec2 { 9990, -4995 }));
    // The hold-off drops by one per step, 2 to 0 over the two steps, and does not stop the
    // velocity from changing.
    EXPECT_EQ(slowing.catch_hold_off, 0u);

    // A friction above the speed factor stops it; a resting ball only counts its hold-off down.
    BallRecord stopping = moving_ball(tile_centre(100, 100), { 10'000, 0 }, 2000);
    stopping.speed_factor = 1000;
    // A friction of 2000 against a factor of 1000 clamps the unsigned factor at 0 rather than
    // wrapping it.
    ball_step(map, 0, true, stopping);
    EXPECT_EQ(stopping.speed_factor, 0u);
    stopping.catch_hold_off = 5;
    ball_step(map, 0, true, stopping);
    // With the factor at 0 the step moves nothing, yet the hold-off below has still been counted
    // down.
    EXPECT_EQ(stopping.dx, 0);
    EXPECT_EQ(stopping.catch_hold_off, 4u);
}

TEST(InMapRegion, HalvesQuadrantsAndDiagonals)
{
    auto centre = [](int32_t tx, int32_t ty) { return tile_centre(tx, ty); };
    // The four points near the middle of each map side, and the four quadrant points.
    IntVec2 const left = centre(100, 512), bottom = centre(512, 900), top = centre(512, 100), right = centre(900, 512);
    // Quadrant points in the order in_map_region numbers them: 0 top-left, 1 top-right, 2
    // bottom-left, 3 bottom-right.
    IntVec2 const quadrants[4] = { centre(100, 100), centre(900, 100), centre(100, 900), centre(900, 900) };
    // Mode 5's region k: 0 the left quarter, 1 the bottom, 2 the top, 3 the right.
    IntVec2 const diagonals[4] = { left, bottom, top, right };
    // Frequencies 0 to 7 show the pattern repeating. k = frequency % 4 picks the quadrant or side
    // region and the parity picks the half, so frequency 5 behaves as 1 does (k 1, odd).
    for (uint32_t frequency = 0; frequency < 8; ++frequency) {
        SCOPED_TRACE(frequency);
        uint32_t const k = frequency % 4;
        bool const odd = frequency % 2 == 1;
        // Modes 1 and 2: even frequencies own the low half (below C), odd ones the high half from
        // C up.
        EXPECT_EQ(in_map_region(1, C - 1, 0, frequency), !odd);
        EXPECT_EQ(in_map_region(1, C, 0, frequency), odd);
        EXPECT_EQ(in_map_region(2, 0, C - 1, frequency), !odd);
        EXPECT_EQ(in_map_region(2, 0, C, frequency), odd);
        for (uint32_t region = 0; region < 4; ++region) {
            SCOPED_TRACE(region);
            // Modes 3 and 5 are true only in region k; modes 4 and 6 are their complements, true
            // in every region except k.
            EXPECT_EQ(in_map_region(3, quadrants[region].x, quadrants[region].y, frequency), region == k);
            EXPECT_EQ(in_map_region(4, quadrants[region].x, quadrants[region].y, frequency), region != k);
            EXPECT_EQ(in_map_region(5, diagonals[region].x, diagonals[region].y, frequency), region == k);
            EXPECT_EQ(in_map_region(6, diagonals[region].x, diagonals[region].y, frequency), region != k);
        }
        // Mode 0, mode 7 and mode 255 give no region, checked at the centre point.
        for (uint8_t const mode : { 0, 7, 255 })
            EXPECT_FALSE(in_map_region(mode, C, C, frequency));
    }
}

TEST(ApplyBallPosition, MovingCarriedAndGoneReports)
{
    // Ship type 4 gets its own friction and automatic-throw time. Ship type 1's friction of 300 is
    // what a spectator thrower ends up with, as the wrap report below shows.
    auto const settings = plain_settings()
                              .ship_u16(1, SHIP_BALL_FRICTION, 300)
                              .ship_u16(4, SHIP_BALL_FRICTION, 70)
                              .ship_u16(4, SHIP_BALL_AUTO_THROW, 250)
                              .build();
    // The own player 5 flies ship 4 on frequency 2; player 6 is a spectator on frequency 3.
    auto players = table_of(
        5, ship_at(5, 4, 2, tile_centre(10, 10)), ship_at(6, arena_settings::SPECTATOR_SHIP, 3, tile_centre(20, 20)));
    BallState state;
    // A pending own throw and a waiting pickup request, both for ball 3, so the catch can be seen
    // to clear both.
    state.own_throw = OwnThrow { true, 3 };
    state.pickup_request = BallPickupRequest { true, 40, 3 };

    // BallPosition fields in order: ball index, x and y in pixels, velocity x and y, carrier,
    // time, as the checks below bear out.
    EXPECT_FALSE(apply_ball_position(state, players, settings, BallPosition { 8, 1, 1, 0, 0, 5, 100 }));
    EXPECT_EQ(state.own_throw.pending, true) << "index 8 changes nothing";

    // Ship 5 (the own ship, ship 4) catches ball 3.
    EXPECT_TRUE(apply_ball_position(state, players, settings, BallPosition { 3, 100, 200, 0, 0, 5, 0 }));
    EXPECT_EQ(state.balls[3].motion, BallMotion::Carried);
    EXPECT_EQ(state.own_catch, (OwnCatch { true, 3, 250 }));
    EXPECT_TRUE(players.find_player(5)->ball_carrier);
    EXPECT_FALSE(state.own_throw.pending);
    EXPECT_FALSE(state.pickup_request.waiting);
    EXPECT_FALSE(apply_ball_position(state, players, settings, BallPosition { 3, 100, 200, 0, 0, 5, 0 }))
        << "already carried";

    // Thrown: moving at time 1000 with the thrower's friction; the carrier no longer carries it.
    EXPECT_FALSE(apply_ball_position(state, players, settings, BallPosition { 3, 110, 210, -40, 50, 5, 1000 }));
    auto const& ball = state.balls[3];
    EXPECT_EQ(ball.motion, BallMotion::Moving);
    EXPECT_EQ((IntVec2 { ball.x, ball.y }), (IntVec2 { 110'000, 210'000 }));
    EXPECT_EQ((IntVec2 { ball.velocity_x, ball.velocity_y }), (IntVec2 { -40, 50 }));
    EXPECT_EQ(ball.friction, 70);
    EXPECT_EQ(ball.carrier_frequency, 2);
    EXPECT_EQ(ball.speed_factor, BALL_FULL_SPEED);
    EXPECT_EQ(ball.last_stepped, 1000u);
    EXPECT_FALSE(state.own_catch.caught);
    EXPECT_FALSE(players.find_player(5)->ball_carrier);

    // An older (or equal) moving report is ignored, across the 31-bit wrap too.
    EXPECT_FALSE(apply_ball_position(state, players, settings, BallPosition { 3, 1, 1, 0, 0, 5, 999 }));
    EXPECT_EQ(state.balls[3].x, 110'000);
    // With zone_time just below the wrap, a report timed 2 counts as newer and is applied.
    state.balls[3].zone_time = BALL_NEAR_WRAP;
    EXPECT_FALSE(apply_ball_position(state, players, settings, BallPosition { 3, 7, 7, 0, 0, 6, 2 }));
    EXPECT_EQ(state.balls[3].x, 7000) << "time 2 after the wrap is newer";
    EXPECT_EQ(state.balls[3].friction, 300) << "a spectator thrower: ship 1's friction";

    // A carrier of NO_PLAYER takes the ball out entirely.
    EXPECT_FALSE(apply_ball_position(state, players, settings, BallPosition { 3, 0, 0, 0, 0, player::NO_PLAYER, 0 }));
    EXPECT_EQ(state.balls[3].motion, BallMotion::None);
    // A carrier that is not in the table leaves no ball in play.
    EXPECT_FALSE(apply_ball_position(state, players, settings, BallPosition { 2, 1, 1, 0, 0, 77, 0 }));
    EXPECT_EQ(state.balls[2].motion, BallMotion::None);
}

// The player update's ball work: the own ship 1 (frequency 0, ship 1) and ship 2 (frequency 1).
struct BallArena {
    // Every ship gets a pickup distance of 20 pixels, the reach the catch cases probe at 20 and
    // 21. The arena tick and both ships start at BALL_NEAR_WRAP, so the first update already
    // crosses the wrap.
    explicit BallArena(test::ArenaSettingsBuilder builder = plain_settings())
        : settings(builder.every_ship_u16(SHIP_BALL_PICKUP_DISTANCE, 20).build())
    {
        arena.tick = BALL_NEAR_WRAP;
        players = table_of(1, ship_at(1, 1, 0, tile_centre(300, 300), {}, BALL_NEAR_WRAP),
            ship_at(2, 2, 1, tile_centre(700, 700), {}, BALL_NEAR_WRAP));
    }
    BallRecord& ball(std::size_t index) { return arena.balls.balls[index]; }
    // One update_players call advances arena.tick by one and steps each moving ball up to it.
    // arena.events then holds only that update's events, which the tests below rely on.
    void update() { update_players(arena, players, map, settings); }

    ArenaState arena;
    player::PlayerTable players;
    map::Map map { map::new_map("balls") };
    arena_settings::ArenaSettings settings;
};

TEST(UpdatePlayersBalls, GoalsUnderEveryRegionMode)
{
    struct Case {
        uint8_t mode;
        IntVec2 goal_tile;
        uint16_t frequency;
        bool scores;
    };
    // Every case agrees with one rule: a goal scores unless in_map_region is true for the goal's
    // position under that mode and the ball's carrier frequency. So with mode 1 and frequency 0,
    // the goal at (900, 512) scores and the one at (100, 512) does not. Modes 0 and 9 score at the
    // goals tried.
    Case const cases[] = {
        { 0, { 100, 100 }, 0, true },
        { 1, { 100, 512 }, 0, false },
        { 1, { 900, 512 }, 0, true },
        { 2, { 512, 900 }, 1, false },
        { 2, { 512, 100 }, 1, true },
        { 3, { 900, 100 }, 1, false },
        { 3, { 100, 100 }, 1, true },
        { 4, { 900, 100 }, 1, true },
        { 4, { 100, 900 }, 1, false },
        { 5, { 512, 900 }, 5, false },
        { 5, { 100, 512 }, 5, true },
        { 6, { 512, 900 }, 5, true },
        { 6, { 512, 100 }, 5, false },
        { 9, { 512, 512 }, 0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int { c.mode } << " at " << c.goal_tile.x << ", " << c.goal_tile.y
                                        << " for " << c.frequency);
        // Each case gets a fresh arena with its GOAL_MODE and a single goal tile.
        BallArena world(plain_settings().u8(GOAL_MODE, c.mode));
        world.map.grid.set(static_cast<uint32_t>(c.goal_tile.x), static_cast<uint32_t>(c.goal_tile.y), map::TILE_GOAL);
        IntVec2 const goal = tile_centre(c.goal_tile.x, c.goal_tile.y);
        // The ball starts 30 000 left of the goal's centre and moves 10 000 per step. Five updates
        // take an unscored ball to goal.x + 20 000. last_stepped equal to the arena tick gives
        // exactly one step per update, and the large hold-off keeps any ship from catching it.
        world.ball(4) = moving_ball({ goal.x - 30'000, goal.y }, { 10'000, 0 });
        world.ball(4).carrier_frequency = c.frequency;
        world.ball(4).carrier = 1;
        world.ball(4).last_stepped = BALL_NEAR_WRAP;
        world.ball(4).zone_time = BALL_NEAR_WRAP;
        world.ball(4).catch_hold_off = 1000;
        // The third step reaches the goal's tile; a goal takes the ball out of play there.
        std::size_t goals = 0;
        // Goals are counted after each update because arena.events keeps only the latest update's
        // events.
        for (int i = 0; i < 5; ++i) {
            world.update();
            goals += static_cast<std::size_t>(std::count_if(world.arena.events.begin(), world.arena.events.end(),
                [](WeaponEvent const& event) { return event.kind == WeaponEventKind::Goal; }));
        }
        EXPECT_EQ(goals, c.scores ? 1u : 0u);
        EXPECT_EQ(world.ball(4).in_play, !c.scores);
        // A scored ball stays on the goal's centre, out of play; an unscored one rolls on through
        // the goal tile.
        EXPECT_EQ(world.ball(4).x, c.scores ? goal.x : goal.x + 20'000);
    }
}

TEST(UpdatePlayersBalls, GoalEventCarriesTheTileAndTheLastCarrier)
{
    for (player::PlayerId const carrier : { player::PlayerId { 1 }, player::PlayerId { 2 } }) {
        SCOPED_TRACE(carrier);
        BallArena world;
        world.map.grid.set(400, 400, map::TILE_GOAL);
        // A single step of 10 000 puts ball 6 on tile (400, 400)'s centre, so the goal comes on
        // the first update.
        world.ball(6) = moving_ball({ tile_centre(400, 400).x - 10'000, tile_centre(400, 400).y }, { 10'000, 0 });
        world.ball(6).carrier = carrier;
        world.ball(6).last_stepped = BALL_NEAR_WRAP;
        world.ball(6).catch_hold_off = 1000;
        world.update();
        ASSERT_EQ(world.arena.events.size(), 1u);
        auto const& goal = world.arena.events[0];
        EXPECT_EQ(goal.kind, WeaponEventKind::Goal);
        EXPECT_EQ((IntVec2 { goal.tile_x, goal.tile_y }), (IntVec2 { 400, 400 }));
        EXPECT_EQ(goal.ball, 6);
        // carried_last is 1 only when the ball's last carrier is the own ship 1.
        EXPECT_EQ(goal.carried_last, carrier == 1 ? 1 : 0);
        world.update();
        EXPECT_TRUE(world.arena.events.empty()) << "out of play until the zone reports it";
    }
}

TEST(UpdatePlayersBalls, StepsEveryMissedTickAndReportsBounces)
{
    // BALL_WALLS set to 1 makes the update bounce balls off walls, here the same column-110 wall
    // as in the ball_step cases.
    BallArena world(plain_settings().u8(BALL_WALLS, 1));
    fill(world.map, 110, 0, 110, 1023, 1);
    world.ball(0) = moving_ball({ 1'740'000, 1'600'000 }, { 5000, 0 });
    // last_stepped is four ticks behind and the update moves the tick one further, so this update
    // owes five steps.
    world.ball(0).last_stepped = base::tick_add(BALL_NEAR_WRAP, -4);
    world.ball(0).catch_hold_off = 1000;
    world.update();
    // Five steps: 1 745 000, 1 750 000, 1 755 000, bounce (1 755 000), 1 750 000.
    EXPECT_EQ(world.ball(0).x, 1'750'000);
    EXPECT_EQ(world.ball(0).last_stepped, base::tick_add(BALL_NEAR_WRAP, 1));
    ASSERT_EQ(world.arena.events.size(), 1u);
    EXPECT_EQ(world.arena.events[0].kind, WeaponEventKind::BallBounced);
    // The bounce event carries the x where the ball stood when it turned round.
    EXPECT_EQ(world.arena.events[0].x, 1'755'000);

    // However long a ball waited, one update gives it at most 6000 steps.
    world.ball(1) = moving_ball(tile_centre(500, 500), { 1, 0 });
    // This ball is 100 000 ticks behind with a velocity of 1 per step. The hold-off of 100 000
    // keeps it from being caught during the steps, so x grows by exactly the 6000-step cap.
    world.ball(1).last_stepped = base::tick_add(world.arena.tick, -100'000);
    world.ball(1).catch_hold_off = 100'000;
    world.update();
    EXPECT_EQ(world.ball(1).x, tile_centre(500, 500).x + 6000);
}

TEST(UpdatePlayersBalls, CatchTest)
{
    struct Case {
        char const* name;
        int32_t offset_pixels;
        player::PlayerId last_carrier;
        IntVec2 velocity;
        int16_t carry_delay;
        bool wall_between;
        bool clear_pickup;
        bool caught;
    };
    // Cases: a ball the own ship threw last can be taken back only once its velocity is 0, even
    // with the speed factor at 0. "thrown too recently" uses a carry delay of 50 while zone_time
    // is only ten ticks old. A wall tile between ship and ball blocks the catch only in the
    // clear-pickup case.
    Case const cases[] = {
        { "within reach", 20, 2, { 0, 0 }, 0, false, false, true },
        { "out of reach", 21, 2, { 0, 0 }, 0, false, false, false },
        { "own throw, still moving", 5, 1, { 10, 0 }, 0, false, false, false },
        { "own throw, at rest", 5, 1, { 0, 0 }, 0, false, false, true },
        { "thrown too recently", 5, 2, { 0, 0 }, 50, false, false, false },
        { "behind a wall", 19, 2, { 0, 0 }, 0, true, false, true },
        { "behind a wall, clear pickup", 19, 2, { 0, 0 }, 0, true, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = plain_settings().i16(BALL_CARRY_DELAY, c.carry_delay);
        // Only the clear-pickup case writes the record's first word; every other case keeps its
        // default.
        if (c.clear_pickup)
            builder.u32(arena_settings::record_offset::FIRST_WORD, 15u | (1u << 19));
        BallArena world(builder);
        // The own ship at the left edge of its tile, clear of a wall on the next tile.
        IntVec2 const own { 300 * TILE, tile_centre(300, 300).y };
        world.players.find_player_mut(1)->position = own;
        if (c.wall_between)
            world.map.grid.set(301, 300, 1);
        // The ball sits offset_pixels × 1000 to the right of the ship. A speed factor of 0 keeps
        // it from moving before the catch test.
        world.ball(2) = moving_ball({ own.x + c.offset_pixels * 1000, own.y }, c.velocity);
        world.ball(2).speed_factor = 0;
        world.ball(2).carrier = c.last_carrier;
        world.ball(2).zone_time = base::tick_add(BALL_NEAR_WRAP, -10);
        world.ball(2).last_stepped = BALL_NEAR_WRAP;
        world.update();
        // A catch sets the ball's hold-off to BALL_CATCH_HOLD_OFF and emits one BallPickedUp event
        // whose ball_time is the ball's zone_time. A miss leaves the hold-off at 0 and emits
        // nothing.
        EXPECT_EQ(world.ball(2).catch_hold_off, c.caught ? BALL_CATCH_HOLD_OFF : 0u);
        ASSERT_EQ(world.arena.events.size(), c.caught ? 1u : 0u);
        if (c.caught) {
            EXPECT_EQ(world.arena.events[0].kind, WeaponEventKind::BallPickedUp);
            EXPECT_EQ(world.arena.events[0].ball, 2);
            EXPECT_EQ(world.arena.events[0].ball_time, base::tick_add(BALL_NEAR_WRAP, -10));
        }
    }
}

TEST(UpdatePlayersBalls, TheOwnCatchIsThrownBackwardsWhenItsTimeRunsOut)
{
    // Ship type 1, the own ship's, throws at 3000.
    BallArena world(plain_settings().ship_u16(1, SHIP_BALL_THROW_SPEED, 3000));
    world.players.find_player_mut(1)->rotation = 10; // facing right
    world.players.find_player_mut(1)->velocity = { 500, -200 };
    // The own catch holds ball 5 with a countdown of 2: the first update only counts it down, the
    // second throws it.
    world.arena.balls.own_catch = OwnCatch { true, 5, 2 };
    world.update();
    EXPECT_TRUE(world.arena.events.empty());
    world.update();
    ASSERT_EQ(world.arena.events.size(), 1u);
    auto const& thrown = world.arena.events[0];
    EXPECT_EQ(thrown.kind, WeaponEventKind::BallThrown);
    EXPECT_EQ(thrown.ball, 5);
    // The result is the negation of the ship's velocity plus 3000 along its facing. Facing right,
    // that sum is (3500, -200), sent as (-3500, 200).
    EXPECT_EQ((IntVec2 { thrown.velocity_x, thrown.velocity_y }), (IntVec2 { -3500, 200 }));
    EXPECT_EQ(thrown.x, tile_centre(300, 300).x + 1000);
    EXPECT_FALSE(world.arena.balls.own_catch.caught);

    // Without a valid own position the event carries zeros.
    world.arena.balls.own_catch = OwnCatch { true, 1, 0 };
    world.players.find_player_mut(1)->position_valid = 0;
    world.update();
    ASSERT_EQ(world.arena.events.size(), 1u);
    EXPECT_EQ((IntVec2 { world.arena.events[0].x, world.arena.events[0].velocity_x }), IntVec2 {});
}

TEST(UpdatePlayersBalls, PickupWaitAndTheBallHold)
{
    BallArena world;
    // A countdown of 2: one update leaves the request waiting at 1, and the second ends the wait.
    world.arena.balls.pickup_request = BallPickupRequest { true, 2, 1 };
    world.update();
    EXPECT_TRUE(world.arena.balls.pickup_request.waiting);
    EXPECT_EQ(world.arena.balls.pickup_request.countdown, 1u);
    world.update();
    EXPECT_FALSE(world.arena.balls.pickup_request.waiting);

    // With hold set, the update stops before any ball work. The waiting request stays, the own
    // catch with countdown 1 is not thrown, and ball 0 is not stepped.
    world.arena.balls.hold = true;
    world.arena.balls.pickup_request = BallPickupRequest { true, 1, 1 };
    world.arena.balls.own_catch = OwnCatch { true, 1, 1 };
    world.ball(0) = moving_ball(tile_centre(500, 500), { 1000, 0 });
    world.ball(0).last_stepped = world.arena.tick;
    world.update();
    EXPECT_TRUE(world.arena.balls.pickup_request.waiting);
    EXPECT_TRUE(world.arena.balls.own_catch.caught);
    EXPECT_EQ(world.ball(0).x, tile_centre(500, 500).x) << "the hold stops the update before the balls";
}

}
}
