// Weapons from the fire event to their end. Every sum of positions and velocities saturates, every angle is
// taken from the fixed heading table or the fixed sine evaluation, so all clients fly a weapon alike.
#include "simulation/weapon_simulation.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "base/seeded_random.h"
#include "map/tile_rules.h"
#include "simulation/fixed_trig.h"
#include "simulation/map_queries.h"
#include "simulation/ship_direction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace quellix::simulation {

namespace {

using arena_settings::ArenaSettings;
using arena_settings::ShipSettings;
using player::Player;
using player::PlayerId;
using player::PlayerTable;

// Pieces of a burst and of a bomb's shrapnel spread over a full turn in steps of 9/1000 degree.
constexpr uint32_t TURN_STEPS = 40'000;
// Each shrapnel piece starts with this countdown in type_byte_3, and each step lowers it by one.
// While it is above 0 the piece cannot bounce, and a wall removes it without an explosion.
constexpr uint8_t SHRAPNEL_ARMING_TICKS = 25;
// A proximity weapon that touches a target within this many ticks of its spawn hits at once
// instead of arming.
constexpr uint32_t PROXIMITY_IMMEDIATE_AGE = 25;
// The reach of every non-proximity weapon, in thousandths of a pixel: 4 pixels, added to the
// target ship's radius.
constexpr int64_t DIRECT_HIT_RADIUS = 4000;
// One step of the proximity_distance setting, in thousandths of a pixel (18 pixels).
constexpr int64_t PROXIMITY_STEP_UNITS = 18'000;
// A repel acts only at ages 0 to this value. The same value caps the latency delay that remote
// ships see.
constexpr int32_t REPEL_LAST_AGE = 60;
// Ages 0, 30 and 60 are the milestones. They are the only ages at which a repel pushes weapons,
// the own ship or, under the Classic behaviour, any ship.
constexpr int32_t REPEL_MILESTONE_AGES = 30;
// Every weapon but a thor treats this tile as a wall.
constexpr uint8_t TILE_WEAPON_WALL_1 = 191;
// A thor that enters this tile is removed. Every other weapon treats it as a wall.
constexpr uint8_t TILE_WEAPON_WALL_2 = 242;

bool is_bullet(uint8_t type) { return type == WEAPON_BULLET || type == WEAPON_BOUNCING_BULLET; }
bool is_bomb(uint8_t type) { return type == WEAPON_BOMB || type == WEAPON_PROXIMITY_BOMB; }
// Only bullets can belong to a volley, because the in_volley_or_armed field means "armed" for
// proximity bombs and thors.
bool in_volley(Weapon const& weapon)
{
    return is_bullet(weapon.description.type) && weapon.description.in_volley_or_armed != 0;
}

// An alive time from the settings as a life in ticks; a negative setting gives a weapon that ends at once.
uint32_t life_of(int32_t alive_time) { return base::sat_cast<uint32_t>(alive_time); }

// Hands out serials that are never 0. A fresh list (next_serial 0) gives 1 and then 2. At
// 0xFFFFFFFF the wrap skips 0, so next_serial becomes 1.
uint32_t take_serial(WeaponList& list)
{
    uint32_t serial = list.next_serial;
    if (serial == 0)
        serial = 1;
    list.next_serial = serial + 1 == 0 ? 1 : serial + 1;
    return serial;
}

// A unit direction in which y grows downward: the turn-step heading of step 0, (0, -1), points up.
struct Heading {
    float x { 0.0f };
    float y { 0.0f };
};

// The direction (sin B, -cos B) of a turn step q, B = q x 9 / 1000 degrees: step 0 points up, clockwise.
Heading turn_heading(uint32_t step)
{
    // Step 10000 is 90 degrees, which gives (1, 0), pointing right. Step 20000 gives (0, 1),
    // pointing down.
    auto const angle = sin_cos_degrees(static_cast<double>(step) * 9.0 / 1000.0);
    return Heading { angle.sin, -angle.cos };
}

// Built from the fixed heading table, so every client derives the same launch direction from a
// rotation byte.
Heading ship_heading(uint8_t rotation)
{
    auto const direction = ship_direction(rotation);
    return Heading { direction.cos_a, -direction.sin_a };
}

// Speed, life and whether the ship's velocity is inherited, by type. Types that fly nothing give no flight.
struct Flight {
    float speed { 0.0f };
    uint32_t life { 0 };
    bool inherits { false };
};

// Returns nullopt for WEAPON_NONE and any unknown type, and spawn_weapons then adds nothing. A
// mine gets speed 0 and no inherited velocity, so it stays where it was laid. A decoy also has
// speed 0 but inherits, so it drifts on with the ship's velocity.
std::optional<Flight> flight_of(WeaponDescription const& shot, ShipSettings const& ship, ArenaSettings const& settings)
{
    switch (shot.type) {
    case WEAPON_BULLET:
    case WEAPON_BOUNCING_BULLET:
        return Flight { static_cast<float>(ship.bullet_speed), life_of(settings.bullet_alive_time), true };
    case WEAPON_BOMB:
    case WEAPON_PROXIMITY_BOMB:
        if (shot.mine_flag != 0)
            return Flight { 0.0f, life_of(settings.mine_alive_time), false };
        return Flight { static_cast<float>(ship.bomb_speed), life_of(settings.bomb_alive_time), true };
    case WEAPON_REPEL:
        return Flight { 0.0f, REPEL_LIFE_TICKS, false };
    case WEAPON_DECOY:
        return Flight { 0.0f, life_of(settings.decoy_alive_time), true };
    case WEAPON_BURST:
        return Flight { static_cast<float>(ship.burst_speed), life_of(settings.bullet_alive_time), false };
    case WEAPON_THOR:
        return Flight { static_cast<float>(ship.bomb_speed), life_of(settings.bomb_alive_time), true };
    case WEAPON_SHRAPNEL:
        return Flight { static_cast<float>(settings.shrapnel_speed), life_of(settings.bullet_alive_time), false };
    default:
        return std::nullopt;
    }
}

// One velocity component: the inherited component (or 0) plus the heading's times the speed, in f32, converted
// with saturation.
int32_t launch_component(int32_t inherited, float heading, float speed)
{
    // Example: inherited 1000, heading 0.5 and speed 2000 give 1000 + 1000 = 2000.
    return base::trunc_sat_cast<int32_t>(static_cast<float>(inherited) + heading * speed);
}

// Appends one weapon. Its previous position equals its position, and its tick equals its spawn
// tick, so its first step in update_weapons runs only once `now` is after that tick.
void add_weapon(WeaponList& list, Player const& shooter, int32_t x, int32_t y, int32_t velocity_x, int32_t velocity_y,
    Heading heading, WeaponDescription const& shot, Flight const& flight, uint32_t tick)
{
    Weapon weapon;
    weapon.description = shot;
    weapon.x = x;
    weapon.y = y;
    weapon.previous_x = x;
    weapon.previous_y = y;
    // A repel gets no launch velocity here: speed and inheritance are not applied to it.
    if (shot.type != WEAPON_REPEL) {
        int32_t const inherited_x = flight.inherits ? velocity_x : 0;
        int32_t const inherited_y = flight.inherits ? velocity_y : 0;
        weapon.velocity_x = launch_component(inherited_x, heading.x, flight.speed);
        weapon.velocity_y = launch_component(inherited_y, heading.y, flight.speed);
    }
    weapon.life = flight.life;
    weapon.spawn_tick = tick;
    weapon.tick = tick;
    // The serial is drawn when the weapon is appended, so the pieces of one burst or volley get
    // consecutive serials.
    weapon.serial = take_serial(list);
    weapon.owner = shooter.id;
    weapon.owner_frequency = shooter.frequency;
    list.weapons.push_back(weapon);
}

// The sum arrives as int64_t, so a barrel offset cannot overflow before it is clamped to 0 to
// MAP_SIDE_UNITS.
int32_t clamp_to_map(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, MAP_SIDE_UNITS)); }

