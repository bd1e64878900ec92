// Where each value lies in the arena settings record, in one place: offsets from the record's first byte (the
// packet type), and for a ship's values offsets within its block (ship n's block begins at
// SHIP_BLOCKS_OFFSET + SHIP_BLOCK_BYTES * (n - 1)). The decoder, the built-in record, the raw reads of the record
// and the tests' record builders all take their offsets from here. The comment after each names its width.
#pragma once

#include <cstddef>

namespace quellix::arena_settings {

/// The record's length: a record of any other length is refused.
inline constexpr std::size_t ARENA_SETTINGS_BYTES = 1428;
/// Record offset of ship 1's block, and the size of a block.
inline constexpr std::size_t SHIP_BLOCKS_OFFSET = 4;
inline constexpr std::size_t SHIP_BLOCK_BYTES = 144;

/// The record offset of a field of ship `ship` (1 to 8) at `offset` within its block.
constexpr std::size_t ship_field_offset(std::size_t ship, std::size_t offset)
{
    return SHIP_BLOCKS_OFFSET + SHIP_BLOCK_BYTES * (ship - 1) + offset;
}

namespace record_offset {

inline constexpr std::size_t FIRST_WORD = 0; // u32: the packet type in byte 0, switches and 3-bit values above it
inline constexpr std::size_t BULLET_DAMAGE = 1156; // i32
inline constexpr std::size_t BOMB_DAMAGE = 1160; // i32
inline constexpr std::size_t BULLET_ALIVE_TIME = 1164; // i32
inline constexpr std::size_t BOMB_ALIVE_TIME = 1168; // i32
inline constexpr std::size_t DECOY_ALIVE_TIME = 1172; // i32
inline constexpr std::size_t ARENA_LONG_1176 = 1176; // i32
inline constexpr std::size_t ARENA_LONG_1180 = 1180; // i32
inline constexpr std::size_t ARENA_LONG_1184 = 1184; // i32
inline constexpr std::size_t REPEL_SPEED = 1188; // i32
inline constexpr std::size_t MINE_ALIVE_TIME = 1192; // i32
inline constexpr std::size_t BURST_DAMAGE = 1196; // i32
inline constexpr std::size_t BULLET_DAMAGE_PER_LEVEL = 1200; // i32
inline constexpr std::size_t FLAG_DROP_DELAY = 1204; // i32
inline constexpr std::size_t ARENA_LONG_1208 = 1208; // i32
inline constexpr std::size_t ROCKET_THRUST = 1212; // i32
inline constexpr std::size_t ROCKET_SPEED = 1216; // i32
inline constexpr std::size_t INACTIVE_SHRAPNEL_DAMAGE = 1220; // i32
inline constexpr std::size_t WORMHOLE_SWITCH_PERIOD = 1224; // i32
inline constexpr std::size_t ARENA_LONG_1228 = 1228; // i32
inline constexpr std::size_t SHRAPNEL_SPEED = 1232; // i32
inline constexpr std::size_t SPAWN_POINTS = 1236; // four u32 words, one per spawn point
inline constexpr std::size_t CLOCK_SYNC_WEIGHT = 1252; // i16
inline constexpr std::size_t PROXIMITY_DELAY = 1254; // i16
inline constexpr std::size_t POSITION_SEND_DELAY = 1256; // i16
inline constexpr std::size_t BOMB_EXPLODE_PIXELS = 1258; // i16
inline constexpr std::size_t DROPPED_PRIZE_LIFETIME = 1260; // i16
inline constexpr std::size_t HIT_COUNTDOWN_VALUE = 1262; // i16
inline constexpr std::size_t ENTER_DELAY = 1264; // i16
inline constexpr std::size_t ENGINE_SHUTDOWN_TIME = 1266; // i16
inline constexpr std::size_t PROXIMITY_DISTANCE = 1268; // i16
inline constexpr std::size_t KILL_BOUNTY = 1270; // i16
inline constexpr std::size_t BOUNCE_FACTOR = 1272; // i16
inline constexpr std::size_t RADAR_ZOOM_FACTOR = 1274; // i16
inline constexpr std::size_t ARENA_WORD_1276 = 1276; // i16
inline constexpr std::size_t ARENA_WORD_1278 = 1278; // i16
inline constexpr std::size_t ARENA_WORD_1280 = 1280; // i16
inline constexpr std::size_t REPELLED_TIME = 1282; // i16
inline constexpr std::size_t REPEL_DISTANCE = 1284; // i16
inline constexpr std::size_t ARENA_WORD_1286 = 1286; // i16
inline constexpr std::size_t ARENA_WORD_1288 = 1288; // i16
inline constexpr std::size_t ARENA_WORD_1290 = 1290; // i16
inline constexpr std::size_t PRIZE_GENERATION_1292 = 1292; // i16
inline constexpr std::size_t PRIZE_GENERATION_1294 = 1294; // i16
inline constexpr std::size_t PRIZE_GENERATION_1296 = 1296; // i16
inline constexpr std::size_t PRIZE_GENERATION_1298 = 1298; // i16
inline constexpr std::size_t PRIZE_GENERATION_1300 = 1300; // i16
inline constexpr std::size_t PRIZE_GENERATION_1302 = 1302; // i16
inline constexpr std::size_t PRIZE_CHOICE_1304 = 1304; // i16
inline constexpr std::size_t DOOR_DELAY = 1306; // i16
inline constexpr std::size_t ANTIWARP_RANGE = 1308; // i16
inline constexpr std::size_t DOOR_MODE = 1310; // i16
inline constexpr std::size_t ARENA_WORD_1312 = 1312; // i16
inline constexpr std::size_t ARENA_WORD_1314 = 1314; // i16
inline constexpr std::size_t PRIZE_GRANT_1316 = 1316; // i16
inline constexpr std::size_t BRICK_TIME = 1318; // i16
inline constexpr std::size_t SPAWN_AREA_LIMIT = 1320; // i16
inline constexpr std::size_t EMP_SHUTDOWN_TIME = 1322; // i16
inline constexpr std::size_t EMP_BOMB_DAMAGE_RATIO = 1324; // i16
inline constexpr std::size_t ARENA_WORD_1326 = 1326; // i16
inline constexpr std::size_t PORTAL_TIME = 1328; // i16
inline constexpr std::size_t ARENA_WORD_1330 = 1330; // i16
inline constexpr std::size_t BOUNCED_BOMB_DAMAGE_RATIO = 1332; // i16
inline constexpr std::size_t SHRAPNEL_DAMAGE_RATIO = 1334; // i16
inline constexpr std::size_t POSITION_LATENCY_THRESHOLD = 1336; // i16
inline constexpr std::size_t FLAG_DROP_RESET_REWARD = 1338; // i16
inline constexpr std::size_t FLAG_CARRIER_FIRE_COST_FACTOR = 1340; // i16
inline constexpr std::size_t FLAG_CARRIER_DAMAGE_FACTOR = 1342; // i16
inline constexpr std::size_t FLAG_CARRIER_BOMB_FIRE_DELAY = 1344; // i16
inline constexpr std::size_t BALL_CARRY_DELAY = 1346; // i16
inline constexpr std::size_t ARENA_WORD_1348 = 1348; // i16
inline constexpr std::size_t ARENA_WORD_1350 = 1350; // i16
inline constexpr std::size_t FLAG_CARRIER_THRUST_ADJUSTMENT = 1352; // i16
inline constexpr std::size_t FLAG_CARRIER_SPEED_ADJUSTMENT = 1354; // i16
inline constexpr std::size_t ARENA_WORD_1356 = 1356; // u16
inline constexpr std::size_t RANDOM_SHRAPNEL = 1368; // switch in bit 0
inline constexpr std::size_t BALL_SWITCH_1369 = 1369; // switch in bit 0
inline constexpr std::size_t BALL_CARRIER_FIRES_BOMBS = 1370; // switch in bit 0
inline constexpr std::size_t BALL_CARRIER_FIRES_BULLETS = 1371; // switch in bit 0
inline constexpr std::size_t GOAL_MODE_WORD = 1372; // u32
inline constexpr std::size_t MAXIMUM_MINES_PER_FREQUENCY = 1375; // u8
inline constexpr std::size_t GRAVITY_BOMBS = 1376; // switch in bit 0
inline constexpr std::size_t BOMB_SAFETY = 1377; // switch in bit 0
inline constexpr std::size_t ARENA_SWITCH_1378 = 1378; // switch in bit 0
inline constexpr std::size_t ARENA_SWITCH_1379 = 1379; // switch in bit 0
inline constexpr std::size_t ARENA_SWITCH_1380 = 1380; // switch in bit 0
inline constexpr std::size_t PRIZE_BYTE_1381 = 1381; // u8
inline constexpr std::size_t EXTRA_POSITION_DATA = 1382; // switch in bit 0
inline constexpr std::size_t ARENA_SWITCH_1383 = 1383; // switch in bit 0
inline constexpr std::size_t FLAG_BYTE_1384 = 1384; // u8
inline constexpr std::size_t ARENA_SWITCH_1385 = 1385; // switch in bit 0
inline constexpr std::size_t SPAWN_MODE = 1386; // u8
inline constexpr std::size_t ARENA_SWITCH_1387 = 1387; // switch in bit 0
inline constexpr std::size_t FLAG_CARRIER_GUN_UPGRADE = 1388; // switch in bit 0
inline constexpr std::size_t FLAG_CARRIER_BOMB_UPGRADE = 1389; // switch in bit 0
inline constexpr std::size_t BALL_CARRIER_IS_FLAG_CARRIER = 1390; // switch in bit 0
inline constexpr std::size_t ARENA_SWITCH_1391 = 1391; // switch in bit 0
inline constexpr std::size_t WARP_BLOCK_TIME = 1392; // u8
inline constexpr std::size_t PRIZE_WEIGHTS = 1400; // 28 u8 weights, one per prize kind
}

namespace ship_offset {

inline constexpr std::size_t SHIP_WORD_0 = 0; // i16
inline constexpr std::size_t SHIP_WORD_2 = 2; // i16
inline constexpr std::size_t SHIELDS_TIME = 4; // u32
inline constexpr std::size_t GRAVITY = 8; // i16
inline constexpr std::size_t GRAVITY_TOP_SPEED_BONUS = 10; // i16
inline constexpr std::size_t BULLET_FIRE_ENERGY = 12; // u16
inline constexpr std::size_t MULTIFIRE_ENERGY = 14; // u16
inline constexpr std::size_t BOMB_FIRE_ENERGY = 16; // u16
inline constexpr std::size_t BOMB_ENERGY_PER_LEVEL = 18; // u16
inline constexpr std::size_t MINE_FIRE_ENERGY = 20; // u16
inline constexpr std::size_t MINE_ENERGY_PER_LEVEL = 22; // u16
inline constexpr std::size_t BULLET_SPEED = 24; // i16
inline constexpr std::size_t BOMB_SPEED = 26; // i16
inline constexpr std::size_t MARKER_AND_RADIUS_WORD
    = 28; // u16: bomb marker level bits 0-1, no fire under afterburner bit 2, radius bits 3-10
inline constexpr std::size_t MULTIFIRE_ANGLE = 30; // u16
inline constexpr std::size_t CLOAK_ENERGY = 32; // u16
inline constexpr std::size_t STEALTH_ENERGY = 34; // u16
inline constexpr std::size_t ANTIWARP_ENERGY = 36; // u16
inline constexpr std::size_t XRADAR_ENERGY = 38; // u16
inline constexpr std::size_t MAXIMUM_ROTATION = 40; // u16
inline constexpr std::size_t MAXIMUM_THRUST = 42; // u16
inline constexpr std::size_t MAXIMUM_SPEED = 44; // u16
inline constexpr std::size_t MAXIMUM_RECHARGE = 46; // u16
inline constexpr std::size_t MAXIMUM_ENERGY = 48; // u16
inline constexpr std::size_t INITIAL_ROTATION = 50; // u16
inline constexpr std::size_t INITIAL_THRUST = 52; // u16
inline constexpr std::size_t INITIAL_SPEED = 54; // u16
inline constexpr std::size_t INITIAL_RECHARGE = 56; // u16
inline constexpr std::size_t INITIAL_ENERGY = 58; // u16
inline constexpr std::size_t SHIP_WORD_60 = 60; // i16
inline constexpr std::size_t SHIP_WORD_62 = 62; // i16
inline constexpr std::size_t SHIP_WORD_64 = 64; // i16
inline constexpr std::size_t SHIP_WORD_66 = 66; // i16
inline constexpr std::size_t SHIP_WORD_68 = 68; // i16
inline constexpr std::size_t AFTERBURNER_ENERGY = 70; // u16
inline constexpr std::size_t BOMB_THRUST = 72; // u16
inline constexpr std::size_t BURST_SPEED = 74; // u16
inline constexpr std::size_t TURRET_THRUST_PENALTY = 76; // i16
inline constexpr std::size_t TURRET_SPEED_PENALTY = 78; // i16
inline constexpr std::size_t BULLET_FIRE_DELAY = 80; // u16
inline constexpr std::size_t MULTIFIRE_DELAY = 82; // u16
inline constexpr std::size_t BOMB_FIRE_DELAY = 84; // u16
inline constexpr std::size_t MINE_FIRE_DELAY = 86; // u16
inline constexpr std::size_t ROCKET_TIME = 88; // u16
inline constexpr std::size_t INITIAL_BOUNTY = 90; // u16
inline constexpr std::size_t DAMAGE_FACTOR = 92; // u16
inline constexpr std::size_t PRIZE_SHARE_BOUNTY_LIMIT = 94; // u16
inline constexpr std::size_t ATTACH_BOUNTY = 96; // u16
inline constexpr std::size_t BALL_AUTO_THROW_TIME = 98; // u16
inline constexpr std::size_t SHIP_WORD_100 = 100; // u16
inline constexpr std::size_t BALL_PICKUP_DISTANCE = 102; // u16
inline constexpr std::size_t BALL_THROW_SPEED = 104; // u16
inline constexpr std::size_t TURRET_LIMIT = 106; // u8
inline constexpr std::size_t BURST_COUNT = 107; // u8
inline constexpr std::size_t MAXIMUM_MINES = 108; // u8
inline constexpr std::size_t MAXIMUM_REPELS = 109; // u8
inline constexpr std::size_t MAXIMUM_BURSTS = 110; // u8
inline constexpr std::size_t MAXIMUM_DECOYS = 111; // u8
inline constexpr std::size_t MAXIMUM_THORS = 112; // u8
inline constexpr std::size_t MAXIMUM_BRICKS = 113; // u8
inline constexpr std::size_t MAXIMUM_ROCKETS = 114; // u8
inline constexpr std::size_t MAXIMUM_PORTALS = 115; // u8
inline constexpr std::size_t INITIAL_REPELS = 116; // u8
inline constexpr std::size_t INITIAL_BURSTS = 117; // u8
inline constexpr std::size_t INITIAL_BRICKS = 118; // u8
inline constexpr std::size_t INITIAL_ROCKETS = 119; // u8
inline constexpr std::size_t INITIAL_THORS = 120; // u8
inline constexpr std::size_t INITIAL_DECOYS = 121; // u8
inline constexpr std::size_t INITIAL_PORTALS = 122; // u8
inline constexpr std::size_t BOMB_BOUNCE_COUNT = 123; // u8
inline constexpr std::size_t ITEM_STATUS_WORD
    = 124; // u32: shrapnel maximum and step, item statuses, guns and bombs, switches
}

}
