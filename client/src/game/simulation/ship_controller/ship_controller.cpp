// The own ship's tick: timers, turning, wormholes, motion, energy, toggled items, the respawn, then the actions.
#include "simulation/ship_controller/ship_controller.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "base/seeded_random.h"
#include "base/verify.h"
#include "map/spawn.h"
#include "net/packet/c2s.h"
#include "simulation/map_queries.h"
#include "simulation/ship_controller/ship_actions.h"
#include "simulation/ship_controller/ship_rules.h"
#include "simulation/ship_direction.h"
#include "simulation/simulation_log_targets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace quellix::simulation::ship_controller {

namespace {

using arena_settings::ArenaSettings;
using input::InputAction;
using player::Player;

// Tests one action's bit in the held-key mask, so several keys can be read from the same mask in
// one tick.
bool holds(uint64_t held, InputAction action) { return (held & input::action_bit(action)) != 0; }

// Exhaust points drift at full speed for their first ten ticks, every other tick.
constexpr int32_t EXHAUST_DRIFT_MIN_LIFE = 29;
// Added against the heading to the ship's velocity when a point is emitted, in the same
// thousandths-of-a-pixel units as ship velocity.
constexpr float EXHAUST_SPEED = 3200.0f;

// Each point loses one life per tick, and a dead point is replaced by the last one, so order is
// not kept. The index stays put after a swap so the moved point, not yet visited, is still counted
// down exactly once.
void age_exhaust(ShipStats& stats)
{
    auto& points = stats.exhaust_points;
    for (std::size_t index = 0; index < points.size();) {
        if (--points[index].life <= 0) {
            points[index] = points.back();
            points.pop_back();
            continue;
        }
        ++index;
    }
    for (ExhaustPoint& point : points) {
        if (point.life < EXHAUST_DRIFT_MIN_LIFE || point.life > EXHAUST_LIFE || point.life % 2 != 0)
            continue;
        // Each drift covers two ticks of velocity at once, then the velocity halves, so the drift
        // shrinks quickly: a velocity of 3200 moves 6400 now and 3200 two ticks later.
        point.x = base::sat_add(point.x, base::sat_mul(point.velocity_x, 2));
        point.y = base::sat_add(point.y, base::sat_mul(point.velocity_y, 2));
        point.velocity_x /= 2;
        point.velocity_y /= 2;
    }
}

// One exhaust point behind the ship, leaving it at `sign` (1 forward thrust, -1 reverse) times the exhaust speed
// against the heading.
void emit_exhaust(ShipStats& stats, Player const& own, ShipDirection direction, float radius, float sign, bool rocket)
{
    ExhaustPoint point;
    point.life = EXHAUST_LIFE;
    // Works in whole pixels, so the sub-pixel part of the position is dropped. It steps `radius`
    // pixels back from the centre along the heading, whose y axis runs opposite to sin_a, then
    // scales back to thousandths.
    point.x = base::sat_mul(to_i32(static_cast<float>(own.position.x / 1000) - direction.cos_a * radius), 1000);
    point.y = base::sat_mul(to_i32(static_cast<float>(own.position.y / 1000) + direction.sin_a * radius), 1000);
    point.direction_x = direction.cos_a;
    point.direction_y = -direction.sin_a;
    // With sign 1 and a heading of cos 1, sin 0, this gives an exhaust velocity of (-3200, 0),
    // behind the ship. With sign -1 the point leaves ahead of it.
    point.exhaust_velocity_x = -sign * EXHAUST_SPEED * direction.cos_a;
    point.exhaust_velocity_y = sign * EXHAUST_SPEED * direction.sin_a;
    point.velocity_x = to_i32(static_cast<float>(own.velocity.x) + point.exhaust_velocity_x);
    point.velocity_y = to_i32(static_cast<float>(own.velocity.y) + point.exhaust_velocity_y);
    point.rocket = rocket ? 1 : 0;
    stats.exhaust_points.push_back(point);
    // apply_ship_motion emits only while this cooldown is zero, so points are spaced
    // EXHAUST_COOLDOWN_TICKS apart.
    stats.exhaust_cooldown = EXHAUST_COOLDOWN_TICKS;
}

// Adds the thrust along the heading, negating the y part to match the screen's y axis. Sign -1
// reverses it. The sums saturate instead of wrapping.
void add_thrust(Player& own, ShipDirection direction, int64_t thrust, float sign)
{
    auto const amount = static_cast<float>(thrust) * sign;
    own.velocity.x = base::sat_add(own.velocity.x, to_i32(direction.cos_a * amount));
    own.velocity.y = base::sat_add(own.velocity.y, to_i32(-direction.sin_a * amount));
}

// Keeps a penalty that exceeds the thrust or speed from going negative: a thrust of 10 minus a
// penalty of 15 gives 0 here.
uint32_t clamp_u32(int64_t value) { return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX)); }

