// Decoding of the arena settings record into named fields.
#include "arena_settings/arena_settings.h"

#include "base/verify.h"

#include <algorithm>
#include <cstring>

namespace quellix::arena_settings {

namespace {

// Reads little-endian values at fixed offsets of a span whose length the caller has checked.
class FixedReader {
public:
    explicit FixedReader(std::span<uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }

    // No bounds check: every offset must already be inside the span, which parse_arena_settings
    // ensures by its length check.
    uint8_t u8(std::size_t offset) const { return m_bytes[offset]; }
    uint16_t u16(std::size_t offset) const
    {
        // Little-endian: the byte at offset is the low half. Bytes 0x34, 0x12 give 0x1234; the
        // bytes are promoted to int before the shift, so the high byte is not lost.
        return static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
    }
    // Reinterprets the unsigned bit pattern as signed, so 0xFFFF reads as -1 and 0x8000 as -32768.
    int16_t i16(std::size_t offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(std::size_t offset) const
    {
        // Each byte is widened to uint32_t before shifting so the shift by 24 stays unsigned;
        // bytes 01 02 03 04 give 0x04030201.
        return static_cast<uint32_t>(m_bytes[offset]) | (static_cast<uint32_t>(m_bytes[offset + 1]) << 8)
            | (static_cast<uint32_t>(m_bytes[offset + 2]) << 16) | (static_cast<uint32_t>(m_bytes[offset + 3]) << 24);
    }
    // Same bit pattern read as signed: 0xFFFFFFFE gives -2.
    int32_t i32(std::size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    // Only bit 0 counts, so a byte of 0x02 reads false and 0x03 reads true.
    bool switch_at(std::size_t offset) const { return (m_bytes[offset] & 1) != 0; }

private:
    std::span<uint8_t const> m_bytes;
};

// Takes count bits starting at bit first and truncates to a byte, so count must stay at most 8.
// Example: word 0x75, first 3, count 8 gives 0x75 >> 3 = 14.
constexpr uint8_t bits(uint32_t word, unsigned first, unsigned count)
{
    return static_cast<uint8_t>((word >> first) & ((1u << count) - 1));
}

constexpr bool bit(uint32_t word, unsigned index) { return ((word >> index) & 1) != 0; }

// The reader spans only this ship's block, so the ship_offset constants are relative to the
// block's start, not the record's. Values are copied raw; defaults such as the 14-pixel radius for
// 0 are applied later by readers like radius_or_default.
ShipSettings decode_ship(FixedReader const& block)
{
    ShipSettings ship;
    ship.ship_word_0 = block.i16(ship_offset::SHIP_WORD_0);
    ship.ship_word_2 = block.i16(ship_offset::SHIP_WORD_2);
    ship.shields_time = block.u32(ship_offset::SHIELDS_TIME);
    ship.gravity = block.i16(ship_offset::GRAVITY);
    ship.gravity_top_speed_bonus = block.i16(ship_offset::GRAVITY_TOP_SPEED_BONUS);
    ship.bullet_fire_energy = block.u16(ship_offset::BULLET_FIRE_ENERGY);
    ship.multifire_energy = block.u16(ship_offset::MULTIFIRE_ENERGY);
    ship.bomb_fire_energy = block.u16(ship_offset::BOMB_FIRE_ENERGY);
    ship.bomb_energy_per_level = block.u16(ship_offset::BOMB_ENERGY_PER_LEVEL);
    ship.mine_fire_energy = block.u16(ship_offset::MINE_FIRE_ENERGY);
    ship.mine_energy_per_level = block.u16(ship_offset::MINE_ENERGY_PER_LEVEL);
    ship.bullet_speed = block.i16(ship_offset::BULLET_SPEED);
    ship.bomb_speed = block.i16(ship_offset::BOMB_SPEED);

    // One 16-bit word holds three fields, and bits 11 to 15 are ignored. Example: 0x0075 gives
    // marker level 1, no_fire_while_afterburner true and radius 14.
    uint16_t const word_28 = block.u16(ship_offset::MARKER_AND_RADIUS_WORD);
    ship.bomb_marker_level = bits(word_28, 0, 2);
    ship.no_fire_while_afterburner = bit(word_28, 2);
    ship.radius_pixels = bits(word_28, 3, 8);

    ship.multifire_angle = block.u16(ship_offset::MULTIFIRE_ANGLE);
    ship.cloak_energy = block.u16(ship_offset::CLOAK_ENERGY);
    ship.stealth_energy = block.u16(ship_offset::STEALTH_ENERGY);
    ship.antiwarp_energy = block.u16(ship_offset::ANTIWARP_ENERGY);
    ship.xradar_energy = block.u16(ship_offset::XRADAR_ENERGY);
    ship.maximum_rotation = block.u16(ship_offset::MAXIMUM_ROTATION);
    ship.maximum_thrust = block.u16(ship_offset::MAXIMUM_THRUST);
    ship.maximum_speed = block.u16(ship_offset::MAXIMUM_SPEED);
    ship.maximum_recharge = block.u16(ship_offset::MAXIMUM_RECHARGE);
    ship.maximum_energy = block.u16(ship_offset::MAXIMUM_ENERGY);
    ship.initial_rotation = block.u16(ship_offset::INITIAL_ROTATION);
    ship.initial_thrust = block.u16(ship_offset::INITIAL_THRUST);
    ship.initial_speed = block.u16(ship_offset::INITIAL_SPEED);
    ship.initial_recharge = block.u16(ship_offset::INITIAL_RECHARGE);
    ship.initial_energy = block.u16(ship_offset::INITIAL_ENERGY);
    ship.ship_word_60 = block.i16(ship_offset::SHIP_WORD_60);
    ship.ship_word_62 = block.i16(ship_offset::SHIP_WORD_62);
    ship.ship_word_64 = block.i16(ship_offset::SHIP_WORD_64);
    ship.ship_word_66 = block.i16(ship_offset::SHIP_WORD_66);
    ship.ship_word_68 = block.i16(ship_offset::SHIP_WORD_68);
    ship.afterburner_energy = block.u16(ship_offset::AFTERBURNER_ENERGY);
    ship.bomb_thrust = block.u16(ship_offset::BOMB_THRUST);
    ship.burst_speed = block.u16(ship_offset::BURST_SPEED);
    ship.turret_thrust_penalty = block.i16(ship_offset::TURRET_THRUST_PENALTY);
    ship.turret_speed_penalty = block.i16(ship_offset::TURRET_SPEED_PENALTY);
    ship.bullet_fire_delay = block.u16(ship_offset::BULLET_FIRE_DELAY);
    ship.multifire_delay = block.u16(ship_offset::MULTIFIRE_DELAY);
    ship.bomb_fire_delay = block.u16(ship_offset::BOMB_FIRE_DELAY);
    ship.mine_fire_delay = block.u16(ship_offset::MINE_FIRE_DELAY);
    ship.rocket_time = block.u16(ship_offset::ROCKET_TIME);
    ship.initial_bounty = block.u16(ship_offset::INITIAL_BOUNTY);
    ship.damage_factor = block.u16(ship_offset::DAMAGE_FACTOR);
    ship.prize_share_bounty_limit = block.u16(ship_offset::PRIZE_SHARE_BOUNTY_LIMIT);
    ship.attach_bounty = block.u16(ship_offset::ATTACH_BOUNTY);
    ship.ball_auto_throw_time = block.u16(ship_offset::BALL_AUTO_THROW_TIME);
    ship.ship_word_100 = block.u16(ship_offset::SHIP_WORD_100);
    ship.ball_pickup_distance = block.u16(ship_offset::BALL_PICKUP_DISTANCE);
    ship.ball_throw_speed = block.u16(ship_offset::BALL_THROW_SPEED);

    // The single-byte counts follow, each read as an unsigned 0 to 255.
    ship.turret_limit = block.u8(ship_offset::TURRET_LIMIT);
    ship.burst_count = block.u8(ship_offset::BURST_COUNT);
    ship.maximum_mines = block.u8(ship_offset::MAXIMUM_MINES);
    ship.maximum_repels = block.u8(ship_offset::MAXIMUM_REPELS);
    ship.maximum_bursts = block.u8(ship_offset::MAXIMUM_BURSTS);
    ship.maximum_decoys = block.u8(ship_offset::MAXIMUM_DECOYS);
    ship.maximum_thors = block.u8(ship_offset::MAXIMUM_THORS);
    ship.maximum_bricks = block.u8(ship_offset::MAXIMUM_BRICKS);
    ship.maximum_rockets = block.u8(ship_offset::MAXIMUM_ROCKETS);
    ship.maximum_portals = block.u8(ship_offset::MAXIMUM_PORTALS);
    ship.initial_repels = block.u8(ship_offset::INITIAL_REPELS);
    ship.initial_bursts = block.u8(ship_offset::INITIAL_BURSTS);
    ship.initial_bricks = block.u8(ship_offset::INITIAL_BRICKS);
    ship.initial_rockets = block.u8(ship_offset::INITIAL_ROCKETS);
    ship.initial_thors = block.u8(ship_offset::INITIAL_THORS);
    ship.initial_decoys = block.u8(ship_offset::INITIAL_DECOYS);
    ship.initial_portals = block.u8(ship_offset::INITIAL_PORTALS);
    ship.bomb_bounce_count = block.u8(ship_offset::BOMB_BOUNCE_COUNT);

    // One 32-bit word packs shrapnel, item statuses, gun and bomb levels and three switches; bits
    // 29 to 31 are not read. Example: 0x00040800 gives cloak_status 2 and initial_guns 1, with
    // every other field 0.
    uint32_t const word_124 = block.u32(ship_offset::ITEM_STATUS_WORD);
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
    // The reader only views the caller's bytes, so it must not outlive them; every read through it
    // depends on the length check just above.
    FixedReader const in(bytes);

    ArenaSettings settings;
    // The raw record is kept byte for byte, since the record_* accessors and the security checksum
    // read it directly. The copy cannot overrun because the length equals the array's size.
    std::copy(bytes.begin(), bytes.end(), settings.record.begin());

    // Each spawn point is a 32-bit word at SPAWN_POINTS + 4i, holding x in bits 0 to 9, y in bits
    // 10 to 19 and radius in bits 20 to 28; bits 29 to 31 are dropped. Example: 0x0054B200 gives x
    // 512, y 300, radius 5. An all-zero word yields a point whose defined() is false.
    for (std::size_t i = 0; i < SPAWN_POINT_COUNT; ++i) {
        uint32_t const word = in.u32(record_offset::SPAWN_POINTS + 4 * i);
        settings.spawn_points[i] = SpawnPoint {
            .x = static_cast<uint16_t>(word & 0x3FF),
            .y = static_cast<uint16_t>((word >> 10) & 0x3FF),
            .radius = static_cast<uint16_t>((word >> 20) & 0x1FF),
        };
    }

    // The arena's 32-bit values are all read signed, at record offsets.
    settings.bullet_damage = in.i32(record_offset::BULLET_DAMAGE);
    settings.bomb_damage = in.i32(record_offset::BOMB_DAMAGE);
    settings.bullet_alive_time = in.i32(record_offset::BULLET_ALIVE_TIME);
    settings.bomb_alive_time = in.i32(record_offset::BOMB_ALIVE_TIME);
    settings.decoy_alive_time = in.i32(record_offset::DECOY_ALIVE_TIME);
    settings.arena_long_1176 = in.i32(record_offset::ARENA_LONG_1176);
    settings.arena_long_1180 = in.i32(record_offset::ARENA_LONG_1180);
    settings.arena_long_1184 = in.i32(record_offset::ARENA_LONG_1184);
    settings.repel_speed = in.i32(record_offset::REPEL_SPEED);
    settings.mine_alive_time = in.i32(record_offset::MINE_ALIVE_TIME);
    settings.burst_damage = in.i32(record_offset::BURST_DAMAGE);
    settings.bullet_damage_per_level = in.i32(record_offset::BULLET_DAMAGE_PER_LEVEL);
    settings.flag_drop_delay = in.i32(record_offset::FLAG_DROP_DELAY);
    settings.arena_long_1208 = in.i32(record_offset::ARENA_LONG_1208);
    settings.rocket_thrust = in.i32(record_offset::ROCKET_THRUST);
    settings.rocket_speed = in.i32(record_offset::ROCKET_SPEED);
    settings.inactive_shrapnel_damage = in.i32(record_offset::INACTIVE_SHRAPNEL_DAMAGE);
    settings.wormhole_switch_period = in.i32(record_offset::WORMHOLE_SWITCH_PERIOD);
    settings.arena_long_1228 = in.i32(record_offset::ARENA_LONG_1228);
    settings.shrapnel_speed = in.i32(record_offset::SHRAPNEL_SPEED);

    // One byte per prize kind; index i holds the weight of prize i + 1.
    for (std::size_t i = 0; i < PRIZE_KIND_COUNT; ++i)
        settings.prize_weights[i] = in.u8(record_offset::PRIZE_WEIGHTS + i);

    // Ship i + 1 gets the SHIP_BLOCK_BYTES slice starting at SHIP_BLOCKS_OFFSET + SHIP_BLOCK_BYTES
    // * i, so ship 1 is ships[0]. These subspans stay in bounds only because the record length was
    // checked.
    for (std::size_t i = 0; i < SHIP_COUNT; ++i)
        settings.ships[i]
            = decode_ship(FixedReader(bytes.subspan(SHIP_BLOCKS_OFFSET + SHIP_BLOCK_BYTES * i, SHIP_BLOCK_BYTES)));

    // The 16-bit arena values are read signed, except the word at 1356, which is read unsigned.
    settings.clock_sync_weight = in.i16(record_offset::CLOCK_SYNC_WEIGHT);
    settings.proximity_delay = in.i16(record_offset::PROXIMITY_DELAY);
    settings.position_send_delay = in.i16(record_offset::POSITION_SEND_DELAY);
    settings.bomb_explode_pixels = in.i16(record_offset::BOMB_EXPLODE_PIXELS);
    settings.dropped_prize_lifetime = in.i16(record_offset::DROPPED_PRIZE_LIFETIME);
    settings.hit_countdown_value = in.i16(record_offset::HIT_COUNTDOWN_VALUE);
    settings.enter_delay = in.i16(record_offset::ENTER_DELAY);
    settings.engine_shutdown_time = in.i16(record_offset::ENGINE_SHUTDOWN_TIME);
    settings.proximity_distance = in.i16(record_offset::PROXIMITY_DISTANCE);
    settings.kill_bounty = in.i16(record_offset::KILL_BOUNTY);
    settings.bounce_factor = in.i16(record_offset::BOUNCE_FACTOR);
    settings.radar_zoom_factor = in.i16(record_offset::RADAR_ZOOM_FACTOR);
    settings.arena_word_1276 = in.i16(record_offset::ARENA_WORD_1276);
    settings.arena_word_1278 = in.i16(record_offset::ARENA_WORD_1278);
    settings.arena_word_1280 = in.i16(record_offset::ARENA_WORD_1280);
    settings.repelled_time = in.i16(record_offset::REPELLED_TIME);
    settings.repel_distance = in.i16(record_offset::REPEL_DISTANCE);
    settings.arena_word_1286 = in.i16(record_offset::ARENA_WORD_1286);
    settings.arena_word_1288 = in.i16(record_offset::ARENA_WORD_1288);
    settings.arena_word_1290 = in.i16(record_offset::ARENA_WORD_1290);
    settings.prize_generation_1292 = in.i16(record_offset::PRIZE_GENERATION_1292);
    settings.prize_generation_1294 = in.i16(record_offset::PRIZE_GENERATION_1294);
    settings.prize_generation_1296 = in.i16(record_offset::PRIZE_GENERATION_1296);
    settings.prize_generation_1298 = in.i16(record_offset::PRIZE_GENERATION_1298);
    settings.prize_generation_1300 = in.i16(record_offset::PRIZE_GENERATION_1300);
    settings.prize_generation_1302 = in.i16(record_offset::PRIZE_GENERATION_1302);
    settings.prize_choice_1304 = in.i16(record_offset::PRIZE_CHOICE_1304);
    settings.door_delay = in.i16(record_offset::DOOR_DELAY);
    settings.antiwarp_range = in.i16(record_offset::ANTIWARP_RANGE);
    settings.door_mode = in.i16(record_offset::DOOR_MODE);
    settings.arena_word_1312 = in.i16(record_offset::ARENA_WORD_1312);
    settings.arena_word_1314 = in.i16(record_offset::ARENA_WORD_1314);
    settings.prize_grant_1316 = in.i16(record_offset::PRIZE_GRANT_1316);
    settings.brick_time = in.i16(record_offset::BRICK_TIME);
    settings.spawn_area_limit = in.i16(record_offset::SPAWN_AREA_LIMIT);
    settings.emp_shutdown_time = in.i16(record_offset::EMP_SHUTDOWN_TIME);
    settings.emp_bomb_damage_ratio = in.i16(record_offset::EMP_BOMB_DAMAGE_RATIO);
    settings.arena_word_1326 = in.i16(record_offset::ARENA_WORD_1326);
    settings.portal_time = in.i16(record_offset::PORTAL_TIME);
    settings.arena_word_1330 = in.i16(record_offset::ARENA_WORD_1330);
    settings.bounced_bomb_damage_ratio = in.i16(record_offset::BOUNCED_BOMB_DAMAGE_RATIO);
    settings.shrapnel_damage_ratio = in.i16(record_offset::SHRAPNEL_DAMAGE_RATIO);
    settings.position_latency_threshold = in.i16(record_offset::POSITION_LATENCY_THRESHOLD);
    settings.flag_drop_reset_reward = in.i16(record_offset::FLAG_DROP_RESET_REWARD);
    settings.flag_carrier_fire_cost_factor = in.i16(record_offset::FLAG_CARRIER_FIRE_COST_FACTOR);
    settings.flag_carrier_damage_factor = in.i16(record_offset::FLAG_CARRIER_DAMAGE_FACTOR);
    settings.flag_carrier_bomb_fire_delay = in.i16(record_offset::FLAG_CARRIER_BOMB_FIRE_DELAY);
    settings.ball_carry_delay = in.i16(record_offset::BALL_CARRY_DELAY);
    settings.arena_word_1348 = in.i16(record_offset::ARENA_WORD_1348);
    settings.arena_word_1350 = in.i16(record_offset::ARENA_WORD_1350);
    settings.flag_carrier_thrust_adjustment = in.i16(record_offset::FLAG_CARRIER_THRUST_ADJUSTMENT);
    settings.flag_carrier_speed_adjustment = in.i16(record_offset::FLAG_CARRIER_SPEED_ADJUSTMENT);
    settings.arena_word_1356 = in.u16(record_offset::ARENA_WORD_1356);

    // The first word is read once and split into two 3-bit fields and seven single-bit switches;
    // its other bits are left unread. Example: 0x1900 sets exact_damage and gives
    // first_word_bits_11 = 3, with every other switch off.
    uint32_t const first_word = in.u32(record_offset::FIRST_WORD);
    settings.first_word_bits_11 = bits(first_word, 11, 3);
    settings.first_word_bits_16 = bits(first_word, 16, 3);
    // The goal-mode word is kept whole; goal_mode() later takes only its low byte.
    settings.goal_mode_word = in.u32(record_offset::GOAL_MODE_WORD);
    settings.prize_byte_1381 = in.u8(record_offset::PRIZE_BYTE_1381);
    settings.flag_byte_1384 = in.u8(record_offset::FLAG_BYTE_1384);
    settings.spawn_mode = in.u8(record_offset::SPAWN_MODE);
    settings.warp_block_time = in.u8(record_offset::WARP_BLOCK_TIME);

    settings.exact_damage = bit(first_word, 8);
    settings.first_word_switch_9 = bit(first_word, 9);
    settings.no_xradar = bit(first_word, 10);
    settings.first_word_switch_14 = bit(first_word, 14);
    settings.clear_pickup = bit(first_word, 19);
    settings.first_word_switch_20 = bit(first_word, 20);
    settings.dead_host_turrets = bit(first_word, 21);

    // These switches each occupy a whole byte, but only bit 0 of each is tested.
    settings.random_shrapnel = in.switch_at(record_offset::RANDOM_SHRAPNEL);
    settings.ball_switch_1369 = in.switch_at(record_offset::BALL_SWITCH_1369);
    settings.ball_carrier_fires_bombs = in.switch_at(record_offset::BALL_CARRIER_FIRES_BOMBS);
    settings.ball_carrier_fires_bullets = in.switch_at(record_offset::BALL_CARRIER_FIRES_BULLETS);
    settings.gravity_bombs = in.switch_at(record_offset::GRAVITY_BOMBS);
    settings.bomb_safety = in.switch_at(record_offset::BOMB_SAFETY);
    settings.arena_switch_1378 = in.switch_at(record_offset::ARENA_SWITCH_1378);
    settings.arena_switch_1379 = in.switch_at(record_offset::ARENA_SWITCH_1379);
    settings.arena_switch_1380 = in.switch_at(record_offset::ARENA_SWITCH_1380);
    settings.extra_position_data = in.switch_at(record_offset::EXTRA_POSITION_DATA);
    settings.arena_switch_1383 = in.switch_at(record_offset::ARENA_SWITCH_1383);
    settings.arena_switch_1385 = in.switch_at(record_offset::ARENA_SWITCH_1385);
    settings.arena_switch_1387 = in.switch_at(record_offset::ARENA_SWITCH_1387);
    settings.flag_carrier_gun_upgrade = in.switch_at(record_offset::FLAG_CARRIER_GUN_UPGRADE);
    settings.flag_carrier_bomb_upgrade = in.switch_at(record_offset::FLAG_CARRIER_BOMB_UPGRADE);
    settings.ball_carrier_is_flag_carrier = in.switch_at(record_offset::BALL_CARRIER_IS_FLAG_CARRIER);
    settings.arena_switch_1391 = in.switch_at(record_offset::ARENA_SWITCH_1391);
    return settings;
}

// Maps a 1-based ship number to the array index. Ship 3 gives &ships[2]; 0, 9 (the spectator) and
// anything larger give nullptr. The pointer is into this object and is valid only as long as it
// lives.
ShipSettings const* ArenaSettings::ship(uint8_t ship_number) const
{
    if (ship_number < 1 || ship_number > SHIP_COUNT)
        return nullptr;
    return &ships[ship_number - 1u];
}

uint8_t ArenaSettings::record_u8(std::size_t offset) const
{
    // The offset is checked with QX_VERIFY before indexing; an offset past the record means a
    // broken invariant, not bad zone data.
    QX_VERIFY(offset < ARENA_SETTINGS_BYTES);
    return record[offset];
}

uint32_t ArenaSettings::record_u32(std::size_t offset) const
{
    // The offset is valid only if all four bytes fit: 1424 passes in a 1428-byte record, while
    // 1425 fails.
    QX_VERIFY(offset + 4 <= ARENA_SETTINGS_BYTES);
    // The reader views this object's own record, so the result follows the same little-endian rule
    // used during parsing.
    return FixedReader(record).u32(offset);
}

// The same four bytes as record_u32, reinterpreted as signed.
int32_t ArenaSettings::record_i32(std::size_t offset) const { return static_cast<int32_t>(record_u32(offset)); }

ArenaSettings default_arena_settings()
{
    // Each call decodes the built-in record again; the result is not cached. The only possible
    // failure is a wrong length, which would mean the built-in record is not ARENA_SETTINGS_BYTES
    // long.
    auto decoded = parse_arena_settings(default_arena_settings_record());
    QX_VERIFY_MSG(decoded.has_value(), "Default settings should parse correctly.");
    return std::move(decoded).value();
}

}