// Returns how many bullets it added: 1 or 2 barrels, plus 2 fan bullets with multifire, so up to
// 4. `shot` is a copy, so marking it as a volley leaves the caller's record untouched.
std::size_t spawn_bullets(WeaponList& list, Player const& shooter, ShipSettings const& ship, int32_t x, int32_t y,
    int32_t velocity_x, int32_t velocity_y, uint8_t rotation, WeaponDescription shot, Flight const& flight,
    uint32_t tick)
{
    auto const direction = ship_direction(rotation);
    bool const double_barrel = ship.double_barrel;
    bool const multifire = bullet_multifire(shot);
    std::size_t const count = (double_barrel ? 2u : 1u) + (multifire ? 2u : 0u);
    // Only a shot of two or more bullets forms a volley. Each volley takes the next wrapping
    // volley number, which update_weapons uses to end the other bullets once one of them hits.
    if (count > 1) {
        shot.in_volley_or_armed = 1;
        list.volley_counter = base::wrap_add_u32(list.volley_counter, 1);
        shot.volley_or_closest = list.volley_counter;
    }
    Heading const forward = ship_heading(rotation);
    if (double_barrel) {
        // Two barrels, each offset sideways from the ship's centre by 5/7 of its radius.
        auto const radius = static_cast<float>(ship.radius_or_default());
        // The offset (sin_a, cos_a) is perpendicular to the heading (cos_a, -sin_a). It is
        // truncated to whole pixels before the x1000. Example: radius 14 gives 10 pixels, so 10000
        // units.
        int64_t const offset_x
            = int64_t { base::trunc_sat_cast<int32_t>(direction.sin_a * radius * 5.0f / 7.0f) } * 1000;
        int64_t const offset_y
            = int64_t { base::trunc_sat_cast<int32_t>(direction.cos_a * radius * 5.0f / 7.0f) } * 1000;
        add_weapon(list, shooter, clamp_to_map(x + offset_x), clamp_to_map(y + offset_y), velocity_x, velocity_y,
            forward, shot, flight, tick);
        add_weapon(list, shooter, clamp_to_map(x - offset_x), clamp_to_map(y - offset_y), velocity_x, velocity_y,
            forward, shot, flight, tick);
    } else {
        add_weapon(list, shooter, x, y, velocity_x, velocity_y, forward, shot, flight, tick);
    }
    // The fan bullets leave from the ship's centre, not from the barrels.
    if (multifire) {
        // The fan's angle is a setting in 1/111 degree: the ship's heading turned by it either way.
        float const degrees = static_cast<float>(ship.multifire_angle) / 111.0f;
        // Example: a setting of 1110 gives 10 degrees.
        auto const turn = sin_cos_degrees(static_cast<double>(degrees));
        for (float const sign : { 1.0f, -1.0f }) {
            // These are the angle-sum formulas: cos(a±t) and sin(a±t), with the sign picking the
            // side.
            float const cos_turned = direction.cos_a * turn.cos - sign * direction.sin_a * turn.sin;
            float const sin_turned = direction.sin_a * turn.cos + sign * direction.cos_a * turn.sin;
            add_weapon(
                list, shooter, x, y, velocity_x, velocity_y, Heading { cos_turned, -sin_turned }, shot, flight, tick);
        }
    }
    // The count matches the weapons added: two per barrel pair, one otherwise, plus two fan
    // bullets.
    return count;
}

// --- One weapon tick ---

// A player that a weapon may hit in this update: alive, in a ship, with a known position. Built once per update
// (a weapon update moves no ship), so the hit test looks through a compact array instead of the full records.
struct Target {
    // The position in thousandths of a pixel.
    int64_t x { 0 };
    int64_t y { 0 };
    // The drawn offset of the ship. Only proximity weapons measure to position plus glide.
    int64_t glide_x { 0 };
    int64_t glide_y { 0 };
    // The ship's radius in thousandths of a pixel, added to the weapon's reach in the touch test.
    int64_t reach { 0 };
    // Remote targets not updated recently are skipped by the hit test. The own ship (own) is never
    // skipped.
    uint32_t last_update { 0 };
    PlayerId id { 0 };
    uint16_t frequency { 0 };
    bool own { false };
};