// In unsigned 64 bits: both components saturated square to 2^63, past a signed sum.
uint64_t squared_length(int64_t vx, int64_t vy)
{
    // Squares the unsigned magnitude, so it compares against squared_cap in the same unsigned
    // space.
    auto const square = [](int64_t value) {
        auto const magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
        return magnitude * magnitude;
    };
    return square(vx) + square(vy);
}

// A zone's settings may ask for a cap of any size; one past 2^32 - 1 lets every velocity through, as its square
// would.
uint64_t squared_cap(int64_t speed)
{
    // A negative speed caps at its magnitude. Capping at 2^32 - 1 keeps the square inside 64 bits;
    // a speed of 2000 gives 4,000,000.
    uint64_t const cap = std::min<uint64_t>(static_cast<uint64_t>(speed < 0 ? -speed : speed), UINT32_MAX);
    return cap * cap;
}

// The turn of one tick; `forecast` keeps the shutdown's slow turn even on its last tick, as the forecast cannot
// know the timer will have run out when the turn is applied.
void turn_ship(ShipStats& stats, uint64_t held, Player& own, bool forecast)
{
    // Read before the countdown. When the timer goes from 1 to 0 this tick, a normal turn is
    // already fast again, but the forecast still turns slowly.
    bool const was_shut_down = stats.engine_shutdown_timer != 0;
    count_down(stats.engine_shutdown_timer);
    bool const slowed = forecast ? was_shut_down : was_shut_down && stats.engine_shutdown_timer != 0;
    int64_t const step = slowed ? SHUTDOWN_ROTATION_SPEED : stats.rotation_speed;
    // fine_rotation counts thousandths of a rotation step. Holding both turn keys, or neither,
    // leaves it unchanged.
    int64_t rotation = stats.fine_rotation;
    bool const right = holds(held, InputAction::MoveRight);
    bool const left = holds(held, InputAction::MoveLeft);
    if (right && !left)
        rotation += step;
    else if (left && !right)
        rotation -= step;
    // A rotation speed above a full turn per tick (a zone's odd setting) still lands inside the turn.
    stats.fine_rotation = static_cast<uint32_t>(base::rem_euclid<int64_t>(rotation, FINE_ROTATION_TURN));
    // Rem_euclid keeps a negative sum inside the turn, so one step left of 0 wraps to the top of
    // the range. Dividing by 1000 then gives the coarse heading that is sent with the ship.
    own.rotation = static_cast<uint8_t>(stats.fine_rotation / 1000 % ROTATION_STEPS);
}

// Wormholes pull the ship toward their centres and swallow it near one. Returns whether the ship ends the
// tick inside a pull (which raises its speed cap).
bool apply_wormholes(ShipStats& stats, Player& own, ShipControlArena& arena, uint32_t tick)
{
    auto const& wormholes = arena.map.object_lists[GRAVITY_OBJECT_KIND];
    if (own.position_valid == 0 || own.respawn_countdown != 0 || own.ship == arena_settings::SPECTATOR_SHIP
        || wormholes.empty())
        return false;
    int64_t const gravity = ship_block(stats, arena.settings).gravity;
    // Positions are in thousandths, so the ship's pixel position is compared in pixels. A wormhole
    // acts when dx² + dy² + 1 is below |gravity| x 1000; a gravity of 500 reaches just over 707
    // pixels.
    int64_t const reach = std::abs(gravity) * 1000;
    int64_t const ship_x = own.position.x / 1000;
    int64_t const ship_y = own.position.y / 1000;
    bool inside = false;
    // The map's object list is bounded by the level file's size; each entry costs a few operations.
    for (uint32_t const record : wormholes) {
        // Measures from the ship to the tile's centre, so a positive gravity pulls toward the
        // centre and a negative one pushes away.
        int64_t const dx
            = int64_t { map::tile_record_x(record) } * map::TILE_PIXELS + GRAVITY_CENTRE_OFFSET_PIXELS - ship_x;
        int64_t const dy
            = int64_t { map::tile_record_y(record) } * map::TILE_PIXELS + GRAVITY_CENTRE_OFFSET_PIXELS - ship_y;
        int64_t const squared = dx * dx + dy * dy;
        if (squared + 1 >= reach)
            continue;
        // The pull falls off with the square of the distance. With a gravity of 500 at 100 pixels:
        // 500000 / 10001 = 49.
        int64_t const strength = gravity * 1000 / (squared + 1);
        // On the centre itself the pull has no direction and adds nothing.
        if (own.attached_to == player::NO_PLAYER && squared != 0) {
            float const length = std::sqrt(static_cast<float>(squared));
            own.velocity.x
                = base::sat_add(own.velocity.x, to_i32(static_cast<float>(dx) / length * static_cast<float>(strength)));
            own.velocity.y
                = base::sat_add(own.velocity.y, to_i32(static_cast<float>(dy) / length * static_cast<float>(strength)));
        }
        if (squared < WORMHOLE_CAPTURE_SQUARED_PIXELS) {
            // The seed is the tick divided by the switch period, so every capture within one
            // period draws the same spawn. The period is at least 1 so the division is defined.
            auto const period = static_cast<uint32_t>(std::max<int32_t>(arena.settings.wormhole_switch_period, 1));
            auto const kept = base::trunc_sat_cast<uint32_t>(static_cast<float>(stats.energy) * 0.2f);
            // The ship keeps a fifth of its energy. Returning false stops the other wormholes from
            // acting on its new position.
            warp_own_ship(stats, own, arena.settings, arena.map, tick / period, arena.players.size(),
                EnergyOnWarp { kept, tick });
            return false;
        }
        if (strength != 0)
            inside = true;
    }
    return inside;
}

