// Ship movement: wall and corner bounces, the safe zone and the respawn wait; the remote ships' smoothing and
// extrapolation (with repels met on the way); the probes; and the order of the player update.
#include "simulation/player_simulation.h"

#include "base/game_time.h"
#include "simulation/simulation_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quellix::simulation {
namespace {

using namespace testing_support;
using player::IntVec2;
using player::Player;

// Five ticks below TICK_MASK, so a few updates carry the arena's tick across the wrap back to 0.
constexpr uint32_t PLAYERS_NEAR_WRAP = base::TICK_MASK - 5;

TEST(MovePlayer, BouncesOffWallsOnEachAxis)
{
    // Ship radius 14 pixels; wall tiles at column 110 (right), 90 (left), row 110 (below), row 90 (above).
    map::Map map = map::new_map("walls");
    // Tiles are 16 000 units wide, so column 110 begins at 1 760 000 and the right edge of a 14
    // 000-radius ship can reach 1 745 999 at most.
    fill(map, 110, 90, 110, 110, 1);
    fill(map, 90, 90, 90, 110, 1);
    fill(map, 90, 110, 110, 110, 1);
    fill(map, 90, 90, 110, 90, 1);
    struct Case {
        char const* name;
        int16_t bounce_factor;
        IntVec2 start;
        IntVec2 velocity;
        IntVec2 position;
        IntVec2 after;
    };
    // The rows show that x moves before y. In "right, factor 32" the x bounce halves both speeds
    // before y moves only 150. In "down, factor 22" x has already moved the full -700 when the y
    // bounce scales both speeds by 16 / 22, truncating to -509 and -14 545. A factor of 0 gives
    // the same numbers as 16.
    Case const cases[] = {
        // Right edge stops one unit short of column 110; 20000 x 16 / 16.
        { "right, default factor", 0, { 1'730'000, 1'600'000 }, { 20'000, 300 }, { 1'745'999, 1'600'300 },
            { -20'000, 300 } },
        { "right, factor 32", 32, { 1'730'000, 1'600'000 }, { 20'000, 300 }, { 1'745'999, 1'600'150 },
            { -10'000, 150 } },
        // Moving left: x = 90 x 16000 + 16000 + 14000.
        { "left", 16, { 1'480'000, 1'600'000 }, { -20'000, 0 }, { 1'470'000, 1'600'000 }, { 20'000, 0 } },
        { "down, factor 22", 22, { 1'600'000, 1'730'000 }, { -700, 20'000 }, { 1'599'300, 1'745'999 },
            { -509, -14'545 } },
        { "up", 16, { 1'600'000, 1'480'000 }, { 0, -20'000 }, { 1'600'000, 1'470'000 }, { 0, 20'000 } },
        // A diagonal move into the corner bounces on both axes in one tick.
        { "corner", 16, { 1'730'000, 1'730'000 }, { 20'000, 20'000 }, { 1'745'999, 1'745'999 }, { -20'000, -20'000 } },
        // Clamped to the old position: a ship already touching the wall does not jump back.
        { "touching", 16, { 1'745'999, 1'600'000 }, { 5'000, 0 }, { 1'745'999, 1'600'000 }, { -5'000, 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const settings = plain_settings().i16(BOUNCE_FACTOR, c.bounce_factor).build();
        Player ship = ship_at(1, 1, 0, c.start, c.velocity);
        // move_player reports true when the step met a wall; every case here runs into one.
        EXPECT_TRUE(move_player(map, settings, ship));
        EXPECT_EQ(ship.position, c.position);
        EXPECT_EQ(ship.velocity, c.after);
    }
}

TEST(MovePlayer, FlyingFreeOrOffTheMap)
{
    map::Map map = map::new_map("open");
    auto const settings = plain_settings().build();
    Player free = ship_at(1, 1, 0, { 5'000'000, 5'000'000 }, { 12'345, -6'789 });
    // No walls on the open map, so the full velocity is added and false comes back.
    EXPECT_FALSE(move_player(map, settings, free));
    EXPECT_EQ(free.position, (IntVec2 { 5'012'345, 4'993'211 }));
    // The map's edge is a wall: a ship flying at the left edge stops with its edge on it.
    Player edge = ship_at(2, 1, 0, { 20'000, 5'000'000 }, { -10'000, 0 });
    // The map's left edge at 0 plus the 14 000 radius puts the centre at 14 000, and the default
    // factor reverses the x speed without shrinking it.
    EXPECT_TRUE(move_player(map, settings, edge));
    EXPECT_EQ(edge.position.x, 14'000);
    EXPECT_EQ(edge.velocity.x, 10'000);
    // Saturating sums: a position near the limit does not wrap.
    Player far = ship_at(3, 1, 0, { 2'147'000'000, 5'000'000 }, { 2'000'000, 0 });
    EXPECT_TRUE(move_player(map, settings, far));
    EXPECT_GT(far.position.x, 0);
}

TEST(MovePlayer, SafeZoneBitFollowsTheTile)
{
    map::Map map = map::new_map("safe");
    map.grid.set(100, 100, map::TILE_SAFE_ZONE);
    auto const settings = plain_settings().build();
    Player ship = ship_at(1, 1, 0, tile_centre(100, 100));
    move_player(map, settings, ship);
    EXPECT_NE(ship.status & player::STATUS_SAFE_ZONE, 0);
    // 16 000 units is one tile per tick, so the next move takes the centre from tile 100 into tile
    // 101, which is not a safe-zone tile, and the bit is cleared.
    ship.velocity = { 16'000, 0 };
    move_player(map, settings, ship);
    EXPECT_EQ(ship.status & player::STATUS_SAFE_ZONE, 0);
}

TEST(MovePlayer, TimersAndTheRespawnWait)
{
    map::Map map = map::new_map("open");
    auto const settings = plain_settings().i16(ENTER_DELAY, 200).build();
    // A fresh death: enter delay + 103; the wreck drifts for 103 ticks, then is hidden.
    Player ship = ship_at(1, 1, 0, tile_centre(500, 500), { 1000, 0 });
    ship.respawn_countdown = 303;
    ship.status = player::STATUS_FLASH;
    ship.explosion_timer = 72;
    // The first move starts the flash timer and takes the explosion timer down by one.
    move_player(map, settings, ship);
    EXPECT_EQ(ship.flash_timer, 53u);
    EXPECT_EQ(ship.explosion_timer, 71u);
    // 101 more moves make 102 in all. The countdown reads 303 - 102 = 201, both timers have
    // stopped at 0 rather than going below, and the wreck is still shown.
    for (int tick = 1; tick < 102; ++tick)
        move_player(map, settings, ship);
    EXPECT_EQ(ship.position_valid, 1u);
    EXPECT_EQ(ship.respawn_countdown, 201);
    EXPECT_EQ(ship.explosion_timer, 0u);
    EXPECT_EQ(ship.flash_timer, 0u);
    // The 103rd move hides the ship without moving it, so only 102 steps of 1000 units are in the
    // position and the flash bit is gone.
    move_player(map, settings, ship);
    EXPECT_EQ(ship.position_valid, 0u);
    EXPECT_EQ(ship.position.x, tile_centre(500, 500).x + 102'000);
    EXPECT_EQ(ship.status & player::STATUS_FLASH, 0);

    // A negative enter delay counts as 0; a spectator's position stays.
    auto const negative = plain_settings().i16(ENTER_DELAY, -5).build();
    Player spectator = ship_at(2, arena_settings::SPECTATOR_SHIP, 0, tile_centre(500, 500), { 1000, 0 });
    spectator.respawn_countdown = 1;
    // With a countdown of 1 and the delay taken as 0, the spectator is neither hidden nor moved
    // despite its velocity, and no wall is reported.
    EXPECT_FALSE(move_player(map, negative, spectator));
    EXPECT_EQ(spectator.position_valid, 1u);
    EXPECT_EQ(spectator.position, tile_centre(500, 500));
}

TEST(TickPlayer, DisplayCorrectionDecaysAndGlideAdvances)
{
    map::Map map = map::new_map("open");
    auto const settings = plain_settings().build();
    Player ship = ship_at(1, 1, 0, tile_centre(500, 500));
    ship.display_correction = { 800, -100 };
    ship.correction_velocity = { 40, 3 };
    ship.glide_countdown = 2;
    ship.glide_step = { 5, -5 };
    // One tick moves the correction toward zero by its rate, adds one glide step to the offset and
    // counts the glide down once.
    EXPECT_FALSE(tick_player(map, settings, ship, false));
    // 800 - 100 + 40 = 740; -100 + 12 + 3 = -85; rates 40 - 10 = 30 and 3 - 0 = 3, which is cut to 0.
    EXPECT_EQ(ship.display_correction, (IntVec2 { 740, -85 }));
    EXPECT_EQ(ship.correction_velocity, (IntVec2 { 30, 0 }));
    EXPECT_EQ(ship.glide_offset, (IntVec2 { 5, -5 }));
    // The shown place is the position plus the display correction alone; the glide offset of 5, -5
    // is kept apart from it.
    EXPECT_EQ(ship.displayed_position, (IntVec2 { tile_centre(500, 500).x + 740, tile_centre(500, 500).y - 85 }));
    EXPECT_TRUE(ship.displayed_valid);
    tick_player(map, settings, ship, false);
    // The second tick takes the countdown from 1 to 0, and that last tick adds no step.
    EXPECT_EQ(ship.glide_countdown, 0);
    EXPECT_EQ(ship.glide_offset, (IntVec2 { 5, -5 })) << "the glide's last tick adds no step";
    EXPECT_EQ(ship.displayed_velocity, (IntVec2 { -92 + 30, 10 }));
}

TEST(TickPlayer, PlaysThePredictedPathOnlyWithEnoughSamples)
{
    map::Map map = map::new_map("open");
    auto const settings = plain_settings().build();
    Player ship = ship_at(1, 1, 0, tile_centre(500, 500));
    // Path steps are fractional. Each played step is added to the velocity rounded to the nearest
    // whole unit, and the part rounding dropped is carried in path_remainder. So 10.4 adds 10
    // leaving 0.4, and -0.6 adds -1 leaving +0.4.
    ship.predicted_path[0] = { 10.4f, -0.6f };
    ship.predicted_path[1] = { 0.2f, 0.0f };
    ship.sample_count = 5;
    tick_player(map, settings, ship, true);
    EXPECT_EQ(ship.velocity, (IntVec2 {})) << "five samples: no playback";
    // Restart the index so the six-sample run plays from step 0.
    ship.path_index = 0;
    ship.sample_count = 6;
    tick_player(map, settings, ship, true);
    EXPECT_EQ(ship.velocity, (IntVec2 { 10, -1 }));
    EXPECT_NEAR(ship.path_remainder.x, 0.4f, 1e-5f);
    EXPECT_NEAR(ship.path_remainder.y, 0.4f, 1e-5f);
    tick_player(map, settings, ship, true);
    // In y, 0 + 0.4 stays under a half, so y keeps -1.
    EXPECT_EQ(ship.velocity, (IntVec2 { 11, -1 })) << "0.2 + 0.4 rounds up";
    // At index 64 the index still advances but nothing is added to the velocity.
    ship.path_index = 64;
    tick_player(map, settings, ship, true);
    EXPECT_EQ(ship.path_index, 65u);
    EXPECT_EQ(ship.velocity, (IntVec2 { 11, -1 }));
}

// Counts predictor calls and keeps the frequency and ship inputs of the latest one. It empties the
// path and resets the index, so playback after it adds nothing to the velocity.
class CountingPredictor final : public PositionPredictor {
public:
    void update_prediction(
        Player& player, map::Map const&, uint16_t frequency, PredictorShipInputs const& ship) override
    {
        ++calls;
        last_frequency = frequency;
        last_inputs = ship;
        player.predicted_path = {};
        player.path_index = 0;
    }
    int calls { 0 };
    uint16_t last_frequency { 0 };
    PredictorShipInputs last_inputs;
};

// Builds a timestamped update at a position in units. ticks is how far the receiver carries it
// forward from packet_tick.
RemotePositionUpdate update_at(IntVec2 position, uint32_t packet_tick, uint32_t ticks = 0)
{
    RemotePositionUpdate update;
    update.x = position.x;
    update.y = position.y;
    update.has_timestamp = true;
    update.packet_tick = packet_tick;
    update.ticks_to_extrapolate = ticks;
    return update;
}

TEST(ApplyRemotePosition, SmoothsSmallJumpsAndSnapsLargeOnes)
{
    map::Map map = map::new_map("open");
    auto const settings = plain_settings().build();
    NoPrediction predictor;
    IntVec2 const start = tile_centre(500, 500);
    struct Case {
        char const* name;
        int32_t jump_x;
        bool snapped;
    };
    Case const cases[] = {
        { "10 pixels", 10'000, false },
        { "64 pixels", 64'000, false },
        { "70 pixels", 70'000, true },
    };
    // Jumps of up to 64 pixels are smoothed. The position takes the new value at once, the display
    // correction holds minus the jump so the ship is still shown where it was, and a 20-tick glide
    // starts with the offset at minus the jump and a step of jump / 20. For example, 10 000 gives
    // 500 per tick. At 70 pixels the ship snaps and nothing is smoothed.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Player ship = ship_at(1, 1, 0, start, { 100, 0 });
        // ticks is 0, so the 100-unit velocity adds nothing and the position equals the packet's.
        apply_remote_position(ship, update_at({ start.x + c.jump_x, start.y }, 10), map, settings, predictor);
        EXPECT_EQ(ship.position, (IntVec2 { start.x + c.jump_x, start.y }));
        EXPECT_EQ(ship.snapped, c.snapped);
        EXPECT_EQ(ship.display_correction, (c.snapped ? IntVec2 {} : IntVec2 { -c.jump_x, 0 }));
        EXPECT_EQ(ship.last_correction, ship.display_correction);
        EXPECT_EQ(ship.update_count, 1u);
        // The glide covers jumps up to 64 pixels.
        EXPECT_EQ(ship.glide_countdown, c.jump_x <= 64'000 ? 20 : 0);
        EXPECT_EQ(ship.glide_step.x, c.jump_x <= 64'000 ? c.jump_x / 20 : 0);
        EXPECT_EQ(ship.glide_offset.x, c.jump_x <= 64'000 ? -c.jump_x : 0);
    }
}

TEST(ApplyRemotePosition, LineOfSightAndFlashSnap)
{
    map::Map map = map::new_map("walled");
    // A wall column in the next tile lies between the ship and the point 40 pixels to its right.
    fill(map, 501, 490, 501, 510, 1);
    auto const settings = plain_settings().build();
    NoPrediction predictor;
    IntVec2 const start = tile_centre(500, 500);
    IntVec2 const behind { start.x + 40'000, start.y };
    // A 40-pixel jump would be smoothed, but with the check on, the wall in between forces a snap.
    for (bool const check : { false, true }) {
        SCOPED_TRACE(check ? "line of sight checked" : "unchecked");
        Player ship = ship_at(1, 1, 0, start);
        auto update = update_at(behind, 10);
        update.check_line_of_sight = check;
        apply_remote_position(ship, update, map, settings, predictor);
        EXPECT_EQ(ship.snapped, check);
    }
    // A flashing ship snaps even on a one-pixel jump.
    Player flashed = ship_at(1, 1, 0, start);
    flashed.status = player::STATUS_FLASH;
    flashed.sample_count = 3;
    apply_remote_position(flashed, update_at({ start.x + 1000, start.y }, 10), map, settings, predictor);
    EXPECT_TRUE(flashed.snapped);
    EXPECT_EQ(flashed.sample_count, 0) << "a flash clears the history";
}

TEST(ApplyRemotePosition, FirstPositionClearsTheDisplay)
{
    map::Map map = map::new_map("open");
    auto const settings = plain_settings().build();
    NoPrediction predictor;
    Player ship = ship_at(1, 1, 0, {});
    ship.position_valid = 0;
    ship.display_correction = { 5, 5 };
    ship.displayed_valid = true;
    ship.glide_countdown = 4;
    ship.velocity = { 1000, 0 };
    // The ship has no valid position, so the packet gives its first. Three ticks of extrapolation
    // at the ship's 1000 units per tick add 3000 in x. The old correction, shown place and glide
    // are dropped, and this first position is not counted as an update.
    apply_remote_position(ship, update_at(tile_centre(10, 10), 100, 3), map, settings, predictor);
    EXPECT_EQ(ship.position_valid, 1u);
    EXPECT_EQ(ship.position, (IntVec2 { tile_centre(10, 10).x + 3000, tile_centre(10, 10).y }));
    EXPECT_EQ(ship.display_correction, IntVec2 {});
    EXPECT_FALSE(ship.displayed_valid);
    EXPECT_EQ(ship.glide_countdown, 0);
    EXPECT_EQ(ship.update_count, 0u);
}

TEST(ApplyRemotePosition, ReappliesARecentRepelAtItsTick)
{
    // 10 ticks of delay and a repel recorded for the 4th: the copy is pushed at step 4 and moves 7 times at the
    // repel speed.
    map::Map map = map::new_map("open");
    auto const settings = plain_settings().i32(REPEL_SPEED, 4000).i16(REPEL_DISTANCE, 100).build();
    NoPrediction predictor;
    // Once mid-range and once near the wrap, where the ten extrapolated ticks run past TICK_MASK,
    // so the repel's tick must be matched across the wrap.
    for (uint32_t const packet_tick : { 1000u, PLAYERS_NEAR_WRAP }) {
        SCOPED_TRACE(packet_tick);
        IntVec2 const at = tile_centre(500, 500);
        Player ship = ship_at(1, 1, 0, at);
        ship.recent_repels.push_back({ at.x - 50'000, at.y, packet_tick }); // not after the packet: dropped
        ship.recent_repels.push_back({ at.x - 50'000, at.y, base::tick_add(packet_tick, 4) });
        apply_remote_position(ship, update_at(at, packet_tick, 10), map, settings, predictor);
        EXPECT_EQ(ship.recent_repels.size(), 1u);
        // The repel point lies to the left, so the ship leaves at the repel speed to the right; it
        // had no speed before the push.
        EXPECT_EQ(ship.position, (IntVec2 { at.x + 7 * 4000, at.y }));
        EXPECT_EQ(ship.velocity, (IntVec2 { 4000, 0 }));
        EXPECT_EQ(ship.repel_count, 1);
    }
}

TEST(ApplyRemotePosition, KeepsThePredictorHistory)
{
    map::Map map = map::new_map("open");
    auto const settings = plain_settings()
                              .ship_u16(3, arena_settings::ship_offset::INITIAL_THRUST, 120)
                              .ship_u16(3, arena_settings::ship_offset::INITIAL_SPEED, 2500)
                              .build();
    CountingPredictor predictor;
    Player ship = ship_at(7, 3, 2, tile_centre(500, 500), { 3000, 0 });
    // Each x carries 999 extra units that the stored pixel must drop; y is pixel 8008.
    auto update = [&](int32_t pixel_x, uint32_t tick) {
        auto u = update_at({ pixel_x * 1000 + 999, 8'008'000 }, tick);
        u.predictor_on = true;
        apply_remote_position(ship, u, map, settings, predictor);
    };
    update(8008, 100);
    ASSERT_EQ(ship.sample_count, 1);
    EXPECT_EQ(ship.samples[0].pixel_x, 8008) << "floored to whole pixels";
    EXPECT_EQ(ship.samples[0].initial_thrust, 120);
    // The predictor gets the ship's frequency 2, and its inputs come from ship 3's settings.
    EXPECT_EQ(predictor.last_frequency, 2);
    EXPECT_EQ(predictor.last_inputs.ship_index, 2);
    EXPECT_FLOAT_EQ(predictor.last_inputs.initial_speed, 2500.0f);
    update(8038, 110); // 30 pixels in 10 ticks: within 8 x 10 + 32
    EXPECT_EQ(ship.sample_count, 2);
    update(8040, 105); // not newer: replaces the last
    EXPECT_EQ(ship.sample_count, 2);
    EXPECT_EQ(ship.samples[1].tick, 105u);
    EXPECT_EQ(ship.samples[1].pixel_x, 8040);
    // From tick 105 to 106 is one tick, so the allowed move is 8 + 32 = 40 pixels, and 260 is far
    // beyond it.
    update(8300, 106); // too far for one tick: the history starts over
    EXPECT_EQ(ship.sample_count, 1);
    // Nine newer samples after the restart make ten, 8300 to 8309. The history holds eight, so
    // 8300 and 8301 fall out.
    for (uint32_t i = 1; i <= 9; ++i)
        update(8300 + static_cast<int32_t>(i), 106 + i);
    EXPECT_EQ(ship.sample_count, 8);
    EXPECT_EQ(ship.samples[0].pixel_x, 8302) << "the oldest shifted out";
    // The predictor runs on each update, also when a sample was replaced or the history restarted:
    // 4 + 9 = 13.
    EXPECT_EQ(predictor.calls, 13);
}

// Sets a path whose step k adds k + 1 units per tick along x.
class RampPredictor final : public PositionPredictor {
public:
    void update_prediction(Player& player, map::Map const&, uint16_t, PredictorShipInputs const&) override
    {
        for (std::size_t k = 0; k < player.predicted_path.size(); ++k)
            player.predicted_path[k] = { static_cast<float>(k + 1), 0.0f };
        // Starting at step 0 with no remainder lets the test tell exactly which steps were played.
        player.path_index = 0;
        player.path_remainder = {};
    }
};

TEST(ApplyRemotePosition, PlaybackGoesOnWhereTheExtrapolationStopped)
{
    // The copy flown 4 ticks to the present plays path steps 0 to 3; the ship then goes on with step 4, so no
    // step is added twice.
    map::Map map = map::new_map("open");
    auto const settings = plain_settings().build();
    RampPredictor predictor;
    Player ship = ship_at(7, 3, 0, tile_centre(500, 500), { 1000, 0 });
    // Six samples, one pixel and one tick apart. The new one at pixel 8014, tick 96, continues
    // them without a restart and makes seven, enough for playback.
    for (uint8_t i = 0; i < 6; ++i) {
        ship.samples[i].tick = 90u + i;
        ship.samples[i].pixel_x = 8008 + i;
        ship.samples[i].pixel_y = 8008;
    }
    ship.sample_count = 6;
    auto update = update_at({ 8'014'000, 8'008'000 }, 96, 4);
    update.predictor_on = true;
    apply_remote_position(ship, update, map, settings, predictor);
    ASSERT_EQ(ship.sample_count, 7);
    EXPECT_EQ(ship.path_index, 4u);
    // The velocity is raised before each extrapolated move, so the four moves are 1001, 1003, 1006
    // and 1010, and path_index stops at 4.
    EXPECT_EQ(ship.velocity, (IntVec2 { 1000 + 1 + 2 + 3 + 4, 0 }));
    EXPECT_EQ(ship.position.x, 8'014'000 + 1001 + 1003 + 1006 + 1010);
    // The next tick plays step 4, which adds 5.
    tick_player(map, settings, ship, true);
    EXPECT_EQ(ship.velocity, (IntVec2 { 1015, 0 }));
}

TEST(SegmentBlocked, StepsEveryFourPixels)
{
    map::Map map = map::new_map("walled");
    // A single wall tile halfway along the row between tiles 10 and 30.
    map.grid.set(20, 10, 1);
    IntVec2 const a = tile_centre(10, 10);
    EXPECT_TRUE(segment_blocked(map, a.x, a.y, tile_centre(30, 10).x, a.y, 0));
    EXPECT_FALSE(segment_blocked(map, a.x, a.y, tile_centre(19, 10).x, a.y, 0));
    EXPECT_FALSE(segment_blocked(map, a.x, a.y, a.x, a.y, 0));
    EXPECT_TRUE(segment_blocked(map, a.x, a.y, -5'000, a.y, 0)) << "leaving the map";
    // Endpoints far outside the map on both axes are reported blocked.
    EXPECT_TRUE(segment_blocked(map, a.x, a.y, 2'000'000'000, -2'000'000'000, 0));
}

TEST(ProbePlayerPath, ReportsAPixelWhoseCourseMeetsTheSameWalls)
{
    map::Map map = map::new_map("walled");
    fill(map, 100, 100, 100, 100, 1);
    auto const settings = plain_settings().build();
    // A default player gives no pixel.
    EXPECT_FALSE(probe_player_path(map, settings, Player {}, 20));
    // Moving straight: the whole pixel meets what the exact course meets.
    Player straight = ship_at(1, 1, 0, { 1'500'400, 1'608'700 }, { 5000, 0 });
    EXPECT_EQ(probe_player_path(map, settings, straight, 20), (PixelPosition { 1500, 1608 }));
    // Just under the wall's bottom edge, moving up and right: the exact course passes below the corner, the
    // whole pixel grazes it; the pixel below misses it too.
    auto meets_wall = [&](Player copy, IntVec2 at) {
        copy.position = at;
        for (int tick = 0; tick < 20; ++tick) {
            if (move_player(map, settings, copy))
                return true;
        }
        return false;
    };
    Player grazing = ship_at(1, 1, 0, { 1'575'000, 1'630'600 }, { 1200, -25 });
    ASSERT_FALSE(meets_wall(grazing, grazing.position));
    ASSERT_TRUE(meets_wall(grazing, { 1'575'000, 1'630'000 }));
    // The floored pixel 1630 grazes a corner the exact course misses, so the probe reports 1631,
    // which misses like the exact course.
    EXPECT_EQ(probe_player_path(map, settings, grazing, 20), (PixelPosition { 1575, 1631 }));
    EXPECT_FALSE(meets_wall(grazing, { 1'575'000, 1'631'000 }));
}

TEST(ProbePlayerTicks, ComparesTheFirstWallTicks)
{
    map::Map map = map::new_map("walled");
    // A wall column over rows 0 to 1023, so every ship here flies along a row it crosses.
    fill(map, 110, 0, 110, 1023, 1);
    auto const settings = plain_settings().build();
    // Column 110 starts at 1 760 000; the right edge reaches it after (1 760 000 - 14 000 - x) / v ticks.
    auto ship = [](int32_t x, int32_t v) { return ship_at(1, 1, 0, { x, 8'000'000 }, { v, 0 }); };
    struct Case {
        char const* name;
        Player a;
        Player b;
        ProbeComparison expected;
    };
    // From x = 1 740 000 at 1000 per tick, the first hit is on tick (1 760 000 - 14 000 - 1 740
    // 000) / 1000 = 6; from 1 741 000 it is 5, and from 1 742 000 it is 4. The result pairs a flag
    // with the earlier first-hit tick. The flag is set when only one ship hits or the two first
    // hits are more than one tick apart. If neither ship hits, the result is empty.
    Case const cases[] = {
        { "neither", ship(1'000'000, 0), ship(1'000'000, 10), {} },
        { "only one", ship(1'740'000, 1000), ship(1'000'000, 10), { true, 6 } },
        { "one tick apart", ship(1'740'000, 1000), ship(1'741'000, 1000), { false, 5 } },
        { "two ticks apart", ship(1'740'000, 1000), ship(1'742'000, 1000), { true, 4 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe_player_ticks(map, settings, c.a, c.b, 20), c.expected);
    }
}

std::size_t count_kind(WeaponEvents const& events, WeaponEventKind kind)
{
    // Counts the events of one kind in the arena's list after an update.
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [&](WeaponEvent const& event) { return event.kind == kind; }));
}

// A small arena for the player update: the own ship 1 on frequency 0, remote ships 2 and 3 on frequency 1.
struct UpdateArena {
    // Enter delay 0, and each ship's last update is set to the start tick, so none counts as
    // silent at first.
    UpdateArena()
        : settings(plain_settings().i16(ENTER_DELAY, 0).build())
    {
        arena.tick = PLAYERS_NEAR_WRAP;
        players = table_of(1, ship_at(1, 1, 0, tile_centre(500, 500), {}, PLAYERS_NEAR_WRAP),
            ship_at(2, 2, 1, tile_centre(520, 500), { 1000, 0 }, PLAYERS_NEAR_WRAP),
            ship_at(3, 3, 1, tile_centre(540, 500), { 0, 2000 }, PLAYERS_NEAR_WRAP));
    }
    // Each call advances the arena by one tick.
    void update() { update_players(arena, players, map, settings); }
    Player& own() { return *players.find_player_mut(1); }
    Player& remote(player::PlayerId id) { return *players.find_player_mut(id); }

    ArenaState arena;
    player::PlayerTable players;
    map::Map map { map::new_map("update") };
    arena_settings::ArenaSettings settings;
};

TEST(UpdatePlayers, AdvancesTheTickAcrossTheWrap)
{
    UpdateArena world;
    for (int i = 0; i < 10; ++i)
        world.update();
    // TICK_MASK - 5 + 10 runs five past the mask, which lands on 4 after the wrap to 0.
    EXPECT_EQ(world.arena.tick, 4u);
    // Ten moves at 1000 per tick; with no correction the shown place equals the position.
    EXPECT_EQ(world.remote(2).position.x, tile_centre(520, 500).x + 10'000);
    EXPECT_EQ(world.remote(2).displayed_position, world.remote(2).position);
}

TEST(UpdatePlayers, OwnBumpCarriesTheImpactSpeed)
{
    UpdateArena world;
    // Column 502 begins at 8 032 000. The own ship's right edge starts at 8 022 000, so the first
    // 6000 move misses and the second, reaching 8 034 000, hits.
    fill(world.map, 502, 400, 502, 600, 1);
    world.own().velocity = { 6000, 8000 };
    world.arena.events.push_back(WeaponEvent {}); // emptied by the update
    world.update();
    world.update();
    ASSERT_EQ(world.arena.events.size(), 1u);
    auto const& bump = world.arena.events[0];
    EXPECT_EQ(bump.kind, WeaponEventKind::OwnShipBumped);
    // The event carries the tick the second update reached.
    EXPECT_EQ(bump.tick, base::tick_add(PLAYERS_NEAR_WRAP, 2));
    // The impact speed is the length of the 6000, 8000 velocity: 10 000.
    EXPECT_FLOAT_EQ(bump.impact_speed, 10000.0f);
    EXPECT_EQ(bump.x, world.own().position.x);
    EXPECT_EQ(world.own().last_bump, base::tick_add(PLAYERS_NEAR_WRAP, 2));
}

TEST(UpdatePlayers, DoorClosingOnTheOwnShip)
{
    UpdateArena world;
    // Two door records, only the first under the own ship; the grid holds the closed tile at that
    // one.
    world.map.doors.push_back(map::make_tile_record(500, 500, 162));
    world.map.doors.push_back(map::make_tile_record(600, 500, 162));
    world.map.grid.set(500, 500, 162);
    world.map.doors_changed = true;
    // The update gives one event for the door on the own ship and clears the flag.
    world.update();
    EXPECT_EQ(count_kind(world.arena.events, WeaponEventKind::DoorClosed), 1u);
    EXPECT_FALSE(world.map.doors_changed);
    world.update();
    EXPECT_EQ(count_kind(world.arena.events, WeaponEventKind::DoorClosed), 0u) << "only when the doors changed";
    // An open door (170) closes on nobody.
    world.map.grid.set(500, 500, map::TILE_OPEN_DOOR);
    world.map.doors_changed = true;
    world.update();
    EXPECT_EQ(count_kind(world.arena.events, WeaponEventKind::DoorClosed), 0u);
}

TEST(UpdatePlayers, HeldAndSilentRemoteShips)
{
    UpdateArena world;
    // Held until three ticks ahead, so after the first update 2 remain.
    world.remote(2).hold = base::tick_add(PLAYERS_NEAR_WRAP, 3);
    // After the update this ship has been silent for 200 ticks.
    world.remote(3).last_update_tick = base::tick_add(PLAYERS_NEAR_WRAP, -199);
    world.remote(3).display_correction = { 800, 0 };
    world.update();
    EXPECT_EQ(world.remote(2).position, tile_centre(520, 500)) << "held";
    EXPECT_EQ(world.remote(2).hold_remaining, 2u);
    EXPECT_EQ(world.remote(3).position.y, tile_centre(540, 500).y) << "silent for 200 ticks: stopped";
    EXPECT_EQ(world.remote(3).velocity, IntVec2 {});
    // The correction keeps shrinking while the ship is stopped: 800 - 100 = 700 in the shown
    // place.
    EXPECT_EQ(world.remote(3).displayed_position.x, tile_centre(540, 500).x + 700);
    world.update();
    world.update();
    EXPECT_EQ(world.remote(2).position, tile_centre(520, 500)) << "held through its hold tick";
    EXPECT_EQ(world.remote(2).hold_remaining, 0u);
    // Only the update after the hold tick moves it, by one velocity step.
    world.update();
    EXPECT_EQ(world.remote(2).position.x, tile_centre(520, 500).x + 1000);
}

TEST(UpdatePlayers, TurretsFollowTheirHosts)
{
    UpdateArena world;
    // The own ship, 1, is carried as a turret on remote ship 2.
    world.players.attach_turret(1, 2);
    world.own().predicted_path[0] = { 1.0f, 1.0f };
    world.update();
    EXPECT_EQ(world.own().position, world.remote(2).position);
    EXPECT_EQ(world.own().velocity, world.remote(2).velocity);
    // Riding the host empties the turret's predicted path.
    EXPECT_EQ(world.own().predicted_path[0][0], 0.0f);
    ASSERT_EQ(world.arena.events.size(), 1u);
    EXPECT_EQ(world.arena.events[0].kind, WeaponEventKind::CarriedAsTurret);

    // A silent host leaves its turret where it is; with the dead-host switch the turret also stops.
    world.remote(2).last_update_tick = base::tick_add(world.arena.tick, -300);
    IntVec2 const before = world.own().position;
    world.own().velocity = { 500, 0 };
    world.update();
    EXPECT_EQ(world.own().position.x, before.x + 500);
    EXPECT_TRUE(world.arena.events.empty());
    // Same settings, with bit 21 of the record's first word set as the dead-host switch.
    world.settings
        = plain_settings().i16(ENTER_DELAY, 0).u32(arena_settings::record_offset::FIRST_WORD, 15u | (1u << 21)).build();
    world.update();
    // The turret stays at its place and its speed is zeroed.
    EXPECT_EQ(world.own().position.x, before.x + 500);
    EXPECT_EQ(world.own().velocity, IntVec2 {});
}

// Players who cannot act (spectators, ships the zone has given no position) are put to rest and passed over by the
// tick's loops; the first write to one (a ship, a position) wakes it, and it acts from that tick on, also after it
// rested again.
TEST(UpdatePlayers, PlayersWhoCannotActRestUntilWrittenAndActOnceTheyCan)
{
    UpdateArena world;
    // Adds a player as a roster would list it: a ship and a fresh last-update tick, but no
    // position.
    auto listed = [&](player::PlayerId id, uint8_t ship) {
        Player record = player::new_player(id, "listed", "", ship, 1, 0, 0, false);
        record.last_update_tick = world.arena.tick;
        (void)world.players.add_player(std::move(record));
    };
    listed(40, arena_settings::SPECTATOR_SHIP);
    listed(41, 3);
    // Three quiet updates put both at rest before they are written.
    for (int tick = 0; tick < 3; ++tick)
        world.update();

    // The zone places the listed ship and gives the spectator a ship, as their packets would.
    IntVec2 const place = tile_centre(600, 600);
    auto& placed = world.remote(41);
    placed.position = place;
    placed.position_valid = 1;
    placed.velocity = { 1000, 0 };
    placed.last_update_tick = world.arena.tick;
    auto& boarded = world.remote(40);
    boarded.ship = 2;
    boarded.position = place;
    boarded.position_valid = 1;
    boarded.velocity = { 0, 500 };
    boarded.last_update_tick = world.arena.tick;
    world.update();
    world.update();
    // Two updates at 1000 and 500 per tick: each ship moved on both, so the write woke it at once.
    EXPECT_EQ(world.remote(41).position, (IntVec2 { place.x + 2000, place.y }));
    EXPECT_EQ(world.remote(40).position, (IntVec2 { place.x, place.y + 1000 }));

    // Back to spectating and at rest for a few ticks, then placed again: it flies at once.
    auto& left = world.remote(40);
    left.ship = arena_settings::SPECTATOR_SHIP;
    left.velocity = {};
    left.position_valid = 0;
    left.displayed_valid = false;
    for (int tick = 0; tick < 3; ++tick)
        world.update();
    // A spectator without a position stays where it was through these updates.
    EXPECT_EQ(world.remote(40).position, (IntVec2 { place.x, place.y + 1000 }));
    auto& again = world.remote(40);
    again.ship = 1;
    again.position_valid = 1;
    again.velocity = { -300, 0 };
    again.last_update_tick = world.arena.tick;
    // One update after the write, it has already moved by its velocity.
    world.update();
    EXPECT_EQ(world.remote(40).position, (IntVec2 { place.x - 300, place.y + 1000 }));
}

TEST(UpdatePlayers, DropsOldExtraBlocks)
{
    UpdateArena world;
    // Received 349 ticks before the start: the first update keeps it, and the second, one tick
    // later, drops it.
    world.remote(2).extra_block = player::ReceivedExtraBlock { {}, base::tick_add(PLAYERS_NEAR_WRAP, -349) };
    world.update();
    EXPECT_TRUE(world.remote(2).extra_block);
    world.update();
    EXPECT_FALSE(world.remote(2).extra_block);
}

// A record the tick leaves as it was is not written, so it keeps the storage it shares with the last snapshot;
// one the tick changes gets storage of its own. Each case's record stands alone in the table's second chunk,
// after positionless spectators that rest too.
TEST(UpdatePlayers, RecordsTheTickLeavesAsTheyAreKeepTheirStorage)
{
    uint32_t const now = PLAYERS_NEAR_WRAP;
    IntVec2 const place = tile_centre(560, 500);
    // Silent for 300 ticks, stopped and shown exactly at its position: the resting baseline that
    // the other cases change in one field.
    auto const at_rest = [&] {
        Player record = ship_at(40, 1, 1, place, {}, base::tick_add(now, -300));
        record.displayed_valid = true;
        record.displayed_position = place;
        return record;
    };
    auto const listed = [&](uint8_t ship) {
        Player record = player::new_player(40, "listed", "", ship, 1, 0, 0, false);
        record.last_update_tick = now;
        return record;
    };
    struct Case {
        char const* name;
        std::function<Player()> record;
        bool predictor_on;
        bool rests;
    };
    Case const cases[] = {
        { "a listed pilot who has not reported", [&] { return listed(3); }, true, true },
        { "a listed spectator", [&] { return listed(arena_settings::SPECTATOR_SHIP); }, true, true },
        { "silent, stopped and shown where it is", at_rest, true, true },
        { "held before its hold tick",
            [&] {
                Player record = ship_at(40, 1, 1, place, { 1000, 0 }, now);
                // The hold is five ticks ahead, so after one update four remain. A count of 4
                // already matches and nothing is written, while 5 must be counted down.
                record.hold = base::tick_add(now, 5);
                record.hold_remaining = 4;
                return record;
            },
            true, true },
        { "held, the ticks to its hold counted down",
            [&] {
                Player record = ship_at(40, 1, 1, place, { 1000, 0 }, now);
                record.hold = base::tick_add(now, 5);
                record.hold_remaining = 5;
                return record;
            },
            true, false },
        { "silent with a display correction left",
            [&] {
                Player record = at_rest();
                record.display_correction = { 800, 0 };
                return record;
            },
            true, false },
        { "silent and still moving",
            [&] {
                Player record = at_rest();
                record.velocity = { 100, 0 };
                return record;
            },
            true, false },
        { "silent with its shown place behind",
            [&] {
                Player record = at_rest();
                record.displayed_position.x -= 10;
                return record;
            },
            true, false },
        { "a flash timer running",
            [&] {
                Player record = at_rest();
                record.flash_timer = 5;
                return record;
            },
            true, false },
        { "an extra block that ages out",
            [&] {
                Player record = at_rest();
                // 400 ticks old, older than the 351 at which a block is dropped.
                record.extra_block = player::ReceivedExtraBlock { {}, base::tick_add(now, -400) };
                return record;
            },
            true, false },
        { "flying",
            [&] {
                return ship_at(40, 1, 1, place, { 1000, 0 }, now);
            },
            true, false },
        { "a spectator with a path to play",
            [&] {
                Player record = listed(arena_settings::SPECTATOR_SHIP);
                // Enough samples to play a path, which happens only while the predictor is on.
                record.sample_count = PREDICTED_PATH_MIN_SAMPLES;
                return record;
            },
            true, false },
        { "the same without the predictor",
            [&] {
                Player record = listed(arena_settings::SPECTATOR_SHIP);
                record.sample_count = PREDICTED_PATH_MIN_SAMPLES;
                return record;
            },
            false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateArena world;
        world.arena.predictor_on = c.predictor_on;
        // Fill the first chunk with listed spectators so record 40 is the first of the second
        // chunk.
        for (player::PlayerId id = 10; world.players.size() < player::PLAYER_CHUNK_RECORDS; ++id) {
            Player filler = player::new_player(id, "listed", "", arena_settings::SPECTATOR_SHIP, 1, 0, 0, false);
            filler.last_update_tick = now;
            ASSERT_TRUE(world.players.add_player(std::move(filler)));
        }
        ASSERT_TRUE(world.players.add_player(c.record()));
        std::size_t const slot = *world.players.slot_of(40);
        ASSERT_EQ(slot, player::PLAYER_CHUNK_RECORDS);
        // The copy keeps the table's record storage, so an unwritten record has the same address
        // in both.
        player::PlayerTable const snapshot = world.players;
        Player const before = snapshot.record(slot);
        world.update();
        // The same address means the tick left the record unwritten. A written record got its own
        // storage, and the snapshot's values stay as they were.
        EXPECT_EQ(&world.players.record(slot) == &snapshot.record(slot), c.rests);
        EXPECT_EQ(snapshot.record(slot).position, before.position) << "the snapshot's record was written";
        EXPECT_EQ(snapshot.record(slot).flash_timer, before.flash_timer);
        EXPECT_EQ(snapshot.record(slot).path_index, before.path_index);
    }
}

}
}