// The targets in table order, and an index of them sorted by x: a weapon looks only at those within its reach
// on that axis, and of those the first in table order that it touches decides, as a walk of the table would.
struct HitTargets {
    std::vector<Target> targets;
    // Pairs of x and index into targets, sorted by x first and by index second.
    std::vector<std::pair<int64_t, uint32_t>> by_x;
    // Together with largest_glide_x, this widens the x window of the search, so a target whose own
    // radius or glide puts it in reach is not cut off.
    int64_t largest_reach { 0 };
    int64_t largest_glide_x { 0 };
};

// Builds the target list in the order of for_each_awake, which is the order hit_test treats as
// table order.
HitTargets hit_targets(PlayerTable const& players, ArenaSettings const& settings)
{
    HitTargets found;
    found.targets.reserve(players.size());
    // Resting records have no ship or no position: they are no targets.
    players.for_each_awake([&](std::size_t slot) {
        Player const& player = players.record(slot);
        auto const* ship = settings.ship(player.ship);
        if (ship == nullptr || player.respawn_countdown != 0 || player.position_valid == 0)
            return;
        Target const target {
            player.position.x,
            player.position.y,
            player.glide_offset.x,
            player.glide_offset.y,
            int64_t { ship->radius_or_default() } * 1000,
            player.last_update_tick,
            player.id,
            player.frequency,
            player.id == players.own_id(),
        };
        // The index is taken before push_back, so it is the target's slot in found.targets.
        found.by_x.emplace_back(target.x, static_cast<uint32_t>(found.targets.size()));
        found.largest_reach = std::max(found.largest_reach, target.reach);
        found.largest_glide_x = std::max(found.largest_glide_x, std::abs(target.glide_x));
        found.targets.push_back(target);
    });
    // Sorting is done once per update. hit_test then finds a window by binary search instead of
    // scanning every target.
    std::sort(found.by_x.begin(), found.by_x.end());
    return found;
}

// Shared by one update's steps. In update_repels, targets is an empty list, which a repel's hit
// test never reads.
struct StepContext {
    map::Map const& map;
    ArenaSettings const& settings;
    PlayerTable& players;
    WeaponList& list;
    WeaponEvents& events;
    HitTargets const& targets;
};

bool weapon_is_on_map(Weapon const& weapon)
{
    // A weapon that has left these bounds in an earlier step is removed before it moves again.
    return weapon.x >= WEAPON_MIN_COORDINATE && weapon.x <= WEAPON_MAX_COORDINATE && weapon.y >= WEAPON_MIN_COORDINATE
        && weapon.y <= WEAPON_MAX_COORDINATE;
}

// Only bombs and mines reach here, and only when the arena has gravity bombs and the owner's ship
// has a non-zero gravity. A gravity object pulls when the squared pixel distance plus 1 is below
// |gravity| x 1000. Example: gravity 500 reaches about 707 pixels. A negative gravity pushes away.
void apply_gravity(map::Map const& map, ArenaSettings const& settings, int16_t gravity, Weapon& weapon)
{
    int64_t const reach = std::abs(int64_t { gravity }) * 1000;
    int64_t const weapon_x = weapon.x / 1000;
    int64_t const weapon_y = weapon.y / 1000;
    bool pulled = false;
    for (uint32_t const record : map.object_lists[GRAVITY_OBJECT_KIND]) {
        int64_t const h
            = int64_t { map::tile_record_x(record) } * map::TILE_PIXELS + GRAVITY_CENTRE_OFFSET_PIXELS - weapon_x;
        int64_t const l
            = int64_t { map::tile_record_y(record) } * map::TILE_PIXELS + GRAVITY_CENTRE_OFFSET_PIXELS - weapon_y;
        // This is the squared distance in pixels, plus 1, so the divisor below is never 0.
        int64_t const k = h * h + l * l + 1;
        if (k >= reach)
            continue;
        // A weapon inside the reach counts as pulled even when it sits on the centre and receives
        // no velocity.
        pulled = true;
        // On the centre itself the pull has no direction and adds nothing (rather than dividing by zero).
        if (h == 0 && l == 0)
            continue;
        // Integer division. Example: gravity 500 at 100 pixels gives k = 10001 and a strength of
        // 500000 / 10001 = 49 per tick, spread along the unit vector (h, l) / length.
        int64_t const strength = int64_t { gravity } * 1000 / k;
        float const length = std::sqrt(static_cast<float>(h * h + l * l));
        weapon.velocity_x = base::sat_add(weapon.velocity_x,
            base::trunc_sat_cast<int32_t>(static_cast<float>(h) / length * static_cast<float>(strength)));
        weapon.velocity_y = base::sat_add(weapon.velocity_y,
            base::trunc_sat_cast<int32_t>(static_cast<float>(l) / length * static_cast<float>(strength)));
    }
    // A mine caught by gravity becomes a moving bomb: the mine flag is cleared and its life
    // restarts at the bomb life.
    if (pulled && weapon.description.mine_flag != 0) {
        weapon.description.mine_flag = 0;
        weapon.life = life_of(settings.bomb_alive_time);
    }
}

// A bomb bounces while bounces are left. Shrapnel bounces only with its bounce bit set and once
// armed. A bullet never bounces. Every other type bounces, though a thor never meets a wall in
// move_axis.
bool can_bounce(WeaponDescription const& shot)
{
    switch (shot.type) {
    case WEAPON_BOMB:
    case WEAPON_PROXIMITY_BOMB:
        return shot.bounces_left > 0;
    case WEAPON_SHRAPNEL:
        return (shot.type_byte_1 & 1) != 0 && shot.type_byte_3 == 0;
    case WEAPON_BULLET:
        return false;
    default:
        return true;
    }
}

enum class AxisOutcome : uint8_t { Moved, Bounced, Explode, Remove };