// Ties an input action to the ownership bit it needs, the status bit it flips and the sound played
// when it turns on.
struct Toggle {
    InputAction action;
    uint8_t owned;
    uint8_t status;
    uint8_t sound_on;
};

// The array's order is the order of the sound events when several toggles are pressed in the same
// tick.
constexpr std::array<Toggle, 4> STATUS_TOGGLES { {
    { InputAction::Stealth, OWNED_STEALTH, player::STATUS_STEALTH, SOUND_STEALTH },
    { InputAction::Cloak, OWNED_CLOAK, player::STATUS_CLOAK, SOUND_CLOAK },
    { InputAction::XRadar, OWNED_XRADAR, player::STATUS_XRADAR, SOUND_XRADAR },
    { InputAction::Antiwarp, OWNED_ANTIWARP, player::STATUS_ANTIWARP, SOUND_ANTIWARP },
} };

// Reacts to presses, not holds, so holding a key flips an item only once. An item the ship does
// not own ignores its key.
void toggle_items(ShipStats& stats, input::ActionSets const& input)
{
    if (input.was_pressed(InputAction::Multifire) && (stats.owned & OWNED_MULTIFIRE) != 0) {
        stats.multifire_on = stats.multifire_on != 0 ? 0 : 1;
        stats.sound_events.push_back(stats.multifire_on != 0 ? SOUND_MULTIFIRE_ON : SOUND_MULTIFIRE_OFF);
    }
    for (Toggle const& toggle : STATUS_TOGGLES) {
        if (!input.was_pressed(toggle.action) || (stats.owned & toggle.owned) == 0)
            continue;
        stats.status = static_cast<uint8_t>(stats.status ^ toggle.status);
        stats.sound_events.push_back((stats.status & toggle.status) != 0 ? toggle.sound_on : SOUND_OFF);
    }
}

// Every active item costs its energy each tick. When the energy cannot cover one, that item
// switches off rather than draining part of it. Earlier entries are paid first: with 10 energy,
// stealth at 8 and cloak at 5, stealth stays on and cloak goes off.
void drain_items(ShipStats& stats, arena_settings::ShipSettings const& block)
{
    std::array<std::pair<uint8_t, uint32_t>, 4> const drains { {
        { player::STATUS_STEALTH, block.stealth_energy },
        { player::STATUS_CLOAK, block.cloak_energy },
        { player::STATUS_ANTIWARP, block.antiwarp_energy },
        { player::STATUS_XRADAR, block.xradar_energy },
    } };
    for (auto const& [bit, cost] : drains) {
        if ((stats.status & bit) == 0)
            continue;
        if (stats.energy < cost) {
            stats.status = static_cast<uint8_t>(stats.status & ~bit);
            stats.sound_events.push_back(SOUND_OFF);
        } else {
            stats.energy -= cost;
        }
    }
}

