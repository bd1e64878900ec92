// Forecast sampling: the wall check of the one-tick path, the gates that allow a sample, and when one is taken.
#include "native_latency/forecast.h"
#include "platform/trace_file.h"
#include "support/manual_clock.h"
#include "support/world_builder.h"

#include <gtest/gtest.h>

namespace quellix::native_latency {
namespace {

// The player the rig adds and flies as its own ship; a sample must name this id as its player.
constexpr player::PlayerId SELF = 3;
constexpr int32_t TILE = 16000;

TEST(BoxPathClear, WallsBricksAndLimits)
{
    // Tile (100,100) gets the value 1, which the "a wall touched" case expects to block. Tile
    // (200,200) is a brick tile with a brick record carrying 2, which lets frequency 2 through and
    // blocks frequency 3. Tile (300,300) is a brick tile with no record, and it blocks every
    // frequency.
    map::Map map = map::new_map("test");
    map.grid.set(100, 100, 1);
    map.grid.set(200, 200, map::TILE_BRICK);
    map.bricks.push_back({ 0, map::make_tile_record(200, 200, 0), 2 });
    map.grid.set(300, 300, map::TILE_BRICK);
    struct Case {
        char const* name;
        int32_t x0, y0, x1, y1;
        uint32_t radius;
        uint16_t frequency;
        bool clear;
    };
    // The middle of tile 500 (500 × 16000 + 8000 = 8,008,000), far from every tile set above, so
    // only the radius, step and edge limits decide the open-space cases.
    int32_t const open = 500 * TILE + 8000;
    // The limits these cases pin: a radius of 64 passes and 65 fails. A step of 16000 on each axis
    // passes, but 16001 on either axis fails. A box in tile 0 or tile 1023 fails. The box around
    // the middle of tile 99 reaches the wall in tile 100.
    Case const cases[] = {
        { "open space", open, open, open + 16000, open - 16000, 14, 0, true },
        { "radius 64", open, open, open, open, 64, 0, true },
        { "radius 65", open, open, open, open, 65, 0, false },
        { "a step of 16001", open, open, open + 16001, open, 1, 0, false },
        { "a step of 16001 up", open, open, open, open - 16001, 1, 0, false },
        { "below tile 0", 8000, 8000, 8000, 8000, 14, 0, false },
        { "beyond tile 1023", 1023 * TILE + 8000, open, 1023 * TILE + 8000, open, 14, 0, false },
        { "a wall touched", 99 * TILE + 8000, 100 * TILE + 8000, 99 * TILE + 8000, 100 * TILE + 8000, 14, 0, false },
        { "a brick of the own frequency", 200 * TILE + 8000, 200 * TILE + 8000, 200 * TILE + 8000, 200 * TILE + 8000, 1,
            2, true },
        { "a brick of another frequency", 200 * TILE + 8000, 200 * TILE + 8000, 200 * TILE + 8000, 200 * TILE + 8000, 1,
            3, false },
        { "a brick tile without a brick", 300 * TILE + 8000, 300 * TILE + 8000, 300 * TILE + 8000, 300 * TILE + 8000, 1,
            0, false },
    };
    // Each case is checked on its own, and the trace names the one that fails.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(box_path_clear(c.x0, c.y0, c.x1, c.y1, c.radius, map, c.frequency), c.clear);
    }
}

TEST(Forecast, RotationChangeTakesTheShortWayRound)
{
    // The wrap is at 40000: 39500 to 500 is +1000 forward across the wrap rather than -39000. An
    // exact half turn (0 to 20000) comes out negative.
    EXPECT_EQ(rotation_change(39500, 500), 1000);
    EXPECT_EQ(rotation_change(500, 39500), -1000);
    EXPECT_EQ(rotation_change(0, 20000), -20000);
    EXPECT_EQ(rotation_change(1000, 1000), 0);
}

// The ship starts at 512 × 16 on each axis with velocity (1500, -700) and is flying. Each test
// that needs a different situation changes one thing on a fresh rig.
struct ForecastRig {
    test::WorldBuilder builder;
    session::World& world = builder.world();

