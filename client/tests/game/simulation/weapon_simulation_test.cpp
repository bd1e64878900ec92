// Weapons: spawning from a fire event, flight against walls and players, bombs' bounces and shrapnel, mines in a
// gravity well, proximity arming, bursts, volleys, and the three repel behaviours.
#include "simulation/weapon_simulation.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "simulation/fixed_trig.h"
#include "simulation/simulation_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quellix::simulation {
namespace {

using namespace testing_support;
using player::IntVec2;
using player::Player;

// Every world starts three ticks below TICK_MASK, so a run of four ticks or more crosses the wrap
// to 0.
constexpr uint32_t WEAPONS_NEAR_WRAP = base::TICK_MASK - 3;

// The own ship 1 (frequency 0) far away in the top-left, and an enemy ship 2 (frequency 1).
struct WeaponWorld {
    // The alive times 500, 6000 and 12000 are added on top of whatever builder a test passes. Ship
    // 1 sits in tile (5, 5) and ship 2 in tile (900, 900), so a weapon placed near one is far from
    // the other.
    explicit WeaponWorld(test::ArenaSettingsBuilder builder = plain_settings())
        : settings(builder.i32(BULLET_ALIVE_TIME, 500).i32(BOMB_ALIVE_TIME, 6000).i32(MINE_ALIVE_TIME, 12000).build())
    {
        players = table_of(1, ship_at(1, 1, 0, tile_centre(5, 5), {}, WEAPONS_NEAR_WRAP),
            ship_at(2, 1, 1, tile_centre(900, 900), {}, WEAPONS_NEAR_WRAP));
    }

    // Places a weapon that has not yet moved: its previous position equals its current one, and
    // its spawn and last tick are both the world's start tick. The owner must be in the table,
    // because its frequency is read through the found pointer. The returned reference lives in the
    // vector and stays valid only until the next add.
    Weapon& add(uint8_t type, IntVec2 at, IntVec2 velocity, uint32_t life = 400, player::PlayerId owner = 1)
    {
        Weapon weapon;
        weapon.description.type = type;
        weapon.x = at.x;
        weapon.y = at.y;
        weapon.previous_x = at.x;
        weapon.previous_y = at.y;
        weapon.velocity_x = velocity.x;
        weapon.velocity_y = velocity.y;
        weapon.life = life;
        weapon.spawn_tick = WEAPONS_NEAR_WRAP;
        weapon.tick = WEAPONS_NEAR_WRAP;
        weapon.serial = list.next_serial++;
        weapon.owner = owner;
        weapon.owner_frequency = players.find_player(owner)->frequency;
        list.weapons.push_back(weapon);
        return list.weapons.back();
    }
    // Advances every weapon by `ticks` from where the last call left them.
    void run(uint32_t ticks)
    {
        // Clears the events first, so a test sees only this call's events. update_weapons then
        // steps every weapon up to the new now, which may lie past the wrap.
        now = base::tick_add(now, static_cast<int32_t>(ticks));
        events.clear();
        update_weapons(list, map, settings, players, now, events);
    }
    // The id must be in the table, since the found pointer is dereferenced unchecked.
    Player& ship(player::PlayerId id) { return *players.find_player_mut(id); }