// An instant warp tile warps the ship on every tick it stands there; a timed one only on ticks
// that are multiples of TIMED_WARP_PERIOD. Either warp cuts the energy to 1000, seeded by the
// tick.
void warp_on_tiles(ShipStats& stats, Player& own, ShipControlArena& arena, uint32_t tick)
{
    if (own.position_valid == 0 || own.respawn_countdown != 0 || own.ship == arena_settings::SPECTATOR_SHIP)
        return;
    auto const tile = tile_at(arena.map, own.position.x, own.position.y);
    bool const warp
        = tile && (*tile == TILE_INSTANT_WARP || (*tile == TILE_TIMED_WARP && tick % TIMED_WARP_PERIOD == 0));
    if (warp)
        warp_own_ship(stats, own, arena.settings, arena.map, tick, arena.players.size(), EnergyOnWarp { 1000, tick });
}

// The respawn after a death: a spawn position, a fresh ship, a random heading. Without a place to spawn the
// ship waits and the tick tries again.
void spawn(ShipStats& stats, Player& own, ShipControlArena& arena, uint32_t tick, bool multifire_spawn)
{
    // The seed is the tick, so the spawn point varies from tick to tick while the ship retries.
    auto const position
        = map::choose_spawn_position(arena.settings, arena.map, own.ship, own.frequency, tick, arena.players.size());
    if (!position) {
        // The cooldown keeps the refusal from showing on every tick of retrying.
        if (stats.message_cooldown == 0) {
            show_timed_message(arena.messages, INVALID_SPAWN_MESSAGE, REFUSAL_COLOUR);
            stats.message_cooldown = MESSAGE_COOLDOWN_TICKS;
        }
        return;
    }
    own.position = player::IntVec2 { position->x, position->y };
    own.position_valid = 1;
    own.status = static_cast<uint8_t>(own.status | player::STATUS_FLASH);
    own.velocity = {};
    own.rotation = random_rotation(stats, tick);
    reset_ship(stats, arena.settings, tick, own.ship, multifire_spawn);
}

}

// Clears this tick's outputs first, so a tick that returns early still reports no shot, no thrust
// and no afterburner.
void ship_controller_tick(ShipController& controller, input::ActionSets const& input, ShipControlArena& arena,
    uint32_t tick, bool multifire_spawn)
{
    ShipStats& stats = controller.stats;
    stats.shot = WeaponDescription { WEAPON_NONE };
    stats.thrusting = 0;
    stats.reversing = 0;
    stats.afterburner_on = 0;
    count_down(stats.message_cooldown);
    count_down(stats.recoil_timer);

    Player* own = arena.players.player_mut();
    QX_VERIFY_MSG(own != nullptr, "Ship controller player must exist");

    // Runs before the early returns, so exhaust keeps fading while the ship is dead or waiting to
    // spawn.
    count_down(stats.exhaust_cooldown);
    age_exhaust(stats);

    // When count_down reports that the crown timer has run out, the zone is told once and the
    // crown is dropped.
    if (count_down(stats.crown_timer)) {
        send_reliable_logged(arena.sink, net::packet::build_crown_expired(), SHIP_CONTROLLER_LOG);
        own->crown = false;
    }

    if (own->respawn_countdown != 0) {
        uint32_t const wait = respawn_countdown(arena.settings);
        // How long the ship has been dead. A countdown above the full wait counts as 0; a wait of
        // 500 with 480 left gives 20. The wreck glides until WRECK_GLIDE_TICKS, then stops.
        uint32_t const dead_for = own->respawn_countdown > wait ? 0 : wait - own->respawn_countdown;
        if (dead_for > WRECK_GLIDE_TICKS)
            own->velocity = {};
        stats.attach_wait = 0;
        return;
    }
    // A freshly spawned ship does nothing else in its first tick.
    if (own->position_valid == 0) {
        spawn(stats, *own, arena, tick, multifire_spawn);
        stats.attach_wait = 0;
        return;
    }

    // These timers run only while the ship is alive and placed. The portal's own expiry also
    // removes the placed portal.
    for (uint32_t* timer : { &stats.repelled_timer, &stats.recharge_stop_timer, &stats.super_timer,
             &stats.shields_timer, &stats.warp_block_timer, &stats.rocket_timer })
        count_down(*timer);
    if (count_down(stats.portal_timer))
        stats.portal_placed = 0;
    // Kept so a cloak that goes off this tick, by key or by running out of energy, can flash the
    // ship below.
    uint8_t const status_before = stats.status;

    // The turn comes first because motion reads the new heading. Wormholes come before motion so
    // their pull is part of the velocity that the speed cap limits, and being inside a pull raises
    // that cap.
    turn_ship(stats, input.held, *own, false);
    bool const inside_gravity = apply_wormholes(stats, *own, arena, tick);
    bool const afterburner = apply_ship_motion(stats, input.held, *own, arena.settings, inside_gravity);

    // Recharge is capped at the maximum and skipped while the recharge-stop timer runs. Items are
    // drained afterwards, so an item turned on this tick is already paid for.
    if (stats.recharge_stop_timer == 0)
        stats.energy = std::min(stats.maximum_energy, base::sat_add(stats.energy, stats.recharge));
    toggle_items(stats, input);
    drain_items(stats, ship_block(stats, arena.settings));

    // The attach request put the ship on its host already; until the zone has had time to confirm it, the ship
    // fires nothing and uses no item.
    bool const waiting_for_attach = stats.attach_wait != 0 && own->attached_to == stats.attach_target
        && !base::tick_reached(tick, stats.attach_deadline);
    if (!waiting_for_attach) {
        stats.attach_wait = 0;
        apply_ship_actions(stats, input, arena, tick, afterburner);
    }
    // Runs after the actions, so a shot fired this tick leaves from where the ship stood before
    // any tile warp.
    warp_on_tiles(stats, *own, arena, tick);

    // The safe-zone bit is rebuilt each tick from the tile under the ship.
    stats.status = static_cast<uint8_t>(stats.status & ~player::STATUS_SAFE_ZONE);
    if (own->position_valid != 0 && on_tile(arena.map, own->position.x, own->position.y, map::TILE_SAFE_ZONE))
        stats.status = static_cast<uint8_t>(stats.status | player::STATUS_SAFE_ZONE);
    if ((status_before & player::STATUS_CLOAK) != 0 && (stats.status & player::STATUS_CLOAK) == 0)
        stats.status = static_cast<uint8_t>(stats.status | player::STATUS_FLASH);
    // The player record takes its status and bounty from the stats only here, at the end of the
    // tick.
    own->status = stats.status;
    own->bounty = stats.bounty;

    // While recharge is stopped, sparks appear every RECHARGE_STOP_PERIOD ticks at the ship's
    // pixel position.
    if (stats.recharge_stop_timer != 0 && tick % RECHARGE_STOP_PERIOD == 0 && own->position_valid != 0)
        controller.sparks.push_back(RechargeSparks { tick, own->position.x / 1000, own->position.y / 1000 });
}