// Moves one axis by its velocity and tests the tile at the new point. step_with calls it for x
// first and then y, so the y test already sees the new x.
AxisOutcome move_axis(map::Map const& map, Weapon& weapon, bool horizontal, bool bounces)
{
    int32_t& position = horizontal ? weapon.x : weapon.y;
    int32_t& velocity = horizontal ? weapon.velocity_x : weapon.velocity_y;
    int32_t const next = base::sat_add(position, velocity);
    int32_t const x = horizontal ? next : weapon.x;
    int32_t const y = horizontal ? weapon.y : next;
    bool const thor = weapon.description.type == WEAPON_THOR;
    bool wall = false;
    // tile_at yields nothing outside the map, and then only tile_blocks decides.
    if (auto const tile = tile_at(map, x, y)) {
        // A thor ignores every wall and blocking tile. Only the second weapon wall stops it, and
        // that removes it without an explosion.
        if (thor) {
            if (*tile == TILE_WEAPON_WALL_2)
                return AxisOutcome::Remove;
        } else if (*tile == TILE_WEAPON_WALL_1 || *tile == TILE_WEAPON_WALL_2) {
            wall = true;
        } else if (*tile == map::TILE_GRAVITY_AREA) {
            return AxisOutcome::Remove;
        }
    }
    if (!wall && !thor)
        wall = map::tile_blocks(map, static_cast<uint32_t>(x), static_cast<uint32_t>(y), weapon.owner_frequency);
    if (!wall) {
        position = next;
        return AxisOutcome::Moved;
    }
    // A weapon that cannot bounce ends at the wall. Shrapnel still arming vanishes silently;
    // anything else explodes at its current position.
    if (!bounces) {
        bool const arming_shrapnel = weapon.description.type == WEAPON_SHRAPNEL && weapon.description.type_byte_3 != 0;
        return arming_shrapnel ? AxisOutcome::Remove : AxisOutcome::Explode;
    }
    // On a bounce the position stays put and the velocity flips. sat_sub turns INT32_MIN into
    // INT32_MAX instead of overflowing.
    velocity = base::sat_sub(int32_t { 0 }, velocity);
    return AxisOutcome::Bounced;
}

// The event carries the weapon's tick and position. ended_event adds the rest of the record.
WeaponEvent weapon_event(WeaponEventKind kind, Weapon const& weapon)
{
    WeaponEvent event;
    event.kind = kind;
    event.tick = weapon.tick;
    event.x = weapon.x;
    event.y = weapon.y;
    return event;
}

// The average latency of the players on each side of a repel, as a delay in ticks (0 to 60).
uint32_t repel_delay_ticks(uint32_t owner_latency_ms, uint32_t player_latency_ms)
{
    // The two latencies less a tick, rounded to the nearest tick.
    int64_t const delay_ms = std::max<int64_t>(0, int64_t { owner_latency_ms } + player_latency_ms - base::MS_PER_TICK);
    // The result is clamped to 60 ticks, the repel's last active age, so a remote ship is pushed
    // no later than that.
    return static_cast<uint32_t>(std::clamp<int64_t>(base::ms_to_nearest_ticks(delay_ms), 0, REPEL_LAST_AGE));
}

// A weapon pushed by a repel starts a new life of its type's full length. It is called before the
// mine flag is cleared, so a mine gets the mine life. Shrapnel and unknown types get 0, and the
// next step then removes them.
uint32_t restarted_life(WeaponDescription const& shot, ArenaSettings const& settings)
{
    switch (shot.type) {
    case WEAPON_BULLET:
    case WEAPON_BOUNCING_BULLET:
    case WEAPON_BURST:
        return life_of(settings.bullet_alive_time);
    case WEAPON_BOMB:
    case WEAPON_PROXIMITY_BOMB:
        return life_of(shot.mine_flag != 0 ? settings.mine_alive_time : settings.bomb_alive_time);
    case WEAPON_THOR:
        return life_of(settings.bomb_alive_time);
    case WEAPON_DECOY:
        return life_of(settings.decoy_alive_time);
    case WEAPON_REPEL:
        return REPEL_LIFE_TICKS;
    default:
        return 0;
    }
}

// The drawn ship of a remote player is steered toward the course a delayed push will give it: its display
// correction moves by the difference of the pushed and the current velocity each tick, at most 4 x the repel
// speed away from the ship.
void steer_display(Player& player, player::IntVec2 pushed, int32_t speed)
{
    // The new correction is the old one plus the velocity change the push will bring. Example:
    // velocity (0, 0), correction (0, 0), pushed (3000, 4000).
    double x = static_cast<double>(pushed.x) - player.velocity.x + player.display_correction.x;
    double y = static_cast<double>(pushed.y) - player.velocity.y + player.display_correction.y;
    // With speed 1000 the cap is 4000. The example's length of 5000 is scaled down to (2400,
    // 3200).
    double const cap = 4.0 * std::abs(static_cast<double>(speed));
    double const length = std::sqrt(x * x + y * y);
    if (length > cap) {
        x = x * cap / length;
        y = y * cap / length;
    }
    player.display_correction = player::IntVec2 { base::trunc_sat_cast<int32_t>(x), base::trunc_sat_cast<int32_t>(y) };
}

// Keeps at most MAX_RECENT_REPELS entries, dropping the oldest first.
void record_recent_repel(Player& player, player::RecentRepel repel)
{
    if (player.recent_repels.size() >= player::MAX_RECENT_REPELS)
        player.recent_repels.erase(player.recent_repels.begin());
    player.recent_repels.push_back(repel);
}

