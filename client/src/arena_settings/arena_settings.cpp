// Decoding of the arena settings record into named fields.
#include "arena_settings/arena_settings.h"

#include "base/verify.h"

#include <algorithm>
#include <cstring>

namespace quellix::arena_settings {

std::string_view to_string(SettingsError error)
{
    switch (error) {
    case SettingsError::WrongLength:
        return "arena settings record is not 1428 bytes long";
    }
    return "invalid arena settings record";
}

namespace {

// Reads little-endian values at fixed offsets of a span whose length the caller has checked.
class FixedReader {
public:
    explicit FixedReader(std::span<uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }

    uint8_t u8(std::size_t offset) const { return m_bytes[offset]; }
    uint16_t u16(std::size_t offset) const
    {
        return static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
    }
    int16_t i16(std::size_t offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(std::size_t offset) const
    {
        return static_cast<uint32_t>(m_bytes[offset]) | (static_cast<uint32_t>(m_bytes[offset + 1]) << 8)
            | (static_cast<uint32_t>(m_bytes[offset + 2]) << 16) | (static_cast<uint32_t>(m_bytes[offset + 3]) << 24);
    }
    int32_t i32(std::size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    bool switch_at(std::size_t offset) const { return (m_bytes[offset] & 1) != 0; }

private:
    std::span<uint8_t const> m_bytes;
};

constexpr uint8_t bits(uint32_t word, unsigned first, unsigned count)
{
    return static_cast<uint8_t>((word >> first) & ((1u << count) - 1));
}

constexpr bool bit(uint32_t word, unsigned index) { return ((word >> index) & 1) != 0; }

ShipSettings decode_ship(FixedReader const& block)
{
    ShipSettings ship;
    ship.ship_word_0 = block.i16(0);
    ship.ship_word_2 = block.i16(2);
    ship.shields_time = block.u32(4);
    ship.gravity = block.i16(8);
    ship.gravity_top_speed_bonus = block.i16(10);
    ship.bullet_fire_energy = block.u16(12);
    ship.multifire_energy = block.u16(14);
    ship.bomb_fire_energy = block.u16(16);
    ship.bomb_energy_per_level = block.u16(18);
    ship.mine_fire_energy = block.u16(20);
    ship.mine_energy_per_level = block.u16(22);
    ship.bullet_speed = block.i16(24);
    ship.bomb_speed = block.i16(26);

    uint16_t const word_28 = block.u16(28);
    ship.bomb_marker_level = bits(word_28, 0, 2);
    ship.no_fire_while_afterburner = bit(word_28, 2);
    ship.radius_pixels = bits(word_28, 3, 8);

    ship.multifire_angle = block.u16(30);
    ship.cloak_energy = block.u16(32);
    ship.stealth_energy = block.u16(34);
    ship.antiwarp_energy = block.u16(36);
    ship.xradar_energy = block.u16(38);
    ship.maximum_rotation = block.u16(40);
    ship.maximum_thrust = block.u16(42);
    ship.maximum_speed = block.u16(44);
    ship.maximum_recharge = block.u16(46);
    ship.maximum_energy = block.u16(48);
    ship.initial_rotation = block.u16(50);
    ship.initial_thrust = block.u16(52);
    ship.initial_speed = block.u16(54);
    ship.initial_recharge = block.u16(56);
    ship.initial_energy = block.u16(58);
    ship.ship_word_60 = block.i16(60);
    ship.ship_word_62 = block.i16(62);
    ship.ship_word_64 = block.i16(64);
    ship.ship_word_66 = block.i16(66);
    ship.ship_word_68 = block.i16(68);
    ship.afterburner_energy = block.u16(70);
    ship.bomb_thrust = block.u16(72);
    ship.burst_speed = block.u16(74);
    ship.turret_thrust_penalty = block.i16(76);
    ship.turret_speed_penalty = block.i16(78);
    ship.bullet_fire_delay = block.u16(80);
    ship.multifire_delay = block.u16(82);
    ship.bomb_fire_delay = block.u16(84);
    ship.mine_fire_delay = block.u16(86);
    ship.rocket_time = block.u16(88);
    ship.initial_bounty = block.u16(90);
    ship.damage_factor = block.u16(92);
    ship.prize_share_bounty_limit = block.u16(94);
    ship.attach_bounty = block.u16(96);
    ship.ball_auto_throw_time = block.u16(98);
    ship.ship_word_100 = block.u16(100);
    ship.ball_pickup_distance = block.u16(102);
    ship.ball_throw_speed = block.u16(104);

    ship.turret_limit = block.u8(106);
    ship.burst_count = block.u8(107);
    ship.maximum_mines = block.u8(108);
    ship.maximum_repels = block.u8(109);
    ship.maximum_bursts = block.u8(110);
    ship.maximum_decoys = block.u8(111);
    ship.maximum_thors = block.u8(112);
    ship.maximum_bricks = block.u8(113);
    ship.maximum_rockets = block.u8(114);
    ship.maximum_portals = block.u8(115);
    ship.initial_repels = block.u8(116);
    ship.initial_bursts = block.u8(117);
    ship.initial_bricks = block.u8(118);
    ship.initial_rockets = block.u8(119);
    ship.initial_thors = block.u8(120);
    ship.initial_decoys = block.u8(121);
    ship.initial_portals = block.u8(122);
    ship.bomb_bounce_count = block.u8(123);

    uint32_t const word_124 = block.u32(124);
    ship.shrapnel_maximum = bits(word_124, 0, 5);
    ship.shrapnel_step = bits(word_124, 5, 5);
    ship.cloak_status = bits(word_124, 10, 2);
    ship.stealth_status = bits(word_124, 12, 2);
    ship.xradar_status = bits(word_124, 14, 2);
    ship.antiwarp_status = bits(word_124, 16, 2);
    ship.initial_guns = bits(word_124, 18, 2);
    ship.maximum_guns = bits(word_124, 20, 2);
    ship.initial_bombs = bits(word_124, 22, 2);
    ship.maximum_bombs = bits(word_124, 24, 2);
    ship.double_barrel = bit(word_124, 26);
    ship.emp_bombs = bit(word_124, 27);
    ship.ship_switch_28 = bit(word_124, 28);
    return ship;
}

}

Result<ArenaSettings, SettingsError> parse_arena_settings(std::span<uint8_t const> bytes)
{
    // The bytes are the zone's; only the length matters for safety, and it is checked here. Every offset read
    // below lies inside the 1428 bytes.
    if (bytes.size() != ARENA_SETTINGS_BYTES)
        return Unexpected(SettingsError::WrongLength);
    FixedReader const in(bytes);

    ArenaSettings settings;
    std::copy(bytes.begin(), bytes.end(), settings.record.begin());

    for (std::size_t i = 0; i < SPAWN_POINT_COUNT; ++i) {
        uint32_t const word = in.u32(1236 + 4 * i);
        settings.spawn_points[i] = SpawnPoint {
            .x = static_cast<uint16_t>(word & 0x3FF),
            .y = static_cast<uint16_t>((word >> 10) & 0x3FF),
            .radius = static_cast<uint16_t>((word >> 20) & 0x1FF),
        };
    }

    settings.bullet_damage = in.i32(1156);
    settings.bomb_damage = in.i32(1160);
    settings.bullet_alive_time = in.i32(1164);
    settings.bomb_alive_time = in.i32(1168);
    settings.decoy_alive_time = in.i32(1172);
    settings.arena_long_1176 = in.i32(1176);
    settings.arena_long_1180 = in.i32(1180);
    settings.arena_long_1184 = in.i32(1184);
    settings.repel_speed = in.i32(1188);
    settings.mine_alive_time = in.i32(1192);
    settings.burst_damage = in.i32(1196);
    settings.bullet_damage_per_level = in.i32(1200);
    settings.flag_drop_delay = in.i32(1204);
    settings.arena_long_1208 = in.i32(1208);
    settings.rocket_thrust = in.i32(1212);
    settings.rocket_speed = in.i32(1216);
    settings.inactive_shrapnel_damage = in.i32(1220);
    settings.wormhole_switch_period = in.i32(1224);
    settings.arena_long_1228 = in.i32(1228);
    settings.shrapnel_speed = in.i32(1232);

    for (std::size_t i = 0; i < PRIZE_KIND_COUNT; ++i)
        settings.prize_weights[i] = in.u8(1400 + i);

    for (std::size_t i = 0; i < SHIP_COUNT; ++i)
        settings.ships[i]
            = decode_ship(FixedReader(bytes.subspan(SHIP_BLOCKS_OFFSET + SHIP_BLOCK_BYTES * i, SHIP_BLOCK_BYTES)));

    settings.clock_sync_weight = in.i16(1252);
    settings.proximity_delay = in.i16(1254);
    settings.position_send_delay = in.i16(1256);
    settings.bomb_explode_pixels = in.i16(1258);
    settings.dropped_prize_lifetime = in.i16(1260);
    settings.hit_countdown_value = in.i16(1262);
    settings.enter_delay = in.i16(1264);
    settings.arena_word_1266 = in.i16(1266);
    settings.proximity_distance = in.i16(1268);
    settings.kill_bounty = in.i16(1270);
    settings.bounce_factor = in.i16(1272);
    settings.radar_zoom_factor = in.i16(1274);
    settings.arena_word_1276 = in.i16(1276);
    settings.arena_word_1278 = in.i16(1278);
    settings.arena_word_1280 = in.i16(1280);
    settings.repelled_time = in.i16(1282);
    settings.repel_distance = in.i16(1284);
    settings.arena_word_1286 = in.i16(1286);
    settings.arena_word_1288 = in.i16(1288);
    settings.arena_word_1290 = in.i16(1290);
    settings.prize_generation_1292 = in.i16(1292);
    settings.prize_generation_1294 = in.i16(1294);
    settings.prize_generation_1296 = in.i16(1296);
    settings.prize_generation_1298 = in.i16(1298);
    settings.prize_generation_1300 = in.i16(1300);
    settings.prize_generation_1302 = in.i16(1302);
    settings.prize_choice_1304 = in.i16(1304);
    settings.door_delay = in.i16(1306);
    settings.antiwarp_range = in.i16(1308);
    settings.door_mode = in.i16(1310);
    settings.arena_word_1312 = in.i16(1312);
    settings.arena_word_1314 = in.i16(1314);
    settings.prize_grant_1316 = in.i16(1316);
    settings.brick_time = in.i16(1318);
    settings.spawn_area_limit = in.i16(1320);
    settings.emp_shutdown_time = in.i16(1322);
    settings.emp_bomb_damage_ratio = in.i16(1324);
    settings.arena_word_1326 = in.i16(1326);
    settings.portal_time = in.i16(1328);
    settings.arena_word_1330 = in.i16(1330);
    settings.bounced_bomb_damage_ratio = in.i16(1332);
    settings.shrapnel_damage_ratio = in.i16(1334);
    settings.position_latency_threshold = in.i16(1336);
    settings.flag_drop_reset_reward = in.i16(1338);
    settings.flag_carrier_fire_cost_factor = in.i16(1340);
    settings.flag_carrier_damage_factor = in.i16(1342);
    settings.flag_carrier_bomb_fire_delay = in.i16(1344);
    settings.ball_carry_delay = in.i16(1346);
    settings.arena_word_1348 = in.i16(1348);
    settings.arena_word_1350 = in.i16(1350);
    settings.flag_carrier_thrust_adjustment = in.i16(1352);
    settings.flag_carrier_speed_adjustment = in.i16(1354);
    settings.arena_word_1356 = in.u16(1356);

    uint32_t const first_word = in.u32(0);
    settings.first_word_bits_11 = bits(first_word, 11, 3);
    settings.first_word_bits_16 = bits(first_word, 16, 3);
    settings.goal_mode_word = in.u32(1372);
    settings.prize_byte_1381 = in.u8(1381);
    settings.flag_byte_1384 = in.u8(1384);
    settings.spawn_mode = in.u8(1386);
    settings.warp_block_time = in.u8(1392);

    settings.exact_damage = bit(first_word, 8);
    settings.first_word_switch_9 = bit(first_word, 9);
    settings.no_xradar = bit(first_word, 10);
    settings.first_word_switch_14 = bit(first_word, 14);
    settings.clear_pickup = bit(first_word, 19);
    settings.first_word_switch_20 = bit(first_word, 20);
    settings.dead_host_turrets = bit(first_word, 21);

    settings.random_shrapnel = in.switch_at(1368);
    settings.ball_switch_1369 = in.switch_at(1369);
    settings.ball_carrier_fires_bombs = in.switch_at(1370);
    settings.ball_carrier_fires_bullets = in.switch_at(1371);
    settings.gravity_bombs = in.switch_at(1376);
    settings.bomb_safety = in.switch_at(1377);
    settings.arena_switch_1378 = in.switch_at(1378);
    settings.arena_switch_1379 = in.switch_at(1379);
    settings.arena_switch_1380 = in.switch_at(1380);
    settings.extra_position_data = in.switch_at(1382);
    settings.arena_switch_1383 = in.switch_at(1383);
    settings.arena_switch_1385 = in.switch_at(1385);
    settings.arena_switch_1387 = in.switch_at(1387);
    settings.flag_carrier_gun_upgrade = in.switch_at(1388);
    settings.flag_carrier_bomb_upgrade = in.switch_at(1389);
    settings.ball_carrier_is_flag_carrier = in.switch_at(1390);
    settings.arena_switch_1391 = in.switch_at(1391);
    return settings;
}

ShipSettings const* ArenaSettings::ship(uint8_t ship_number) const
{
    if (ship_number < 1 || ship_number > SHIP_COUNT)
        return nullptr;
    return &ships[ship_number - 1u];
}

uint8_t ArenaSettings::record_u8(std::size_t offset) const
{
    QX_VERIFY(offset < ARENA_SETTINGS_BYTES);
    return record[offset];
}

uint16_t ArenaSettings::record_u16(std::size_t offset) const
{
    QX_VERIFY(offset + 2 <= ARENA_SETTINGS_BYTES);
    return FixedReader(record).u16(offset);
}

int16_t ArenaSettings::record_i16(std::size_t offset) const { return static_cast<int16_t>(record_u16(offset)); }

uint32_t ArenaSettings::record_u32(std::size_t offset) const
{
    QX_VERIFY(offset + 4 <= ARENA_SETTINGS_BYTES);
    return FixedReader(record).u32(offset);
}

int32_t ArenaSettings::record_i32(std::size_t offset) const { return static_cast<int32_t>(record_u32(offset)); }

ArenaSettings default_arena_settings()
{
    auto decoded = parse_arena_settings(default_arena_settings_record());
    QX_VERIFY_MSG(decoded.has_value(), "Default settings should parse correctly.");
    return std::move(decoded).value();
}

}
