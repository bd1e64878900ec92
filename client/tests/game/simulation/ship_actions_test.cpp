// The own ship's actions through its tick: which shot or item a tick fires, the gates it closes, the items and
// energy it spends, the refusals with their messages and hold-back, warps, portals, antiwarp, bricks, rockets
// and ball throws, with the packets they hand to the sink.
#include "simulation/ship_controller/ship_actions.h"

#include "simulation/ship_control_test_support.h"
#include "simulation/weapon_info.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quellix::simulation::ship_controller {
namespace {

using namespace testing_support;
using input::InputAction;
using A = InputAction;
using player::IntVec2;
using Bytes = test::RecordingPacketSink::Bytes;

// The first step of a fresh ShipArena runs at this tick, so every gate a shot closes is written as
// an offset from T.
constexpr uint32_t T = START_TICK;
// The own ship sits at the centre of tile (400, 400): 6408 pixels on both axes.
constexpr int32_t OWN_PIXELS = 6408;
// The own position in the thousandths of a pixel that ShipArena positions use (positions elsewhere
// add pixels × 1000). 6408 × 1000 = 6,408,000 fits in uint32_t, and the fingerprint checks add it
// twice, once for x and once for y.
constexpr uint32_t WHOLE = OWN_PIXELS * 1000;

// Groups the four gate ticks so that one EXPECT_EQ compares them all. The defaulted == compares
// member by member in the declared order.
struct Gates {
    // Every expected Gates literal in this file follows this order: bullet, bomb, repel, item.
    uint32_t bullet, bomb, repel, item;
    bool operator==(Gates const&) const = default;
};

// Copies the gates in the same order as the fields of Gates, so a brace-initialised expectation
// lines up with ShipStats.
Gates gates_of(ShipStats const& stats)
{
    return { stats.bullet_gate, stats.bomb_gate, stats.repel_gate, stats.item_gate };
}

// Lets gtest print a mismatched Gates in the same field order instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, Gates const& g)
{
    return out << "{" << g.bullet << ", " << g.bomb << ", " << g.repel << ", " << g.item << "}";
}

// Builds a weapon that the mine limits count as a mine: a bomb type plus a set mine_flag. The
// position is in thousandths of a pixel, and the other fields keep their defaults.
Weapon mine_at(player::PlayerId owner, uint16_t frequency, IntVec2 position)
{
    Weapon weapon;
    weapon.description.type = WEAPON_BOMB;
    weapon.description.mine_flag = 1;
    weapon.owner = owner;
    weapon.owner_frequency = frequency;
    weapon.x = position.x;
    weapon.y = position.y;
    return weapon;
}

// Counts exact matches among the shown messages, so the hold-back checks can see a refusal
// repeated rather than only whether it appeared.
std::size_t count_shown(ShipArena const& world, std::string_view text)
{
    std::size_t count = 0;
    for (auto const& shown : world.shown())
        count += shown == text ? 1 : 0;
    return count;
}

// With both actions held in one tick, only the repel goes. It takes one of the ship's repels,
// costs no energy, and closes the repel gate for 51 ticks and the other three gates for the bomb
// delay.
TEST(ShipActions, ARepelGoesBeforeTheBullet)
{
    ShipArena world;
    // The first list given to actions is held and the optional second list is pressed; the burst
    // test below passes only a pressed action.
    world.step(actions({ A::Repel, A::Bullet }));
    EXPECT_EQ(world.stats().shot.type, WEAPON_REPEL);
    EXPECT_EQ(world.stats().repels, 1);
    EXPECT_EQ(world.stats().energy, FULL_ENERGY);
    // The repel gate opens 51 ticks on, separately from the bomb delay that holds the other three
    // gates.
    EXPECT_EQ(gates_of(world.stats()), (Gates { T + BOMB_DELAY, T + BOMB_DELAY, T + 51, T + BOMB_DELAY }));
}

// A pressed burst or thor that meets a closed gate is kept and fires when the gate opens, but only
// while the press is at most 10 ticks old.
TEST(ShipActions, BurstsAndThorsRememberAPressForTheBulletDelay)
{
    struct Case {
        char const* name;
        InputAction action;
        uint32_t gate_opens_in;
        std::optional<uint32_t> fires_after;
    };
    // The bullet delays are 10 ticks: a press is remembered that long.
    Case const cases[] = {
        { "a burst pressed 5 ticks early fires when its gate opens", A::Burst, 5, 5 },
        { "a burst pressed 10 ticks early still fires", A::Burst, 10, 10 },
        { "a burst pressed 12 ticks early is forgotten", A::Burst, 12, std::nullopt },
        { "a thor pressed 5 ticks early fires when its gate opens", A::Thor, 5, 5 },
        { "a thor pressed 12 ticks early is forgotten", A::Thor, 12, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipArena world;
        // A thor waits on the bomb gate and a burst on the item gate, so closing the matching gate
        // is what makes the press wait.
        bool const thor = c.action == A::Thor;
        (thor ? world.stats().bomb_gate : world.stats().item_gate) = T + c.gate_opens_in;
        std::optional<uint32_t> fired_after;
        // Runs up to 21 steps and stops at the first one that produces a shot. The step index is
        // then the number of ticks after the press, so a gate 10 ticks away fires at i = 10, and a
        // gate 12 away gives nothing through i = 20.
        for (uint32_t i = 0; i <= 20 && !fired_after; ++i) {
            // Only step 0 presses the action. Any later shot must come from the remembered press,
            // not from a new one.
            world.step(i == 0 ? actions({}, { c.action }) : actions({}));
            if (world.stats().shot.type != WEAPON_NONE)
                fired_after = i;
        }
        // nullopt on both sides means no shot came in the whole window.
        EXPECT_EQ(fired_after, c.fires_after);
        if (c.fires_after) {
            EXPECT_EQ(world.stats().shot.type, thor ? WEAPON_THOR : WEAPON_BURST);
        }
    }
}

// In a safe zone, shots are not fired, a bullet costs nothing and a brick is refused, while a
// rocket still starts. Every case also checks that the safe-zone status bit gets set.
TEST(ShipActions, TheSafeZone)
{
    struct Case {
        char const* name;
        std::initializer_list<InputAction> held;
        std::initializer_list<InputAction> pressed;
        std::function<void(ShipArena const&)> check;
    };
    // Each case runs in a fresh arena with the own tile made a safe zone, energy below full and
    // the ship moving.
    Case const cases[] = {
        { "a repel is not fired, not used, and the ship stops; the gates advance", { A::Repel }, {},
            [](ShipArena const& world) {
                // Two repels is the ship's starting count, so nothing was spent, yet the repel
                // gate still closes for 51 ticks.
                EXPECT_EQ(world.controller.stats.repels, 2);
                EXPECT_EQ(world.controller.stats.repel_gate, T + 51);
            } },
        { "a bullet costs nothing and the ship stops", { A::Bullet }, {},
            [](ShipArena const& world) { EXPECT_EQ(world.controller.stats.energy, 500'010u); } },
        { "a brick is refused", {}, { A::Brick },
            [](ShipArena const& world) {
                EXPECT_EQ(world.controller.stats.bricks, 2);
                // A refused brick sends no reliable packet and keeps both bricks.
                EXPECT_TRUE(world.sink.reliable().empty());
            } },
        { "a rocket is allowed", {}, { A::Rocket },
            [](ShipArena const& world) {
                // One rocket was spent and the rocket timer runs for 300 ticks, as it does outside
                // the zone.
                EXPECT_EQ(world.controller.stats.rockets, 1);
                EXPECT_EQ(world.controller.stats.rocket_timer, 300u);
            } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipArena world;
        // Tile (400, 400) is the tile the own ship sits on, so the step starts inside the zone.
        world.map.grid.set(400, 400, map::TILE_SAFE_ZONE);
        // Starting below full makes any cost visible. The bullet case expects 500,010: no cost
        // taken, and 10 gained during the tick.
        world.stats().energy = 500'000;
        // A non-zero velocity lets the next test show that firing in the zone stops the ship.
        world.own().velocity = { 100, 100 };
        world.step(actions(c.held, c.pressed));
        EXPECT_EQ(world.stats().shot.type, WEAPON_NONE);
        // The tick marks the own ship as being in a safe zone, whichever action was tried.
        EXPECT_NE(world.own().status & player::STATUS_SAFE_ZONE, 0);
        c.check(world);
    }
}

// A held bullet in the safe zone zeroes the ship's velocity even though no shot leaves.
TEST(ShipActions, TheShipStopsWhenItFiresInTheSafeZone)
{
    ShipArena world;
    world.map.grid.set(400, 400, map::TILE_SAFE_ZONE);
    world.own().velocity = { 100, 100 };
    world.step(actions({ A::Bullet }));
    EXPECT_EQ(world.own().velocity, IntVec2 {});
}

// A pressed brick sends one reliable packet carrying its tile. It spends one of the two bricks and
// plays the brick sound.
TEST(ShipActions, BrickDropSendsItsTile)
{
    ShipArena world;
    world.step(actions({}, { A::Brick }));
    Bytes const brick { 0x1C, 0x90, 0x01, 0x90, 0x01 };
    EXPECT_EQ(world.sink.reliable(), std::vector<Bytes> { brick });
    EXPECT_EQ(world.stats().bricks, 1);
    EXPECT_EQ(world.stats().sound_events, std::vector<uint8_t> { SOUND_BRICK });
    // A brick leaves the repel gate at T but closes the bullet, bomb and item gates for the bomb
    // delay.
    EXPECT_EQ(gates_of(world.stats()), (Gates { T + BOMB_DELAY, T + BOMB_DELAY, T, T + BOMB_DELAY }));

    // Its gate now closed, the next brick waits.
    world.step(actions({}, { A::Brick }));
    // The second press comes one tick later while those gates are still closed, so no second
    // packet is sent.
    EXPECT_EQ(world.sink.reliable().size(), 1u);
}

// Pressing rocket and portal together starts both. The portal is placed at the centre of the own
// tile with PORTAL_TIME as its timer, and the two sounds play in the order the actions were
// handled.
TEST(ShipActions, RocketsAndPortals)
{
    auto builder = ship_control_settings();
    // Overrides the portal lifetime so that the timer read back (500) is known to come from this
    // setting.
    builder.i16(PORTAL_TIME, 500);
    ShipArena world(builder);
    world.step(actions({}, { A::Rocket, A::Portal }));
    EXPECT_EQ(world.stats().rockets, 1);
    EXPECT_EQ(world.stats().rocket_timer, 300u);
    EXPECT_EQ(world.stats().portals, 1);
    EXPECT_EQ(world.stats().portal_placed, 1u);
    // The portal spot is the own tile's centre, (6408, 6408) pixels in thousandths.
    EXPECT_EQ((IntVec2 { world.stats().portal_x, world.stats().portal_y }), tile_centre(400, 400));
    EXPECT_EQ(world.stats().portal_timer, 500u);
    EXPECT_EQ(world.stats().sound_events, (std::vector<uint8_t> { SOUND_ROCKET, SOUND_PORTAL_PLACED }));

    // A rocket does not start while one runs; the portal goes when its time runs out.
    world.stats().portal_timer = 1;
    // With portal_timer at 1, this tick runs it out and removes the portal. The rocket press is
    // ignored because rocket_timer is still running, so rockets stays at 1.
    world.step(actions({}, { A::Rocket }));
    EXPECT_EQ(world.stats().rockets, 1);
    EXPECT_EQ(world.stats().portal_placed, 0u);
}

// Covers the three mine refusals and the cases that must not refuse. A refusal shows its message
// in the refusal colour, and while Mine is held it is repeated at most once per 100 ticks.
TEST(ShipActions, MineLimitsAndTheirHoldBack)
{
    struct Case {
        char const* name;
        std::vector<Weapon> mines;
        uint8_t per_frequency;
        std::optional<std::string_view> refusal;
    };
    // far is 50 tiles off, so those mines count toward the limits but not toward stacking.
    IntVec2 const far = tile_centre(450, 450);
    IntVec2 const here = tile_centre(400, 400);
    // Two own mines refuse even with a team limit of 10. Three team mines meet a limit of 3. A
    // team mate's mine one pixel off on both axes counts as stacked, but an own mine two pixels
    // off does not. Mines on frequency 1 are ignored even with a limit of 1.
    Case const cases[] = {
        { "two own mines", { mine_at(OWN_ID, 0, far), mine_at(OWN_ID, 0, far) }, 10, TOO_MANY_MINES_MESSAGE },
        { "three of the team's", { mine_at(2, 0, far), mine_at(2, 0, far), mine_at(3, 0, far) }, 3,
            TEAM_MINES_MESSAGE },
        { "a team mate's mine a pixel away", { mine_at(2, 0, { here.x + 1000, here.y - 1000 }) }, 10,
            STACKED_MINES_MESSAGE },
        { "another frequency's mines do not count", { mine_at(2, 1, here), mine_at(2, 1, far), mine_at(2, 1, far) }, 1,
            std::nullopt },
        { "one own mine two pixels away", { mine_at(OWN_ID, 0, { here.x + 2000, here.y }) }, 10, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = ship_control_settings();
        builder.u8(MAXIMUM_MINES_PER_FREQUENCY, c.per_frequency);
        ShipArena world(builder);
        // Replaces the arena's weapon list, so these are the only mines the limits can see.
        world.weapons.weapons = c.mines;
        // A refused mine lets the bomb go in the same tick.
        world.step(actions({ A::Mine, A::Bomb }));
        // When nothing refuses, the held Mine wins over the held Bomb and no message is shown.
        if (!c.refusal) {
            EXPECT_EQ(world.stats().shot.mine_flag, 1);
            EXPECT_TRUE(world.shown().empty());
            continue;
        }
        EXPECT_EQ(world.stats().shot.type, WEAPON_BOMB);
        EXPECT_EQ(world.stats().shot.mine_flag, 0);
        EXPECT_EQ(world.shown(), std::vector<std::string> { std::string(*c.refusal) });
        // The refusal lands in message slot 0 in the refusal colour.
        EXPECT_EQ(world.messages.slots[0].colour, REFUSAL_COLOUR);

        // Held on, the mine is refused every tick but told only once per 100 ticks.
        for (int i = 0; i < 99; ++i)
            world.step(actions({ A::Mine }));
        // The refusal was shown at T, and ticks T+1 through T+99 still hold it back, so the count
        // stays at 1.
        EXPECT_EQ(count_shown(world, *c.refusal), 1u);
        // This step runs at T+100, 100 ticks after the first showing, so the message appears
        // again.
        world.step(actions({ A::Mine }));
        EXPECT_EQ(count_shown(world, *c.refusal), 2u);
    }
}

// Gives the gate ticks each shot closes. EMP weapons hold back fewer gates than their plain forms.
TEST(ShipActions, TheGatesEachShotCloses)
{
    struct Case {
        char const* name;
        InputAction action;
        bool emp;
        Gates gates;
    };
    // A bullet closes all four gates for 10 ticks. An EMP bomb moves only the bomb gate. An EMP
    // mine leaves the item gate at T and sets the bullet gate to T+60, unlike a plain mine.
    Case const cases[] = {
        { "a bullet", A::Bullet, false, { T + 10, T + 10, T + 10, T + 10 } },
        { "a bomb", A::Bomb, false, { T + BOMB_DELAY, T + BOMB_DELAY, T + 51, T + BOMB_DELAY } },
        { "an EMP bomb holds back only bombs", A::Bomb, true, { T, T + BOMB_DELAY, T, T } },
        { "a mine", A::Mine, false, { T + MINE_DELAY, T + MINE_DELAY, T + 51, T + MINE_DELAY } },
        { "an EMP mine", A::Mine, true, { T + 60, T + BOMB_DELAY, T + 51, T } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = ship_control_settings();
        // Sets the EMP bit on top of ship 1's usual packed word; the own ship is evidently ship 1
        // here.
        if (c.emp)
            builder.ship_u32(1, SHIP_PACKED_WORD, SHIP_ONE_PACKED_WORD | EMP_BOMBS_BIT);
        // Raises the team mine limit to 10 so the mine cases cannot be refused by it.
        builder.u8(MAXIMUM_MINES_PER_FREQUENCY, 10);
        ShipArena world(builder);
        world.step(actions({ c.action }));
        EXPECT_NE(world.stats().shot.type, WEAPON_NONE);
        // The shot check guarantees that the gates come from a fired weapon and not from a
        // refusal.
        EXPECT_EQ(gates_of(world.stats()), c.gates);
    }
}

// Checks the energy each shot takes and the description fields it sets, including the fingerprint
// built from level, shrapnel, position and heading.
TEST(ShipActions, ShotsTheirCostAndTheirFields)
{
    struct Case {
        char const* name;
        InputAction action;
        std::function<void(ShipArena&)> setup;
        uint32_t cost;
        std::function<void(WeaponDescription const&)> check;
    };
    // Bullet 20,000; multifire or a flag carrier's doubled cost 40,000; free under super; bomb
    // 150,000; mine 160,000. The gun level sits in bits 8 and up and multifire in bit 0.
    Case const cases[] = {
        { "a bullet at the gun level", A::Bullet, [](ShipArena&) {}, 20'000,
            [](WeaponDescription const& shot) {
                EXPECT_EQ(shot.type, WEAPON_BULLET);
                EXPECT_EQ(shot.bullet_bits_or_deadline, 1u << 8);
            } },
        { "a multifire bullet of bouncing bullets", A::Bullet,
            [](ShipArena& world) {
                world.stats().owned |= OWNED_MULTIFIRE | OWNED_BOUNCING_BULLETS;
                world.stats().multifire_on = 1;
            },
            40'000,
            [](WeaponDescription const& shot) {
                EXPECT_EQ(shot.type, WEAPON_BOUNCING_BULLET);
                EXPECT_EQ(shot.bullet_bits_or_deadline, (1u << 8) | 1u);
            } },
        { "multifire switched on but not owned", A::Bullet, [](ShipArena& world) { world.stats().multifire_on = 1; },
            20'000, [](WeaponDescription const& shot) { EXPECT_EQ(shot.bullet_bits_or_deadline, 1u << 8); } },
        { "a flag carrier's upgraded gun at twice the cost", A::Bullet,
            [](ShipArena& world) { world.own().flags_carried = 1; }, 40'000,
            [](WeaponDescription const& shot) { EXPECT_EQ(shot.bullet_bits_or_deadline, 2u << 8); } },
        { "free under super", A::Bullet, [](ShipArena& world) { world.stats().super_timer = 100; }, 0,
            [](WeaponDescription const&) {} },
        { "a bomb", A::Bomb, [](ShipArena&) {}, 150'000,
            [](WeaponDescription const& shot) {
                EXPECT_EQ(shot.type, WEAPON_BOMB);
                EXPECT_EQ(shot.mine_flag, 0);
                EXPECT_EQ(shot.bounces_left, 1u);
                EXPECT_EQ(shot.bomb_level, 1);
                EXPECT_EQ(shot.shrapnel_level, 1);
                // Level 1, whole pixels, and the heading (up) at the bomb speed 2000.
                EXPECT_EQ(shot.fingerprint, 1 + 2 * WHOLE - 2000);
            } },
        { "a proximity bomb with shrapnel", A::Bomb,
            [](ShipArena& world) {
                world.stats().owned |= OWNED_PROXIMITY | OWNED_BOUNCING_BULLETS;
                world.stats().shrapnel = 5;
            },
            150'000,
            [](WeaponDescription const& shot) {
                EXPECT_EQ(shot.type, WEAPON_PROXIMITY_BOMB);
                EXPECT_EQ(shot.shrapnel_count, 5);
                EXPECT_EQ(shot.shrapnel_bounces, 1);
                EXPECT_EQ(shot.fingerprint, 1 + 5 + 2 * WHOLE - 2000);
            } },
        { "a mine", A::Mine, [](ShipArena&) {}, 160'000,
            [](WeaponDescription const& shot) {
                EXPECT_EQ(shot.type, WEAPON_BOMB);
                EXPECT_EQ(shot.mine_flag, 1);
                EXPECT_EQ(shot.bounces_left, 0u);
                EXPECT_EQ(shot.fingerprint, 1 + 2 * WHOLE);
            } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = ship_control_settings();
        // A cost factor of 2000 doubles the carrier's cost, which is why 20,000 becomes 40,000 in
        // the flag case.
        builder.u8(MAXIMUM_MINES_PER_FREQUENCY, 10).i16(FLAG_CARRIER_COST_FACTOR, 2000);
        // With this setting, carrying a flag raises the gun from 1 << 8 to 2 << 8.
        builder.u8(FLAG_CARRIER_GUN_UPGRADE, 1);
        ShipArena world(builder);
        // Set so that the energy after the step differs from FULL_ENERGY by the cost alone, as the
        // check below requires.
        world.stats().recharge_stop_timer = 10;
        c.setup(world);
        world.step(actions({ c.action }));
        // A cost of 0 (the super case) means the energy stays full.
        EXPECT_EQ(world.stats().energy, FULL_ENERGY - c.cost);
        c.check(world.stats().shot);
    }
}

TEST(ShipActions, ItemShots)
{
    ShipArena world;
    // The decoy copies the ship's coarse rotation, 10, into type_byte_1.
    world.own().rotation = 10;
    world.stats().fine_rotation = 10'000;
    world.step(actions({}, { A::Decoy }));
    EXPECT_EQ(world.stats().shot.type, WEAPON_DECOY);
    // A pressed decoy fires without a gate check in this arena and spends one decoy.
    EXPECT_EQ(world.stats().shot.type_byte_1, 10);
    EXPECT_EQ(world.stats().decoys, 1);

    ShipArena thor_world;
    thor_world.step(actions({ A::Thor }));
    EXPECT_EQ(thor_world.stats().shot.type, WEAPON_THOR);
    EXPECT_EQ(thor_world.stats().thors, 1);
    // Unlike the bomb's, the thor fingerprint has no leading level term: 2 × 6,408,000 − 2000 =
    // 12,814,000.
    EXPECT_EQ(thor_world.stats().shot.fingerprint, uint32_t { 2 * OWN_PIXELS * 1000 - 2000 });
    // Items cost no energy, but a thor pushes the ship back.
    EXPECT_EQ(thor_world.stats().energy, FULL_ENERGY);
    // The push-back points against the upward heading, which gives +100 on y.
    EXPECT_EQ(thor_world.own().velocity, (IntVec2 { 0, 100 }));
    // The recoil timer starts at RECOIL_TICKS alongside the push-back.
    EXPECT_EQ(thor_world.stats().recoil_timer, RECOIL_TICKS);
}

// Bombs push the ship back, mines do not, and a ship attached as a turret keeps zero velocity but
// still starts its recoil timer.
TEST(ShipActions, RecoilOfBombsButNotMinesNorTurrets)
{
    struct Case {
        char const* name;
        InputAction action;
        bool turret;
        IntVec2 velocity;
        uint32_t recoil_timer;
    };
    // The expected velocity and timer are checked together, so the turret case shows that the
    // timer runs even without a push.
    Case const cases[] = {
        { "a bomb pushes the ship back", A::Bomb, false, { 0, 100 }, RECOIL_TICKS },
        { "a mine does not", A::Mine, false, {}, 0 },
        { "a turret is not pushed", A::Bomb, true, {}, RECOIL_TICKS },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = ship_control_settings();
        builder.u8(MAXIMUM_MINES_PER_FREQUENCY, 10);
        ShipArena world(builder);
        // Player 2 sits on the own spot and the own ship is attached to it as a turret.
        if (c.turret) {
            world.add(2, 0, tile_centre(400, 400));
            world.players.attach_turret(OWN_ID, 2);
        }
        world.step(actions({ c.action }));
        // {} means the ship did not move.
        EXPECT_EQ(world.own().velocity, c.velocity);
        EXPECT_EQ(world.stats().recoil_timer, c.recoil_timer);
    }
}

// Each of these refusals fires nothing and shows no message. The only energy change allowed is the
// afterburner's drain.
TEST(ShipActions, SilentRefusals)
{
    struct Case {
        char const* name;
        std::initializer_list<InputAction> held;
        std::function<void(ShipArena&)> setup;
        uint32_t afterburner_drain;
    };
    // 19,000 is just under the 20,000 a bullet costs. Closing the bullet gate by a single tick is
    // enough to refuse. Holding the afterburner while moving forward blocks the shot but drains
    // AFTERBURNER_ENERGY.
    Case const cases[] = {
        { "not enough energy for a bullet", { A::Bullet }, [](ShipArena& world) { world.stats().energy = 19'000; }, 0 },
        { "no guns", { A::Bullet }, [](ShipArena& world) { world.stats().guns = 0; }, 0 },
        { "no bombs", { A::Bomb, A::Mine }, [](ShipArena& world) { world.stats().bombs = 0; }, 0 },
        { "the bullet gate is closed", { A::Bullet }, [](ShipArena& world) { world.stats().bullet_gate = T + 1; }, 0 },
        { "no repels", { A::Repel }, [](ShipArena& world) { world.stats().repels = 0; }, 0 },
        { "no firing under the afterburner", { A::MoveForward, A::Afterburner, A::Bullet }, [](ShipArena&) {},
            AFTERBURNER_ENERGY },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = ship_control_settings();
        builder.every_ship_u16(SHIP_RADIUS_WORD, static_cast<uint16_t>((14 << 3) | 4));
        ShipArena world(builder);
        // Set so that the energy comparison below sees only the drain, not a gain in the same
        // tick.
        world.stats().recharge_stop_timer = 10;
        c.setup(world);
        // Read after setup so that the case's own energy value is the baseline.
        uint32_t const energy = world.stats().energy;
        world.step(actions(c.held));
        EXPECT_EQ(world.stats().shot.type, WEAPON_NONE);
        EXPECT_TRUE(world.shown().empty());
        EXPECT_EQ(world.stats().energy, energy - c.afterburner_drain);
    }
}

// A bullet clears the cloak bit and sets the flash bit on the own player.
TEST(ShipActions, FiringUncloaks)
{
    ShipArena world;
    world.stats().status |= player::STATUS_CLOAK;
    // Cloak is set on the stats, while the check reads the player, so the tick is what carries the
    // status over.
    world.step(actions({ A::Bullet }));
    EXPECT_EQ(world.own().status & player::STATUS_CLOAK, 0);
    EXPECT_NE(world.own().status & player::STATUS_FLASH, 0);
}

// With bomb safety on, a thor, bomb or mine is withheld while an enemy is too close, but a bullet
// is not.
TEST(ShipActions, BombSafetyKeepsThorsBombsAndMinesFromNearEnemies)
{
    struct Case {
        char const* name;
        InputAction action;
        int32_t enemy_pixels;
        bool fired;
    };
    // Proximity distance 2: a thor needs (2 + 3) x 18 = 90 pixels; a plain bomb or mine 18.
    Case const cases[] = {
        { "a thor with an enemy at 80 pixels", A::Thor, 80, false },
        { "a thor with an enemy at 100 pixels", A::Thor, 100, true },
        { "a bomb with an enemy at 10 pixels", A::Bomb, 10, false },
        { "a bomb with an enemy at 20 pixels", A::Bomb, 20, true },
        { "a mine with an enemy at 10 pixels", A::Mine, 10, false },
        { "a bullet with an enemy at 10 pixels", A::Bullet, 10, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = ship_control_settings();
        builder.u8(BOMB_SAFETY, 1).i16(PROXIMITY_DISTANCE, 2).u8(MAXIMUM_MINES_PER_FREQUENCY, 10);
        ShipArena world(builder);
        IntVec2 const here = world.own().position;
        // Player 2 is on frequency 1, an enemy to the own frequency 0, placed straight to the
        // right at enemy_pixels × 1000.
        world.add(2, 1, { here.x + c.enemy_pixels * 1000, here.y });
        // A team mate or a spectator close by never counts.
        world.add(3, 0, here);
        // A spectator on the enemy frequency sits on the same spot; if it counted, even the 20-
        // and 100-pixel cases would be refused.
        world.add(4, 1, here, arena_settings::SPECTATOR_SHIP);
        world.step(actions({ c.action }));
        // Only whether any shot left is compared, not its type.
        EXPECT_EQ(world.stats().shot.type != WEAPON_NONE, c.fired);
    }
}

// Warps either return the ship to its portal or send it to a spawn tile, with different energy,
// velocity and warp-block results.
TEST(ShipActions, Warps)
{
    auto builder = ship_control_settings();
    builder.u8(WARP_BLOCK_TIME, 30);

    {
        // Warping to a portal costs nothing, keeps the velocity, uses up the portal and does not
        // start the warp block.
        SCOPED_TRACE("through the portal: no energy spent, the course kept");
        ShipArena world(builder);
        world.step(actions({}, { A::Portal }));
        // The portal was just placed at the ship's position, so this is where the warp must land.
        IntVec2 const portal = world.own().position;
        world.own().position = tile_centre(420, 420);
        world.own().velocity = { 300, -400 };
        world.stats().energy = 1'000'000;
        world.stats().recharge_stop_timer = 10;
        // Cleared so that only the warp's own sound is compared.
        world.stats().sound_events.clear();
        world.step(actions({}, { A::Warp }));
        // The ship lands on the portal from tile (420, 420).
        EXPECT_EQ(world.own().position, portal);
        EXPECT_EQ(world.own().velocity, (IntVec2 { 300, -400 }));
        EXPECT_EQ(world.stats().energy, 1'000'000u);
        EXPECT_EQ(world.stats().portal_placed, 0u);
        // The departure point, not the arrival point, is recorded.
        EXPECT_EQ(world.stats().warp_out_points, std::vector<IntVec2> { tile_centre(420, 420) });
        EXPECT_EQ(world.stats().sound_events, std::vector<uint8_t> { SOUND_WARP });
        EXPECT_NE(world.own().status & player::STATUS_FLASH, 0);
        // Stays 0 even though WARP_BLOCK_TIME is 30, because that block applies only to spawn
        // warps.
        EXPECT_EQ(world.stats().warp_block_timer, 0u);
    }
    {
        // A spawn warp needs full energy and leaves WARP_ENERGY. It zeroes the velocity, rolls a
        // new rotation from the tick, and starts the 30-tick block.
        SCOPED_TRACE("to a spawn position: full energy needed, one point left, no velocity");
        ShipArena world(builder);
        world.own().velocity = { 300, -400 };
        world.step(actions({}, { A::Warp }));
        EXPECT_EQ(world.own().position, tile_centre(SPAWN_TILE, SPAWN_TILE));
        EXPECT_EQ(world.own().velocity, IntVec2 {});
        // The energy left after the warp is WARP_ENERGY, not what the ship had before.
        EXPECT_EQ(world.stats().energy, WARP_ENERGY);
        // WARP_BLOCK_TIME copied into the timer.
        EXPECT_EQ(world.stats().warp_block_timer, 30u);
        EXPECT_EQ(world.own().rotation, 23); // random_rotation of tick 10000
        // The warp block then keeps the next warp from happening, silently.
        world.stats().energy = FULL_ENERGY;
        world.own().position = tile_centre(400, 400);
        // Energy is full again and the ship has been moved back, so only the running warp block
        // can stop this warp.
        world.step(actions({}, { A::Warp }));
        EXPECT_EQ(world.own().position, tile_centre(400, 400));
        // The warp block refuses without a message.
        EXPECT_TRUE(world.shown().empty());
    }
    {
        // Unlike the mine refusals, this message has no hold-back: two attempts in consecutive
        // ticks show it twice.
        SCOPED_TRACE("without full energy: told at every attempt");
        ShipArena world(builder);
        world.stats().energy = FULL_ENERGY / 2;
        world.step(actions({}, { A::Warp }));
        world.step(actions({}, { A::Warp }));
        // The message is counted with an exact text match.
        EXPECT_EQ(count_shown(world, WARP_ENERGY_MESSAGE), 2u);
        EXPECT_EQ(world.own().position, tile_centre(400, 400));
    }
}

// Carrying a ball, or waiting for a pickup, refuses the warp with a message and also keeps the
// held bullet from firing in that tick.
TEST(ShipActions, NoWarpWithABallAndNoShotThatTick)
{
    struct Case {
        char const* name;
        bool caught;
        bool pickup_waiting;
    };
    // One case holds a caught ball and the other only has a pickup request waiting; both must
    // refuse.
    Case const cases[] = { { "carrying a ball", true, false }, { "waiting for a ball", false, true } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = ship_control_settings();
        // Carriers may fire bullets here, so the missing shot comes from the warp refusal and not
        // from the ball rule.
        builder.u8(BALL_CARRIER_FIRES_BULLETS, 1);
        ShipArena world(builder);
        world.balls.own_catch = OwnCatch { c.caught, 0, 500 };
        // Only the waiting flag of the pickup request is set.
        world.balls.pickup_request.waiting = c.pickup_waiting;
        // Bullet held and Warp pressed in the same tick.
        world.step(actions({ A::Bullet }, { A::Warp }));
        EXPECT_EQ(world.shown(), std::vector<std::string> { std::string(WARP_WITH_BALL_MESSAGE) });
        EXPECT_EQ(world.stats().shot.type, WEAPON_NONE);
        EXPECT_EQ(world.own().position, tile_centre(400, 400));
    }
}

// An enemy antiwarp 50 pixels away, within a range of 100, refuses both a warp and a portal. Each
// refusal names the blocker.
TEST(ShipActions, AntiwarpBlocksWarpsAndPortalsWithTheBlockersName)
{
    auto builder = ship_control_settings();
    // Sets the range that the ship tick passes on to the antiwarp check.
    builder.i16(ANTIWARP_RANGE, 100);
    ShipArena world(builder);
    // Player 2 on frequency 1 is an enemy, 50,000 thousandths to the right.
    auto& enemy = world.add(2, 1, { world.own().position.x + 50'000, world.own().position.y });
    enemy.status = player::STATUS_ANTIWARP;
    world.step(actions({}, { A::Warp, A::Portal }));
    EXPECT_EQ(world.own().position, tile_centre(400, 400));
    EXPECT_EQ(world.stats().portal_placed, 0u);
    // The refused portal is not spent: the count stays at the starting 2.
    EXPECT_EQ(world.stats().portals, 2);
    // One message for the warp and one for the portal, each naming the blocking player.
    EXPECT_EQ(count_shown(world, "AntiWarp engaged by: Other2"), 2u);
}

// Calls antiwarp_blocks directly to show which ships block: only live enemies with antiwarp on,
// heard from in the last 199 ticks, with a valid position, on the radar and within range. The own
// warp block also blocks, but silently.
TEST(AntiwarpBlocks, WhichShipsBlock)
{
    struct Case {
        char const* name;
        std::function<void(player::Player&, ShipStats&, WorldRect&)> setup;
        bool blocks;
    };
    // The enemy sits 60 pixels right and 80 below: exactly 100 pixels away.
    Case const cases[] = {
        { "an enemy antiwarp in range", [](auto&, auto&, auto&) {}, true },
        { "on the own frequency", [](player::Player& p, auto&, auto&) { p.frequency = 0; }, false },
        { "a spectator", [](player::Player& p, auto&, auto&) { p.ship = arena_settings::SPECTATOR_SHIP; }, false },
        { "dead", [](player::Player& p, auto&, auto&) { p.respawn_countdown = 10; }, false },
        { "antiwarp off", [](player::Player& p, auto&, auto&) { p.status = 0; }, false },
        { "not heard from for 200 ticks", [](player::Player& p, auto&, auto&) { p.last_update_tick = T - 200; },
            false },
        { "heard from 199 ticks ago", [](player::Player& p, auto&, auto&) { p.last_update_tick = T - 199; }, true },
        { "no position", [](player::Player& p, auto&, auto&) { p.position_valid = 0; }, false },
        { "off the radar", [](auto&, auto&, WorldRect& radar) { radar.right = tile_centre(400, 0).x + 60'000; },
            false },
        { "a pixel out of range", [](player::Player& p, auto&, auto&) { p.position.y += 1000; }, false },
        { "the own warp block",
            [](player::Player& p, ShipStats& stats, auto&) {
                p.status = 0;
                stats.warp_block_timer = 5;
            },
            true },
    };
    // Each case starts from a fresh arena and a copy of its radar view, so a change made by one
    // case does not carry into the next.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ShipArena world;
        // 60,000 right and 80,000 down gives √(60² + 80²) = 100 pixels, exactly the range, and it
        // blocks, so the range is inclusive. One more pixel down gives about 100.8 and does not
        // block. The radar case puts the right edge exactly on the enemy's x, and that counts as
        // off the radar.
        auto& enemy = world.add(2, 1, { world.own().position.x + 60'000, world.own().position.y + 80'000 });
        enemy.status = player::STATUS_ANTIWARP;
        // The radar is a local copy so that a case can move its edge without touching the arena.
        WorldRect radar = world.radar_view;
        c.setup(enemy, world.stats(), radar);
        // Range 100 and tick T. Stale cases set last_update_tick relative to T: T − 199 is fresh
        // and T − 200 is not.
        EXPECT_EQ(antiwarp_blocks(world.stats(), world.players, radar, world.messages, 100, T), c.blocks);
        bool const named = !world.shown().empty();
        // The blocker is named only when an enemy blocks. The own warp block returns true with no
        // message.
        EXPECT_EQ(named, c.blocks && world.stats().warp_block_timer == 0);
    }
}

// Throwing the ball sends one reliable packet, clears the catch and marks a pending throw of that
// ball.
TEST(ShipActions, ThrowingTheBall)
{
    ShipArena world;
    // Ball 3 is caught, so the packet and own_throw carry 3.
    world.balls.own_catch = OwnCatch { true, 3, 500 };
    world.step(actions({ A::Bullet }, { A::ShootBall }));
    // Ball 3 from pixel (6408, 6408), straight up at the throw speed 1000, by player 1 at tick 10000.
    Bytes const thrown { 0x1F, 0x03, 0x08, 0x19, 0x08, 0x19, 0x00, 0x00, 0x18, 0xFC, 0x01, 0x00, 0x10, 0x27, 0x00,
        0x00 };
    EXPECT_EQ(world.sink.reliable(), std::vector<Bytes> { thrown });
    EXPECT_EQ(world.stats().sound_events, std::vector<uint8_t> { SOUND_BALL_THROW });
    // The catch is cleared at once, while own_throw records the throw as pending.
    EXPECT_FALSE(world.balls.own_catch.caught);
    EXPECT_TRUE(world.balls.own_throw.pending);
    EXPECT_EQ(world.balls.own_throw.ball, 3);
    // The throw ends the tick's actions: the held bullet waits for the gates the throw closed.
    EXPECT_EQ(world.stats().shot.type, WEAPON_NONE);
    // The throw closes the bullet, bomb and item gates for 60 ticks and leaves the repel gate
    // open, which is why the held bullet found them closed.
    EXPECT_EQ(gates_of(world.stats()), (Gates { T + 60, T + 60, T, T + 60 }));
}

// When the arena forbids carriers to fire a weapon, pressing it throws the ball instead. When it
// allows them, the weapon fires and the ball stays caught.
TEST(ShipActions, ABallCarrierFiresOrThrowsAsTheArenaSays)
{
    struct Case {
        char const* name;
        InputAction action;
        bool carrier_may_fire;
        bool thrown;
    };
    // A throw and a shot never happen together: the shot check is the inverse of the throw flag.
    Case const cases[] = {
        { "bullets not allowed: the ball goes instead", A::Bullet, false, true },
        { "bullets allowed", A::Bullet, true, false },
        { "bombs not allowed: the ball goes instead", A::Bomb, false, true },
        { "bombs allowed", A::Bomb, true, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = ship_control_settings();
        // Only the setting for the weapon being tested is written; the other keeps its default.
        builder.u8(
            c.action == A::Bullet ? BALL_CARRIER_FIRES_BULLETS : BALL_CARRIER_FIRES_BOMBS, c.carrier_may_fire ? 1 : 0);
        ShipArena world(builder);
        world.balls.own_catch = OwnCatch { true, 0, 500 };
        world.step(actions({ c.action }));
        // A throw is the only reliable packet in these cases.
        EXPECT_EQ(world.sink.reliable().size(), c.thrown ? 1u : 0u);
        EXPECT_EQ(world.balls.own_catch.caught, !c.thrown);
        EXPECT_EQ(world.stats().shot.type == WEAPON_NONE, c.thrown);
        if (c.thrown) {
            // A throw caused by a held weapon closes the gates just as a pressed ShootBall does.
            EXPECT_EQ(world.stats().bullet_gate, T + 60);
            EXPECT_EQ(world.stats().bomb_gate, T + 60);
        }
    }
}

// enemy_near counts only live enemy ships with a valid position, strictly inside a square around
// the point whose half-width grows with n. A false first argument turns it off entirely.
TEST(EnemyNear, OnlyLiveEnemiesWithinTheSquare)
{
    // The base player's position is 10,000 from the probe point (110,000, 100,000) on x and level
    // with it on y.
    auto const base = ship_at(2, 1, 1, { 100'000, 100'000 });
    struct Case {
        char const* name;
        std::function<void(player::Player&)> setup;
        int32_t n;
        bool near;
    };
    // With n = 2, a player at x = 146,000 is 36,000 from the point and counts as outside, so the
    // edge is excluded. A negative n matches nobody, even at 10,000.
    Case const cases[] = {
        { "inside on both axes", [](auto&) {}, 2, true },
        { "on the edge is outside", [](player::Player& p) { p.position.x = 146'000; }, 2, false },
        { "a team mate", [](player::Player& p) { p.frequency = 0; }, 2, false },
        { "dead", [](player::Player& p) { p.respawn_countdown = 1; }, 2, false },
        { "a spectator", [](player::Player& p) { p.ship = arena_settings::SPECTATOR_SHIP; }, 2, false },
        { "no position", [](player::Player& p) { p.position_valid = 0; }, 2, false },
        { "a negative n reaches nowhere", [](auto&) {}, -3, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = base;
        c.setup(other);
        player::PlayerTable table;
        ASSERT_TRUE(table.add_player(other).has_value());
        // Frequency 0 is the asker's own, so player 2 on frequency 1 is an enemy, and a team mate
        // moved to frequency 0 is not.
        EXPECT_EQ(enemy_near(true, table.records(), 110'000, 100'000, 0, c.n), c.near);
        // With the first argument false, the answer is false for every case.
        EXPECT_FALSE(enemy_near(false, table.records(), 110'000, 100'000, 0, c.n));
    }
}

// The warp seam used for prizes moves the ship to the spawn tile, zeroes its velocity and rolls a
// rotation from the given tick, but keeps the energy. It also records the departure point, plays
// the warp sound and flashes.
TEST(WarpOwnShip, ThePrizesWarpKeepsTheEnergy)
{
    ShipArena world;
    world.own().velocity = { 100, 100 };
    world.stats().energy = 700'000;
    ShipControlWarp warp;
    // Called through the OwnShipWarp base reference so that the check covers what callers of the
    // interface get.
    OwnShipWarp& seam = warp;
    // Tick 10,001, one after the arena's starting tick, so the rotation differs from the spawn
    // warp test's 23.
    seam.warp_own_ship(world.stats(), world.own(), world.settings, world.map, 10'001, world.players.size());
    EXPECT_EQ(world.own().position, tile_centre(SPAWN_TILE, SPAWN_TILE));
    EXPECT_EQ(world.own().velocity, IntVec2 {});
    EXPECT_EQ(world.own().rotation, 30); // random_rotation of 10001
    // The 700,000 is kept, unlike a pressed warp's WARP_ENERGY.
    EXPECT_EQ(world.stats().energy, 700'000u);
    EXPECT_TRUE(world.stats().damage_records.empty());
    // The departure point is the own tile the ship started on.
    EXPECT_EQ(world.stats().warp_out_points, std::vector<IntVec2> { tile_centre(400, 400) });
    EXPECT_EQ(world.stats().sound_events, std::vector<uint8_t> { SOUND_WARP });
    EXPECT_NE(world.stats().status & player::STATUS_FLASH, 0);
}

// When the spawn tile is filled and no spot is found, the warp does nothing: no move, no energy
// change, no sound and no flash.
TEST(WarpOwnShip, NowhereToGoLeavesTheShipAlone)
{
    ShipArena world;
    // Sets the spawn tile to a non-zero tile value, which takes away the only place to go in this
    // arena.
    world.map.grid.set(SPAWN_TILE, SPAWN_TILE, 1);
    // Cleared so that any flash bit set by the warp would show.
    world.stats().status = 0;
    // The energy given in EnergyOnWarp is not applied, because no warp happened.
    warp_own_ship(world.stats(), world.own(), world.settings, world.map, T, 1, EnergyOnWarp { 1000, T });
    EXPECT_EQ(world.own().position, tile_centre(400, 400));
    EXPECT_EQ(world.stats().energy, FULL_ENERGY);
    EXPECT_TRUE(world.stats().sound_events.empty());
    // Status stays exactly 0, so no flash was set.
    EXPECT_EQ(world.stats().status, 0);
}

// A failing sink does not undo a brick or a ball throw. Each failed send is logged once under the
// ship controller's log category.
TEST(ShipActions, FailedSendsAreLoggedAndTheActionStands)
{
    test::LogCapture log;
    ShipArena world;
    world.balls.own_catch = OwnCatch { true, 1, 500 };
    // Every send in this arena now fails with an invalid-size error.
    world.sink.fail_with(net::packet::SendError { net::packet::SendErrorKind::InvalidPacketSize });
    // Brick and ShootBall are pressed together, so the tick attempts two sends.
    world.step(actions({}, { A::Brick, A::ShootBall }));
    EXPECT_EQ(world.stats().bricks, 1);
    EXPECT_FALSE(world.balls.own_catch.caught);
    EXPECT_EQ(world.stats().sound_events, (std::vector<uint8_t> { SOUND_BRICK, SOUND_BALL_THROW }));
    // Two log lines, one for each failed send.
    EXPECT_EQ(log.count("quellix::ship_controller", "invalid packet send size"), 2u);
}

}
}
