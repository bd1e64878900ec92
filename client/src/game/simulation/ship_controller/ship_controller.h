// The own ship's controller: one 10 ms tick of the ship the own player flies (timers, turning, wormholes, thrust
// and the speed cap, energy, toggled items, the respawn), which then runs the ship's actions; and the one-tick
// forecast of the ship's turn and motion that the control trace samples. The controller writes the own player's
// record and leaves the rest of its results in output lists that the client empties each tick.
#pragma once

#include "arena_settings/arena_settings.h"
#include "input/key_map.h"
#include "map/map.h"
#include "player/player.h"
#include "simulation/ball.h"
#include "simulation/packet_sink.h"
#include "simulation/ship_stats.h"
#include "simulation/timed_messages.h"
#include "simulation/weapon_simulation.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quellix::simulation::ship_controller {

/// The colour of every refusal and warning the controllers show as a timed message.
inline constexpr TextColour REFUSAL_COLOUR = TextColour::Yellow;
/// Ticks a repeated refusal is held back.
inline constexpr uint32_t MESSAGE_COOLDOWN_TICKS = 100;
inline constexpr std::string_view INVALID_SPAWN_MESSAGE = "Invalid arena spawn configuration";

/// Fine-rotation units of one full turn (40 steps of 1000).
inline constexpr uint32_t FINE_ROTATION_TURN = 40'000;
/// Fine-rotation units per tick while the engine is shut down.
inline constexpr uint32_t SHUTDOWN_ROTATION_SPEED = 33;
/// Ticks between two emissions of an exhaust point.
inline constexpr uint32_t EXHAUST_COOLDOWN_TICKS = 8;
/// Ticks a dead ship keeps its velocity after the death before it stops.
inline constexpr uint32_t WRECK_GLIDE_TICKS = 102;
/// Ticks the own attach request waits for the zone to attach the ship.
inline constexpr uint32_t ATTACH_WAIT_TICKS = 100;
/// Ticks between two warps of a ship resting on a timed warp tile.
inline constexpr uint32_t TIMED_WARP_PERIOD = 200;
inline constexpr uint8_t TILE_INSTANT_WARP = 242;
inline constexpr uint8_t TILE_TIMED_WARP = 252;
/// Wormhole pull is measured in squared pixels from the centre; closer than this the ship is swallowed.
inline constexpr int64_t WORMHOLE_CAPTURE_SQUARED_PIXELS = 1599;

/// A rectangle of the world in thousandths of a pixel.
struct WorldRect {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t right { 0 };
    int32_t bottom { 0 };

    /// True when (x, y) lies strictly between both pairs of edges.
    bool contains_strictly(int32_t x, int32_t y) const { return left < x && x < right && top < y && y < bottom; }

    bool operator==(WorldRect const&) const = default;
};

/// A burst of sparks around a ship whose recharge is stopped: where (whole pixels) and when it starts. The session
/// turns it into the view's animation.
struct RechargeSparks {
    uint32_t start_tick { 0 };
    int32_t x { 0 };
    int32_t y { 0 };

    bool operator==(RechargeSparks const&) const = default;
};

/// Ticks between two bursts of sparks.
inline constexpr uint32_t RECHARGE_STOP_PERIOD = 15;

/// The own ship's controller while the own player flies: the ship's state record and the sparks of the tick.
/// The client empties the output lists (these sparks, and the record's sounds, warp-out points and damage
/// records) as it consumes them; the exhaust points age in the controller.
struct ShipController {
    ShipStats stats;
    std::vector<RechargeSparks> sparks;
};

/// What one tick of the own ship reads and changes besides its controller. The packets the controls send go to
/// `sink`, which the client connects to its connection.
struct ShipControlArena {
    player::PlayerTable& players;
    WeaponList const& weapons;
    BallState& balls;
    map::Map const& map;
    arena_settings::ArenaSettings const& settings;
    TimedMessageList& messages;
    OutgoingPacketSink& sink;
    /// The part of the world the radar shows; an antiwarp ship outside it does not block a warp.
    WorldRect radar_view;
};

/// One tick of the own ship at `tick` (the connection's current tick): the own player's record must exist.
/// `input` gives the held and pressed actions; the ship reads the held set itself, in which opposite keys held
/// together cancel out. `multifire_spawn` switches multifire on at a respawn.
void ship_controller_tick(ShipController& controller, input::ActionSets const& input, ShipControlArena& arena,
    uint32_t tick, bool multifire_spawn);

/// Thrust, reverse, afterburner, rocket and the speed cap of one tick for the ship at its current rotation
/// (`held` is the held-action set; rotation is not changed). `inside_gravity` raises the speed cap by the ship's
/// wormhole bonus. Returns whether the afterburner is on.
bool apply_ship_motion(ShipStats& stats, uint64_t held, player::Player& own,
    arena_settings::ArenaSettings const& settings, bool inside_gravity);

/// A random whole rotation (0 to 39) drawn from `seed`; the fine rotation is set to it.
uint8_t random_rotation(ShipStats& stats, uint32_t seed);

/// The fine rotation the ship will have after the next tick if nothing but its keys acts on it; `own_copy`
/// receives the new rotation and velocity. The controller is not changed.
uint32_t forecast_own_ship(ShipStats const& stats, input::ActionSets const& input, player::Player& own_copy,
    arena_settings::ArenaSettings const& settings);

/// The energy figures the attach check needs.
player::OwnShipEnergy own_ship_energy(ShipStats const& stats);

/// Notes that an attach request to `target` has just been sent at `tick`: the ship's actions wait until the
/// zone attaches the ship, or 100 ticks.
void start_attach_wait(ShipStats& stats, player::PlayerId target, uint32_t tick);

}