    arena_settings::ArenaSettings settings;
    map::Map map { map::new_map("weapons") };
    player::PlayerTable players;
    WeaponList list;
    WeaponEvents events;
    uint32_t now { WEAPONS_NEAR_WRAP };
};

// Keeps only the event kinds, so a whole sequence can be compared with one expectation.
std::vector<WeaponEventKind> kinds(WeaponEvents const& events)
{
    std::vector<WeaponEventKind> result;
    for (auto const& event : events)
        result.push_back(event.kind);
    return result;
}

TEST(SpawnWeapons, OneFireEventByType)
{
    // Every ship gets the same speeds; only ship 1 gets a burst count of 4.
    auto const settings = plain_settings()
                              .i32(BULLET_ALIVE_TIME, 550)
                              .i32(BOMB_ALIVE_TIME, 6000)
                              .i32(MINE_ALIVE_TIME, 12000)
                              .i32(DECOY_ALIVE_TIME, 3000)
                              .every_ship_u16(SHIP_BULLET_SPEED, 2000)
                              .every_ship_u16(SHIP_BOMB_SPEED, 1500)
                              .every_ship_u16(SHIP_BURST_SPEED, 2400)
                              .ship_u8(1, SHIP_BURST_COUNT, 4)
                              .build();
    // Shooter id 7 flies ship 1 on frequency 3, and every spawned weapon must copy these owner
    // values.
    Player const shooter = ship_at(7, 1, 3, tile_centre(500, 500));
    IntVec2 const at = tile_centre(500, 500);
    IntVec2 const ship_velocity { 100, -200 };
    auto shot = [](uint8_t type, uint8_t mine = 0) {
        WeaponDescription d;
        d.type = type;
        d.mine_flag = mine;
        return d;
    };
    struct Case {
        char const* name;
        WeaponDescription shot;
        uint8_t rotation;
        std::vector<IntVec2> velocities;
        uint32_t life;
    };
    // Velocity is the ship's (100, -200) plus the heading times the type's speed: a bullet up adds
    // (0, -2000), a bomb right (1500, 0) and a thor left (-1500, 0). A mine and a repel start
    // still, and a decoy keeps only the ship's velocity. A burst ignores both the ship's velocity
    // and the rotation, sending four pieces at 2400 up, right, down and left. Life comes from the
    // alive times, except 62 for a repel.
    Case const cases[] = {
        { "bullet up", shot(WEAPON_BULLET), 0, { { 100, -2200 } }, 550 },
        { "bomb right", shot(WEAPON_BOMB), 10, { { 1600, -200 } }, 6000 },
        { "mine", shot(WEAPON_BOMB, 1), 10, { { 0, 0 } }, 12000 },
        { "proximity bomb down", shot(WEAPON_PROXIMITY_BOMB), 20, { { 100, 1300 } }, 6000 },
        { "repel", shot(WEAPON_REPEL), 5, { { 0, 0 } }, 62 },
        { "decoy", shot(WEAPON_DECOY), 5, { { 100, -200 } }, 3000 },
        { "thor left", shot(WEAPON_THOR), 30, { { -1400, -200 } }, 6000 },
        { "burst", shot(WEAPON_BURST), 13, { { 0, -2400 }, { 2400, 0 }, { 0, 2400 }, { -2400, 0 } }, 550 },
        { "nothing", shot(WEAPON_NONE), 0, {}, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponList list;
        EXPECT_EQ(spawn_weapons(list, shooter, at.x, at.y, ship_velocity.x, ship_velocity.y, c.rotation, c.shot,
                      settings, WEAPONS_NEAR_WRAP),
            c.velocities.size());
        ASSERT_EQ(list.weapons.size(), c.velocities.size());
        for (std::size_t i = 0; i < list.weapons.size(); ++i) {
            auto const& weapon = list.weapons[i];
            EXPECT_EQ((IntVec2 { weapon.velocity_x, weapon.velocity_y }), c.velocities[i]) << i;
            EXPECT_EQ((IntVec2 { weapon.x, weapon.y }), at);
            EXPECT_EQ(weapon.life, c.life);
            EXPECT_EQ(weapon.spawn_tick, WEAPONS_NEAR_WRAP);
            EXPECT_EQ(weapon.tick, WEAPONS_NEAR_WRAP);
            EXPECT_EQ(weapon.owner, 7);
            EXPECT_EQ(weapon.owner_frequency, 3);
            // A new list numbers its weapons from 1, in spawn order.
            EXPECT_EQ(weapon.serial, i + 1);
        }
    }
    WeaponList list;
    Player spectator = shooter;
    spectator.ship = arena_settings::SPECTATOR_SHIP;
    // A spectator spawns nothing, and the call returns 0.
    EXPECT_EQ(spawn_weapons(list, spectator, at.x, at.y, 0, 0, 0, shot(WEAPON_BULLET), settings, 0), 0u);
}

TEST(SpawnWeapons, DoubleBarrelAndMultifireShareOneVolley)
{
    // Ship 1: double barrel, radius 14 (offset 10 pixels), multifire angle 555 / 111 = 5 degrees.
    auto const settings = plain_settings()
                              .ship_u32(1, SHIP_PACKED_WORD, 1u << 26)
                              .ship_u16(1, SHIP_BULLET_SPEED, 5000)
                              .ship_u16(1, SHIP_MULTIFIRE_ANGLE, 555)
                              .i32(BULLET_ALIVE_TIME, 100)
                              .build();
    // Facing right (rotation 10), the two barrels sit 10'000 above and below the ship and fly
    // straight. The multifire pair starts at the ship and turns 5 degrees either way.
    Player const shooter = ship_at(1, 1, 0, { 50'000, 8'000'000 });
    WeaponDescription shot;
    shot.type = WEAPON_BULLET;
    shot.bullet_bits_or_deadline = 1 | (2u << 8);
    WeaponList list;
    // The counter rises once for the whole shot, so all four weapons carry 42.
    list.volley_counter = 41;
    ASSERT_EQ(spawn_weapons(list, shooter, 50'000, 8'000'000, 0, 0, 10, shot, settings, 0), 4u);
    auto const turn = sin_cos_degrees(static_cast<double>(555.0f / 111.0f));
    std::vector<IntVec2> const positions { { 50'000, 8'010'000 }, { 50'000, 7'990'000 }, { 50'000, 8'000'000 },
        { 50'000, 8'000'000 } };
    std::vector<IntVec2> const velocities { { 5000, 0 }, { 5000, 0 },
        { base::trunc_sat_cast<int32_t>(turn.cos * 5000.0f), base::trunc_sat_cast<int32_t>(-turn.sin * 5000.0f) },
        { base::trunc_sat_cast<int32_t>(turn.cos * 5000.0f), base::trunc_sat_cast<int32_t>(turn.sin * 5000.0f) } };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto const& weapon = list.weapons[i];
        EXPECT_EQ((IntVec2 { weapon.x, weapon.y }), positions[i]);
        EXPECT_EQ((IntVec2 { weapon.velocity_x, weapon.velocity_y }), velocities[i]);
        EXPECT_EQ(weapon.description.in_volley_or_armed, 1u);
        EXPECT_EQ(weapon.description.volley_or_closest, 42u);
    }
    // 5000 x sin 5 degrees is about 435.8, which truncates toward zero to 435. The turned bullet
    // listed third moves up, so its y velocity is negative.
    EXPECT_EQ(velocities[2].y, -435);
}

TEST(SpawnWeapons, SerialsSkipZero)
{
    auto const settings = plain_settings().i32(BULLET_ALIVE_TIME, 10).build();
    WeaponList list;
    // After 0xFFFF'FFFF the counter passes over 0 to 1, so no weapon gets serial 0.
    list.next_serial = 0xFFFF'FFFF;
    WeaponDescription shot;
    shot.type = WEAPON_BULLET;
    Player const shooter = ship_at(1, 1, 0, tile_centre(1, 1));
    spawn_weapons(list, shooter, 0, 0, 0, 0, 0, shot, settings, 0);
    spawn_weapons(list, shooter, 0, 0, 0, 0, 0, shot, settings, 0);
    EXPECT_EQ(list.weapons[0].serial, 0xFFFF'FFFFu);
    EXPECT_EQ(list.weapons[1].serial, 1u);
}

TEST(UpdateWeapons, AWeaponOfLifeLIsSteppedLMinusOneTimes)
{
    WeaponWorld world;
    // With life 5, four runs step the bullet 1000 each, and the fifth tick removes it instead of
    // moving it.
    world.add(WEAPON_BULLET, tile_centre(300, 300), { 1000, 0 }, 5);
    world.run(4);
    ASSERT_EQ(world.list.weapons.size(), 1u);
    EXPECT_EQ(world.list.weapons[0].x, tile_centre(300, 300).x + 4000);
    EXPECT_EQ(world.list.weapons[0].tick, 0u) << "stepped across the 31-bit wrap";
    world.run(1);
    EXPECT_TRUE(world.list.weapons.empty());
    EXPECT_TRUE(world.events.empty()) << "running out of life is silent";
}

TEST(UpdateWeapons, BulletsAtAWall)
{
    struct Case {
        char const* name;
        uint8_t type;
        std::vector<WeaponEventKind> events;
        bool remains;
    };
    Case const cases[] = {
        { "bullet explodes", WEAPON_BULLET, { WeaponEventKind::Ended }, false },
        { "bouncing bullet reverses", WEAPON_BOUNCING_BULLET, { WeaponEventKind::Bounced }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponWorld world;
        // A wall column at tile x 110 spans the whole map, and the first 15'000 step from x
        // 1'750'000 runs into it.
        fill(world.map, 110, 0, 110, 1023, 1);
        world.add(c.type, { 1'750'000, 1'600'000 }, { 15'000, 500 });
        world.run(1);
        EXPECT_EQ(kinds(world.events), c.events);
        ASSERT_EQ(world.events.size(), 1u);
        // A bullet ends at its previous position. A bouncing bullet keeps its x, reverses
        // velocity_x, and still takes its y step of 500.
        EXPECT_EQ((IntVec2 { world.events[0].x, world.events[0].y }),
            (IntVec2 { 1'750'000, c.remains ? 1'600'500 : 1'600'000 }));
        // The event carries the tick of the step that raised it, one past the start.
        EXPECT_EQ(world.events[0].tick, base::tick_add(WEAPONS_NEAR_WRAP, 1));
        ASSERT_EQ(world.list.weapons.size(), c.remains ? 1u : 0u);
        if (c.remains) {
            EXPECT_EQ(world.list.weapons[0].velocity_x, -15'000);
            EXPECT_EQ(world.list.weapons[0].x, 1'750'000);
        } else {
            EXPECT_EQ(world.events[0].serial, 1u);
            EXPECT_EQ(world.events[0].owner, 1);
            EXPECT_EQ(world.events[0].direct_hit, 0);
        }
    }
}

TEST(UpdateWeapons, BombBouncesInACornerCountBothAxes)
{
    for (uint32_t const bounces : { 2u, 1u }) {
        SCOPED_TRACE(bounces);
        WeaponWorld world;
        fill(world.map, 110, 0, 110, 1023, 1);
        fill(world.map, 0, 110, 1023, 110, 1);
        // Meeting both walls in one step reverses both axes and costs a bounce per axis, yet
        // raises a single Bounced event. With one bounce left, the bomb still reverses both axes
        // and survives, and the count stops at 0.
        auto& bomb = world.add(WEAPON_BOMB, { 1'750'000, 1'750'000 }, { 15'000, 15'000 });
        bomb.description.bounces_left = bounces;
        world.run(1);
        EXPECT_EQ(kinds(world.events), std::vector { WeaponEventKind::Bounced });
        ASSERT_EQ(world.list.weapons.size(), 1u);
        EXPECT_EQ(world.list.weapons[0].description.bounces_left, 0u);
        EXPECT_EQ(world.list.weapons[0].velocity_x, -15'000);
        EXPECT_EQ(world.list.weapons[0].velocity_y, -15'000);
    }
}

TEST(UpdateWeapons, ThorsPassWallsAndTilesThatEndWeapons)
{
    WeaponWorld world;
    fill(world.map, 110, 0, 110, 1023, 1);
    world.map.grid.set(110, 200, 242);
    world.map.grid.set(110, 300, map::TILE_GRAVITY_AREA);
    world.add(WEAPON_THOR, { 1'750'000, 1'600'000 }, { 15'000, 0 });
    world.add(WEAPON_THOR, { 1'750'000, 3'208'000 }, { 15'000, 0 });
    world.add(WEAPON_BOMB, { 1'750'000, 4'808'000 }, { 15'000, 0 }).description.bounces_left = 3;
    // Only the first thor, crossing plain wall, reaches 1'765'000. The other thor and the bomb,
    // despite its three bounces, vanish without any event.
    world.run(1);
    EXPECT_TRUE(world.events.empty());
    ASSERT_EQ(world.list.weapons.size(), 1u) << "a thor at 242 and a bomb at 241 vanish";
    EXPECT_EQ(world.list.weapons[0].x, 1'765'000);
}

TEST(UpdateWeapons, AMineInAGravityWellBecomesABomb)
{
    // With gravity bombs on and ship 1's gravity at 1000, the gravity-centre record in object list
    // 5 forms a well.
    WeaponWorld world(plain_settings().u8(GRAVITY_BOMBS, 1).ship_i16(1, SHIP_GRAVITY, 1000));
    world.map.object_lists[5].push_back(map::make_tile_record(200, 200, map::TILE_GRAVITY_CENTRE));
    // The well's centre is pixel (3240, 3240); a mine 300 pixels to its right is pulled by 1e6 / 90001 = 11.
    auto& mine = world.add(WEAPON_BOMB, { 3'540'000, 3'240'000 }, {}, 7000);
    mine.description.mine_flag = 1;
    auto& far = world.add(WEAPON_BOMB, { 3'240'000, 4'240'000 }, {}, 7000);
    far.description.mine_flag = 1;
    // Exactly on the centre the pull has no direction: nothing is added (and nothing divides by zero).
    world.add(WEAPON_BOMB, { 3'240'000, 3'240'000 }, {}, 7000);
    world.run(1);
    ASSERT_EQ(world.list.weapons.size(), 3u);
    auto const& pulled = world.list.weapons[0];
    EXPECT_EQ(pulled.description.mine_flag, 0);
    // The pull turns the mine into a bomb: mine_flag clears and life becomes 6000, the bomb alive
    // time. The far mine just counts down from 7000 to 6999.
    EXPECT_EQ(pulled.life, 6000u);
    EXPECT_EQ(pulled.velocity_x, -11);
    // Velocity changes before the move, so in the same tick x already shifts by the -11.
    EXPECT_EQ(pulled.x, 3'540'000 - 11);
    EXPECT_EQ(world.list.weapons[1].description.mine_flag, 1) << "a thousand pixels away: out of reach";
    EXPECT_EQ(world.list.weapons[1].life, 6999u);
    // The weapon sitting exactly on the centre keeps a zero velocity.
    EXPECT_EQ(world.list.weapons[2].velocity_x, 0);
    EXPECT_EQ(world.list.weapons[2].velocity_y, 0);
}

TEST(UpdateWeapons, ProximityBombArmsFollowsAndExplodes)
{
    // Reach (3 + 0) x 18000 - 14000 = 40000, plus the ship's 14000.
    struct Case {
        char const* name;
        int16_t delay;
        int32_t start_distance;
        uint32_t hit_step;
    };
    // The bomb flies toward ship 2 at 10'000 per tick and reaches within 54'000 of it. From
    // 200'000 away it gets there at step 15 (50'000 left), and at only 15 ticks old it explodes at
    // once. From 400'000 it arms at step 35 (50'000 left), draws level at step 40 and explodes at
    // step 41, once the distance grows again. With a delay of 3, the deadline set at arming ends
    // it at step 38.
    Case const cases[] = {
        { "younger than 25 ticks: at once", 50, 200'000, 15 },
        { "armed, then past the target", 50, 400'000, 41 },
        // Armed at step 35 with the deadline three ticks on: the deadline's own tick has passed it.
        { "armed, then the deadline", 3, 400'000, 38 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponWorld world(plain_settings().i16(PROXIMITY_DISTANCE, 3).i16(PROXIMITY_DELAY, c.delay));
        IntVec2 const target = tile_centre(900, 900);
        world.add(WEAPON_PROXIMITY_BOMB, { target.x - c.start_distance, target.y }, { 10'000, 0 }, 6000);
        for (uint32_t step = 1; step < c.hit_step; ++step) {
            world.run(1);
            ASSERT_TRUE(world.events.empty()) << step;
        }
        world.run(1);
        ASSERT_EQ(kinds(world.events), std::vector { WeaponEventKind::Hit });
        EXPECT_EQ(world.events[0].player, 2);
        EXPECT_EQ(world.events[0].direct_hit, 0);
        // The hit is reported at the bomb's position after hit_step moves, not at the ship.
        EXPECT_EQ(world.events[0].x, target.x - c.start_distance + static_cast<int32_t>(c.hit_step) * 10'000);
        EXPECT_TRUE(world.list.weapons.empty());
    }
}

TEST(UpdateWeapons, ArmedBombLosesItsTarget)
{
    WeaponWorld world(plain_settings().i16(PROXIMITY_DISTANCE, 3).i16(PROXIMITY_DELAY, 50));
    IntVec2 const target = tile_centre(900, 900);
    world.add(WEAPON_PROXIMITY_BOMB, { target.x - 400'000, target.y }, { 10'000, 0 }, 6000);
    // After 35 ticks the bomb is 50'000 from ship 2, close enough to arm with ship 2 as its
    // target.
    world.run(35);
    ASSERT_TRUE(world.events.empty());
    EXPECT_EQ(world.list.weapons[0].description.in_volley_or_armed, 1u);
    EXPECT_EQ(world.list.weapons[0].description.target, 2);
    // When the target turns spectator, the armed bomb ends with an Ended event rather than a hit.
    world.ship(2).ship = arena_settings::SPECTATOR_SHIP;
    world.run(1);
    EXPECT_EQ(kinds(world.events), std::vector { WeaponEventKind::Ended });
}

TEST(UpdateWeapons, BurstPiecesPassShipsUntilTheyBounce)
{
    WeaponWorld world;
    // A wall column at tile x 910 stands just right of ship 2 in tile 900.
    fill(world.map, 910, 0, 910, 1023, 1);
    IntVec2 const target = tile_centre(900, 900);
    // The piece starts 60'000 left of ship 2 and flies at 10'000 per tick. It crosses the ship
    // without a hit, bounces off the wall, and on the way back hits the ship as a direct hit.
    world.add(WEAPON_BURST, { target.x - 60'000, target.y }, { 10'000, 0 });
    world.run(30);
    EXPECT_EQ(kinds(world.events), std::vector { WeaponEventKind::Bounced }) << "passed the ship, met the wall";
    world.run(30);
    EXPECT_EQ(kinds(world.events), std::vector { WeaponEventKind::Hit });
    EXPECT_EQ(world.events[0].direct_hit, 1);
}

TEST(UpdateWeapons, TheFirstShipInTableOrderIsHit)
{
    // Ships 3 and 4 both lie within a bullet's reach; 3, added first, lies further right. The table order
    // decides, not the position.
    WeaponWorld world;
    IntVec2 const at = tile_centre(600, 600);
    (void)world.players.add_player(ship_at(3, 1, 1, { at.x + 10'000, at.y }, {}, WEAPONS_NEAR_WRAP));
    (void)world.players.add_player(ship_at(4, 1, 1, { at.x - 10'000, at.y }, {}, WEAPONS_NEAR_WRAP));
    (void)world.players.add_player(ship_at(5, 1, 0, at, {}, WEAPONS_NEAR_WRAP));
    // The bullet falls 20'000 per tick from 30'000 above, so its step covers both ships 3 and 4.
    world.add(WEAPON_BULLET, { at.x, at.y - 30'000 }, { 0, 20'000 });
    world.run(1);
    ASSERT_EQ(kinds(world.events), std::vector { WeaponEventKind::Hit });
    EXPECT_EQ(world.events[0].player, 3);
}

TEST(UpdateWeapons, WeaponsOfAShipInTheSafeZoneVanish)
{
    WeaponWorld world;
    // The bomb is far from ship 1, but ship 1's own tile (5, 5) turns into safe zone. The owner's
    // tile, not the weapon's, removes the bomb, and no event is raised.
    world.add(WEAPON_BOMB, tile_centre(300, 300), { 1000, 0 });
    world.map.grid.set(5, 5, map::TILE_SAFE_ZONE);
    world.run(1);
    EXPECT_TRUE(world.list.weapons.empty());
    EXPECT_TRUE(world.events.empty());
    // So do those of a ship that left.
    world.add(WEAPON_BOMB, tile_centre(300, 300), { 1000, 0 }, 400, 2);
    world.players.remove_player(2);
    world.run(1);
    EXPECT_TRUE(world.list.weapons.empty());
}

TEST(UpdateWeapons, AVolleyVanishesWithItsHit)
{
    // Passed as an unbuilt builder, so WeaponWorld can add its alive times. Ship 1 gets a double
    // barrel, bullet speed 5000 and 5-degree multifire.
    auto const settings = plain_settings()
                              .ship_u32(1, SHIP_PACKED_WORD, 1u << 26)
                              .ship_u16(1, SHIP_BULLET_SPEED, 5000)
                              .ship_u16(1, SHIP_MULTIFIRE_ANGLE, 555);
    WeaponWorld world(settings);
    IntVec2 const target = tile_centre(900, 900);
    // The shooter stands 100'000 left of and 25'000 above ship 2, facing right, and fires a
    // multifire bullet from both barrels: four bullets.
    Player const shooter = ship_at(1, 1, 0, { target.x - 100'000, target.y - 25'000 });
    WeaponDescription shot;
    shot.type = WEAPON_BULLET;
    shot.bullet_bits_or_deadline = 1;
    ASSERT_EQ(spawn_weapons(world.list, shooter, shooter.position.x, shooter.position.y, 0, 0, 10, shot, world.settings,
                  WEAPONS_NEAR_WRAP),
        4u);
    world.run(20);
    // One bullet hits ship 2, and the other three bullets of its volley end in the same update.
    // Every event carries the volley number the list's counter holds.
    EXPECT_EQ(kinds(world.events),
        (std::vector { WeaponEventKind::Hit, WeaponEventKind::Ended, WeaponEventKind::Ended, WeaponEventKind::Ended }));
    EXPECT_EQ(world.events[0].player, 2);
    EXPECT_TRUE(world.list.weapons.empty());
    for (auto const& event : world.events)
        EXPECT_EQ(event.description.volley_or_closest, world.list.volley_counter);
}

// The shooter of the door generator, written plainly: s becomes 16807 s mod (2^31 - 1) + 123, less the modulus
// when above it.
int32_t plain_door_step(int32_t seed)
{
    // The 64-bit product cannot overflow. C++ % keeps the sign of a negative seed, such as
    // 0xDEAD'BEEF read as int32, so the modulus is added back.
    int64_t value = (int64_t { seed } * 16807) % 2147483647;
    if (value < 0)
        value += 2147483647;
    value += 123;
    if (value > 2147483647)
        value -= 2147483647;
    return static_cast<int32_t>(value);
}

TEST(UpdateWeapons, ABombEndsInShrapnel)
{
    for (bool const random : { false, true }) {
        SCOPED_TRACE(random ? "random directions" : "even directions");
        // Shrapnel speed is 3000; RANDOM_SHRAPNEL chooses between even spacing and directions
        // drawn from the generator.
        WeaponWorld world(plain_settings().i32(SHRAPNEL_SPEED, 3000).u8(RANDOM_SHRAPNEL, random ? 1 : 0));
        fill(world.map, 110, 0, 110, 1023, 1);
        // At 10'000 per tick from x 1'740'000, the bomb reaches 1'750'000 on the first tick and
        // meets the wall on the second. With no bounces, it explodes there.
        auto& bomb = world.add(WEAPON_BOMB, { 1'740'000, 1'600'000 }, { 10'000, 0 });
        bomb.description.shrapnel_count = 4;
        bomb.description.shrapnel_level = 2;
        bomb.description.shrapnel_bounces = 1;
        // The fingerprint seeds the generator for the random directions.
        bomb.description.fingerprint = 0xDEAD'BEEF;
        world.run(2);
        ASSERT_EQ(kinds(world.events), std::vector { WeaponEventKind::Ended });
        ASSERT_EQ(world.list.weapons.size(), 4u);
        // The bomb's slot went to the last piece: order the pieces by serial.
        auto pieces = world.list.weapons;
        std::sort(pieces.begin(), pieces.end(), [](Weapon const& a, Weapon const& b) { return a.serial < b.serial; });
        // For even spacing, piece i takes i x 10'000 thousandths of 9 degrees: 0, 90, 180 and 270
        // degrees. For random spacing, each piece advances the generator once and takes its value
        // mod 40'000.
        int32_t generator = static_cast<int32_t>(0xDEAD'BEEFu);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            uint32_t step = i * 10'000;
            if (random) {
                generator = plain_door_step(generator);
                step = static_cast<uint32_t>(generator) % 40'000;
            }
            auto const angle = sin_cos_degrees(step * 9.0 / 1000.0);
            auto const& piece = pieces[i];
            EXPECT_EQ(piece.description.type, WEAPON_SHRAPNEL);
            // The pieces carry the bomb's shrapnel_bounces (1) and shrapnel_level (2), plus 25 in
            // type_byte_3, the value the next test gives a piece that is still arming.
            EXPECT_EQ(piece.description.type_byte_1, 1);
            EXPECT_EQ(piece.description.type_byte_2, 2);
            EXPECT_EQ(piece.description.type_byte_3, 25);
            EXPECT_EQ((IntVec2 { piece.x, piece.y }), (IntVec2 { 1'750'000, 1'600'000 })) << "the previous position";
            // Velocity is (sin, -cos) times the speed, so 0 degrees flies up and 90 degrees right;
            // that gives piece 1 exactly (3000, 0).
            EXPECT_EQ(piece.velocity_x, base::trunc_sat_cast<int32_t>(angle.sin * 3000.0f));
            EXPECT_EQ(piece.velocity_y, base::trunc_sat_cast<int32_t>(-angle.cos * 3000.0f));
            EXPECT_EQ(piece.tick, base::tick_add(WEAPONS_NEAR_WRAP, 2));
            // The pieces take serials 2 to 5, after the bomb's 1, and start at the tick of the
            // explosion.
            EXPECT_EQ(piece.serial, 2 + i);
        }
        if (!random) {
            EXPECT_EQ(pieces[1].velocity_x, 3000);
            EXPECT_EQ(pieces[1].velocity_y, 0);
        }
    }
}

TEST(UpdateWeapons, ShrapnelStillArmingVanishesAtAWall)
{
    WeaponWorld world;
    fill(world.map, 110, 0, 110, 1023, 1);
    // Both pieces meet the wall. The one with 25 in type_byte_3 vanishes silently, and the one
    // with 0 bounces.
    auto& arming = world.add(WEAPON_SHRAPNEL, { 1'750'000, 1'600'000 }, { 15'000, 0 });
    arming.description.type_byte_1 = 1;
    arming.description.type_byte_3 = 25;
    auto& armed = world.add(WEAPON_SHRAPNEL, { 1'750'000, 2'600'000 }, { 15'000, 0 });
    armed.description.type_byte_1 = 1;
    world.run(1);
    EXPECT_EQ(kinds(world.events), std::vector { WeaponEventKind::Bounced });
    EXPECT_EQ(world.list.weapons.size(), 1u);
}

TEST(UpdateWeapons, PurgeRemovesAnOwnersWeapons)
{
    WeaponWorld world;
    world.add(WEAPON_BULLET, tile_centre(10, 10), {});
    world.add(WEAPON_BULLET, tile_centre(10, 10), {}, 400, 2);
    world.add(WEAPON_BULLET, tile_centre(10, 10), {});
    // Both of ship 1's bullets go, and only ship 2's remains.
    purge_owner_weapons(world.list, 1);
    ASSERT_EQ(world.list.weapons.size(), 1u);
    EXPECT_EQ(world.list.weapons[0].owner, 2);
}

// Repels: ship 3 (frequency 1) or the own ship repels; remote ship 2 has two latency samples of 20 ms.
struct RepelWorld : WeaponWorld {
    explicit RepelWorld(RepelBehavior behavior)
        : WeaponWorld(plain_settings().i32(REPEL_SPEED, 4000).i16(REPEL_DISTANCE, 100))
    {
        // Each latency sample counts as 20 ms, so ship 2's two samples of 1 average to 10 ms.
        list.repel_behavior = behavior;
        list.own_latency_ms = 30;
        // Ship 1 sits at the centre, ship 3 60'000 to its left and ship 2 50'000 to its right.
        ship(1).position = centre;
        (void)players.add_player(ship_at(3, 1, 1, { centre.x - 60'000, centre.y }, {}, WEAPONS_NEAR_WRAP));
        ship(2).position = { centre.x + 50'000, centre.y };
        ship(2).latency_samples[0] = 1;
        ship(2).latency_samples[1] = 1;
        ship(2).latency_sample_count = 2;
    }
    // Advances now and applies the repels only; no weapon moves.
    void repel_until(uint32_t ticks)
    {
        now = base::tick_add(now, static_cast<int32_t>(ticks));
        update_repels(list, map, settings, players, now, events);
    }

    IntVec2 const centre = tile_centre(500, 500);
};

TEST(Repels, ClassicPushesShipsAndWeaponsAtZeroThirtyAndSixty)
{
    RepelWorld world(RepelBehavior::Classic);
    // Ship 3's repel sits 50'000 left of the centre. Ship 1 (frequency 0) lies 50'000 to its
    // right, and ship 2 shares the repel's frequency 1.
    world.add(WEAPON_REPEL, { world.centre.x - 50'000, world.centre.y }, {}, REPEL_LIFE_TICKS, 3);
    auto& mine = world.add(WEAPON_BOMB, { world.centre.x - 40'000, world.centre.y + 10'000 }, {}, 9000);
    mine.description.mine_flag = 1;
    // The mine's own tick starts 7 ahead; after the push, its spawn_tick must equal that tick.
    mine.tick = base::tick_add(WEAPONS_NEAR_WRAP, 7);
    world.repel_until(1);
    // The first call is age 0, and ship 1 gets the full repel speed along the line from the repel:
    // (4000, 0).
    EXPECT_EQ(world.ship(1).velocity, (IntVec2 { 4000, 0 }));
    EXPECT_EQ(world.ship(2).velocity, IntVec2 {}) << "same frequency as the repel";
    EXPECT_EQ(kinds(world.events), std::vector { WeaponEventKind::OwnShipRepelled });
    EXPECT_EQ(world.events[0].tick, base::tick_add(WEAPONS_NEAR_WRAP, 1));
    auto const& pushed = world.list.weapons[1];
    // The mine lies (10'000, 10'000) from the repel, a diagonal, so 4000 / sqrt 2 = 2828.4
    // truncates to 2828 on each axis. The push also turns the mine into a bomb with life 12000.
    EXPECT_EQ(pushed.velocity_x, 2828);
    EXPECT_EQ(pushed.velocity_y, 2828);
    EXPECT_EQ(pushed.description.mine_flag, 0);
    EXPECT_EQ(pushed.spawn_tick, pushed.tick);
    EXPECT_EQ(pushed.life, 12000u);

    world.ship(1).velocity = {};
    world.repel_until(29);
    EXPECT_EQ(world.ship(1).velocity, IntVec2 {}) << "ages 1 to 29 push nothing";
    world.repel_until(1);
    EXPECT_EQ(world.ship(1).velocity, (IntVec2 { 4000, 0 })) << "age 30";
    world.repel_until(30);
    EXPECT_EQ(world.list.weapons.size(), 2u) << "a repel acts at ages 0 to 60";
    world.repel_until(1);
    // Past age 60 the repel itself is gone, and the pushed bomb stays.
    EXPECT_EQ(world.list.weapons.size(), 1u);
}

TEST(Repels, PreciseAndSmoothWaitForTheLatency)
{
    // Own latency 30 ms, ship 2's average (2 x 20 + 1) / 2 / 2 = 10 ms: 30 ms of delay, 3 ticks.
    for (auto const behavior : { RepelBehavior::Precise, RepelBehavior::Smooth }) {
        SCOPED_TRACE(behavior == RepelBehavior::Precise ? "precise" : "smooth");
        RepelWorld world(behavior);
        world.ship(2).velocity = { -1000, 0 };
        world.add(WEAPON_REPEL, world.centre, {}, REPEL_LIFE_TICKS, 1);
        // For three ticks ship 2 keeps its velocity and nothing is recorded. Smooth mode only
        // steers the drawn position by the pending change, 4000 - (-1000) = 5000 per tick.
        world.repel_until(3);
        EXPECT_EQ(world.ship(2).velocity, (IntVec2 { -1000, 0 }));
        EXPECT_TRUE(world.ship(2).recent_repels.empty());
        if (behavior == RepelBehavior::Smooth)
            EXPECT_EQ(world.ship(2).display_correction, (IntVec2 { 15'000, 0 })) << "steered 3 x 5000";
        else
            EXPECT_EQ(world.ship(2).display_correction, IntVec2 {});
        world.repel_until(1);
        // On the fourth tick the push lands and is recorded with that tick and the repel's x.
        EXPECT_EQ(world.ship(2).velocity, (IntVec2 { 4000, 0 }));
        ASSERT_EQ(world.ship(2).recent_repels.size(), 1u);
        EXPECT_EQ(world.ship(2).recent_repels[0].tick, base::tick_add(WEAPONS_NEAR_WRAP, 4));
        EXPECT_EQ(world.ship(2).recent_repels[0].x, world.centre.x);
    }
}

TEST(Repels, SmoothSteeringIsCappedAtFourTimesTheSpeed)
{
    RepelWorld world(RepelBehavior::Smooth);
    // Over 10 ticks, steering at 5000 a tick would reach 50'000, but it stops at 16'000, four
    // times the repel speed of 4000.
    world.list.own_latency_ms = 600;
    world.ship(2).velocity = { -1000, 0 };
    world.add(WEAPON_REPEL, world.centre, {}, REPEL_LIFE_TICKS, 1);
    world.repel_until(10);
    EXPECT_EQ(world.ship(2).display_correction, (IntVec2 { 16'000, 0 }));
}

TEST(Repels, ARemoteShipWithoutLatencySamples)
{
    // No samples: latency 0 rather than a division by zero; the delay is the own latency alone (20 ms, 2 ticks).
    RepelWorld world(RepelBehavior::Precise);
    world.ship(2).latency_sample_count = 0;
    world.add(WEAPON_REPEL, world.centre, {}, REPEL_LIFE_TICKS, 1);
    world.repel_until(2);
    EXPECT_EQ(world.ship(2).velocity, IntVec2 {});
    world.repel_until(1);
    EXPECT_EQ(world.ship(2).velocity, (IntVec2 { 4000, 0 }));
    // With no samples the average is 0, and the push lands one tick sooner than with ship 2's two
    // samples.
    EXPECT_EQ(average_latency_ms(world.ship(2)), 0u);
}

TEST(Repels, AverageLatencyOfTheLastSixteenSamples)
{
    Player player;
    // Only the first latency_sample_count samples count, at most all 16. Their sum in 20 ms units
    // is rounded by adding half the count before dividing.
    for (std::size_t i = 0; i < player::LATENCY_SAMPLE_COUNT; ++i)
        player.latency_samples[i] = static_cast<uint8_t>(i);
    player.latency_sample_count = 3; // 0, 1, 2: (60 + 1) / 3 / 2
    EXPECT_EQ(average_latency_ms(player), 10u);
    player.latency_sample_count = 1000; // all 16: (2400 + 8) / 16 / 2
    EXPECT_EQ(average_latency_ms(player), 75u);
}

}
}
