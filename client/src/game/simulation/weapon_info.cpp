// Packing and unpacking of the weapon word. The word comes from the zone; every field is masked to its bits,
// and the arithmetic of the fingerprint wraps in 32 bits.
#include "simulation/weapon_info.h"

#include "base/arith.h"
#include "simulation/ship_direction.h"

namespace quellix::simulation {

namespace {

constexpr uint16_t SHRAPNEL_WORD_TYPE = 15;

uint16_t bits(uint32_t value, uint32_t width, uint32_t shift)
{
    return static_cast<uint16_t>((value & ((1u << width) - 1)) << shift);
}

uint32_t field(uint16_t word, uint32_t width, uint32_t shift)
{
    return (uint32_t { word } >> shift) & ((1u << width) - 1);
}

}

uint32_t shot_fingerprint(uint8_t bomb_level, uint8_t shrapnel_count, int32_t x, int32_t y, int32_t velocity_x,
    int32_t velocity_y, uint16_t frequency, uint8_t rotation, int16_t speed)
{
    auto const direction = ship_direction(rotation);
    auto const speed_f = static_cast<float>(speed);
    int32_t const ahead_x = base::trunc_sat_cast<int32_t>(direction.cos_a * speed_f);
    int32_t const ahead_y = base::trunc_sat_cast<int32_t>(-direction.sin_a * speed_f);
    // Whole pixels in thousandths: the remainder of a truncating division is taken off.
    uint32_t const whole_x = static_cast<uint32_t>(x) - static_cast<uint32_t>(x % 1000);
    uint32_t const whole_y = static_cast<uint32_t>(y) - static_cast<uint32_t>(y % 1000);
    uint32_t sum = static_cast<uint32_t>(velocity_y);
    for (uint32_t const term :
        { uint32_t { shrapnel_count }, uint32_t { bomb_level }, uint32_t { frequency }, whole_x, whole_y,
            static_cast<uint32_t>(velocity_x), static_cast<uint32_t>(ahead_x), static_cast<uint32_t>(ahead_y) })
        sum = base::wrap_add_u32(sum, term);
    return sum;
}

uint16_t pack_weapon_info(WeaponDescription const& shot)
{
    switch (shot.type) {
    case WEAPON_BULLET:
    case WEAPON_BOUNCING_BULLET: {
        uint32_t const level = bullet_level(shot);
        return static_cast<uint16_t>(
            bits(shot.type, 5, 0) | bits(level, 2, 5) | bits(bullet_multifire(shot) ? 1u : 0u, 1, 15));
    }
    case WEAPON_BOMB:
    case WEAPON_PROXIMITY_BOMB:
        return static_cast<uint16_t>(bits(shot.type, 5, 0) | bits(shot.bomb_level, 2, 5)
            | bits(shot.shrapnel_bounces, 1, 7) | bits(shot.shrapnel_level, 2, 8) | bits(shot.shrapnel_count, 5, 10)
            | bits(shot.mine_flag, 1, 15));
    case WEAPON_REPEL:
    case WEAPON_DECOY:
    case WEAPON_BURST:
    case WEAPON_THOR:
        return shot.type;
    case WEAPON_SHRAPNEL:
        return static_cast<uint16_t>(SHRAPNEL_WORD_TYPE | bits(shot.type_byte_2, 2, 5) | bits(shot.type_byte_1, 1, 7));
    default:
        return 0;
    }
}

WeaponDescription unpack_weapon_info(uint16_t word, int32_t x, int32_t y, int32_t velocity_x, int32_t velocity_y,
    player::Player const& shooter, arena_settings::ArenaSettings const& settings)
{
    WeaponDescription shot;
    auto const type = static_cast<uint8_t>(field(word, 5, 0));
    if (shooter.ship == arena_settings::SPECTATOR_SHIP || type < WEAPON_BULLET || type > WEAPON_THOR) {
        shot.type = WEAPON_NONE;
        return shot;
    }
    shot.type = type;
    switch (type) {
    case WEAPON_BULLET:
    case WEAPON_BOUNCING_BULLET:
        shot.bullet_bits_or_deadline = bullet_bits(field(word, 1, 15) != 0, field(word, 2, 5));
        break;
    case WEAPON_BOMB:
    case WEAPON_PROXIMITY_BOMB: {
        shot.bomb_level = static_cast<uint8_t>(field(word, 2, 5));
        shot.shrapnel_bounces = static_cast<uint8_t>(field(word, 1, 7));
        shot.shrapnel_level = static_cast<uint8_t>(field(word, 2, 8));
        shot.shrapnel_count = static_cast<uint8_t>(field(word, 5, 10));
        shot.mine_flag = static_cast<uint8_t>(field(word, 1, 15));
        // A ship number without a block (a record the zone filled oddly) gives no bounces, no EMP and speed 0.
        auto const* ship = settings.ship(shooter.ship);
        shot.bounces_left = ship != nullptr ? ship->bomb_bounce_count : 0;
        shot.emp_flag = ship != nullptr && ship->emp_bombs ? 1 : 0;
        // A mine's seed takes the bomb speed here too, although the firing client's own seed takes 0 for a
        // mine: every receiver computes it this way, so all of them agree with each other.
        shot.fingerprint = shot_fingerprint(shot.bomb_level, shot.shrapnel_count, x, y, velocity_x, velocity_y,
            shooter.frequency, shooter.rotation, ship != nullptr ? ship->bomb_speed : int16_t { 0 });
        break;
    }
    case WEAPON_DECOY:
        shot.type_byte_1 = shooter.rotation;
        break;
    case WEAPON_THOR:
        shot.bomb_level = 4;
        break;
    default:
        break;
    }
    return shot;
}

}
