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

    i16(0, 1000); // ship word 0 (read with word 2 as the super time, ticks)
    i16(2, 0); // ship word 2
    out.u32(block + 4, 2000); // shields time, ticks
    i16(8, 1000); // gravity
    i16(10, 1000); // top speed bonus inside a gravity pull
    u16(12, 20); // bullet fire energy
    u16(14, 50); // multifire energy
    u16(16, 150); // bomb fire energy
    u16(18, 150); // bomb energy per level
    u16(20, 50); // mine fire energy
    u16(22, 50); // mine energy per level
    i16(24, 2000); // bullet speed
    i16(26, 2005); // bomb speed
    u16(28, 0); // bomb marker level 0 (none), afterburner firing allowed, radius 0 (14 pixels)
    u16(30, 300); // multifire angle, 1/111 degree
    u16(32, 5); // cloak energy per tick
    u16(34, 2); // stealth energy per tick
    u16(36, 3); // antiwarp energy per tick
    u16(38, 1); // XRadar energy per tick
    u16(40, 400); // maximum rotation
    u16(42, 20); // maximum thrust
    u16(44, 6000); // maximum speed
    u16(46, 1200); // maximum recharge
    u16(48, 1700); // maximum energy
    u16(50, 300); // initial rotation
    u16(52, 15); // initial thrust
    u16(54, 3000); // initial speed
    u16(56, 600); // initial recharge
    u16(58, 1600); // initial energy
    i16(60, 20); // ship word 60 (rotation upgrade)
    i16(62, 1); // ship word 62 (thrust upgrade)
    i16(64, 300); // ship word 64 (speed upgrade)
    i16(66, 100); // ship word 66 (recharge upgrade)
    i16(68, 100); // ship word 68 (energy upgrade)
    u16(70, 600); // afterburner energy per tick
    u16(72, 0); // bomb thrust
    u16(74, 3000); // burst speed
    i16(76, 0); // thrust penalty per turret
    i16(78, 0); // speed penalty per turret
    u16(80, 25); // bullet fire delay
    u16(82, 40); // multifire delay
    u16(84, 60); // bomb fire delay
    u16(86, 60); // mine fire delay
    u16(88, 300); // rocket time
    u16(90, 0); // initial bounty
    u16(92, 0); // damage factor (no negative prizes)
    u16(94, 20); // prize-share bounty limit
    u16(96, 0); // attach bounty
    u16(98, 500); // ball auto-throw time
    u16(100, 0); // ship word 100
    u16(102, 16); // ball pickup distance, pixels
    u16(104, 2000); // ball throw speed
    u8(106, 10); // turret limit
    u8(107, 24); // burst count
    u8(108, 5); // maximum mines
    u8(109, 2); // maximum repels
    u8(110, 2); // maximum bursts
    u8(111, 1); // maximum decoys
    u8(112, 1); // maximum thors
    u8(113, 2); // maximum bricks
    u8(114, 2); // maximum rockets
    u8(115, 1); // maximum portals
    u8(116, 1); // initial repels
    u8(117, 0); // initial bursts
    u8(118, 0); // initial bricks
    u8(119, 1); // initial rockets
    u8(120, 0); // initial thors
    u8(121, 0); // initial decoys
    u8(122, 0); // initial portals
    u8(123, 0); // bomb bounce count
    // Packed word: values 124a = 15 and 124b = 2; cloak, stealth, XRadar and antiwarp 1 (can be won, not owned);
    // guns 1 of 3, bombs 1 of 3; no double barrel, no EMP bombs, ship switch 28 off.
    uint32_t const packed = 15u | (2u << 5) | (1u << 10) | (1u << 12) | (1u << 14) | (1u << 16) | (1u << 18)
        | (3u << 20) | (1u << 22) | (3u << 24);
    out.u32(block + 124, packed);
}

