// The built-in arena settings record: every value it holds, in one place. The record is built at compile time
// and kept as its 1428 raw bytes, exactly like a record a zone sends, because the security answer checksums
// those bytes before any zone record has arrived.
#include "arena_settings/arena_settings.h"

namespace quellix::arena_settings {

namespace {

class RecordWriter {
public:
    constexpr void u8(std::size_t offset, uint8_t value) { m_record[offset] = value; }
    constexpr void u16(std::size_t offset, uint16_t value)
    {
        m_record[offset] = static_cast<uint8_t>(value & 0xFF);
        m_record[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    constexpr void i16(std::size_t offset, int16_t value) { u16(offset, static_cast<uint16_t>(value)); }
    constexpr void u32(std::size_t offset, uint32_t value)
    {
        for (std::size_t i = 0; i < 4; ++i)
            m_record[offset + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
    }
    constexpr void i32(std::size_t offset, int32_t value) { u32(offset, static_cast<uint32_t>(value)); }
    constexpr SettingsRecord const& record() const { return m_record; }

private:
    SettingsRecord m_record {};
};

// One ship block; the eight ships share it. Offsets are within the block.
constexpr void write_ship_block(RecordWriter& out, std::size_t block)
{
    auto u16 = [&](std::size_t offset, uint16_t value) { out.u16(block + offset, value); };
    auto i16 = [&](std::size_t offset, int16_t value) { out.i16(block + offset, value); };
    auto u8 = [&](std::size_t offset, uint8_t value) { out.u8(block + offset, value); };

    i16(ship_offset::SHIP_WORD_0, 1000); // ship word 0 (read with word 2 as the super time, ticks)
    i16(ship_offset::SHIP_WORD_2, 0); // ship word 2
    out.u32(block + ship_offset::SHIELDS_TIME, 2000); // shields time, ticks
    i16(ship_offset::GRAVITY, 1000); // gravity
    i16(ship_offset::GRAVITY_TOP_SPEED_BONUS, 1000); // top speed bonus inside a gravity pull
    u16(ship_offset::BULLET_FIRE_ENERGY, 20); // bullet fire energy
    u16(ship_offset::MULTIFIRE_ENERGY, 50); // multifire energy
    u16(ship_offset::BOMB_FIRE_ENERGY, 150); // bomb fire energy
    u16(ship_offset::BOMB_ENERGY_PER_LEVEL, 150); // bomb energy per level
    u16(ship_offset::MINE_FIRE_ENERGY, 50); // mine fire energy
    u16(ship_offset::MINE_ENERGY_PER_LEVEL, 50); // mine energy per level
    i16(ship_offset::BULLET_SPEED, 2000); // bullet speed
    i16(ship_offset::BOMB_SPEED, 2005); // bomb speed
    u16(ship_offset::MARKER_AND_RADIUS_WORD,
        0); // bomb marker level 0 (none), afterburner firing allowed, radius 0 (14 pixels)
    u16(ship_offset::MULTIFIRE_ANGLE, 300); // multifire angle, 1/111 degree
    u16(ship_offset::CLOAK_ENERGY, 5); // cloak energy per tick
    u16(ship_offset::STEALTH_ENERGY, 2); // stealth energy per tick
    u16(ship_offset::ANTIWARP_ENERGY, 3); // antiwarp energy per tick
    u16(ship_offset::XRADAR_ENERGY, 1); // XRadar energy per tick
    u16(ship_offset::MAXIMUM_ROTATION, 400); // maximum rotation
    u16(ship_offset::MAXIMUM_THRUST, 20); // maximum thrust
    u16(ship_offset::MAXIMUM_SPEED, 6000); // maximum speed
    u16(ship_offset::MAXIMUM_RECHARGE, 1200); // maximum recharge
    u16(ship_offset::MAXIMUM_ENERGY, 1700); // maximum energy
    u16(ship_offset::INITIAL_ROTATION, 300); // initial rotation
    u16(ship_offset::INITIAL_THRUST, 15); // initial thrust
    u16(ship_offset::INITIAL_SPEED, 3000); // initial speed
    u16(ship_offset::INITIAL_RECHARGE, 600); // initial recharge
    u16(ship_offset::INITIAL_ENERGY, 1600); // initial energy
    i16(ship_offset::SHIP_WORD_60, 20); // ship word 60 (rotation upgrade)
    i16(ship_offset::SHIP_WORD_62, 1); // ship word 62 (thrust upgrade)
    i16(ship_offset::SHIP_WORD_64, 300); // ship word 64 (speed upgrade)
    i16(ship_offset::SHIP_WORD_66, 100); // ship word 66 (recharge upgrade)
    i16(ship_offset::SHIP_WORD_68, 100); // ship word 68 (energy upgrade)
    u16(ship_offset::AFTERBURNER_ENERGY, 600); // afterburner energy per tick
    u16(ship_offset::BOMB_THRUST, 0); // bomb thrust
    u16(ship_offset::BURST_SPEED, 3000); // burst speed
    i16(ship_offset::TURRET_THRUST_PENALTY, 0); // thrust penalty per turret
    i16(ship_offset::TURRET_SPEED_PENALTY, 0); // speed penalty per turret
    u16(ship_offset::BULLET_FIRE_DELAY, 25); // bullet fire delay
    u16(ship_offset::MULTIFIRE_DELAY, 40); // multifire delay
    u16(ship_offset::BOMB_FIRE_DELAY, 60); // bomb fire delay
    u16(ship_offset::MINE_FIRE_DELAY, 60); // mine fire delay
    u16(ship_offset::ROCKET_TIME, 300); // rocket time
    u16(ship_offset::INITIAL_BOUNTY, 0); // initial bounty
    u16(ship_offset::DAMAGE_FACTOR, 0); // damage factor (no negative prizes)
    u16(ship_offset::PRIZE_SHARE_BOUNTY_LIMIT, 20); // prize-share bounty limit
    u16(ship_offset::ATTACH_BOUNTY, 0); // attach bounty
    u16(ship_offset::BALL_AUTO_THROW_TIME, 500); // ball auto-throw time
    u16(ship_offset::SHIP_WORD_100, 0); // ship word 100
    u16(ship_offset::BALL_PICKUP_DISTANCE, 16); // ball pickup distance, pixels
    u16(ship_offset::BALL_THROW_SPEED, 2000); // ball throw speed
    u8(ship_offset::TURRET_LIMIT, 10); // turret limit
    u8(ship_offset::BURST_COUNT, 24); // burst count
    u8(ship_offset::MAXIMUM_MINES, 5); // maximum mines
    u8(ship_offset::MAXIMUM_REPELS, 2); // maximum repels
    u8(ship_offset::MAXIMUM_BURSTS, 2); // maximum bursts
    u8(ship_offset::MAXIMUM_DECOYS, 1); // maximum decoys
    u8(ship_offset::MAXIMUM_THORS, 1); // maximum thors
    u8(ship_offset::MAXIMUM_BRICKS, 2); // maximum bricks
    u8(ship_offset::MAXIMUM_ROCKETS, 2); // maximum rockets
    u8(ship_offset::MAXIMUM_PORTALS, 1); // maximum portals
    u8(ship_offset::INITIAL_REPELS, 1); // initial repels
    u8(ship_offset::INITIAL_BURSTS, 0); // initial bursts
    u8(ship_offset::INITIAL_BRICKS, 0); // initial bricks
    u8(ship_offset::INITIAL_ROCKETS, 1); // initial rockets
    u8(ship_offset::INITIAL_THORS, 0); // initial thors
    u8(ship_offset::INITIAL_DECOYS, 0); // initial decoys
    u8(ship_offset::INITIAL_PORTALS, 0); // initial portals
    u8(ship_offset::BOMB_BOUNCE_COUNT, 0); // bomb bounce count
    // Packed word: values 124a = 15 and 124b = 2; cloak, stealth, XRadar and antiwarp 1 (can be won, not owned);
    // guns 1 of 3, bombs 1 of 3; no double barrel, no EMP bombs, ship switch 28 off.
    uint32_t const packed = 15u | (2u << 5) | (1u << 10) | (1u << 12) | (1u << 14) | (1u << 16) | (1u << 18)
        | (3u << 20) | (1u << 22) | (3u << 24);
    out.u32(block + ship_offset::ITEM_STATUS_WORD, packed);
}

constexpr SettingsRecord build_default_record()
{
    RecordWriter out;
    // Type 15, exact damage (bit 8), first-word value 16 = 7; every other switch off.
    out.u32(record_offset::FIRST_WORD, 0x0007010F);
    for (std::size_t ship = 0; ship < SHIP_COUNT; ++ship)
        write_ship_block(out, SHIP_BLOCKS_OFFSET + SHIP_BLOCK_BYTES * ship);

    out.i32(record_offset::BULLET_DAMAGE, 200); // bullet damage
    out.i32(record_offset::BOMB_DAMAGE, 550); // bomb damage
    out.i32(record_offset::BULLET_ALIVE_TIME, 550); // bullet alive time
    out.i32(record_offset::BOMB_ALIVE_TIME, 6000); // bomb alive time
    out.i32(record_offset::DECOY_ALIVE_TIME, 3000); // decoy alive time
    out.i32(record_offset::ARENA_LONG_1176, 0); // arena long 1176
    out.i32(record_offset::ARENA_LONG_1180, 0); // arena long 1180
    out.i32(record_offset::ARENA_LONG_1184, 0); // arena long 1184
    out.i32(record_offset::REPEL_SPEED, 4200); // repel speed
    out.i32(record_offset::MINE_ALIVE_TIME, 12000); // mine alive time
    out.i32(record_offset::BURST_DAMAGE, 300); // burst damage
    out.i32(record_offset::BULLET_DAMAGE_PER_LEVEL, 100); // bullet damage per level
    out.i32(record_offset::FLAG_DROP_DELAY, 18000); // flag drop delay
    out.i32(record_offset::ARENA_LONG_1208, 0); // arena long 1208
    out.i32(record_offset::ROCKET_THRUST, 50); // rocket thrust
    out.i32(record_offset::ROCKET_SPEED, 6000); // rocket speed
    out.i32(record_offset::INACTIVE_SHRAPNEL_DAMAGE, 100); // inactive shrapnel damage
    out.i32(record_offset::WORMHOLE_SWITCH_PERIOD, 500); // wormhole switch period
    out.i32(record_offset::ARENA_LONG_1228, 0); // arena long 1228
    out.i32(record_offset::SHRAPNEL_SPEED, 3000); // shrapnel speed
    // 1236 to 1251: no spawn points (all four words 0).

    out.i16(record_offset::CLOCK_SYNC_WEIGHT, 600); // clock-synchronisation weight
    out.i16(record_offset::PROXIMITY_DELAY, 185); // proximity delay
    out.i16(record_offset::POSITION_SEND_DELAY, 20); // position-send delay
    out.i16(record_offset::BOMB_EXPLODE_PIXELS, 80); // bomb explode pixels
    out.i16(record_offset::DROPPED_PRIZE_LIFETIME, 3000); // dropped-prize lifetime
    out.i16(record_offset::HIT_COUNTDOWN_VALUE, 40); // hit countdown value
    out.i16(record_offset::ENTER_DELAY, 200); // enter delay
    out.i16(record_offset::ENGINE_SHUTDOWN_TIME, 300); // arena word 1266 (engine shutdown time)
    out.i16(record_offset::PROXIMITY_DISTANCE, 3); // proximity distance
    out.i16(record_offset::KILL_BOUNTY, 5); // bounty added for a kill
    out.i16(record_offset::BOUNCE_FACTOR, 22); // bounce factor
    out.i16(record_offset::RADAR_ZOOM_FACTOR, 2); // radar zoom factor
    out.i16(record_offset::REPELLED_TIME, 225); // repelled time
    out.i16(record_offset::REPEL_DISTANCE, 512); // repel distance
    out.i16(record_offset::PRIZE_GENERATION_1292, 60); // prize generation 1292
    out.i16(record_offset::PRIZE_GENERATION_1294, 1000); // prize generation 1294
    out.i16(record_offset::PRIZE_GENERATION_1296, 256); // prize generation 1296
    out.i16(record_offset::PRIZE_GENERATION_1298, 8); // prize generation 1298
    out.i16(record_offset::PRIZE_GENERATION_1300, 6000); // prize generation 1300
    out.i16(record_offset::PRIZE_GENERATION_1302, 1500); // prize generation 1302
    out.i16(record_offset::PRIZE_CHOICE_1304, 0); // prize choice 1304
    out.i16(record_offset::DOOR_DELAY, 600); // door delay
    out.i16(record_offset::ANTIWARP_RANGE, 500); // antiwarp range
    out.i16(record_offset::DOOR_MODE, -2); // door mode: the generator drives the doors
    out.i16(record_offset::PRIZE_GRANT_1316, 0); // prize grant 1316
    out.i16(record_offset::BRICK_TIME, 6000); // brick time
    out.i16(record_offset::SPAWN_AREA_LIMIT, 448); // spawn-area limit
    out.i16(record_offset::EMP_SHUTDOWN_TIME, 300); // EMP shutdown time
    out.i16(record_offset::EMP_BOMB_DAMAGE_RATIO, 1000); // EMP bomb damage ratio
    out.i16(record_offset::PORTAL_TIME, 1500); // portal time
    out.i16(record_offset::BOUNCED_BOMB_DAMAGE_RATIO, 1000); // bounced bomb damage ratio
    out.i16(record_offset::SHRAPNEL_DAMAGE_RATIO, 500); // shrapnel damage ratio
    out.i16(record_offset::POSITION_LATENCY_THRESHOLD, 100); // position-latency threshold
    out.i16(record_offset::FLAG_DROP_RESET_REWARD, 0); // flag-drop reset reward
    out.i16(record_offset::FLAG_CARRIER_FIRE_COST_FACTOR, 1000); // flag carrier's fire-cost factor
    out.i16(record_offset::FLAG_CARRIER_DAMAGE_FACTOR, 1000); // flag carrier's damage factor
    out.i16(record_offset::FLAG_CARRIER_BOMB_FIRE_DELAY, 0); // flag carrier's bomb fire delay
    out.i16(record_offset::BALL_CARRY_DELAY, 20); // ball carry delay
    // 1276-1280, 1286-1290, 1312, 1314, 1326, 1330, 1348-1366: 0.

    out.u8(record_offset::RANDOM_SHRAPNEL, 0); // random shrapnel off
    out.u8(record_offset::MAXIMUM_MINES_PER_FREQUENCY, 15); // maximum mines per frequency
    out.u8(record_offset::GRAVITY_BOMBS, 1); // gravity bombs on
    out.u8(record_offset::BOMB_SAFETY, 1); // bomb safety on
    out.u8(record_offset::PRIZE_BYTE_1381, 4); // prize byte 1381
    out.u8(record_offset::SPAWN_MODE, 0); // spawn mode 0: the centred spawn area
    // Every other byte from 1368 to 1399 is 0.

    // Prize weights of prizes 1 to 28.
    constexpr uint8_t weights[PRIZE_KIND_COUNT] = {
        50,
        60,
        60,
        30,
        30,
        30,
        40,
        40,
        40,
        10,
        10,
        30,
        30,
        20, //
        20,
        20,
        10,
        10,
        20,
        10,
        10,
        20,
        10,
        10,
        10,
        5,
        10,
        10,
    };
    for (std::size_t i = 0; i < PRIZE_KIND_COUNT; ++i)
        out.u8(record_offset::PRIZE_WEIGHTS + i, weights[i]);
    return out.record();
}

constexpr SettingsRecord DEFAULT_RECORD = build_default_record();

}

SettingsRecord const& default_arena_settings_record() { return DEFAULT_RECORD; }

}