// Runs inside a repel's step with the age before the tick advanced. The first step is therefore
// age 0, a milestone. The push is a square of half side repel_distance pixels around the repel; a
// point exactly on its edge is outside.
void apply_repel(StepContext& context, std::size_t index, uint32_t age_tick)
{
    // The repel is copied, so the loops below can write into the list while reading its fields.
    Weapon const repel = context.list.weapons[index];
    int32_t const age = base::tick_diff(age_tick, repel.spawn_tick);
    if (age < 0 || age > REPEL_LAST_AGE)
        return;
    bool const milestone = age % REPEL_MILESTONE_AGES == 0;
    RepelBehavior const behavior = context.list.repel_behavior;
    // Under Classic, the ages between milestones do nothing at all.
    if (behavior == RepelBehavior::Classic && !milestone)
        return;
    auto const& settings = context.settings;
    int64_t const half = int64_t { settings.repel_distance } * 1000;
    int32_t const speed = settings.repel_speed;
    auto inside = [&](int64_t x, int64_t y) { return std::abs(x - repel.x) < half && std::abs(y - repel.y) < half; };

    // Other frequencies' weapons in the square, other repels excepted, get the pushed velocity.
    // Each restarts its age and life, and stops being a mine.
    if (milestone) {
        for (std::size_t other = 0; other < context.list.weapons.size(); ++other) {
            Weapon& weapon = context.list.weapons[other];
            if (weapon.description.type == WEAPON_REPEL || weapon.owner_frequency == repel.owner_frequency
                || !inside(weapon.x, weapon.y))
                continue;
            auto const pushed
                = repelled_velocity(int64_t { weapon.x } - repel.x, int64_t { weapon.y } - repel.y, speed);
            weapon.velocity_x = pushed.x;
            weapon.velocity_y = pushed.y;
            // spawn_tick set to the current tick restarts the age that proximity arming measures.
            weapon.spawn_tick = weapon.tick;
            weapon.life = restarted_life(weapon.description, settings);
            weapon.description.mine_flag = 0;
        }
    }

    PlayerTable& players = context.players;
    PlayerId const own_id = players.own_id();
    // The own latency comes from the list. A remote owner's is its sample average, or 0 if its
    // record is gone.
    uint32_t owner_latency = context.list.own_latency_ms;
    if (repel.owner != own_id) {
        auto const* owner = players.find_player(repel.owner);
        owner_latency = owner != nullptr ? average_latency_ms(*owner) : 0;
    }
    // Only the records the repel pushes are written; resting records are spectators or have no position.
    players.for_each_awake([&](std::size_t slot) {
        Player const& seen = players.record(slot);
        if (seen.frequency == repel.owner_frequency || seen.respawn_countdown != 0
            || seen.ship == arena_settings::SPECTATOR_SHIP || seen.position_valid == 0)
            return;
        if (!inside(seen.position.x, seen.position.y)
            || on_tile(context.map, seen.position.x, seen.position.y, map::TILE_SAFE_ZONE))
            return;
        auto const pushed
            = repelled_velocity(int64_t { seen.position.x } - repel.x, int64_t { seen.position.y } - repel.y, speed);
        bool const own = seen.id == own_id;
        // The own ship, and every ship under Classic, is pushed at milestones only, on the tick
        // the repel reaches them. Pushing the own ship also emits OwnShipRepelled with the repel's
        // advanced tick.
        if (own || behavior == RepelBehavior::Classic) {
            if (!milestone)
                return;
            players.record_mut(slot).velocity = pushed;
            if (own) {
                WeaponEvent event;
                event.kind = WeaponEventKind::OwnShipRepelled;
                event.tick = repel.tick;
                context.events.push_back(event);
            }
            return;
        }
        // A remote ship saw the repel only after both players' latencies: it is pushed then, and at the
        // milestones that come after.
        int32_t const delay = static_cast<int32_t>(repel_delay_ticks(owner_latency, average_latency_ms(seen)));
        // Example: a delay of 12 pushes at ages 12, 30 and 60. A delay of 30 pushes at ages 30 and
        // 60, both once.
        if (age == delay || (milestone && age >= delay)) {
            Player& player = players.record_mut(slot);
            player.velocity = pushed;
            record_recent_repel(player, player::RecentRepel { repel.x, repel.y, repel.tick });
        } else if (behavior == RepelBehavior::Smooth && age < delay) {
            steer_display(players.record_mut(slot), pushed, speed);
        }
    });
}

// Whether a weapon of `reach` touches a target on both axes; proximity weapons measure to the drawn glide.
struct Touch {
    bool touches { false };
    int64_t distance { 0 };
};

// A box test on both axes with a strict limit of weapon reach plus ship radius. The distance
// returned is the larger axis gap, which armed proximity weapons track as the closest distance.
Touch touch(Weapon const& weapon, Target const& target, int64_t reach, bool to_glide)
{
    int64_t const x = target.x + (to_glide ? target.glide_x : 0);
    int64_t const y = target.y + (to_glide ? target.glide_y : 0);
    int64_t const dx = std::abs(int64_t { weapon.x } - x);
    int64_t const dy = std::abs(int64_t { weapon.y } - y);
    int64_t const limit = reach + target.reach;
    return Touch { dx < limit && dy < limit, std::max(dx, dy) };
}

// Keeps the distance within int32_t range before it is stored in the 32-bit closest field.
int32_t clamp_distance(int64_t distance)
{
    return static_cast<int32_t>(std::min<int64_t>(distance, std::numeric_limits<int32_t>::max()));
}

// An armed proximity weapon follows one target by id. It stays armed while the target keeps
// getting closer, or stays as close, before the deadline. The first tick it moves away, or reaches
// the deadline, it hits that target (not a direct hit). A target that is gone, spectating or
// without a position makes it explode instead.
StepResult armed_step(StepContext const& context, Weapon& weapon, uint32_t now)
{
    auto& shot = weapon.description;
    auto const* target = context.players.find_player(shot.target);
    if (target == nullptr || target->ship == arena_settings::SPECTATOR_SHIP || target->position_valid == 0)
        return StepResult { StepOutcome::Explode };
    int64_t const dx = std::abs(int64_t { weapon.x } - (int64_t { target->position.x } + target->glide_offset.x));
    int64_t const dy = std::abs(int64_t { weapon.y } - (int64_t { target->position.y } + target->glide_offset.y));
    int64_t const distance = std::max(dx, dy);
    if (distance <= static_cast<int32_t>(shot.volley_or_closest)
        && !base::tick_reached(now, shot.bullet_bits_or_deadline)) {
        shot.volley_or_closest = static_cast<uint32_t>(clamp_distance(distance));
        return StepResult {};
    }
    return StepResult { StepOutcome::Hit, target->id, false };
}