    ForecastRig()
    {
        builder.add_player(SELF, "self", 1, 0, 512 * 16, 512 * 16).velocity = { 1500, -700 };
        builder.flying(SELF);
    }
};

TEST(Forecast, MovementKeysAllowASampleAndAnyWeaponKeySuppressesIt)
{
    using input::InputAction;
    ForecastRig rig;
    input::ActionSets moving;
    moving.held = input::action_bit(InputAction::MoveForward) | input::action_bit(InputAction::MoveLeft)
        | input::action_bit(InputAction::Afterburner);
    auto const sample = sample_own_ship_motion(rig.world, moving);
    ASSERT_TRUE(sample);
    // The end position is the start scaled by 1000 plus one tick of velocity: 8192 × 1000 + 1500 =
    // 8,193,500, and 8,192,000 - 700 for y.
    EXPECT_EQ(sample->end_x, 512 * 16 * 1000 + 1500);
    EXPECT_EQ(sample->end_y, 512 * 16 * 1000 - 700);
    EXPECT_EQ(sample->player, SELF);

    InputAction const firing[] = { InputAction::Warp, InputAction::Attach, InputAction::Rocket, InputAction::Bullet,
        InputAction::Bomb, InputAction::Mine, InputAction::Thor, InputAction::Repel, InputAction::Burst,
        InputAction::Brick, InputAction::Portal };
    // Each action is added alone to a copy of the movement keys, once as held and once as newly
    // pressed; either one must suppress the sample.
    for (auto const action : firing) {
        SCOPED_TRACE(input::action_name(action));
        input::ActionSets held = moving;
        held.held |= input::action_bit(action);
        EXPECT_FALSE(sample_own_ship_motion(rig.world, held));
        input::ActionSets pressed = moving;
        pressed.pressed |= input::action_bit(action);
        EXPECT_FALSE(sample_own_ship_motion(rig.world, pressed));
    }
}

TEST(Forecast, TheShipsSituationGatesTheSample)
{
    struct Case {
        char const* name;
        void (*change)(session::World&);
    };
    Case const cases[] = {
        { "not playing", [](session::World& w) { w.connection.phase = net::ConnectionPhase::Disconnected; } },
        { "a paused tutorial",
            [](session::World& w) {
                w.tutorial = tutorial::tutorial_director_new(0);
                w.tutorial->pace.paused = true;
            } },
        { "a slowed tutorial",
            [](session::World& w) {
                w.tutorial = tutorial::tutorial_director_new(0);
                w.tutorial->pace.speed = 0.5f;
            } },
        { "too fast", [](session::World& w) { w.players.player_mut()->velocity.x = 16001; } },
        { "dead", [](session::World& w) { w.players.player_mut()->respawn_countdown = 5; } },
        { "turning too fast", [](session::World& w) { own_ship_controller(w)->stats.rotation_speed = 10001; } },
        { "rotation out of step", [](session::World& w) { own_ship_controller(w)->stats.fine_rotation = 5000; } },
        { "a shot this tick", [](session::World& w) { own_ship_controller(w)->stats.shot.type = 1; } },
        { "repelled", [](session::World& w) { own_ship_controller(w)->stats.repelled_timer = 3; } },
        { "gravity on the map", [](session::World& w) { w.map.object_lists[5].push_back(0); } },
        { "spectating", [](session::World& w) { w.controller = std::monostate {}; } },
    };
    // A fresh rig per case makes sure that only the case's own change causes the refusal.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ForecastRig rig;
        c.change(rig.world);
        EXPECT_FALSE(sample_own_ship_motion(rig.world, {}));
    }
    // The paused flag is still set here; a done tutorial must be ignored even when paused.
    ForecastRig done;
    done.world.tutorial = tutorial::tutorial_director_new(0);
    done.world.tutorial->pace.paused = true;
    done.world.tutorial->pace.done = true;
    EXPECT_TRUE(sample_own_ship_motion(done.world, {})) << "a finished tutorial no longer gates";
}

TEST(Forecast, TakenForTheTraceOnlyWhenDueAndPublishedOnlyWithPrediction)
{
    test::ManualClock clock;
    ForecastRig rig;
    ControlTrace closed(nullptr, clock);
    // The result follows the prediction flag even with no trace file: false with prediction off,
    // true with it on.
    EXPECT_FALSE(maybe_trace_forecast(closed, rig.world, {}, false));
    EXPECT_TRUE(maybe_trace_forecast(closed, rig.world, {}, true));
    EXPECT_FALSE(rig.world.control_trace.forecast_checkpoint) << "nothing traced with the trace closed";

    test::TempDir dir;
    ControlTrace open(platform::create_trace_file((dir.path() / "c.jsonl").string()), clock);
    // The tutorial is marked done only so it no longer gates the sample; an undone one would
    // refuse it.
    rig.world.tutorial = tutorial::tutorial_director_new(0);
    rig.world.tutorial->pace.done = true;
    // With prediction off nothing is published, but the forecast is still queued for the trace.
    EXPECT_FALSE(maybe_trace_forecast(open, rig.world, {}, false)) << "prediction off publishes nothing";
    EXPECT_EQ(rig.world.control_trace.forecasts_pending.size(), 1u);
    (void)maybe_trace_forecast(open, rig.world, {}, false);
    EXPECT_EQ(rig.world.control_trace.forecasts_pending.size(), 1u) << "same tick, mask and input: not due";
    // A new tick makes a forecast due again, so a second one is queued.
    rig.world.arena.tick += 1;
    (void)maybe_trace_forecast(open, rig.world, {}, true);
    EXPECT_EQ(rig.world.control_trace.forecasts_pending.size(), 2u);
}

}
}
