/*
 * Tests the parsing of the fixed-length arena settings record. parse_arena_settings accepts a
 * record only at exactly ARENA_SETTINGS_BYTES. ArenaSettingsBuilder writes values at record
 * offsets, or at offsets inside one ship's block, and build() gives the decoded ArenaSettings. The
 * tests check that packed words split into their fields and that byte switches read only bit zero.
 * They also check that signed values keep their signs, that each ship block lands in its own
 * ShipSettings, and that record_u8/record_i32/record_u32 still read bytes that no field decodes.
 * The built-in default record is checked against fixed values.
 */
#include "arena_settings/arena_settings.h"

#include "support/arena_settings_builder.h"

#include <gtest/gtest.h>

namespace quellix::arena_settings {
namespace {

using test::ArenaSettingsBuilder;

TEST(ArenaSettings, RefusesEveryLengthButTheRecordsOwn)
{
    // An empty record, a single byte and one byte either side of ARENA_SETTINGS_BYTES each fail
    // with WrongLength. The all-0xFF record of the right size then parses, so at that length no
    // field value makes parsing fail.
    for (std::size_t const length :
        { std::size_t { 0 }, std::size_t { 1 }, ARENA_SETTINGS_BYTES - 1, ARENA_SETTINGS_BYTES + 1 }) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> const bytes(length, 0);
        auto const settings = parse_arena_settings(bytes);
        ASSERT_FALSE(settings.has_value());
        EXPECT_EQ(settings.error(), SettingsError::WrongLength);
    }
    std::vector<uint8_t> const exact(ARENA_SETTINGS_BYTES, 0xFF);
    EXPECT_TRUE(parse_arena_settings(exact).has_value());
}

TEST(ArenaSettings, SpawnPointWordsUnpack)
{
    struct Case {
        uint32_t word;
        SpawnPoint expected;
    };
    // Each spawn word packs three fields. Bits 0-9 and 10-19 hold values up to 1023, and bits
    // 20-28 hold values up to 511. The last case traces 512 | 300 << 10 | 4 << 20 back to {512,
    // 300, 4}.
    constexpr Case cases[] = {
        { 0x1FF0'03FF, { 1023, 0, 511 } }, // bits 0-9 and 20-28 set
        { 0x000F'FC00, { 0, 1023, 0 } },
        { 0xE000'0000, { 0, 0, 0 } }, // bits 29-31 belong to no field
        { (512u) | (300u << 10) | (4u << 20), { 512, 300, 4 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.word);
        // Offset 1236 + 8 is the third 4-byte spawn word, so only spawn_points[2] takes the value.
        // Point 0 is never written and stays undefined.
        auto const settings = ArenaSettingsBuilder().u32(1236 + 8, c.word).build();
        EXPECT_EQ(settings.spawn_points[2], c.expected);
        EXPECT_FALSE(settings.spawn_points[0].defined());
    }
}

TEST(ArenaSettings, ShipWord28Splits)
{
    struct Case {
        uint16_t word;
        uint8_t marker;
        bool afterburner_switch;
        uint8_t radius;
        uint16_t radius_or_default;
    };
    // 0x07FB splits as bits 0-1 = 3 for the marker, bit 2 = 0 for the switch and bits 3-10 = 255
    // for the radius. A radius of 0, as in 0x0004 and 0xF800, makes radius_or_default give 14.
    constexpr Case cases[] = {
        { 0x07FB, 3, false, 255, 255 }, { 0x0004, 0, true, 0, 14 }, { 0x0008, 0, false, 1, 1 },
        { 0xF800, 0, false, 0, 14 }, // bits 11-15 belong to no field
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.word);
        // Ship numbers start at 1, so block 3 decodes into ships[2].
        auto const ship = ArenaSettingsBuilder().ship_u16(3, 28, c.word).build().ships[2];
        EXPECT_EQ(ship.bomb_marker_level, c.marker);
        EXPECT_EQ(ship.no_fire_while_afterburner, c.afterburner_switch);
        EXPECT_EQ(ship.radius_pixels, c.radius);
        EXPECT_EQ(ship.radius_or_default(), c.radius_or_default);
    }
}

TEST(ArenaSettings, ShipWord124Splits)
{
    // Two-bit fields from bit 10 to bit 25 follow the 5-bit shrapnel maximum and step. Bit 26 is
    // left clear, so double_barrel is false, and bit 27 is set. Bit 31 is set while bit 28 is
    // clear, so a high bit leaking into ship_switch_28 would show.
    uint32_t const word = 17u | (9u << 5) | (2u << 10) | (1u << 12) | (3u << 14) | (2u << 16) | (1u << 18) | (3u << 20)
        | (2u << 22) | (1u << 24) | (1u << 27) | (1u << 31);
    auto const ship = ArenaSettingsBuilder().ship_u32(8, 124, word).build().ships[7];
    EXPECT_EQ(ship.shrapnel_maximum, 17);
    EXPECT_EQ(ship.shrapnel_step, 9);
    EXPECT_EQ(ship.cloak_status, 2);
    EXPECT_EQ(ship.stealth_status, 1);
    EXPECT_EQ(ship.xradar_status, 3);
    EXPECT_EQ(ship.antiwarp_status, 2);
    EXPECT_EQ(ship.initial_guns, 1);
    EXPECT_EQ(ship.maximum_guns, 3);
    EXPECT_EQ(ship.initial_bombs, 2);
    EXPECT_EQ(ship.maximum_bombs, 1);
    EXPECT_FALSE(ship.double_barrel);
    EXPECT_TRUE(ship.emp_bombs);
    EXPECT_FALSE(ship.ship_switch_28);
}

// Each ship's block lands in its own ShipSettings: a value set in block n shows only in ship n.
TEST(ArenaSettings, EachShipBlockDecodesIntoItsShip)
{
    ArenaSettingsBuilder builder;
    // Every value grows with the ship number, so a block decoded into the wrong ShipSettings would
    // show another ship's number. 40000 + ship passes the int16 range, so ball_throw_speed must
    // come out unsigned, while bullet_speed keeps its minus sign.
    for (uint8_t ship = 1; ship <= SHIP_COUNT; ++ship) {
        builder.ship_u32(ship, 4, 1000u * ship)
            .ship_i16(ship, 24, static_cast<int16_t>(-100 * ship))
            .ship_u16(ship, 48, static_cast<uint16_t>(1700 + ship))
            .ship_u16(ship, 96, static_cast<uint16_t>(ship * 3))
            .ship_u16(ship, 104, static_cast<uint16_t>(ship + 40000))
            .ship_u8(ship, 106, ship)
            .ship_u8(ship, 116, static_cast<uint8_t>(ship + 10))
            .ship_u8(ship, 122, static_cast<uint8_t>(ship + 20))
            .ship_u8(ship, 123, static_cast<uint8_t>(ship + 30));
    }
    auto const settings = builder.build();
    for (uint8_t ship = 1; ship <= SHIP_COUNT; ++ship) {
        SCOPED_TRACE(static_cast<int>(ship));
        // ship() maps numbers 1 to SHIP_COUNT onto ships[number - 1] and gives nullptr for 0 and
        // for SPECTATOR_SHIP.
        auto const* block = settings.ship(ship);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block, &settings.ships[ship - 1u]);
        EXPECT_EQ(block->shields_time, 1000u * ship);
        EXPECT_EQ(block->bullet_speed, -100 * ship);
        EXPECT_EQ(block->maximum_energy, 1700 + ship);
        EXPECT_EQ(block->attach_bounty, ship * 3);
        EXPECT_EQ(block->ball_throw_speed, ship + 40000);
        EXPECT_EQ(block->turret_limit, ship);
        EXPECT_EQ(block->initial_repels, ship + 10);
        EXPECT_EQ(block->initial_portals, ship + 20);
        EXPECT_EQ(block->bomb_bounce_count, ship + 30);
        // Nothing was written at ship offset 0, so ship_word_0 staying 0 shows that no
        // neighbouring value spilled into it.
        EXPECT_EQ(block->ship_word_0, 0);
    }
    EXPECT_EQ(settings.ship(0), nullptr);
    EXPECT_EQ(settings.ship(SPECTATOR_SHIP), nullptr);
}

TEST(ArenaSettings, ByteSwitchesReadOnlyBitZero)
{
    struct Case {
        std::size_t offset;
        bool ArenaSettings::*field;
    };
    Case const cases[] = {
        { 1368, &ArenaSettings::random_shrapnel },
        { 1369, &ArenaSettings::ball_switch_1369 },
        { 1376, &ArenaSettings::gravity_bombs },
        { 1382, &ArenaSettings::extra_position_data },
        { 1390, &ArenaSettings::ball_carrier_is_flag_carrier },
        { 1391, &ArenaSettings::arena_switch_1391 },
    };
    for (auto const& c : cases) {
        // 0xFE has every bit but bit 0 set and must read false, while 0x01 alone must read true.
        for (uint8_t const byte : { uint8_t { 0x00 }, uint8_t { 0x01 }, uint8_t { 0xFE }, uint8_t { 0xFF } }) {
            SCOPED_TRACE(testing::Message() << c.offset << " = " << static_cast<int>(byte));
            auto const settings = ArenaSettingsBuilder().u8(c.offset, byte).build();
            EXPECT_EQ(settings.*c.field, (byte & 1) != 0);
        }
    }
}

TEST(ArenaSettings, FirstWordSwitchesAndValues)
{
    struct Case {
        unsigned bit;
        bool ArenaSettings::*field;
    };
    Case const cases[] = {
        { 8, &ArenaSettings::exact_damage },
        { 9, &ArenaSettings::first_word_switch_9 },
        { 10, &ArenaSettings::no_xradar },
        { 14, &ArenaSettings::first_word_switch_14 },
        { 19, &ArenaSettings::clear_pickup },
        { 20, &ArenaSettings::first_word_switch_20 },
        { 21, &ArenaSettings::dead_host_turrets },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bit);
        // Bits 0-7 hold 15 in every case, and one switch bit is set at a time. Every other listed
        // switch must stay false, so each bit feeds exactly one field.
        auto const settings = ArenaSettingsBuilder().u32(0, 15u | (1u << c.bit)).build();
        EXPECT_TRUE(settings.*c.field);
        for (auto const& other : cases) {
            if (other.bit != c.bit) {
                EXPECT_FALSE(settings.*other.field) << other.bit;
            }
        }
    }
    // Bits 11 and 16 carry the values 5 and 6 beside the low byte 15, and record_u8(0) still
    // returns that byte.
    auto const values = ArenaSettingsBuilder().u32(0, 15u | (5u << 11) | (6u << 16)).build();
    EXPECT_EQ(values.first_word_bits_11, 5);
    EXPECT_EQ(values.first_word_bits_16, 6);
    EXPECT_EQ(values.record_u8(0), 15) << "the packet type byte stays in the whole record";
}

TEST(ArenaSettings, ArenaValuesKeepTheirSignsAndTheWholeRecordStays)
{
    // Writes apply in call order. The byte at 1375 overwrites the top byte of the low-byte-first
    // word written at 1372, so 0x01020304 becomes 0x07020304.
    auto const settings = ArenaSettingsBuilder()
                              .i32(1204, -18000)
                              .i32(1232, 3000)
                              .i16(1310, -2)
                              .i16(1320, -1)
                              .u16(1356, 0xFFFE)
                              .u32(1372, 0x0102'0304)
                              .u8(1375, 7)
                              .u8(1386, 3)
                              .i16(1360, 1234) // only in the whole record
                              .u8(1427, 99)
                              .build();
    EXPECT_EQ(settings.flag_drop_delay, -18000);
    EXPECT_EQ(settings.shrapnel_speed, 3000);
    EXPECT_EQ(settings.door_mode, -2);
    EXPECT_EQ(settings.spawn_area_limit, -1);
    EXPECT_EQ(settings.arena_word_1356, 0xFFFE);
    // goal_mode() reads the word's low byte (0x04) and maximum_mines_per_frequency() reads its top
    // byte (7), both from the same four bytes.
    EXPECT_EQ(settings.goal_mode_word, 0x0702'0304u) << "byte 1375 is the word's top byte too";
    EXPECT_EQ(settings.goal_mode(), 0x04);
    EXPECT_EQ(settings.maximum_mines_per_frequency(), 7);
    EXPECT_EQ(settings.spawn_mode, 3);
    // prize_weights[27] sits at 1427, so the weights table starts at 1400.
    EXPECT_EQ(settings.prize_weights[27], 99);
    // 1234 is 0x04D2 and -2 is 0xFFFE. The low byte at 1360 is therefore 0xD2 and the high byte at
    // 1311 is 0xFF, since values are stored low byte first and the record keeps bytes that no
    // field decodes.
    EXPECT_EQ(settings.record_u8(1360), 0xD2) << "1234's low byte";
    EXPECT_EQ(settings.record_u8(1311), 0xFF) << "-2's high byte";
    EXPECT_EQ(settings.record_i32(1204), -18000);
    EXPECT_EQ(settings.record_u8(1375), 7);
}

TEST(ArenaSettings, BuiltInRecordHoldsItsTellingValues)
{
    auto const& record = default_arena_settings_record();
    auto const settings = default_arena_settings();
    EXPECT_TRUE(std::equal(record.begin(), record.end(), settings.record.begin()));
    // 0x0007010F traces as low byte 15 and bit 8 set (exact_damage). Bits 16 and up hold 7, and
    // bit 21 is clear, so dead_host_turrets is off.
    EXPECT_EQ(settings.record_u32(0), 0x0007'010Fu);
    EXPECT_TRUE(settings.exact_damage);
    EXPECT_EQ(settings.first_word_bits_16, 7);
    EXPECT_FALSE(settings.dead_host_turrets);

    struct Arena {
        char const* name;
        int32_t actual;
        int32_t expected;
    };
    // The boolean fields compare as 0 or 1 through the int32_t column.
    Arena const arena[] = {
        { "bullet alive time", settings.bullet_alive_time, 550 },
        { "bomb alive time", settings.bomb_alive_time, 6000 },
        { "decoy alive time", settings.decoy_alive_time, 3000 },
        { "mine alive time", settings.mine_alive_time, 12000 },
        { "repel speed", settings.repel_speed, 4200 },
        { "repel distance", settings.repel_distance, 512 },
        { "shrapnel speed", settings.shrapnel_speed, 3000 },
        { "flag drop delay", settings.flag_drop_delay, 18000 },
        { "proximity delay", settings.proximity_delay, 185 },
        { "enter delay", settings.enter_delay, 200 },
        { "bounce factor", settings.bounce_factor, 22 },
        { "proximity distance", settings.proximity_distance, 3 },
        { "door delay", settings.door_delay, 600 },
        { "door mode", settings.door_mode, -2 },
        { "spawn-area limit", settings.spawn_area_limit, 448 },
        { "ball carry delay", settings.ball_carry_delay, 20 },
        { "spawn mode", settings.spawn_mode, 0 },
        { "random shrapnel", settings.random_shrapnel, 0 },
        { "gravity bombs", settings.gravity_bombs, 1 },
    };
    for (auto const& value : arena)
        EXPECT_EQ(value.actual, value.expected) << value.name;
    for (auto const& point : settings.spawn_points)
        EXPECT_FALSE(point.defined());

    // Every ship block of the built-in record holds the same values, and its radius of 0 falls
    // back to 14.
    for (uint8_t ship = 1; ship <= SHIP_COUNT; ++ship) {
        SCOPED_TRACE(static_cast<int>(ship));
        auto const& block = *settings.ship(ship);
        EXPECT_EQ(block.radius_pixels, 0);
        EXPECT_EQ(block.radius_or_default(), 14);
        EXPECT_EQ(block.bullet_speed, 2000);
        EXPECT_EQ(block.bomb_speed, 2005);
        EXPECT_EQ(block.initial_energy, 1600);
        EXPECT_EQ(block.maximum_energy, 1700);
        EXPECT_EQ(block.turret_limit, 10);
        EXPECT_EQ(block.burst_count, 24);
        EXPECT_EQ(block.maximum_mines, 5);
    }
}

}
}