// Gets a step's outcome after the move. The search looks only at targets whose x lies within a
// margin of the weapon's x, and keeps the lowest slot among those touched. This keeps the choice
// equal to a walk of the table in order.
StepResult hit_test(StepContext& context, std::size_t index, uint32_t age_tick, uint32_t now)
{
    Weapon& weapon = context.list.weapons[index];
    auto& shot = weapon.description;
    auto const& settings = context.settings;
    // Bullets, bouncing bullets, plain bombs, shrapnel and bursts use 4 pixels. Decoys and unknown
    // types never hit.
    int64_t reach = DIRECT_HIT_RADIUS;
    bool proximity = false;
    switch (shot.type) {
    case WEAPON_BULLET:
    case WEAPON_BOUNCING_BULLET:
    case WEAPON_BOMB:
    case WEAPON_SHRAPNEL:
        break;
    case WEAPON_BURST:
        // A burst piece passes through ships until its first bounce.
        if (shot.type_byte_1 == 0)
            return StepResult {};
        break;
    case WEAPON_PROXIMITY_BOMB:
        // Example: proximity_distance 3 and bomb level 2 give (3 + 2) x 18000 - 14000 = 76000,
        // which is 76 pixels.
        reach = (int64_t { settings.proximity_distance } + shot.bomb_level) * PROXIMITY_STEP_UNITS - 14'000;
        proximity = true;
        break;
    case WEAPON_THOR:
        // Example: proximity_distance 3 gives 3 x 18000 + 40000 = 94000, which is 94 pixels.
        reach = int64_t { settings.proximity_distance } * PROXIMITY_STEP_UNITS + 40'000;
        proximity = true;
        break;
    case WEAPON_REPEL:
        // A repel never hits anything; its step applies the push and keeps it.
        apply_repel(context, index, age_tick);
        return StepResult {};
    default:
        return StepResult {};
    }
    // Once armed, a proximity weapon no longer searches. It only tracks its one target.
    if (proximity && shot.in_volley_or_armed != 0)
        return armed_step(context, weapon, now);

    // The first target in table order that the weapon touches, among those within reach on the x axis.
    HitTargets const& targets = context.targets;
    // Example: x 500000 and margin 100000 give the slice of targets with x from 400000 to 600000.
    // The index 0 and the index max make both ends inclusive.
    int64_t const margin = reach + targets.largest_reach + (proximity ? targets.largest_glide_x : 0);
    auto const from = std::lower_bound(
        targets.by_x.begin(), targets.by_x.end(), std::pair { int64_t { weapon.x } - margin, uint32_t { 0 } });
    auto const to = std::upper_bound(
        from, targets.by_x.end(), std::pair { int64_t { weapon.x } + margin, std::numeric_limits<uint32_t>::max() });
    uint32_t first = std::numeric_limits<uint32_t>::max();
    Touch first_contact;
    for (auto candidate = from; candidate < to; ++candidate) {
        uint32_t const slot = candidate->second;
        Target const& target = targets.targets[slot];
        // A slot above the best found cannot win, and the owner's own frequency is never hit.
        if (slot > first || target.frequency == weapon.owner_frequency)
            continue;
        if (!target.own && !player::updated_recently(now, target.last_update))
            continue;
        auto const contact = touch(weapon, target, reach, proximity);
        if (contact.touches) {
            first = slot;
            first_contact = contact;
        }
    }
    if (first == std::numeric_limits<uint32_t>::max())
        return StepResult {};
    Target const& target = targets.targets[first];
    if (!proximity)
        return StepResult { StepOutcome::Hit, target.id, true };
    // A proximity weapon that touches within 25 ticks of its spawn hits at once, without arming.
    if (base::tick_diff(age_tick, weapon.spawn_tick) < static_cast<int32_t>(PROXIMITY_IMMEDIATE_AGE))
        return StepResult { StepOutcome::Hit, target.id, false };
    // Arming stores the current distance as the closest, sets the deadline to now plus
    // proximity_delay, and records the target's id for armed_step.
    shot.in_volley_or_armed = 1;
    shot.volley_or_closest = static_cast<uint32_t>(clamp_distance(first_contact.distance));
    shot.bullet_bits_or_deadline = base::tick_add(now, settings.proximity_delay);
    shot.target = target.id;
    return StepResult {};
}