bool apply_ship_motion(ShipStats& stats, uint64_t held, Player& own, ArenaSettings const& settings, bool inside_gravity)
{
    auto const& block = ship_block(stats, settings);
    ShipDirection const direction = ship_direction(own.rotation);
    bool const attached = own.attached_to != player::NO_PLAYER;
    bool const forward = holds(held, InputAction::MoveForward);
    bool const backward = holds(held, InputAction::MoveBackward);
    bool const rocket = stats.rocket_timer != 0;
    bool const shut_down = stats.engine_shutdown_timer != 0;
    // Needs a move key held and energy strictly above the afterburner's cost.
    bool const afterburner
        = (forward || backward) && holds(held, InputAction::Afterburner) && stats.energy > block.afterburner_energy;

    if (!attached) {
        bool const flag_carrier = is_flag_carrier(own, settings);
        bool const carries_turrets = !own.turrets.empty();

        // Later rules override earlier ones. Turrets leave at least 1 thrust, a shutdown zeroes
        // it, a rocket replaces even a shutdown, and the flag-carrier adjustment comes last,
        // floored at 0.
        int64_t thrust = afterburner ? block.maximum_thrust : stats.thrust;
        if (carries_turrets)
            thrust = std::max<int64_t>(clamp_u32(thrust - block.turret_thrust_penalty), 1);
        if (shut_down)
            thrust = 0;
        if (rocket)
            thrust = settings.rocket_thrust;
        if (flag_carrier)
            thrust = std::max<int64_t>(0, thrust + settings.flag_carrier_thrust_adjustment);

        // Exhaust starts one pixel beyond the ship's radius. Under a shutdown, only a rocket
        // emits.
        float const radius = static_cast<float>(block.radius_or_default() + 1);
        bool const may_emit = own.position_valid != 0 && (!shut_down || rocket);
        // A rocket pushes forward without a key and ignores reverse. With both keys held, the two
        // thrusts roughly cancel, and the forward emission sets the cooldown, so only one point
        // appears.
        if (forward || rocket) {
            add_thrust(own, direction, thrust, 1.0f);
            if (may_emit && stats.exhaust_cooldown == 0)
                emit_exhaust(stats, own, direction, radius, 1.0f, rocket);
        }
        if (backward && !rocket) {
            add_thrust(own, direction, thrust, -1.0f);
            if (may_emit && stats.exhaust_cooldown == 0)
                emit_exhaust(stats, own, direction, radius, -1.0f, false);
        }

        // A rocket never lowers the cap below the top speed, turrets leave at least 10, and the
        // gravity bonus is added last.
        int64_t speed = afterburner ? block.maximum_speed : stats.top_speed;
        if (rocket)
            speed = std::max<int64_t>(stats.top_speed, settings.rocket_speed);
        if (carries_turrets)
            speed = std::max<int64_t>(10, clamp_u32(speed - block.turret_speed_penalty));
        if (flag_carrier)
            speed = std::max<int64_t>(0, speed + settings.flag_carrier_speed_adjustment);
        if (inside_gravity)
            speed = clamp_u32(speed + block.gravity_top_speed_bonus);

        int64_t const vx = own.velocity.x;
        int64_t const vy = own.velocity.y;
        uint64_t const squared = squared_length(vx, vy);
        // A running repel timer lets a push exceed the cap. Otherwise the velocity is rescaled to
        // the cap with its direction kept: (3000, 4000) with a cap of 2500 becomes (1500, 2000).
        if (stats.repelled_timer == 0 && squared > squared_cap(speed)) {
            float const length = std::sqrt(static_cast<float>(squared));
            own.velocity.x = to_i32(static_cast<float>(vx) / length * static_cast<float>(speed));
            own.velocity.y = to_i32(static_cast<float>(vy) / length * static_cast<float>(speed));
        }
    }

    // An attached ship reports no thrust. The afterburner's cost is taken whenever it is on,
    // attached or not.
    stats.thrusting = !attached && (rocket || (forward && !shut_down)) ? 1 : 0;
    stats.reversing = !attached && !rocket && !shut_down && backward ? 1 : 0;
    stats.afterburner_on = afterburner ? 1 : 0;
    if (afterburner)
        stats.energy -= block.afterburner_energy;
    return afterburner;
}

