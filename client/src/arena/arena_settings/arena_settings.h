// ArenaSettings: the zone's 1428-byte arena settings record, kept whole and decoded into named fields, with
// one ShipSettings block per ship, and the built-in record used until a zone sends its own.
#pragma once

#include "arena_settings/record_offsets.h"
#include "base/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace quellix::arena_settings {

inline constexpr std::size_t SHIP_COUNT = 8;
inline constexpr std::size_t SPAWN_POINT_COUNT = 4;
inline constexpr std::size_t PRIZE_KIND_COUNT = 28;
/// The ship number of a spectator, which has no ship block.
inline constexpr uint8_t SPECTATOR_SHIP = 9;
/// The ship radius in pixels that a radius field of 0 stands for.
inline constexpr uint16_t DEFAULT_SHIP_RADIUS_PIXELS = 14;

using SettingsRecord = std::array<uint8_t, ARENA_SETTINGS_BYTES>;

enum class SettingsError : uint8_t {
    /// The record is not exactly 1428 bytes long.
    WrongLength,
};

/// One of the four spawn points, in tiles, unpacked from its word.
struct SpawnPoint {
    uint16_t x { 0 };
    uint16_t y { 0 };
    uint16_t radius { 0 };

    bool defined() const { return x != 0 || y != 0 || radius != 0; }
    bool operator==(SpawnPoint const&) const = default;
};

