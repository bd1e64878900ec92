// The weapon word: known answers for every weapon type, the round trip of every word, and the bomb fields a
// receiver fills in from the shooter's ship.
#include "simulation/weapon_info.h"

#include "simulation/ship_direction.h"
#include "support/arena_settings_builder.h"

#include <gtest/gtest.h>

namespace quellix::simulation {
namespace {

// Sets only the ship, rotation and frequency that these tests vary; every other field keeps the
// Player defaults.
player::Player ship_player(uint8_t ship, uint8_t rotation = 0, uint16_t frequency = 0)
{
    player::Player shooter;
    shooter.ship = ship;
    shooter.rotation = rotation;
    shooter.frequency = frequency;
    return shooter;
}

WeaponDescription unpack(uint16_t word, player::Player const& shooter)
{
    // Built once from the builder's defaults and shared by every call; the shooter's position and
    // velocity are passed as zero.
    static auto const settings = test::ArenaSettingsBuilder().build();
    return unpack_weapon_info(word, 0, 0, 0, 0, shooter, settings);
}

TEST(WeaponInfo, TheBombWord0x8C43)
{
    // 0x8C43 traced against the expected fields: bits 0-4 hold 3 (bomb), bits 5-6 hold 2 (level),
    // bit 7 is 0 (shrapnel bounces), bits 8-9 are 0 (shrapnel level), bits 10-14 hold 3 (shrapnel
    // count) and bit 15 is the mine flag.
    auto const shot = unpack(0x8C43, ship_player(1));
    EXPECT_EQ(shot.type, WEAPON_BOMB);
    EXPECT_EQ(shot.bomb_level, 2);
    EXPECT_EQ(shot.shrapnel_bounces, 0);
    EXPECT_EQ(shot.shrapnel_level, 0);
    EXPECT_EQ(shot.shrapnel_count, 3);
    EXPECT_EQ(shot.mine_flag, 1);
    EXPECT_EQ(pack_weapon_info(shot), 0x8C43);
}

TEST(WeaponInfo, PacksEachType)
{
    auto const shot = [](uint8_t type) {
        WeaponDescription d;
        d.type = type;
        return d;
    };
    auto bullet = shot(WEAPON_BULLET);
    bullet.bullet_bits_or_deadline = 1 | (3u << 8); // multifire, level 3
    bullet.in_volley_or_armed = 1; // volley fields stay off the wire
    bullet.volley_or_closest = 77;
    auto bouncing = shot(WEAPON_BOUNCING_BULLET);
    bouncing.bullet_bits_or_deadline = 5u << 8; // level 5: only two bits travel
    auto proximity = shot(WEAPON_PROXIMITY_BOMB);
    proximity.bomb_level = 3;
    proximity.shrapnel_bounces = 1;
    proximity.shrapnel_level = 2;
    proximity.shrapnel_count = 31;
    proximity.fingerprint = 0xFFFF'FFFF;
    auto decoy = shot(WEAPON_DECOY);
    decoy.type_byte_1 = 39;
    auto thor = shot(WEAPON_THOR);
    thor.bomb_level = 4;
    auto shrapnel = shot(WEAPON_SHRAPNEL);
    shrapnel.type_byte_1 = 1;
    shrapnel.type_byte_2 = 3;
    shrapnel.type_byte_3 = 25;
    struct Case {
        char const* name;
        WeaponDescription shot;
        uint16_t word;
    };
    // Fields a type does not use leave no trace in the word: the decoy's 39, the thor's level 4,
    // the bullet's volley fields and the proximity bomb's fingerprint all drop out. Type 0, type
    // 9, WEAPON_NONE and 200 all pack to 0, while shrapnel packs to a word with 15 in its type
    // bits.
    Case const cases[] = {
        { "multifire bullet", bullet, 0x8061 },
        { "bouncing bullet", bouncing, 0x0022 },
        { "proximity bomb", proximity, 0x7EE4 },
        { "repel", shot(WEAPON_REPEL), 5 },
        { "decoy", decoy, 6 },
        { "burst", shot(WEAPON_BURST), 7 },
        { "thor", thor, 8 },
        { "shrapnel", shrapnel, 0x00EF },
        { "type 0", shot(0), 0 },
        { "type 9", shot(9), 0 },
        { "nothing fired", shot(WEAPON_NONE), 0 },
        { "type 200", shot(200), 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack_weapon_info(c.shot), c.word);
    }
}

// Every word of a type 1 to 8 survives unpacking and packing again, except the bits its type does not use.
TEST(WeaponInfo, EveryWordRoundTrips)
{
    auto const shooter = ship_player(3, 17, 2);
    for (uint32_t word = 0; word <= 0xFFFF; ++word) {
        auto const type = word & 0x1F;
        auto const shot = unpack(static_cast<uint16_t>(word), shooter);
        if (type < 1 || type > 8) {
            ASSERT_EQ(shot.type, WEAPON_NONE) << word;
            continue;
        }
        // Types 1 and 2 keep bit 15 and bits 5-6, types 3 and 4 keep every bit, and types 5 to 8
        // keep only the type. For example, 0xFFE1 (type 1) must pack back to 0x8061.
        uint32_t kept = 0x1F;
        if (type <= 2)
            kept |= 0x8060;
        else if (type <= 4)
            kept = 0xFFFF;
        ASSERT_EQ(pack_weapon_info(shot), word & kept) << word;
    }
}

TEST(WeaponInfo, UnpackFillsWhatTheTypeCarries)
{
    // 0x8041 is type 1 with 2 in bits 5-6 and bit 15 set. Unpacking stores the multifire bit as
    // bit 0 and the level from bit 8 upward.
    auto const bullet = unpack(0x8041, ship_player(2));
    EXPECT_EQ(bullet.type, WEAPON_BULLET);
    EXPECT_EQ(bullet.bullet_bits_or_deadline, 1u | (2u << 8));
    // A decoy's type_byte_1 is the shooter's rotation, and a thor gets level 4 whatever its word
    // says.
    auto const decoy = unpack(6, ship_player(2, 31));
    EXPECT_EQ(decoy.type_byte_1, 31);
    EXPECT_EQ(unpack(8, ship_player(2)).bomb_level, 4);
    // Repel and burst carry only their type: the result equals a default description with just the
    // type set.
    EXPECT_EQ(unpack(5, ship_player(2)), (WeaponDescription { .type = WEAPON_REPEL }));
    EXPECT_EQ(unpack(7, ship_player(2)), (WeaponDescription { .type = WEAPON_BURST }));
    // A spectator fires nothing, nor does a word of type 0 or 9 to 31.
    EXPECT_EQ(unpack(0x8C43, ship_player(arena_settings::SPECTATOR_SHIP)).type, WEAPON_NONE);
    // 0xFFE0 has every bit set except the five type bits, which are 0.
    for (uint16_t const word : { 0, 9, 15, 31, 0xFFE0 })
        EXPECT_EQ(unpack(word, ship_player(1)).type, WEAPON_NONE) << word;
}

TEST(WeaponInfo, BombsTakeTheShootersShipAndAFingerprint)
{
    // Ship 2 gets bomb speed 2000, four bounces, and bit 27 of its item word, which the checks
    // below expect as emp_flag 1. Ship 1 gets a bomb speed of -300.
    auto const settings = test::ArenaSettingsBuilder()
                              .ship_i16(2, arena_settings::ship_offset::BOMB_SPEED, 2000)
                              .ship_u8(2, arena_settings::ship_offset::BOMB_BOUNCE_COUNT, 4)
                              .ship_u32(2, arena_settings::ship_offset::ITEM_STATUS_WORD, 1u << 27)
                              .ship_i16(1, arena_settings::ship_offset::BOMB_SPEED, -300)
                              .build();
    // Rotation 10 points right: the bomb's push is (2000, 0).
    auto const right = unpack_weapon_info(0x0C43, 1'234'567, -7'654'321, 300, -200, ship_player(2, 10, 5), settings);
    EXPECT_EQ(right.bounces_left, 4u);
    EXPECT_EQ(right.emp_flag, 1);
    // Here the fingerprint is a plain sum. It adds the velocity's y (-200) and x (300), and both
    // positions truncated toward zero to whole thousands (1'234'567 to 1'234'000, -7'654'321 to
    // -7'654'000). It also adds the push (2000, 0) and the small terms 3, 2 and 5.
    EXPECT_EQ(right.fingerprint, static_cast<uint32_t>(-200 + 3 + 2 + 5 + 1'234'000 - 7'654'000 + 300 + 2000 + 0));

    // Rotation 3 (63 degrees): 0.453990489 x 2000 and -0.891006529 x 2000 truncate toward zero to 907 and
    // -1782. A mine takes the same.
    auto const angled = unpack_weapon_info(0x8C43, 999, -999, 0, 0, ship_player(2, 3, 0), settings);
    // The positions 999 and -999 truncate to 0, so only the small terms and the push (907, -1782)
    // remain.
    EXPECT_EQ(angled.fingerprint, static_cast<uint32_t>(3 + 2 + 907 - 1782));

    // Ship 1 has no bounces and no EMP bombs.
    auto const plain = unpack_weapon_info(0x0004, 0, 0, 0, 0, ship_player(1, 0, 0), settings);
    EXPECT_EQ(plain.type, WEAPON_PROXIMITY_BOMB);
    EXPECT_EQ(plain.bounces_left, 0u);
    EXPECT_EQ(plain.emp_flag, 0);
    // Rotation 0 points up: (0, 300) from a bomb speed of -300.
    EXPECT_EQ(plain.fingerprint, 300u);
}

TEST(ShipDirection, RightAnglesAreExactAndTheTableTurnsClockwise)
{
    // Rotation 0 points up (sin 1), 10 right, 20 down and 30 left; rotation 45 reads the same
    // entry as 5.
    EXPECT_EQ(ship_direction(0).cos_a, 0.0f);
    EXPECT_EQ(ship_direction(0).sin_a, 1.0f);
    EXPECT_EQ(ship_direction(10).cos_a, 1.0f);
    EXPECT_EQ(ship_direction(20).sin_a, -1.0f);
    EXPECT_EQ(ship_direction(30).cos_a, -1.0f);
    EXPECT_EQ(ship_direction(45).cos_a, ship_direction(5).cos_a);
    for (uint8_t r = 0; r < ROTATION_STEPS; ++r) {
        auto const d = ship_direction(r);
        // Every entry lies on the unit circle to within 1e-6.
        EXPECT_NEAR(d.cos_a * d.cos_a + d.sin_a * d.sin_a, 1.0f, 1e-6f) << int(r);
        // A quarter turn clockwise: the heading (c, -s) becomes (s, c).
        auto const quarter = ship_direction(static_cast<uint8_t>(r + 10));
        // Ten steps on swap the pair exactly. For r = 0, step 10 has cos 1 (r's sin) and sin 0
        // (minus r's cos). Since r + 10 reaches 49, this relies on the same wrap as rotation 45.
        EXPECT_EQ(quarter.cos_a, d.sin_a) << int(r);
        EXPECT_EQ(quarter.sin_a, -d.cos_a) << int(r);
    }
}

}
}