// The same seed always gives the same heading. The fine rotation lands on a whole step with no
// fraction.
uint8_t random_rotation(ShipStats& stats, uint32_t seed)
{
    uint32_t n = seed;
    n ^= n << 13;
    n ^= n >> 17;
    n ^= n << 5;
    auto const signed_n = static_cast<int32_t>(n);
    // The Park-Miller step in Schrage's form on the shuffled seed.
    int32_t const k
        = base::wrap_sub_i32(base::wrap_mul_i32(base::PARK_MILLER_MULTIPLIER, signed_n % base::PARK_MILLER_QUOTIENT),
            base::wrap_mul_i32(base::PARK_MILLER_REMAINDER, signed_n / base::PARK_MILLER_QUOTIENT));
    int32_t m = base::wrap_add_i32(k, base::SEEDED_GENERATOR_ADDEND);
    // A result at or below zero is lifted by the modulus, so the modulo takes a positive value.
    if (m <= 0)
        m = base::wrap_add_i32(m, base::PARK_MILLER_MODULUS);
    auto const rotation = static_cast<uint8_t>(static_cast<uint32_t>(m) % ROTATION_STEPS);
    stats.fine_rotation = uint32_t { rotation } * 1000;
    return rotation;
}

// Changes only the caller's player copy and a copy of the stats. The forecast leaves out wormholes
// and the gravity bonus, and returns the fine rotation it reaches.
uint32_t forecast_own_ship(
    ShipStats const& stats, input::ActionSets const& input, Player& own_copy, ArenaSettings const& settings)
{
    ShipStats copy = stats;
    turn_ship(copy, input.held, own_copy, true);
    apply_ship_motion(copy, input.held, own_copy, settings, false);
    return copy.fine_rotation;
}

player::OwnShipEnergy own_ship_energy(ShipStats const& stats)
{
    return player::OwnShipEnergy { stats.energy, stats.maximum_energy };
}

// waiting_for_attach in the tick holds fire and items until this deadline, or until the ship
// leaves this target.
void start_attach_wait(ShipStats& stats, player::PlayerId target, uint32_t tick)
{
    stats.attach_wait = 1;
    stats.attach_deadline = base::tick_add(tick, static_cast<int32_t>(ATTACH_WAIT_TICKS));
    stats.attach_target = target;
}

}