/// One ship's block. Comments give the block offset; the decoder copies every value unchanged, and readers
/// substitute defaults where a field says so.
struct ShipSettings {
    int16_t ship_word_0 { 0 }; // 0
    int16_t ship_word_2 { 0 }; // 2
    uint32_t shields_time { 0 }; // 4 (u32 over 4-7)
    int16_t gravity { 0 }; // 8: pull of gravity objects on the ship and bombs
    int16_t gravity_top_speed_bonus { 0 }; // 10
    uint16_t bullet_fire_energy { 0 }; // 12
    uint16_t multifire_energy { 0 }; // 14
    uint16_t bomb_fire_energy { 0 }; // 16
    uint16_t bomb_energy_per_level { 0 }; // 18
    uint16_t mine_fire_energy { 0 }; // 20
    uint16_t mine_energy_per_level { 0 }; // 22
    int16_t bullet_speed { 0 }; // 24
    int16_t bomb_speed { 0 }; // 26
    uint8_t bomb_marker_level { 0 }; // 28 bits 0-1
    uint8_t radius_pixels { 0 }; // 28 bits 3-10; 0 means 14
    uint16_t multifire_angle { 0 }; // 30: 1/111 degree
    uint16_t cloak_energy { 0 }; // 32
    uint16_t stealth_energy { 0 }; // 34
    uint16_t antiwarp_energy { 0 }; // 36
    uint16_t xradar_energy { 0 }; // 38
    uint16_t maximum_rotation { 0 }; // 40
    uint16_t maximum_thrust { 0 }; // 42
    uint16_t maximum_speed { 0 }; // 44
    uint16_t maximum_recharge { 0 }; // 46
    uint16_t maximum_energy { 0 }; // 48
    uint16_t initial_rotation { 0 }; // 50
    uint16_t initial_thrust { 0 }; // 52: also a predictor input
    uint16_t initial_speed { 0 }; // 54: also a predictor input
    uint16_t initial_recharge { 0 }; // 56
    uint16_t initial_energy { 0 }; // 58
    int16_t ship_word_60 { 0 }; // 60
    int16_t ship_word_62 { 0 }; // 62
    int16_t ship_word_64 { 0 }; // 64
    int16_t ship_word_66 { 0 }; // 66
    int16_t ship_word_68 { 0 }; // 68
    uint16_t afterburner_energy { 0 }; // 70
    uint16_t bomb_thrust { 0 }; // 72: recoil
    uint16_t burst_speed { 0 }; // 74
    int16_t turret_thrust_penalty { 0 }; // 76
    int16_t turret_speed_penalty { 0 }; // 78
    uint16_t bullet_fire_delay { 0 }; // 80
    uint16_t multifire_delay { 0 }; // 82
    uint16_t bomb_fire_delay { 0 }; // 84
    uint16_t mine_fire_delay { 0 }; // 86
    uint16_t rocket_time { 0 }; // 88
    uint16_t initial_bounty { 0 }; // 90
    uint16_t damage_factor { 0 }; // 92
    uint16_t prize_share_bounty_limit { 0 }; // 94
    uint16_t attach_bounty { 0 }; // 96: bounty needed to attach to a ship
    uint16_t ball_auto_throw_time { 0 }; // 98
    uint16_t ship_word_100 { 0 }; // 100
    uint16_t ball_pickup_distance { 0 }; // 102: pixels
    uint16_t ball_throw_speed { 0 }; // 104
    uint8_t turret_limit { 0 }; // 106: 0 = not attachable
    uint8_t burst_count { 0 }; // 107
    uint8_t maximum_mines { 0 }; // 108
    uint8_t maximum_repels { 0 }; // 109
    uint8_t maximum_bursts { 0 }; // 110
    uint8_t maximum_decoys { 0 }; // 111
    uint8_t maximum_thors { 0 }; // 112
    uint8_t maximum_bricks { 0 }; // 113
    uint8_t maximum_rockets { 0 }; // 114
    uint8_t maximum_portals { 0 }; // 115
    uint8_t initial_repels { 0 }; // 116
    uint8_t initial_bursts { 0 }; // 117
    uint8_t initial_bricks { 0 }; // 118
    uint8_t initial_rockets { 0 }; // 119
    uint8_t initial_thors { 0 }; // 120
    uint8_t initial_decoys { 0 }; // 121
    uint8_t initial_portals { 0 }; // 122
    uint8_t bomb_bounce_count { 0 }; // 123
    uint8_t shrapnel_maximum { 0 }; // 124 bits 0-4
    uint8_t shrapnel_step { 0 }; // 124 bits 5-9
    uint8_t cloak_status { 0 }; // 124 bits 10-11: 2 = owned from the start
    uint8_t stealth_status { 0 }; // 124 bits 12-13
    uint8_t xradar_status { 0 }; // 124 bits 14-15
    uint8_t antiwarp_status { 0 }; // 124 bits 16-17
    uint8_t initial_guns { 0 }; // 124 bits 18-19
    uint8_t maximum_guns { 0 }; // 124 bits 20-21
    uint8_t initial_bombs { 0 }; // 124 bits 22-23
    uint8_t maximum_bombs { 0 }; // 124 bits 24-25
    bool double_barrel { false }; // 124 bit 26
    bool emp_bombs { false }; // 124 bit 27
    bool ship_switch_28 { false }; // 124 bit 28
    /// Mines show on the radar of this ship too (with the bomb marker level's rule). No field of the record is
    /// known to hold it, so it stays off until one is.
    bool mine_radar { false };
    bool no_fire_while_afterburner { false }; // 28 bit 2

    /// The ship's radius in pixels, 14 when the field is 0.
    uint16_t radius_or_default() const { return radius_pixels == 0 ? DEFAULT_SHIP_RADIUS_PIXELS : radius_pixels; }
};

/// The decoded record. Comments give the record offset. The whole record stays in `record` for the readers
/// that take values by offset (the `record_*` accessors) and for the checksum of the security answer.
struct ArenaSettings {
    std::array<SpawnPoint, SPAWN_POINT_COUNT> spawn_points {}; // 1236: x bits 0-9, y 10-19, radius 20-28
    SettingsRecord record {};

    // Arena 32-bit values.
    int32_t bullet_damage { 0 }; // 1156
    int32_t bomb_damage { 0 }; // 1160
    int32_t bullet_alive_time { 0 }; // 1164: also bursts and shrapnel
    int32_t bomb_alive_time { 0 }; // 1168: also thors
    int32_t decoy_alive_time { 0 }; // 1172
    int32_t arena_long_1176 { 0 }; // 1176
    int32_t arena_long_1180 { 0 }; // 1180
    int32_t arena_long_1184 { 0 }; // 1184
    int32_t repel_speed { 0 }; // 1188
    int32_t mine_alive_time { 0 }; // 1192
    int32_t burst_damage { 0 }; // 1196
    int32_t bullet_damage_per_level { 0 }; // 1200
    int32_t flag_drop_delay { 0 }; // 1204
    int32_t arena_long_1208 { 0 }; // 1208
    int32_t rocket_thrust { 0 }; // 1212
    int32_t rocket_speed { 0 }; // 1216
    int32_t inactive_shrapnel_damage { 0 }; // 1220
    int32_t wormhole_switch_period { 0 }; // 1224: ticks
    int32_t arena_long_1228 { 0 }; // 1228
    int32_t shrapnel_speed { 0 }; // 1232

