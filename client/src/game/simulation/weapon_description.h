// WeaponDescription: the fire record of one shot, which the ship control fills, the position packets' weapon
// word packs and unpacks, and every weapon in flight begins with.
#pragma once

#include <cstdint>

namespace quellix::simulation {

// Weapon types.
inline constexpr uint8_t WEAPON_BULLET = 1;
inline constexpr uint8_t WEAPON_BOUNCING_BULLET = 2;
/// A mine when the mine flag is set.
inline constexpr uint8_t WEAPON_BOMB = 3;
/// A proximity mine when the mine flag is set.
inline constexpr uint8_t WEAPON_PROXIMITY_BOMB = 4;
inline constexpr uint8_t WEAPON_REPEL = 5;
inline constexpr uint8_t WEAPON_DECOY = 6;
inline constexpr uint8_t WEAPON_BURST = 7;
inline constexpr uint8_t WEAPON_THOR = 8;
inline constexpr uint8_t WEAPON_SHRAPNEL = 10;
/// A fire record that fires nothing.
inline constexpr uint8_t WEAPON_NONE = 11;

/// One shot. Which fields a type uses is noted per field; the others stay 0.
struct WeaponDescription {
    uint8_t type { 0 };
    /// Decoy: the firing ship's rotation. Shrapnel: the bounce switch (bit 0).
    uint8_t type_byte_1 { 0 };
    /// Shrapnel: its level.
    uint8_t type_byte_2 { 0 };
    /// Shrapnel: the arming countdown in ticks.
    uint8_t type_byte_3 { 0 };
    /// Bullets: 1 when the bullet belongs to a volley. Proximity bombs and thors in flight: armed.
    uint32_t in_volley_or_armed { 0 };
    /// Bullets: the volley number. Proximity bombs and thors in flight: the closest distance so far (units).
    uint32_t volley_or_closest { 0 };
    /// Bullets: the multifire flag in bit 0 and the level in bits 8 to 15 (bullet_level, bullet_multifire).
    /// Proximity bombs and thors in flight: the explode deadline (tick).
    uint32_t bullet_bits_or_deadline { 0 };
    /// Proximity bombs and thors in flight: the target's player id.
    uint16_t target { 0 };
    /// Bombs.
    uint32_t bounces_left { 0 };
    /// Bombs and thors: the seed of the shrapnel directions.
    uint32_t fingerprint { 0 };
    /// Bit 0.
    uint8_t shrapnel_bounces { 0 };
    /// Bit 0.
    uint8_t mine_flag { 0 };
    uint8_t emp_flag { 0 };
    /// 0 to 3.
    uint8_t bomb_level { 0 };
    uint8_t shrapnel_count { 0 };
    uint8_t shrapnel_level { 0 };

    bool operator==(WeaponDescription const&) const = default;
};

/// A bullet's level, bits 8 to 15 of its third word.
constexpr uint8_t bullet_level(WeaponDescription const& shot)
{
    return static_cast<uint8_t>((shot.bullet_bits_or_deadline >> 8) & 0xFF);
}

/// The bullet was fired with multifire on.
constexpr bool bullet_multifire(WeaponDescription const& shot) { return (shot.bullet_bits_or_deadline & 1) != 0; }

/// A bullet's third word: the multifire flag in bit 0, the level in bits 8 to 15.
constexpr uint32_t bullet_bits(bool multifire, uint32_t level) { return (multifire ? 1u : 0u) | ((level & 0xFF) << 8); }

}