constexpr SettingsRecord build_default_record()
{
    RecordWriter out;
    // Type 15, exact damage (bit 8), first-word value 16 = 7; every other switch off.
    out.u32(0, 0x0007010F);
    for (std::size_t ship = 0; ship < SHIP_COUNT; ++ship)
        write_ship_block(out, SHIP_BLOCKS_OFFSET + SHIP_BLOCK_BYTES * ship);

    out.i32(1156, 200); // bullet damage
    out.i32(1160, 550); // bomb damage
    out.i32(1164, 550); // bullet alive time
    out.i32(1168, 6000); // bomb alive time
    out.i32(1172, 3000); // decoy alive time
    out.i32(1176, 0); // arena long 1176
    out.i32(1180, 0); // arena long 1180
    out.i32(1184, 0); // arena long 1184
    out.i32(1188, 4200); // repel speed
    out.i32(1192, 12000); // mine alive time
    out.i32(1196, 300); // burst damage
    out.i32(1200, 100); // bullet damage per level
    out.i32(1204, 18000); // flag drop delay
    out.i32(1208, 0); // arena long 1208
    out.i32(1212, 50); // rocket thrust
    out.i32(1216, 6000); // rocket speed
    out.i32(1220, 100); // inactive shrapnel damage
    out.i32(1224, 500); // wormhole switch period
    out.i32(1228, 0); // arena long 1228
    out.i32(1232, 3000); // shrapnel speed
    // 1236 to 1251: no spawn points (all four words 0).

    out.i16(1252, 600); // clock-synchronisation weight
    out.i16(1254, 185); // proximity delay
    out.i16(1256, 20); // position-send delay
    out.i16(1258, 80); // bomb explode pixels
    out.i16(1260, 3000); // dropped-prize lifetime
    out.i16(1262, 40); // hit countdown value
    out.i16(1264, 200); // enter delay
    out.i16(1266, 300); // arena word 1266 (engine shutdown time)
    out.i16(1268, 3); // proximity distance
    out.i16(1270, 5); // bounty added for a kill
    out.i16(1272, 22); // bounce factor
    out.i16(1274, 2); // radar zoom factor
    out.i16(1282, 225); // repelled time
    out.i16(1284, 512); // repel distance
    out.i16(1292, 60); // prize generation 1292
    out.i16(1294, 1000); // prize generation 1294
    out.i16(1296, 256); // prize generation 1296
    out.i16(1298, 8); // prize generation 1298
    out.i16(1300, 6000); // prize generation 1300
    out.i16(1302, 1500); // prize generation 1302
    out.i16(1304, 0); // prize choice 1304
    out.i16(1306, 600); // door delay
    out.i16(1308, 500); // antiwarp range
    out.i16(1310, -2); // door mode: the generator drives the doors
    out.i16(1316, 0); // prize grant 1316
    out.i16(1318, 6000); // brick time
    out.i16(1320, 448); // spawn-area limit
    out.i16(1322, 300); // EMP shutdown time
    out.i16(1324, 1000); // EMP bomb damage ratio
    out.i16(1328, 1500); // portal time
    out.i16(1332, 1000); // bounced bomb damage ratio
    out.i16(1334, 500); // shrapnel damage ratio
    out.i16(1336, 100); // position-latency threshold
    out.i16(1338, 0); // flag-drop reset reward
    out.i16(1340, 1000); // flag carrier's fire-cost factor
    out.i16(1342, 1000); // flag carrier's damage factor
    out.i16(1344, 0); // flag carrier's bomb fire delay
    out.i16(1346, 20); // ball carry delay
    // 1276-1280, 1286-1290, 1312, 1314, 1326, 1330, 1348-1366: 0.

    out.u8(1368, 0); // random shrapnel off
    out.u8(1375, 15); // maximum mines per frequency
    out.u8(1376, 1); // gravity bombs on
    out.u8(1377, 1); // bomb safety on
    out.u8(1381, 4); // prize byte 1381
    out.u8(1386, 0); // spawn mode 0: the centred spawn area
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
        out.u8(1400 + i, weights[i]);
    return out.record();
}

constexpr SettingsRecord DEFAULT_RECORD = build_default_record();

}

SettingsRecord const& default_arena_settings_record() { return DEFAULT_RECORD; }

}
