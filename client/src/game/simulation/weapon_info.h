// The 16-bit weapon word of the position packets: the client packs its own shot into it, and unpacks the shots
// that other ships' position packets carry.
#pragma once

#include "arena_settings/arena_settings.h"
#include "player/player.h"
#include "simulation/weapon_description.h"

#include <cstdint>

namespace quellix::simulation {

/// The weapon word of a shot. Bits 0-4 hold the type (15 for shrapnel); the rest depends on it: bullets the
/// level (5-6) and the multifire flag (15); bombs the bomb level (5-6), shrapnel bounces (7), shrapnel level
/// (8-9), shrapnel count (10-14) and the mine flag (15); shrapnel its type bytes 2 (5-6) and 1 (7). Types 0,
/// 9, 11 and any other unknown type pack to 0.
uint16_t pack_weapon_info(WeaponDescription const& shot);

/// The seed of a bomb's shrapnel directions as its shooter computes it when it fires: a wrapping sum of the
/// bomb level, the shrapnel count, the whole-pixel position (x, y in thousandths of a pixel), the velocity, the
/// frequency and the ship's heading at rotation `rotation` scaled by `speed`.
uint32_t shot_fingerprint(uint8_t bomb_level, uint8_t shrapnel_count, int32_t x, int32_t y, int32_t velocity_x,
    int32_t velocity_y, uint16_t frequency, uint8_t rotation, int16_t speed);

/// The shot a received weapon word describes, fired by `shooter` at (x, y) with velocity (velocity_x,
/// velocity_y), in thousandths of a pixel. A spectator's word, or one whose type is not 1 to 8, fires nothing
/// (type 11). Bombs take their bounce count and EMP switch from the shooter's ship and get the fingerprint
/// that seeds their shrapnel.
WeaponDescription unpack_weapon_info(uint16_t word, int32_t x, int32_t y, int32_t velocity_x, int32_t velocity_y,
    player::Player const& shooter, arena_settings::ArenaSettings const& settings);

}