// Advances one weapon by one tick. The order is: life, arming countdown, owner checks, gravity,
// the two axis moves, bounce bookkeeping, the gravity centre test, and then the hit test. Any
// outcome but Keep ends the weapon for update_weapons.
StepResult step_with(StepContext& context, std::size_t index)
{
    Weapon& weapon = context.list.weapons[index];
    auto& shot = weapon.description;
    uint32_t const age_tick = weapon.tick;
    // age_tick keeps the tick before advancing, used for ages. now is the tick after, used for
    // deadlines and recency.
    weapon.tick = base::tick_add(weapon.tick, 1);
    uint32_t const now = weapon.tick;

    // A weapon moves only while its life is at least 2. Example: a life of 5 gives 4 moves, and
    // the fifth step removes it.
    if (weapon.life < 2)
        return StepResult { StepOutcome::Remove };
    --weapon.life;
    if (shot.type == WEAPON_SHRAPNEL && shot.type_byte_3 > 0)
        --shot.type_byte_3;

    // Weapons of a ship that left, spectates or rests in the safe zone vanish.
    auto const* owner = context.players.find_player(weapon.owner);
    if (owner == nullptr || owner->ship == arena_settings::SPECTATOR_SHIP
        || (owner->position_valid != 0
            && on_tile(context.map, owner->position.x, owner->position.y, map::TILE_SAFE_ZONE)))
        return StepResult { StepOutcome::Remove };

    // Gravity uses the owner's current ship, not the ship that fired.
    if (context.settings.gravity_bombs && is_bomb(shot.type)) {
        auto const* ship = context.settings.ship(owner->ship);
        if (ship != nullptr && ship->gravity != 0)
            apply_gravity(context.map, context.settings, ship->gravity, weapon);
    }

    // The position before this step's move. spawn_shrapnel starts the pieces there, a point the
    // bomb had already reached.
    weapon.previous_x = weapon.x;
    weapon.previous_y = weapon.y;
    if (!weapon_is_on_map(weapon))
        return StepResult { StepOutcome::Remove };

    bool const bounces = can_bounce(shot);
    int bounced_axes = 0;
    for (bool const horizontal : { true, false }) {
        switch (move_axis(context.map, weapon, horizontal, bounces)) {
        case AxisOutcome::Moved:
            break;
        case AxisOutcome::Bounced:
            ++bounced_axes;
            break;
        case AxisOutcome::Explode:
            return StepResult { StepOutcome::Explode };
        case AxisOutcome::Remove:
            return StepResult { StepOutcome::Remove };
        }
    }
    // A bomb loses one bounce per axis that bounced, so a corner costs 2. A burst piece gets
    // type_byte_1 set on its first bounce, which lets it hit ships from then on.
    if (bounced_axes > 0) {
        if (is_bomb(shot.type))
            shot.bounces_left = base::sat_sub(shot.bounces_left, static_cast<uint32_t>(bounced_axes));
        if (shot.type == WEAPON_BURST)
            shot.type_byte_1 = 1;
        context.events.push_back(weapon_event(WeaponEventKind::Bounced, weapon));
    }
    // A weapon ending a move on a gravity centre tile is removed, even a thor.
    if (on_tile(context.map, weapon.x, weapon.y, map::TILE_GRAVITY_CENTRE))
        return StepResult { StepOutcome::Remove };
    return hit_test(context, index, age_tick, now);
}

// The pieces start at the bomb's previous position, do not inherit its velocity, and start arming.
// Without random_shrapnel they are spread evenly. Example: 4 pieces give steps 0, 10000, 20000 and
// 30000, which point up, right, down and left.
void spawn_shrapnel(WeaponList& list, Weapon const& bomb, ArenaSettings const& settings)
{
    auto const& shot = bomb.description;
    uint32_t const pieces = shot.shrapnel_count;
    WeaponDescription piece;
    piece.type = WEAPON_SHRAPNEL;
    piece.type_byte_1 = shot.shrapnel_bounces;
    piece.type_byte_2 = shot.shrapnel_level;
    piece.type_byte_3 = SHRAPNEL_ARMING_TICKS;
    auto const speed = static_cast<float>(settings.shrapnel_speed);
    // The seed is the bomb's fingerprint, which every client derives the same way. Random
    // directions therefore agree across clients.
    auto generator = static_cast<int32_t>(shot.fingerprint);
    for (uint32_t i = 0; i < pieces; ++i) {
        uint32_t step = i * TURN_STEPS / pieces;
        if (settings.random_shrapnel) {
            generator = base::door_generator_step(generator);
            step = static_cast<uint32_t>(generator) % TURN_STEPS;
        }
        Heading const heading = turn_heading(step);
        Weapon weapon;
        weapon.description = piece;
        weapon.x = bomb.previous_x;
        weapon.y = bomb.previous_y;
        weapon.previous_x = bomb.previous_x;
        weapon.previous_y = bomb.previous_y;
        weapon.velocity_x = launch_component(0, heading.x, speed);
        weapon.velocity_y = launch_component(0, heading.y, speed);
        weapon.life = life_of(settings.bullet_alive_time);
        // The pieces start at the bomb's current tick. update_weapons then steps them in the same
        // update until they catch up with now.
        weapon.spawn_tick = bomb.tick;
        weapon.tick = bomb.tick;
        weapon.serial = take_serial(list);
        weapon.owner = bomb.owner;
        weapon.owner_frequency = bomb.owner_frequency;
        list.weapons.push_back(weapon);
    }
}

// A Hit outcome makes a Hit event naming the player. Explode makes an Ended event with player 0.
// direct_hit is set only for non-proximity hits.
WeaponEvent ended_event(Weapon const& weapon, StepResult const& result)
{
    WeaponEvent event
        = weapon_event(result.outcome == StepOutcome::Hit ? WeaponEventKind::Hit : WeaponEventKind::Ended, weapon);
    event.player = result.outcome == StepOutcome::Hit ? result.player : 0;
    event.description = weapon.description;
    event.life = weapon.life;
    event.spawn_tick = weapon.spawn_tick;
    event.serial = weapon.serial;
    event.owner_frequency = weapon.owner_frequency;
    event.owner = weapon.owner;
    event.direct_hit = result.outcome == StepOutcome::Hit && result.direct ? 1 : 0;
    return event;
}

// Constant time, but it does not keep order: the last weapon takes this index, so callers do not
// advance the index after a removal.
void remove_at(std::vector<Weapon>& weapons, std::size_t index)
{
    weapons[index] = weapons.back();
    weapons.pop_back();
}

// True for a bullet whose volley number was recorded as hit in this update.
bool volley_hit(WeaponList const& list, Weapon const& weapon)
{
    return in_volley(weapon)
        && std::any_of(list.volley_hits.begin(), list.volley_hits.end(),
            [&](VolleyHit const& hit) { return hit.volley == weapon.description.volley_or_closest; });
}

}

// Pushes along the line from the repel to the object, at full speed whatever the distance.
// Example: (3000, 4000) with speed 1000 gives (600, 800). Exactly on the repel, the push is
// straight down, (0, speed).
player::IntVec2 repelled_velocity(int64_t dx, int64_t dy, int32_t speed)
{
    if (dx == 0 && dy == 0)
        return player::IntVec2 { 0, speed };
    auto const fx = static_cast<float>(dx);
    auto const fy = static_cast<float>(dy);
    float const length = std::sqrt(fx * fx + fy * fy);
    auto const s = static_cast<float>(speed);
    return player::IntVec2 { base::trunc_sat_cast<int32_t>(fx / length * s),
        base::trunc_sat_cast<int32_t>(fy / length * s) };
}

