// ShipStats: the own ship's state while the own player flies, the one record that the ship control drives every
// tick and that the ship reset and the prizes fill; and reset_ship, which sets it up for a new ship or a spawn.
#pragma once

#include "arena_settings/arena_settings.h"
#include "net/packet/c2s.h"
#include "player/player.h"
#include "simulation/weapon_description.h"

#include <cstdint>
#include <vector>

namespace quellix::simulation {

// Bits of `ShipStats::owned`: the items the ship has.
inline constexpr uint8_t OWNED_STEALTH = 0x01;
inline constexpr uint8_t OWNED_CLOAK = 0x02;
inline constexpr uint8_t OWNED_XRADAR = 0x04;
inline constexpr uint8_t OWNED_ANTIWARP = 0x08;
inline constexpr uint8_t OWNED_MULTIFIRE = 0x10;
inline constexpr uint8_t OWNED_PROXIMITY = 0x20;
inline constexpr uint8_t OWNED_BOUNCING_BULLETS = 0x40;

// Sound ids the own ship and the spectator queue (the sound table's numbers).
inline constexpr uint8_t SOUND_ROCKET = 20;
inline constexpr uint8_t SOUND_WARP = 28;
inline constexpr uint8_t SOUND_PORTAL_PLACED = 29;
inline constexpr uint8_t SOUND_BRICK = 31;
inline constexpr uint8_t SOUND_CLOAK = 32;
inline constexpr uint8_t SOUND_STEALTH = 33;
inline constexpr uint8_t SOUND_XRADAR = 34;
/// An item switched off.
inline constexpr uint8_t SOUND_OFF = 35;
inline constexpr uint8_t SOUND_ANTIWARP = 36;
inline constexpr uint8_t SOUND_MULTIFIRE_ON = 38;
inline constexpr uint8_t SOUND_MULTIFIRE_OFF = 39;
inline constexpr uint8_t SOUND_PRIZE = 40;
inline constexpr uint8_t SOUND_BALL_THROW = 42;

/// Life of a new exhaust point: the ship emits its points with it, and the view spreads and orders the puffs by
/// the share of it left.
inline constexpr int32_t EXHAUST_LIFE = 38;

/// A particle of the engine trail behind the own ship.
struct ExhaustPoint {
    /// Starts at EXHAUST_LIFE.
    int32_t life { 0 };
    /// Thousandths of a pixel, and those per tick.
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t velocity_x { 0 };
    int32_t velocity_y { 0 };
    /// The ship's unit heading when it was emitted.
    float direction_x { 0.0f };
    float direction_y { 0.0f };
    float exhaust_velocity_x { 0.0f };
    float exhaust_velocity_y { 0.0f };
    /// 1 when emitted under rocket drive.
    uint8_t rocket { 0 };

    bool operator==(ExhaustPoint const&) const = default;
};

/// The own ship's state. Energy is in thousandths of a point, rotation in thousandths of a step (0 to 39 999),
/// timers in ticks (counted down by 1 per tick, never below 0), gates and deadlines are 31-bit ticks. The
/// lists are the ship's output of a tick; the client consumes and empties them.
struct ShipStats {
    std::vector<ExhaustPoint> exhaust_points;
    /// Ticks until the next exhaust point may be emitted.
    uint32_t exhaust_cooldown { 0 };
    /// Sounds queued this tick.
    std::vector<uint8_t> sound_events;
    /// Positions the ship left by a warp.
    std::vector<player::IntVec2> warp_out_points;
    /// Energy lost, for the damage report.
    std::vector<net::packet::DamageRecord> damage_records;
    uint32_t portal_placed { 0 };
    int32_t portal_x { 0 };
    int32_t portal_y { 0 };
    /// The weapon fired this tick; WEAPON_NONE when nothing was.
    WeaponDescription shot { WEAPON_NONE };

    uint32_t energy { 0 };
    uint32_t fine_rotation { 0 };
    uint32_t maximum_energy { 0 };
    /// Energy gained per tick.
    uint32_t recharge { 0 };
    /// Fine-rotation units per tick.
    uint32_t rotation_speed { 0 };
    /// Velocity gained per tick of thrust.
    uint32_t thrust { 0 };
    /// Speed cap in units per tick.
    uint32_t top_speed { 0 };

    // The four fire gates: the earliest tick at which weapons of that group may fire again. A reset sets all
    // four to its seed, so they are also the ship's four generator states.
    uint32_t bullet_gate { 0 };
    uint32_t bomb_gate { 0 };
    uint32_t repel_gate { 0 };
    uint32_t item_gate { 0 };

    // The ship timers that a reset clears, in this order.
    uint32_t rocket_timer { 0 };
    uint32_t engine_shutdown_timer { 0 };
    uint32_t warp_block_timer { 0 };
    uint32_t recharge_stop_timer { 0 };
    uint32_t super_timer { 0 };
    uint32_t shields_timer { 0 };
    uint32_t portal_timer { 0 };
    uint32_t repelled_timer { 0 };

    uint32_t hits_taken { 0 };
    uint16_t bounty { 0 };
    uint8_t multifire_on { 0 };
    uint8_t thrusting { 0 };
    uint8_t reversing { 0 };
    uint8_t afterburner_on { 0 };
    /// 1 to 8; 9 after a reset to the spectator.
    uint8_t ship { 0 };
    uint8_t guns { 0 };
    uint8_t bombs { 0 };
    /// Shrapnel pieces each bomb carries.
    uint8_t shrapnel { 0 };
    uint8_t repels { 0 };
    uint8_t bursts { 0 };
    uint8_t decoys { 0 };
    uint8_t thors { 0 };
    uint8_t bricks { 0 };
    uint8_t rockets { 0 };
    uint8_t portals { 0 };
    /// player::STATUS_* bits that the ship has switched on; STATUS_FLASH marks a fresh warp-in.
    uint8_t status { 0 };
    /// OWNED_* bits.
    uint8_t owned { 0 };

    uint32_t thor_pending { 0 };
    uint32_t thor_deadline { 0 };
    uint32_t burst_pending { 0 };
    uint32_t burst_deadline { 0 };
    uint32_t attach_wait { 0 };
    uint32_t attach_deadline { 0 };
    player::PlayerId attach_target { player::NO_PLAYER };
    /// While non-zero, repeated refusal messages are held back.
    uint32_t message_cooldown { 0 };
    uint32_t crown_timer { 0 };
    /// Set after a bomb or thor shot.
    uint32_t recoil_timer { 0 };
    /// 1 once the ship has been killed.
    uint8_t died { 0 };
};

/// Sets the ship up for ship `ship` (1 to 8, or 9 to spectate) from its settings block: energy, engine values,
/// levels and item counts at their initial values (kept to their maximums), the items the ship owns from the
/// start, the initial bounty's random prizes drawn from `seed`, and the four fire gates at `seed`. Ship 9 only
/// clears the state. `multifire_spawn` switches multifire on when the ship owns it. Defined in prize/ship_reset.cpp.
void reset_ship(
    ShipStats& stats, arena_settings::ArenaSettings const& settings, uint32_t seed, uint8_t ship, bool multifire_spawn);

}