    std::array<uint8_t, PRIZE_KIND_COUNT> prize_weights {}; // 1400: prizes 1 to 28
    std::array<ShipSettings, SHIP_COUNT> ships {}; // 4: ships 1 to 8

    // Arena 16-bit values.
    int16_t clock_sync_weight { 0 }; // 1252: 1/1000
    int16_t proximity_delay { 0 }; // 1254
    int16_t position_send_delay { 0 }; // 1256
    int16_t bomb_explode_pixels { 0 }; // 1258
    int16_t dropped_prize_lifetime { 0 }; // 1260
    int16_t hit_countdown_value { 0 }; // 1262
    int16_t enter_delay { 0 }; // 1264: ticks after a death
    /// Ticks the engine stays shut down after the engine shutdown prize.
    int16_t engine_shutdown_time { 0 }; // 1266
    int16_t proximity_distance { 0 }; // 1268
    int16_t kill_bounty { 0 }; // 1270: bounty added for a kill
    int16_t bounce_factor { 0 }; // 1272: 0 means 16
    int16_t radar_zoom_factor { 0 }; // 1274
    int16_t arena_word_1276 { 0 }; // 1276
    int16_t arena_word_1278 { 0 }; // 1278
    int16_t arena_word_1280 { 0 }; // 1280
    int16_t repelled_time { 0 }; // 1282
    int16_t repel_distance { 0 }; // 1284: pixels
    int16_t arena_word_1286 { 0 }; // 1286
    int16_t arena_word_1288 { 0 }; // 1288
    int16_t arena_word_1290 { 0 }; // 1290
    int16_t prize_generation_1292 { 0 }; // 1292
    int16_t prize_generation_1294 { 0 }; // 1294
    int16_t prize_generation_1296 { 0 }; // 1296
    int16_t prize_generation_1298 { 0 }; // 1298
    int16_t prize_generation_1300 { 0 }; // 1300
    int16_t prize_generation_1302 { 0 }; // 1302
    int16_t prize_choice_1304 { 0 }; // 1304
    int16_t door_delay { 0 }; // 1306: ticks
    int16_t antiwarp_range { 0 }; // 1308: pixels
    int16_t door_mode { 0 }; // 1310
    int16_t arena_word_1312 { 0 }; // 1312
    int16_t arena_word_1314 { 0 }; // 1314
    int16_t prize_grant_1316 { 0 }; // 1316
    int16_t brick_time { 0 }; // 1318
    int16_t spawn_area_limit { 0 }; // 1320: tiles, compared unsigned
    int16_t emp_shutdown_time { 0 }; // 1322
    int16_t emp_bomb_damage_ratio { 0 }; // 1324: 1/1000
    int16_t arena_word_1326 { 0 }; // 1326
    int16_t portal_time { 0 }; // 1328
    int16_t arena_word_1330 { 0 }; // 1330
    int16_t bounced_bomb_damage_ratio { 0 }; // 1332: 1/1000
    int16_t shrapnel_damage_ratio { 0 }; // 1334: 1/1000 of bullet damage
    int16_t position_latency_threshold { 0 }; // 1336
    int16_t flag_drop_reset_reward { 0 }; // 1338
    int16_t flag_carrier_fire_cost_factor { 0 }; // 1340: 1/1000
    int16_t flag_carrier_damage_factor { 0 }; // 1342: 1/1000
    int16_t flag_carrier_bomb_fire_delay { 0 }; // 1344
    int16_t ball_carry_delay { 0 }; // 1346
    int16_t arena_word_1348 { 0 }; // 1348
    int16_t arena_word_1350 { 0 }; // 1350
    int16_t flag_carrier_thrust_adjustment { 0 }; // 1352
    int16_t flag_carrier_speed_adjustment { 0 }; // 1354
    uint16_t arena_word_1356 { 0 }; // 1356
    /// Ticks a freshly thrown or placed ball flashes, and whether balls mark the radar in the view's second
    /// marker kind. No field of the record is known to hold either, so both stay 0 until one is.
    int16_t ball_flash_period { 0 };
    uint8_t ball_marker { 0 };