// Uses the first min(sample count, LATENCY_SAMPLE_COUNT) samples. It averages them with rounding,
// and the x20 and /2 scale the sample unit by 10. Example: samples 5, 6 and 7 give (18 x 20 + 1) /
// 3 / 2 = 60 ms. The result is capped at 0x7FFF.
uint32_t average_latency_ms(Player const& player)
{
    auto const count
        = static_cast<uint32_t>(std::min<uint64_t>(player.latency_sample_count, player::LATENCY_SAMPLE_COUNT));
    // No samples yet: no latency, rather than a division by zero.
    if (count == 0)
        return 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += player.latency_samples[i];
    uint32_t const average = (sum * 20 + count / 2) / count / 2;
    return std::min<uint32_t>(average, 0x7FFF);
}

// Returns how many weapons were appended: 0 for a ship number without settings or a type that does
// not fly. A burst adds burst_count pieces spread evenly over a full turn, starting straight up; a
// count of 0 adds none. Bullets go through spawn_bullets, and every other type adds one weapon
// along the ship's heading.
std::size_t spawn_weapons(WeaponList& list, Player const& shooter, int32_t x, int32_t y, int32_t velocity_x,
    int32_t velocity_y, uint8_t rotation, WeaponDescription const& shot, ArenaSettings const& settings, uint32_t tick)
{
    auto const* ship = settings.ship(shooter.ship);
    if (ship == nullptr)
        return 0;
    auto const flight = flight_of(shot, *ship, settings);
    if (!flight)
        return 0;
    if (shot.type == WEAPON_BURST) {
        uint32_t const pieces = ship->burst_count;
        for (uint32_t i = 0; i < pieces; ++i)
            add_weapon(list, shooter, x, y, velocity_x, velocity_y, turn_heading(i * TURN_STEPS / pieces), shot,
                *flight, tick);
        return pieces;
    }
    if (is_bullet(shot.type))
        return spawn_bullets(list, shooter, *ship, x, y, velocity_x, velocity_y, rotation, shot, *flight, tick);
    add_weapon(list, shooter, x, y, velocity_x, velocity_y, ship_heading(rotation), shot, *flight, tick);
    return 1;
}

// Steps every repel until its tick catches up with now. Repel pushes thus land before
// update_weapons builds its targets and moves the other weapons.
void update_repels(WeaponList& list, map::Map const& map, ArenaSettings const& settings, PlayerTable& players,
    uint32_t now, WeaponEvents& events)
{
    HitTargets const none;
    StepContext context { map, settings, players, list, events, none };
    for (std::size_t index = 0; index < list.weapons.size();) {
        bool removed = false;
        while (
            list.weapons[index].description.type == WEAPON_REPEL && base::tick_after(now, list.weapons[index].tick)) {
            if (step_with(context, index).outcome != StepOutcome::Keep) {
                removed = true;
                break;
            }
        }
        if (removed)
            list.weapons.erase(list.weapons.begin() + static_cast<std::ptrdiff_t>(index));
        else
            ++index;
    }
}

// Brings every weapon up to now. Repels go first, then each other weapon is stepped until it ends
// or catches up. Shrapnel is appended when a bomb ends, so the same loop steps the pieces later.
// Finally the rest of every volley that hit ends as well.
void update_weapons(WeaponList& list, map::Map const& map, ArenaSettings const& settings, PlayerTable& players,
    uint32_t now, WeaponEvents& events)
{
    update_repels(list, map, settings, players, now, events);
    // Volley hits count only within one update, so a bullet of a volley hit in an earlier update
    // flies on.
    list.volley_hits.clear();
    // Targets are built after the repels, which change ship velocities but no positions.
    auto const targets = hit_targets(players, settings);
    StepContext context { map, settings, players, list, events, targets };

    for (std::size_t index = 0; index < list.weapons.size();) {
        Weapon const& weapon = list.weapons[index];
        // A repel was already stepped. A bullet whose volley has hit is left for the last pass.
        if (weapon.description.type == WEAPON_REPEL || volley_hit(list, weapon)) {
            ++index;
            continue;
        }
        StepResult result;
        while (base::tick_after(now, list.weapons[index].tick)) {
            result = step_with(context, index);
            if (result.outcome != StepOutcome::Keep)
                break;
        }
        if (result.outcome == StepOutcome::Keep) {
            ++index;
            continue;
        }
        Weapon const ended = list.weapons[index];
        // A Remove outcome ends the weapon silently, with no event and no shrapnel. Explode and
        // Hit both spawn a bomb's shrapnel and report the weapon.
        if (result.outcome != StepOutcome::Remove) {
            if (is_bomb(ended.description.type) && ended.description.shrapnel_count > 0)
                spawn_shrapnel(list, ended, settings);
            events.push_back(ended_event(ended, result));
            if (result.outcome == StepOutcome::Hit && in_volley(ended))
                list.volley_hits.push_back(VolleyHit { ended.description.volley_or_closest, 1 });
        }
        remove_at(list.weapons, index);
    }

    // The rest of a volley that hit vanishes with it.
    if (list.volley_hits.empty())
        return;
    // Each remaining bullet of a hit volley ends as an Ended event at its current position, with
    // player 0.
    for (std::size_t index = 0; index < list.weapons.size();) {
        Weapon const& weapon = list.weapons[index];
        if (!volley_hit(list, weapon)) {
            ++index;
            continue;
        }
        events.push_back(ended_event(weapon, StepResult { StepOutcome::Explode }));
        remove_at(list.weapons, index);
    }
}

// Drops every weapon of the owner at once, without events or shrapnel. The order of the others is
// not kept.
void purge_owner_weapons(WeaponList& list, PlayerId owner)
{
    for (std::size_t index = 0; index < list.weapons.size();) {
        if (list.weapons[index].owner == owner)
            remove_at(list.weapons, index);
        else
            ++index;
    }
}

}
