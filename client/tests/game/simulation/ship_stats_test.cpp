// The ship reset and the bomb splash.
#include "simulation/bomb_splash.h"
#include "simulation/ship_stats.h"

#include "simulation/simulation_test_support.h"

#include <gtest/gtest.h>

namespace quellix::simulation {
namespace {

using namespace testing_support;
using player::IntVec2;

// Ship 2: energy 1800 of at most 1500, recharge 300 of 250, rotation 200, thrust 16, speed 3000; guns 2 of 1,
// bombs 1 of 2; repels 3 of 2, bursts 1; cloak and antiwarp from the start, X-radar by prize, multifire never
// (unless a prize gives it); initial bounty 4.
test::ArenaSettingsBuilder reset_settings()
{
    // The shifted values set the levels and item switches the comment above lists, each in its own
    // bit field of the ship's packed word.
    uint32_t const packed = (2u << 10) | (1u << 14) | (2u << 16) | (2u << 18) | (1u << 20) | (1u << 22) | (2u << 24);
    // Several initial values lie above their maxima (energy 1800 of 1500, recharge 300 of 250,
    // repels 3 of 2), so the test can see reset_ship clamp them. Rotation, thrust and speed start
    // under their maxima and must come through unchanged. Every other setting stays zero, the
    // prize weights among them.
    return plain_settings()
        .ship_u16(2, arena_settings::ship_offset::MAXIMUM_ROTATION, 250)
        .ship_u16(2, arena_settings::ship_offset::MAXIMUM_THRUST, 20)
        .ship_u16(2, arena_settings::ship_offset::MAXIMUM_SPEED, 4000)
        .ship_u16(2, arena_settings::ship_offset::MAXIMUM_RECHARGE, 250)
        .ship_u16(2, arena_settings::ship_offset::MAXIMUM_ENERGY, 1500)
        .ship_u16(2, arena_settings::ship_offset::INITIAL_ROTATION, 200)
        .ship_u16(2, arena_settings::ship_offset::INITIAL_THRUST, 16)
        .ship_u16(2, arena_settings::ship_offset::INITIAL_SPEED, 3000)
        .ship_u16(2, arena_settings::ship_offset::INITIAL_RECHARGE, 300)
        .ship_u16(2, arena_settings::ship_offset::INITIAL_ENERGY, 1800)
        .ship_u16(2, arena_settings::ship_offset::INITIAL_BOUNTY, 4)
        .ship_u8(2, arena_settings::ship_offset::MAXIMUM_REPELS, 2)
        .ship_u8(2, arena_settings::ship_offset::MAXIMUM_BURSTS, 5)
        .ship_u8(2, arena_settings::ship_offset::INITIAL_REPELS, 3)
        .ship_u8(2, arena_settings::ship_offset::INITIAL_BURSTS, 1)
        .ship_u32(2, SHIP_PACKED_WORD, packed);
}

// Every field set here differs from what a reset gives, so each assertion shows reset_ship wrote
// it. crown_timer and energy are the two fields the tests expect some resets to leave alone.
ShipStats used_ship()
{
    ShipStats stats;
    stats.ship = 5;
    stats.shrapnel = 9;
    stats.bounty = 77;
    stats.owned = 0x7F;
    stats.status = 0x3F;
    stats.multifire_on = 1;
    stats.rocket_timer = 5;
    stats.super_timer = 6;
    stats.repelled_timer = 7;
    stats.energy = 123;
    stats.crown_timer = 400;
    return stats;
}

TEST(ResetShip, FromTheShipsBlock)
{
    ShipStats stats = used_ship();
    // The tick 4242 is copied into all four gates, ship 2 picks the block built above, and false
    // leaves multifire switched off.
    reset_ship(stats, reset_settings().build(), 4242, 2, false);
    EXPECT_EQ(stats.ship, 2);
    // Energy is kept in thousandths: the initial 1800 is first clamped to the maximum 1500, so
    // both fields become 1'500'000.
    EXPECT_EQ(stats.maximum_energy, 1'500'000u) << "the initial energy is kept to the maximum";
    EXPECT_EQ(stats.energy, 1'500'000u);
    // The initial recharge of 300 is clamped to the maximum of 250. Rotation, thrust and speed
    // take their initial values because each lies under its maximum.
    EXPECT_EQ(stats.recharge, 250u);
    EXPECT_EQ(stats.rotation_speed, 200u);
    EXPECT_EQ(stats.thrust, 16u);
    EXPECT_EQ(stats.top_speed, 3000u);
    // Guns start at level 2 but are clamped to the maximum 1, and bombs at 1 stay under their
    // maximum 2. Repels drop from 3 to the maximum 2, and one burst fits under five.
    EXPECT_EQ(stats.guns, 1);
    EXPECT_EQ(stats.bombs, 1);
    EXPECT_EQ(stats.repels, 2);
    EXPECT_EQ(stats.bursts, 1);
    // With every prize weight zero no initial prize is drawn, so X-radar, which comes only by
    // prize, is not owned.
    EXPECT_EQ(stats.owned, OWNED_CLOAK | OWNED_ANTIWARP);
    // The old status bits 0x3F are replaced, not merged, leaving only the flash bit.
    EXPECT_EQ(stats.status, player::STATUS_FLASH);
    EXPECT_EQ(stats.bounty, 4);
    EXPECT_EQ(stats.shrapnel, 0);
    EXPECT_EQ(stats.multifire_on, 0);
    for (uint32_t const gate : { stats.bullet_gate, stats.bomb_gate, stats.repel_gate, stats.item_gate })
        EXPECT_EQ(gate, 4242u);
    // The three ship timers are unsigned, so their sum is zero only if each one was zeroed.
    EXPECT_EQ(stats.rocket_timer + stats.super_timer + stats.repelled_timer, 0u);
    EXPECT_EQ(stats.crown_timer, 400u) << "not a ship timer";
}

// The same prize draw runs whether or not the spawn flag is set; the flag changes only whether
// owned multifire is switched on.
TEST(ResetShip, InitialPrizesAndMultifireOnSpawn)
{
    // Only multifire has a weight: the four initial prizes give it, and the spawn setting switches it on.
    auto const settings = reset_settings().u8(PRIZE_WEIGHTS + 14, 1).build();
    for (bool const spawn_on : { false, true }) {
        SCOPED_TRACE(spawn_on);
        ShipStats stats = used_ship();
        reset_ship(stats, settings, 1, 2, spawn_on);
        EXPECT_EQ(stats.owned, OWNED_CLOAK | OWNED_ANTIWARP | OWNED_MULTIFIRE);
        EXPECT_EQ(stats.multifire_on, spawn_on ? 1 : 0);
        // Prizes drawn at reset leave the bounty at the ship's initial 4.
        EXPECT_EQ(stats.bounty, 4);
    }
    // A prize that raises the maximum energy leaves the ship charged to the new maximum.
    auto const energy = reset_settings()
                            .ship_u16(2, arena_settings::ship_offset::MAXIMUM_ENERGY, 3000)
                            .ship_u16(2, arena_settings::ship_offset::SHIP_WORD_68, 100)
                            .u8(PRIZE_WEIGHTS + 1, 1)
                            .build();
    ShipStats charged = used_ship();
    reset_ship(charged, energy, 1, 2, false);
    // Four prizes of the SHIP_WORD_68 value 100 each lift the initial 1800, which is under the new
    // maximum 3000, to 2200. That is stored as 2'200'000 thousandths, and energy equals it.
    EXPECT_EQ(charged.maximum_energy, 2'200'000u);
    EXPECT_EQ(charged.energy, 2'200'000u);
}

// Going to the spectator ship only clears state: no settings block is read, the gates stay zero
// instead of 4242, and the spawn flag does not switch multifire on.
TEST(ResetShip, ToTheSpectatorOnlyClears)
{
    ShipStats stats = used_ship();
    reset_ship(stats, reset_settings().build(), 4242, arena_settings::SPECTATOR_SHIP, true);
    EXPECT_EQ(stats.ship, arena_settings::SPECTATOR_SHIP);
    EXPECT_EQ(stats.owned, 0);
    EXPECT_EQ(stats.status, 0);
    EXPECT_EQ(stats.bounty, 0);
    EXPECT_EQ(stats.shrapnel, 0);
    EXPECT_EQ(stats.multifire_on, 0);
    EXPECT_EQ(stats.super_timer, 0u);
    EXPECT_EQ(stats.energy, 123u) << "nothing from a settings block";
    EXPECT_EQ(stats.bullet_gate, 0u);
}

// Positions are in thousandths of a pixel, so at() scales its pixel offsets by 1000. Each expected
// SplashResult holds the radius in pixels, the full damage and the damage at the point. For
// example, at(6, 8) is 10 pixels from the centre, half the 20-pixel radius, and takes 500 of 1000.
TEST(BombSplash, RadiusDamageAndTheShootersShare)
{
    // Bomb damage 1000, 20 pixels per level, EMP 500 and bounced 250 per mille.
    auto const settings = plain_settings()
                              .i32(arena_settings::record_offset::BOMB_DAMAGE, 1000)
                              .i16(BOMB_EXPLODE_PIXELS, 20)
                              .i16(arena_settings::record_offset::EMP_BOMB_DAMAGE_RATIO, 500)
                              .i16(arena_settings::record_offset::BOUNCED_BOMB_DAMAGE_RATIO, 250)
                              .build();
    IntVec2 const blast { 5'000'000, 5'000'000 };
    auto at = [&](int32_t dx_pixels, int32_t dy_pixels) {
        return IntVec2 { blast.x + dx_pixels * 1000, blast.y + dy_pixels * 1000 };
    };
    // no_damage gives the spectator case, which keeps radius and full damage but takes 0 at the
    // point. When a shooter is given it changes only the third field here: 750 at 10 pixels, the
    // full 1000 beyond the radius, and 0 when nearer the blast than the point.
    struct Case {
        char const* name;
        uint32_t flags;
        bool no_damage;
        IntVec2 point;
        std::optional<IntVec2> shooter;
        SplashResult expected;
    };
    // at(15, 15) lies about 21.2 pixels out, inside the square but beyond the circle, so it takes
    // nothing, as does a point exactly on the radius. A level-0 thor reaches five times the
    // setting, 100 pixels, so 50 pixels away takes half. EMP scales 1000 by 500 per mille to 500.
    Case const cases[] = {
        { "level 0 at the centre", 0, false, blast, {}, { 20, 1000, 1000 } },
        { "level 0, 10 pixels away", 0, false, at(6, 8), {}, { 20, 1000, 500 } },
        { "exactly at the radius", 0, false, at(20, 0), {}, { 20, 1000, 0 } },
        { "inside the square, outside the circle", 0, false, at(15, 15), {}, { 20, 1000, 0 } },
        { "level 2", 2u << 24, false, at(0, 30), {}, { 60, 1000, 480 } },
        { "thor of level 0", SPLASH_THOR, false, at(0, 50), {}, { 100, 1000, 500 } },
        { "thor of level 1", SPLASH_THOR | (1u << 24), false, blast, {}, { 120, 2000, 1920 } },
        { "EMP", SPLASH_EMP, false, blast, {}, { 20, 500, 500 } },
        { "bounced EMP", SPLASH_EMP | SPLASH_BOUNCED, false, blast, {}, { 20, 0, 0 } },
        { "spectator", 0, true, blast, {}, { 20, 1000, 0 } },
        { "shooter beside it", 0, false, blast, at(10, 0), { 20, 1000, 750 } },
        { "shooter outside", 0, false, blast, at(25, 0), { 20, 1000, 1000 } },
        { "shooter closer than the point", 0, false, at(18, 0), blast, { 20, 1000, 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compute_bomb_splash(settings, c.flags, c.no_damage, c.point, blast, c.shooter), c.expected);
    }
    // A radius of 0 reaches nothing and divides by nothing.
    auto const flat = plain_settings().i32(arena_settings::record_offset::BOMB_DAMAGE, 1000).build();
    // Without BOMB_EXPLODE_PIXELS the radius is 0, so even the centre is out of reach and only the
    // full damage remains.
    EXPECT_EQ(compute_bomb_splash(flat, 0, false, blast, blast), (SplashResult { 0, 1000, 0 }));
    auto const negative
        = plain_settings().i32(arena_settings::record_offset::BOMB_DAMAGE, 1000).i16(BOMB_EXPLODE_PIXELS, -20).build();
    // A negative explode distance also yields no damage at the point.
    EXPECT_EQ(compute_bomb_splash(negative, 0, false, blast, blast).damage, 0);
}

}
}
