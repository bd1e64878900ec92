// Weapons in flight: the records of the World's weapon list, their creation from a fire event, their tick by
// tick flight against the tile grid and the players, repels, shrapnel, and the WeaponEvents that report what
// happened to the view, the sounds and the own ship's hit handling.
#pragma once

#include "arena_settings/arena_settings.h"
#include "map/map.h"
#include "player/player.h"
#include "simulation/weapon_description.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellix::simulation {

/// Ticks a repel lives.
inline constexpr uint32_t REPEL_LIFE_TICKS = 62;
/// A weapon this far beyond the map's edge (50 tiles) is dropped.
inline constexpr int32_t WEAPON_MIN_COORDINATE = -800'000;
inline constexpr int32_t WEAPON_MAX_COORDINATE = 17'184'000;

/// One weapon in flight. Positions in thousandths of a pixel, velocities in those per tick, ticks 31-bit.
struct Weapon {
    WeaponDescription description;
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t velocity_x { 0 };
    int32_t velocity_y { 0 };
    /// The position before the current tick's move.
    int32_t previous_x { 0 };
    int32_t previous_y { 0 };
    /// Ticks left.
    uint32_t life { 0 };
    uint32_t spawn_tick { 0 };
    /// The tick up to which the weapon has been advanced.
    uint32_t tick { 0 };
    /// Never 0.
    uint32_t serial { 0 };
    player::PlayerId owner { player::NO_PLAYER };
    uint16_t owner_frequency { 0 };

    bool operator==(Weapon const&) const = default;
};

/// How repels act on remote ships, the value of the user's setting (or its environment override).
enum class RepelBehavior : uint8_t {
    /// Every ship is pushed at ages 0, 30 and 60.
    Classic = 0,
    /// Remote ships are pushed as late as their latency says they saw the repel.
    Precise = 1,
    /// As precise, with the drawn ship steered toward its pushed course until then.
    Smooth = 2,
};

struct VolleyHit {
    uint32_t volley { 0 };
    /// 1 for a hit.
    uint8_t result { 0 };

    bool operator==(VolleyHit const&) const = default;
};

/// The World's weapon list and what goes with it.
struct WeaponList {
    std::vector<Weapon> weapons;
    /// The serial of the next weapon; skips 0 when it wraps.
    uint32_t next_serial { 1 };
    uint32_t volley_counter { 0 };
    RepelBehavior repel_behavior { RepelBehavior::Classic };
    /// The own ship's latency estimate, for the own repels' reach into remote ships.
    uint32_t own_latency_ms { 0 };
    /// Volleys that hit during the current update.
    std::vector<VolleyHit> volley_hits;

    bool operator==(WeaponList const&) const = default;
};

enum class WeaponEventKind : uint16_t {
    /// A weapon ended: exploded at a wall, or vanished with its volley.
    Ended = 0,
    /// A weapon hit a player.
    Hit = 1,
    /// A weapon bounced off a wall.
    Bounced = 2,
    /// The own ship picked up a ball.
    BallPickedUp = 3,
    /// A ball left the own ship.
    BallThrown = 4,
    /// A ball reached a goal.
    Goal = 5,
    /// A ball bounced off a wall.
    BallBounced = 6,
    /// The own ship bumped into a wall.
    OwnShipBumped = 7,
    /// A door closed on the own ship.
    DoorClosed = 8,
    /// The own ship was repelled.
    OwnShipRepelled = 9,
    /// The own ship was carried by the ship it is attached to.
    CarriedAsTurret = 10,
};

/// One thing that happened in a tick. Which fields a kind fills is noted per field; the others stay 0.
struct WeaponEvent {
    WeaponEventKind kind { WeaponEventKind::Ended };
    /// Kinds 0 to 2: the weapon's current tick; the others: the arena tick.
    uint32_t tick { 0 };
    /// Kind 1: the hit player.
    player::PlayerId player { 0 };
    /// Kinds 0 and 1.
    WeaponDescription description;
    /// Kinds 0, 1, 2, 4, 6 and 7: a position in thousandths of a pixel.
    int32_t x { 0 };
    int32_t y { 0 };
    /// Kinds 0 and 1.
    uint32_t life { 0 };
    uint32_t spawn_tick { 0 };
    uint32_t serial { 0 };
    uint16_t owner_frequency { 0 };
    player::PlayerId owner { 0 };
    /// Kind 1: 1 for a direct hit, 0 for a proximity explosion.
    uint8_t direct_hit { 0 };
    /// Kind 4: the ball's velocity.
    int32_t velocity_x { 0 };
    int32_t velocity_y { 0 };
    /// Kinds 3, 4 and 5.
    uint8_t ball { 0 };
    /// Kind 3: the ball's time stamp.
    uint32_t ball_time { 0 };
    /// Kind 5.
    uint16_t tile_x { 0 };
    uint16_t tile_y { 0 };
    /// Kind 5: 1 when the own player carried the ball last.
    uint8_t carried_last { 0 };
    /// Kind 7: the ship's speed as it met the wall, units per tick (for the bump sound).
    float impact_speed { 0.0f };

    bool operator==(WeaponEvent const&) const = default;
};

using WeaponEvents = std::vector<WeaponEvent>;

/// The outcome of one weapon tick.
enum class StepOutcome : uint8_t {
    Keep,
    /// Exploded at a wall (or lost its armed target).
    Explode,
    Hit,
    /// Gone without an event.
    Remove,
};

struct StepResult {
    StepOutcome outcome { StepOutcome::Keep };
    /// For Hit.
    player::PlayerId player { player::NO_PLAYER };
    bool direct { false };

    bool operator==(StepResult const&) const = default;
};

/// Fires `shot` from `shooter` at (x, y) with velocity (velocity_x, velocity_y) and rotation 0 to 39 at
/// `tick`: bursts scatter their pieces round the ship, bullets may leave in two barrels and a multifire fan,
/// every other type is one record. A spectator fires nothing. Returns the number of records added.
std::size_t spawn_weapons(WeaponList& list, player::Player const& shooter, int32_t x, int32_t y, int32_t velocity_x,
    int32_t velocity_y, uint8_t rotation, WeaponDescription const& shot, arena_settings::ArenaSettings const& settings,
    uint32_t tick);

/// Advances every weapon to `now`: repels first, then every other weapon tick by tick until it ends, with
/// shrapnel for the bombs that end and an event for everything that happens.
void update_weapons(WeaponList& list, map::Map const& map, arena_settings::ArenaSettings const& settings,
    player::PlayerTable& players, uint32_t now, WeaponEvents& events);

/// Advances only the repels to `now`, applying their pushes; ended repels leave the list in order.
void update_repels(WeaponList& list, map::Map const& map, arena_settings::ArenaSettings const& settings,
    player::PlayerTable& players, uint32_t now, WeaponEvents& events);

/// Removes every weapon of `owner` (a player who left); the order of the rest is not kept.
void purge_owner_weapons(WeaponList& list, player::PlayerId owner);

/// The velocity a repel at distance (dx, dy) gives: away from it at `speed`, straight down when exactly on it.
player::IntVec2 repelled_velocity(int64_t dx, int64_t dy, int32_t speed);

/// A player's average latency in milliseconds from its last (up to 16) samples, 0 without samples.
uint32_t average_latency_ms(player::Player const& player);

}
