// The own ship's tick driven tick by tick: turning, thrust and the speed cap, the turret, energy and toggled
// items, wormholes, warp tiles, the dead ship, the respawn, the crown timer, the sparks of a stopped recharge,
// the exhaust trail and the forecast.
#include "simulation/ship_controller/ship_controller.h"

#include "simulation/ship_control_test_support.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quellix::simulation::ship_controller {
namespace {

using namespace testing_support;
using input::InputAction;
using A = InputAction;
using player::IntVec2;

// Drives the own ship's per-tick update through ShipArena. Each case sets fields of the ship's
// stats and its player record, calls step with held and pressed action sets built by actions, then
// reads the same fields back. Most tests are tables of cases, each on a fresh arena and labelled
// with SCOPED_TRACE so a failure names its case. Positions are in thousandths of a pixel and the
// fine heading in thousandths of one of 40 coarse steps, which is why the checks divide by 1000.
// random_rotation and forecast_own_ship are also called directly, and the forecast is compared
// against a real step.
IntVec2 spawn_centre() { return tile_centre(SPAWN_TILE, SPAWN_TILE); }

// The fine heading counts 1000 per step and 40,000 per full turn, and it wraps both ways. Turning
// left from 100 by 250 gives -150, stored as 39,850. Turning right from 39,900 gives 40,150,
// stored as 150. A shut-down engine turns only 33 instead of 250, while a timer of 1 already turns
// in full.
TEST(ShipControllerTick, TurnsByTheHeldKeys)
{
    struct Case {
        char const* name;
        std::initializer_list<InputAction> held;
        uint32_t start;
        uint32_t shutdown;
        // A timer in ticks; 0 means the engine runs.
        uint32_t expected;
    };
    Case const cases[] = {
        { "left and right held together cancel", { A::MoveLeft, A::MoveRight }, 100, 0, 100 },
        { "left wraps below zero", { A::MoveLeft }, 100, 0, 39'850 },
        { "right wraps past a full turn", { A::MoveRight }, 39'900, 0, 150 },
        { "a shut-down engine turns slowly", { A::MoveRight }, 0, 5, 33 },
        { "on the shutdown's last tick the turn is full again", { A::MoveRight }, 0, 1, 250 },
        { "nothing held", {}, 12'345, 0, 12'345 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipArena world;
        // A fixed turn rate of 250 per tick, so every expected heading follows from it.
        world.stats().rotation_speed = 250;
        world.stats().fine_rotation = c.start;
        world.stats().engine_shutdown_timer = c.shutdown;
        world.step(actions(c.held));
        EXPECT_EQ(world.stats().fine_rotation, c.expected);
        // The coarse heading follows the fine one: 39,850 becomes step 39 and 150 becomes step 0.
        EXPECT_EQ(world.own().rotation, c.expected / 1000 % 40);
    }
}

TEST(ShipControllerTick, ReadsTheHeldSetNotTheCancelledOne)
{
    // The key map's effective set keeps only MoveRight of the pair, but the ship's own rule for a held pair is
    // to keep its heading.
    input::ActionSets sets;
    std::vector<InputAction> const keys { A::MoveLeft, A::MoveRight };
    // Both keys go into the held set while the resolved set keeps only one, so a tick that read
    // the resolved set would turn right.
    input::update_action_sets(sets, keys, {}, true);
    ShipArena world;
    world.stats().fine_rotation = 5000;
    world.step(sets);
    // The heading stays at 5000 only if the tick used the held pair.
    EXPECT_EQ(world.stats().fine_rotation, 5000u);
}

// Forward thrust adds 20 against the up-pointing heading and reverse adds 20 the other way. The
// afterburner doubles the step to 40 for 500 energy. It needs more than its cost, so 500 energy
// leaves it off with nothing drained. Without forward or reverse it neither switches on nor
// drains.
TEST(ShipControllerTick, ThrustReverseAndAfterburner)
{
    struct Case {
        char const* name;
        std::initializer_list<InputAction> held;
        uint32_t energy;
        int32_t velocity_y;
        uint32_t energy_after;
        // The flags the tick sets for this step; holding both directions sets both flags while the
        // pushes cancel.
        uint8_t thrusting, reversing, afterburner;
    };
    // Rotation 0 points up: forward is -y. Recharge (10) comes after the afterburner's 500.
    Case const cases[] = {
        { "forward", { A::MoveForward }, 100'000, -20, 100'010, 1, 0, 0 },
        { "reverse", { A::MoveBackward }, 100'000, 20, 100'010, 0, 1, 0 },
        { "both thrust and cancel", { A::MoveForward, A::MoveBackward }, 100'000, 0, 100'010, 1, 1, 0 },
        { "afterburner", { A::MoveForward, A::Afterburner }, 100'000, -40, 99'510, 1, 0, 1 },
        { "afterburner on just its cost stays off", { A::MoveForward, A::Afterburner }, 500, -20, 510, 1, 0, 0 },
        { "afterburner without a direction", { A::Afterburner }, 100'000, 0, 100'010, 0, 0, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipArena world;
        world.stats().energy = c.energy;
        world.step(actions(c.held));
        EXPECT_EQ(world.own().velocity, (IntVec2 { 0, c.velocity_y }));
        EXPECT_EQ(world.stats().energy, c.energy_after);
        EXPECT_EQ(world.stats().thrusting, c.thrusting);
        EXPECT_EQ(world.stats().reversing, c.reversing);
        EXPECT_EQ(world.stats().afterburner_on, c.afterburner);
    }
}

// The default top speed of 2000 scales the whole velocity, so (3000, 4000), which is 5000 long,
// becomes (1200, 1600). The afterburner lifts the cap to 4000. A running rocket adds 100 along the
// heading and caps at 3000. A carried turret takes 5 off the thrust of 20 and 500 off the cap, and
// a flag carrier gains 10 thrust but loses 1000 of cap. INT32_MIN on both axes still ends on the
// diagonal at 2000/√2, 1414 each, and beside a rocket at 3000/√2, 2121.
TEST(ShipControllerTick, SpeedCapAndWhatChangesThrustAndCap)
{
    struct Case {
        char const* name;
        std::initializer_list<InputAction> held;
        IntVec2 velocity;
        // Timers in ticks; any nonzero value counts as running in these cases.
        uint32_t rocket, repelled, shutdown;
        bool turret_on_board;
        bool flag_carrier;
        IntVec2 expected;
    };
    Case const cases[] = {
        { "capped at the top speed", {}, { 0, -5000 }, 0, 0, 0, false, false, { 0, -2000 } },
        { "capped along its direction", {}, { 3000, 4000 }, 0, 0, 0, false, false, { 1200, 1600 } },
        { "not capped while repelled", {}, { 0, -5000 }, 0, 5, 0, false, false, { 0, -5000 } },
        { "afterburner raises the cap", { A::MoveForward, A::Afterburner }, { 0, -5000 }, 0, 0, 0, false, false,
            { 0, -4000 } },
        { "rocket thrust and the rocket's cap", {}, { 0, -2500 }, 10, 0, 0, false, false, { 0, -2600 } },
        { "rocket capped at its speed", {}, { 0, -5000 }, 10, 0, 0, false, false, { 0, -3000 } },
        { "no thrust while shut down", { A::MoveForward }, { 0, -100 }, 0, 0, 5, false, false, { 0, -100 } },
        { "a turret on board costs thrust", { A::MoveForward }, {}, 0, 0, 0, true, false, { 0, -15 } },
        { "a turret on board costs speed", {}, { 0, -5000 }, 0, 0, 0, true, false, { 0, -1500 } },
        { "a flag carrier's thrust", { A::MoveForward }, {}, 0, 0, 0, false, true, { 0, -30 } },
        { "a flag carrier's speed", {}, { 0, -5000 }, 0, 0, 0, false, true, { 0, -1000 } },
        { "saturated in both directions", {}, { INT32_MIN, INT32_MIN }, 0, 0, 0, false, false, { -1414, -1414 } },
        { "saturated beside a rocket", {}, { INT32_MAX, INT32_MIN }, 10, 0, 0, false, false, { 2121, -2121 } },
    };
    // Shared by every case and copied into each arena, so the rocket, turret and flag carrier
    // values exist throughout but only matter where a case turns them on.
    auto builder = ship_control_settings();
    builder.i32(ROCKET_THRUST, 100).i32(ROCKET_SPEED, 3000);
    // The own ship reads ship 1's values, as the 15 and 1500 in the turret cases show.
    builder.ship_i16(1, SHIP_TURRET_THRUST_PENALTY, 5).ship_i16(1, SHIP_TURRET_SPEED_PENALTY, 500);
    builder.i16(FLAG_CARRIER_THRUST_ADJUSTMENT, 10).i16(FLAG_CARRIER_SPEED_ADJUSTMENT, -1000);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipArena world(builder);
        world.own().velocity = c.velocity;
        world.stats().rocket_timer = c.rocket;
        world.stats().repelled_timer = c.repelled;
        world.stats().engine_shutdown_timer = c.shutdown;
        if (c.turret_on_board)
            world.own().turrets.push_back(7);
        if (c.flag_carrier)
            world.own().flags_carried = 1;
        world.step(actions(c.held));
        EXPECT_EQ(world.own().velocity, c.expected);
    }
}

// A ship riding another as its turret ignores thrust and the cap, so -5000 survives. Its
// afterburner still switches on and is charged for.
TEST(ShipControllerTick, ATurretNeitherThrustsNorIsCappedButItsAfterburnerDrains)
{
    ShipArena world;
    // Player 2, flying ship 0, is the carrier, and the own ship is attached to it as a turret.
    world.add(2, 0, tile_centre(400, 400));
    world.players.attach_turret(OWN_ID, 2);
    world.own().velocity = { 0, -5000 };
    world.stats().energy = 100'000;
    world.step(actions({ A::MoveForward, A::Afterburner }));
    EXPECT_EQ(world.own().velocity, (IntVec2 { 0, -5000 }));
    EXPECT_EQ(world.stats().thrusting, 0);
    EXPECT_EQ(world.stats().afterburner_on, 1);
    EXPECT_EQ(world.stats().energy, 100'000u - AFTERBURNER_ENERGY + RECHARGE);
}

// The recharge adds 10 but stops at the full tank, so a ship 4 short ends exactly full.
TEST(ShipControllerTick, RechargeUpToTheMaximumUnlessStopped)
{
    ShipArena world;
    world.stats().energy = FULL_ENERGY - 4;
    world.step();
    EXPECT_EQ(world.stats().energy, FULL_ENERGY);

    world.stats().energy = 1000;
    // While the stop timer runs, the tick adds nothing.
    world.stats().recharge_stop_timer = 3;
    world.step();
    EXPECT_EQ(world.stats().energy, 1000u);
}

// Each pressed key flips its item if owned and plays its sound. Switching a status item on drains
// its cost that tick (stealth 6, cloak 5, XRadar 8, antiwarp 7), multifire costs nothing, and
// switching off plays SOUND_OFF. Pressed together, multifire comes first and the status items
// follow in a fixed order, so stealth sounds before antiwarp whatever order the keys came in, and
// the two drain 6 + 7 = 13.
TEST(ShipControllerTick, TogglesWithTheirSoundsAndDrains)
{
    struct Case {
        char const* name;
        std::initializer_list<InputAction> pressed;
        uint8_t owned;
        uint8_t status_before;
        uint8_t multifire_before;
        uint8_t status_after;
        uint8_t multifire_after;
        std::vector<uint8_t> sounds;
        uint32_t drained;
    };
    uint8_t const all_status_items = OWNED_STEALTH | OWNED_CLOAK | OWNED_XRADAR | OWNED_ANTIWARP;
    Case const cases[] = {
        { "stealth on", { A::Stealth }, all_status_items, 0, 0, 0x01, 0, { SOUND_STEALTH }, 6 },
        { "cloak on", { A::Cloak }, all_status_items, 0, 0, 0x02, 0, { SOUND_CLOAK }, 5 },
        { "XRadar on", { A::XRadar }, all_status_items, 0, 0, 0x04, 0, { SOUND_XRADAR }, 8 },
        { "antiwarp on", { A::Antiwarp }, all_status_items, 0, 0, 0x08, 0, { SOUND_ANTIWARP }, 7 },
        { "stealth off", { A::Stealth }, all_status_items, 0x01, 0, 0, 0, { SOUND_OFF }, 0 },
        { "not owned", { A::Cloak }, OWNED_STEALTH, 0, 0, 0, 0, {}, 0 },
        { "multifire on", { A::Multifire }, OWNED_MULTIFIRE, 0, 0, 0, 1, { SOUND_MULTIFIRE_ON }, 0 },
        { "multifire off", { A::Multifire }, OWNED_MULTIFIRE, 0, 1, 0, 0, { SOUND_MULTIFIRE_OFF }, 0 },
        { "multifire first, then the status items", { A::Antiwarp, A::Multifire, A::Stealth },
            all_status_items | OWNED_MULTIFIRE, 0, 0, 0x09, 1, { SOUND_MULTIFIRE_ON, SOUND_STEALTH, SOUND_ANTIWARP },
            13 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipArena world;
        // Without the owned bit the key does nothing, not even a sound.
        world.stats().owned = c.owned;
        world.stats().status = c.status_before;
        world.stats().multifire_on = c.multifire_before;
        // Plenty of energy, so no drain switches anything off.
        world.stats().energy = 100'000;
        // The first set holds the held keys and the second the pressed ones; toggles react to
        // presses.
        world.step(actions({}, c.pressed));
        // Only the four item bits are compared, leaving the other status bits out.
        EXPECT_EQ(world.stats().status & 0x0F, c.status_after);
        EXPECT_EQ(world.stats().multifire_on, c.multifire_after);
        EXPECT_EQ(world.stats().sound_events, c.sounds);
        EXPECT_EQ(world.stats().energy, 100'000 + RECHARGE - c.drained);
    }
}

TEST(ShipControllerTick, DrainsInOrderAndSwitchesOffWhatItCannotPay)
{
    ShipArena world;
    world.stats().status
        = player::STATUS_STEALTH | player::STATUS_CLOAK | player::STATUS_XRADAR | player::STATUS_ANTIWARP;
    world.stats().energy = 13;
    // With the recharge stopped the sum is exact: 13 - 6 - 5 = 2.
    world.stats().recharge_stop_timer = 10;
    world.step();
    // Stealth (6) and cloak (5) are paid; antiwarp (7) and XRadar (8) no longer can be.
    EXPECT_EQ(world.stats().status & 0x0F, player::STATUS_STEALTH | player::STATUS_CLOAK);
    EXPECT_EQ(world.stats().energy, 2u);
    // One SOUND_OFF for each item switched off for lack of energy.
    EXPECT_EQ(world.stats().sound_events, (std::vector<uint8_t> { SOUND_OFF, SOUND_OFF }));
    // The player record carries the same item bits as the stats.
    EXPECT_EQ(world.own().status & 0x0F, player::STATUS_STEALTH | player::STATUS_CLOAK);
}

// Losing the cloak sets the flash bit both when the key turns it off and when 3 energy cannot pay
// the cloak's 5 while the recharge is stopped.
TEST(ShipControllerTick, UncloakingFlashes)
{
    struct Case {
        char const* name;
        std::initializer_list<InputAction> pressed;
        uint32_t energy;
    };
    Case const cases[] = {
        { "by the key", { A::Cloak }, 100'000 },
        { "when the energy runs out", {}, 3 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipArena world;
        world.stats().status = player::STATUS_CLOAK;
        world.stats().energy = c.energy;
        world.stats().recharge_stop_timer = 10;
        world.step(actions({}, c.pressed));
        EXPECT_EQ(world.stats().status & player::STATUS_CLOAK, 0);
        EXPECT_NE(world.stats().status & player::STATUS_FLASH, 0);
        EXPECT_NE(world.own().status & player::STATUS_FLASH, 0);
    }
}

// A wormhole either bends the velocity or swallows the ship. With gravity 100 at 100 pixels out,
// the pull is 9 per tick toward the centre. Negative gravity pushes the same 9 away, yet at 30
// pixels out it still swallows the ship. At 320 pixels out it has no effect. A swallowed ship goes
// to the spawn centre, still, with one damage record, a warp-out point and the warp sound.
TEST(ShipControllerTick, Wormholes)
{
    struct Case {
        char const* name;
        int16_t gravity;
        int32_t offset_pixels;
        bool captured;
        int32_t velocity_x;
    };
    Case const cases[] = {
        { "exactly on the centre it is swallowed without a push", 100, 0, true, 0 },
        { "pulled toward the centre", 100, 100, false, -9 },
        { "pushed away by negative gravity", -100, 100, false, 9 },
        { "negative gravity still swallows it close in", -100, 30, true, 0 },
        { "out of reach", 100, 320, false, 0 },
    };
    uint32_t constexpr HOLE_X = 500;
    uint32_t constexpr HOLE_Y = 500;
    // The hole's centre in pixels: tile 500 at 16 pixels a tile, plus 40.
    int32_t constexpr CENTRE_PIXELS = 500 * 16 + 40;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = ship_control_settings();
        builder.ship_i16(1, SHIP_GRAVITY, c.gravity);
        // The start is in thousandths of a pixel and offset only along x, so the pull shows only
        // in velocity.x.
        ShipArena world(builder, IntVec2 { (CENTRE_PIXELS + c.offset_pixels) * 1000, CENTRE_PIXELS * 1000 });
        world.map.object_lists[GRAVITY_OBJECT_KIND].push_back(map::make_tile_record(HOLE_X, HOLE_Y, 220));
        world.step();
        if (c.captured) {
            EXPECT_EQ(world.own().position, spawn_centre());
            EXPECT_EQ(world.own().velocity, IntVec2 {});
            // A fifth of the energy is left, and the tick's recharge follows.
            EXPECT_EQ(world.stats().energy, FULL_ENERGY / 5 + RECHARGE);
            ASSERT_EQ(world.stats().damage_records.size(), 1u);
            // Records count in thousandths, so 1500 before and 1200 lost are the full 1,500,000
            // and four fifths of it.
            EXPECT_EQ(world.stats().damage_records[0].energy, 1500);
            EXPECT_EQ(world.stats().damage_records[0].damage, 1200);
            EXPECT_EQ(world.stats().warp_out_points.size(), 1u);
            EXPECT_EQ(world.stats().sound_events, std::vector<uint8_t> { SOUND_WARP });
        } else {
            EXPECT_EQ(world.own().velocity, (IntVec2 { c.velocity_x, 0 }));
            EXPECT_TRUE(world.stats().damage_records.empty());
        }
    }
}

// The bonus of 500 raises the cap while the hole pulls. Starting at 3000 upward and pulled
// sideways, the speed ends at the top speed plus 500, within 1.5 for the rounding of the scaled
// components.
TEST(ShipControllerTick, AWormholesPullRaisesTheSpeedCap)
{
    auto builder = ship_control_settings();
    builder.ship_i16(1, SHIP_GRAVITY, 100).ship_i16(1, SHIP_GRAVITY_BONUS, 500);
    int32_t constexpr CENTRE_PIXELS = 500 * 16 + 40;
    ShipArena world(builder, IntVec2 { (CENTRE_PIXELS + 100) * 1000, CENTRE_PIXELS * 1000 });
    world.map.object_lists[GRAVITY_OBJECT_KIND].push_back(map::make_tile_record(500, 500, 220));
    world.own().velocity = { 0, -3000 };
    world.step();
    auto const& v = world.own().velocity;
    EXPECT_NEAR(std::sqrt(double(v.x) * v.x + double(v.y) * v.y), TOP_SPEED + 500.0, 1.5);
}

// An instant warp tile warps on any tick; a timed one warps only on ticks divisible by 200, so
// 10,200 warps and 10,201 does not. A warp leaves exactly 1000 energy and one damage record.
TEST(ShipControllerTick, WarpTiles)
{
    struct Case {
        char const* name;
        uint8_t tile;
        uint32_t tick;
        bool warped;
    };
    Case const cases[] = {
        { "an instant warp tile", TILE_INSTANT_WARP, 10'001, true },
        { "a timed warp tile on a multiple of 200", TILE_TIMED_WARP, 10'200, true },
        { "a timed warp tile between", TILE_TIMED_WARP, 10'201, false },
        { "an open tile", 0, 10'200, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipArena world;
        // Tile (400, 400) is where the own ship starts.
        world.map.grid.set(400, 400, c.tile);
        world.tick = c.tick;
        world.step();
        EXPECT_EQ(world.own().position == spawn_centre(), c.warped);
        EXPECT_EQ(world.stats().energy, c.warped ? 1000u : FULL_ENERGY);
        EXPECT_EQ(world.stats().damage_records.size(), c.warped ? 1u : 0u);
    }
}

// At enter delay 100, a countdown of 101 means 102 ticks dead and the ship still glides, while 100
// means 103 ticks and it stops. With delay 0 or -5 and countdown 1 the ship has been dead 102
// ticks or fewer and glides. A dead ship ignores thrust and the warp key, gets no recharge and
// drops any attach wait.
TEST(ShipControllerTick, ADeadShipGlidesThenStops)
{
    struct Case {
        int16_t enter_delay;
        uint16_t countdown;
        bool stopped;
    };
    // Dead for (enter delay + 103 - countdown) ticks; it stops after 102.
    Case const cases[] = {
        { 100, 150, false },
        { 100, 101, false },
        { 100, 100, true },
        { 100, 5, true },
        { -5, 1, false },
        { 0, 1, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enter_delay << " " << c.countdown);
        auto builder = ship_control_settings();
        builder.i16(ENTER_DELAY, c.enter_delay);
        ShipArena world(builder);
        world.own().respawn_countdown = c.countdown;
        world.own().velocity = { 50, 60 };
        // Set so the step can be seen clearing it.
        world.stats().attach_wait = 1;
        world.stats().energy = 1000;
        world.step(actions({ A::MoveForward }, { A::Warp }));
        EXPECT_EQ(world.own().velocity, (c.stopped ? IntVec2 {} : IntVec2 { 50, 60 }));
        EXPECT_EQ(world.stats().attach_wait, 0u);
        EXPECT_EQ(world.stats().energy, 1000u);
    }
}

// A ship without a valid position is placed on the spawn tile's centre, still and flashing, with a
// full tank and a heading drawn from the tick.
TEST(ShipControllerTick, RespawnsAtASpawnPosition)
{
    ShipArena world;
    world.own().position_valid = 0;
    world.own().velocity = { 5, 5 };
    world.stats().energy = 7;
    world.stats().attach_wait = 1;
    world.step();
    EXPECT_EQ(world.own().position_valid, 1u);
    EXPECT_EQ(world.own().position, spawn_centre());
    EXPECT_EQ(world.own().velocity, IntVec2 {});
    EXPECT_NE(world.own().status & player::STATUS_FLASH, 0);
    EXPECT_EQ(world.own().rotation, 23); // random_rotation of tick 10000
    // The fine heading is the coarse step times 1000.
    EXPECT_EQ(world.stats().fine_rotation, 23'000u);
    EXPECT_EQ(world.stats().energy, FULL_ENERGY);
    EXPECT_EQ(world.stats().attach_wait, 0u);
}

// With the spawn blocked the ship stays unplaced. The refusal shows on the first failed tick and
// then only every 100 ticks: 99 more steps add nothing, and the hundredth adds the second message.
TEST(ShipControllerTick, ANowhereToSpawnMessageEveryHundredTicks)
{
    ShipArena world;
    // A tile value of 1 on the spawn tile makes every spawn attempt fail.
    world.map.grid.set(SPAWN_TILE, SPAWN_TILE, 1);
    world.own().position_valid = 0;
    auto count_shown = [&] {
        std::size_t count = 0;
        for (auto const& text : world.shown())
            count += text == INVALID_SPAWN_MESSAGE ? 1 : 0;
        return count;
    };
    world.step();
    EXPECT_EQ(count_shown(), 1u);
    EXPECT_EQ(world.messages.slots[0].colour, REFUSAL_COLOUR);
    for (int i = 0; i < 99; ++i)
        world.step();
    EXPECT_EQ(count_shown(), 1u);
    world.step();
    EXPECT_EQ(count_shown(), 2u);
    EXPECT_EQ(world.own().position_valid, 0u);
}

// The crown timer counts down once per step. Only when it reaches zero does the ship send one
// reliable packet and lose its crown, so a timer of 2 sends on the second step. A failing send is
// logged once under the controller's channel and the crown is dropped anyway.
TEST(ShipControllerTick, CrownTimerSendsItsPacketWhenItRunsOut)
{
    ShipArena world;
    world.stats().crown_timer = 2;
    world.own().crown = true;
    world.step();
    EXPECT_TRUE(world.sink.reliable().empty());
    EXPECT_TRUE(world.own().crown);
    world.step();
    EXPECT_EQ(world.sink.reliable(), std::vector<test::RecordingPacketSink::Bytes> { { 0x1E } });
    EXPECT_FALSE(world.own().crown);

    test::LogCapture log;
    world.stats().crown_timer = 1;
    world.own().crown = true;
    world.sink.fail_with(net::packet::SendError { net::packet::SendErrorKind::InvalidPacketSize });
    world.step();
    EXPECT_EQ(log.count("quellix::ship_controller", "invalid packet send size"), 1u);
    EXPECT_FALSE(world.own().crown);
}

// With the recharge stopped for 40 ticks, 30 steps leave two sparks, at ticks 10,005 and 10,020,
// fifteen ticks apart. Both sit at the ship's whole-pixel position because the ship does not move.
TEST(ShipControllerTick, SparksWhileTheRechargeIsStopped)
{
    ShipArena world;
    world.stats().recharge_stop_timer = 40;
    for (int i = 0; i < 30; ++i)
        world.step();
    IntVec2 const pixels { world.own().position.x / 1000, world.own().position.y / 1000 };
    EXPECT_EQ(world.controller.sparks,
        (std::vector<RechargeSparks> {
            { 10'005, pixels.x, pixels.y },
            { 10'020, pixels.x, pixels.y },
        }));
}

// Forward thrust drops one exhaust point 15 pixels behind the ship, snapped to whole pixels.
TEST(ShipControllerTick, ExhaustTrail)
{
    ShipArena world;
    IntVec2 const start = world.own().position;
    world.step(actions({ A::MoveForward }));
    ASSERT_EQ(world.stats().exhaust_points.size(), 1u);
    ExhaustPoint const first = world.stats().exhaust_points[0];
    // Behind the ship (rotation 0 points up): radius 14 + 1 pixels below it.
    EXPECT_EQ(first.x, start.x / 1000 * 1000);
    EXPECT_EQ(first.y, (start.y / 1000 + 15) * 1000);
    EXPECT_EQ(first.velocity_x, 0);
    // The ship's own -20 from this tick's thrust, plus 3200 pushed out behind it, makes 3180.
    EXPECT_EQ(first.velocity_y, -20 + 3200);
    EXPECT_EQ(first.life, EXHAUST_LIFE);
    EXPECT_EQ(first.rocket, 0);
    // The cooldown starts in full on the tick a point is made.
    EXPECT_EQ(world.stats().exhaust_cooldown, EXHAUST_COOLDOWN_TICKS);

    // Aged to 37 (no drift on odd lives), then to 36, where it drifts by twice its velocity and slows by half.
    world.step();
    // One step aged the point from EXHAUST_LIFE to 37, so EXHAUST_LIFE is 38 here.
    EXPECT_EQ(world.stats().exhaust_points[0].life, 37);
    EXPECT_EQ(world.stats().exhaust_points[0].y, first.y);
    world.step();
    EXPECT_EQ(world.stats().exhaust_points[0].y, first.y + 2 * 3180);
    EXPECT_EQ(world.stats().exhaust_points[0].velocity_y, 1590);

    // The next point may come only after the cooldown of 8 ticks.
    for (int i = 0; i < 5; ++i)
        world.step(actions({ A::MoveForward }));
    EXPECT_EQ(world.stats().exhaust_points.size(), 1u);
    world.step(actions({ A::MoveForward }));
    EXPECT_EQ(world.stats().exhaust_points.size(), 2u);

    // A point at the end of its life goes, the last point taking its place.
    world.stats().exhaust_points[0].life = 1;
    int32_t const younger = world.stats().exhaust_points[1].life;
    world.step();
    ASSERT_EQ(world.stats().exhaust_points.size(), 1u);
    // The survivor is the younger point, aged by this step.
    EXPECT_EQ(world.stats().exhaust_points[0].life, younger - 1);
}

// While the wait for the attach to player 2 is set, the fire key is ignored. The wait holds until
// the tick reaches attach_deadline; then it clears and the same key fires a bullet.
TEST(ShipControllerTick, ActionsWaitForTheAttachToComplete)
{
    ShipArena world;
    world.add(2, 0, tile_centre(400, 400));
    world.players.attach_turret(OWN_ID, 2);
    start_attach_wait(world.stats(), 2, world.tick);
    world.step(actions({ A::Bullet }));
    EXPECT_EQ(world.stats().shot.type, WEAPON_NONE);
    EXPECT_EQ(world.stats().attach_wait, 1u);

    // At the deadline the wait ends and the ship fires again.
    world.tick = world.stats().attach_deadline;
    world.step(actions({ A::Bullet }));
    EXPECT_EQ(world.stats().attach_wait, 0u);
    EXPECT_EQ(world.stats().shot.type, WEAPON_BULLET);
}

// If the own ship is not actually attached to player 2, the wait ends on the first step and the
// bullet goes out at once.
TEST(ShipControllerTick, AnAttachThatDidNotHappenEndsTheWait)
{
    ShipArena world;
    start_attach_wait(world.stats(), 2, world.tick);
    world.step(actions({ A::Bullet }));
    EXPECT_EQ(world.stats().attach_wait, 0u);
    EXPECT_EQ(world.stats().shot.type, WEAPON_BULLET);
}

// random_rotation maps a seed to a coarse heading and stores it times 1000 as the fine heading.
// These values pin the mapping, including seeds at the top of the 32-bit range.
TEST(RandomRotation, KnownValues)
{
    struct Case {
        uint32_t seed;
        uint8_t rotation;
    };
    Case const cases[] = { { 0, 3 }, { 1, 12 }, { 10'000, 23 }, { 10'001, 30 }, { 0x7FFF'FFFF, 10 },
        { 0xFFFF'FFFF, 37 }, { 123'456'789, 20 } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.seed);
        // A fresh ShipStats shows the call needs nothing else set.
        ShipStats stats;
        EXPECT_EQ(random_rotation(stats, c.seed), c.rotation);
        EXPECT_EQ(stats.fine_rotation, c.rotation * 1000u);
    }
}

// forecast_own_ship runs the tick's turn and thrust on a copy of the player and returns the fine
// heading, leaving the stats and the real player untouched. A real step then reaches the same fine
// heading, coarse heading and velocity.
TEST(ForecastOwnShip, MatchesTheTickAndLeavesTheControllerAlone)
{
    ShipArena world;
    world.stats().fine_rotation = 10'000;
    world.own().rotation = 10;
    auto const input = actions({ A::MoveRight, A::MoveForward });
    // The copy receives the forecast's changes.
    player::Player copy = world.own();
    uint32_t const forecast = forecast_own_ship(world.stats(), input, copy, world.settings);
    EXPECT_EQ(world.stats().fine_rotation, 10'000u);
    EXPECT_TRUE(world.stats().exhaust_points.empty());
    EXPECT_EQ(world.own().velocity, IntVec2 {});

    world.step(input);
    EXPECT_EQ(forecast, world.stats().fine_rotation);
    EXPECT_EQ(copy.rotation, world.own().rotation);
    EXPECT_EQ(copy.velocity, world.own().velocity);
}

// With one tick of shutdown left, the forecast still turns the slow 33, where the step in the
// first test turns in full. It also leaves the timer at 1.
TEST(ForecastOwnShip, KeepsTheSlowTurnOnTheShutdownsLastTick)
{
    ShipArena world;
    world.stats().engine_shutdown_timer = 1;
    player::Player copy = world.own();
    EXPECT_EQ(forecast_own_ship(world.stats(), actions({ A::MoveRight }), copy, world.settings), 33u);
    EXPECT_EQ(world.stats().engine_shutdown_timer, 1u);
}

}
}