    uint8_t first_word_bits_11 { 0 }; // first word bits 11-13
    uint8_t first_word_bits_16 { 0 }; // first word bits 16-18
    uint32_t goal_mode_word { 0 }; // 1372: the goal mode is its low byte
    uint8_t prize_byte_1381 { 0 }; // 1381
    uint8_t flag_byte_1384 { 0 }; // 1384
    uint8_t spawn_mode { 0 }; // 1386
    uint8_t warp_block_time { 0 }; // 1392: ticks

    // First-word switches.
    bool exact_damage { false }; // bit 8
    bool first_word_switch_9 { false }; // bit 9
    bool no_xradar { false }; // bit 10: the spectator's XRadar is off
    bool first_word_switch_14 { false }; // bit 14
    bool clear_pickup { false }; // bit 19: a ball is picked up only over a wall-free path
    bool first_word_switch_20 { false }; // bit 20
    bool dead_host_turrets { false }; // bit 21: turrets may attach to dead ships

    // Byte switches (bit 0 of the byte).
    bool random_shrapnel { false }; // 1368
    bool ball_switch_1369 { false }; // 1369
    bool ball_carrier_fires_bombs { false }; // 1370
    bool ball_carrier_fires_bullets { false }; // 1371
    bool gravity_bombs { false }; // 1376
    bool bomb_safety { false }; // 1377
    bool arena_switch_1378 { false }; // 1378
    bool arena_switch_1379 { false }; // 1379
    bool arena_switch_1380 { false }; // 1380
    bool extra_position_data { false }; // 1382
    bool arena_switch_1383 { false }; // 1383
    bool arena_switch_1385 { false }; // 1385
    bool arena_switch_1387 { false }; // 1387
    bool flag_carrier_gun_upgrade { false }; // 1388
    bool flag_carrier_bomb_upgrade { false }; // 1389
    bool ball_carrier_is_flag_carrier { false }; // 1390
    bool arena_switch_1391 { false }; // 1391

    /// The goal mode the ball step reads: the low byte of the word at 1372.
    uint8_t goal_mode() const { return static_cast<uint8_t>(goal_mode_word & 0xFF); }
    /// Maximum mines per frequency (byte 1375), kept only in the whole record.
    uint8_t maximum_mines_per_frequency() const { return record_u8(record_offset::MAXIMUM_MINES_PER_FREQUENCY); }

    /// The block of ship 1 to 8; none for the spectator or any other number.
    ShipSettings const* ship(uint8_t ship_number) const;

    // Values of the whole record by offset. The offsets are the program's own constants: an offset past the
    // record is a broken invariant.
    uint8_t record_u8(std::size_t offset) const;
    uint32_t record_u32(std::size_t offset) const;
    int32_t record_i32(std::size_t offset) const;
};

/// Shared read-only settings: replaced whole when the zone sends a new record, never changed in place.
using SharedArenaSettings = std::shared_ptr<ArenaSettings const>;

/// Decodes a record. The bytes come from the zone (the settings packet, type byte included); any length but
/// 1428 is refused, and within that length every bit pattern decodes.
Result<ArenaSettings, SettingsError> parse_arena_settings(std::span<uint8_t const> bytes);

/// The built-in record, kept in the program for the time before a zone sends one (and for the offline
/// tutorial). Its values are listed in one place, in default_arena_settings.cpp.
SettingsRecord const& default_arena_settings_record();

/// The built-in record, decoded. It always decodes; a failure is a broken invariant.
ArenaSettings default_arena_settings();

}
