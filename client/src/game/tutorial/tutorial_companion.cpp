// The tutorial's scripted ships: the targets a lesson spawns one after another, and the companion drone that
// circles, follows mines, escorts or duels the pilot. Neither runs the own ship's physics: their positions,
// velocities and rotations are set here and the player update moves them like remote ships. Their last update
// tick is refreshed every step, since the player update stops a remote ship that has had no update for long.
#include "map/map.h"
#include "tutorial/tutorial_director.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "simulation/position_queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellix::tutorial {

namespace {

using M = CompanionMode;

// The target's horizontal speed while it patrols, in the units of player velocity; it only ever
// moves along x.
constexpr int32_t PATROL_SPEED = 900;
// Rotations count 40 steps clockwise from straight up (see the rotation code below), so 10 faces
// right and 30 faces left.
constexpr uint8_t ROTATION_RIGHT = 10;
constexpr uint8_t ROTATION_LEFT = 30;

constexpr uint8_t TARGET_SHIP = 4;
constexpr uint16_t TARGET_FREQUENCY = 1;

/// Where the companion is brought back to (its station).
constexpr player::IntVec2 COMPANION_STATION { 8'200'000, 7'816'000 };
/// The companion is brought back when it strays further than this many tiles from the leash centre.
constexpr float LEASH_TILES = 60.0f;
// The leash is measured from tile (512, 512) on both axes.
constexpr float LEASH_CENTRE_TILE = 512.0f;
/// The circle the companion flies while it waits: 3 tiles around tile (512.5, 488.5).
constexpr float CIRCLE_RADIUS_TILES = 3.0f;
constexpr float CIRCLE_CENTRE_X_TILES = 512.5f;
constexpr float CIRCLE_CENTRE_Y_TILES = 488.5f;
/// Escort: nine tiles above the pilot. Duel: 5.5 tiles round the pilot.
constexpr int32_t ESCORT_HEIGHT = 144'000;
constexpr float DUEL_RADIUS = 88'000.0f;
// Each step the companion's velocity is set to this fraction of its distance to its target, then
// capped by speed_limit; 10 tiles (160,000 units) away gives 12,800, cut to 1600 while circling.
constexpr float STEER_GAIN = 0.08f;
// One of the 40 rotation steps, a fortieth of a full turn in radians.
constexpr float ROTATION_STEP_RADIANS = 0.15707964f;

// Duel bullets and escort bombs have their own interval and reach; both need the pilot within the
// range in tiles.
constexpr int32_t DUEL_FIRE_TICKS = 110;
constexpr float DUEL_FIRE_TILES = 14.0f;
constexpr int32_t ESCORT_FIRE_TICKS = 480;
constexpr float ESCORT_FIRE_TILES = 18.0f;

/// A killed target waits this much longer than the arena's enter delay, and shows its explosion this long.
constexpr int32_t KILL_RESPAWN_EXTRA_TICKS = 103;
constexpr uint32_t KILL_EXPLOSION_TICKS = 72;
/// Two deflect lines are at least this many ticks apart, plus one.
constexpr int32_t DEFLECT_LINE_TICKS = 40;

// A mine is a bomb or proximity bomb with the low bit of mine_flag set.
bool is_mine(simulation::WeaponDescription const& description)
{
    return (description.type == simulation::WEAPON_BOMB || description.type == simulation::WEAPON_PROXIMITY_BOMB)
        && (description.mine_flag & 1) != 0;
}

// Parked gets 0 but never reaches the steering code. In Escort and Duel a dead pilot gives 0,
// which scales any velocity down to a standstill.
float speed_limit(M mode, bool own_alive)
{
    switch (mode) {
    case M::Circle:
        return 1600.0f;
    case M::Mine:
        return 1500.0f;
    case M::Escort:
        return own_alive ? 1300.0f : 0.0f;
    case M::Duel:
        return own_alive ? 1150.0f : 0.0f;
    case M::Parked:
        break;
    }
    return 0.0f;
}

/// The weapon class of a shot: 0 guns, 1 bombs and thors, 2 mines; none for anything that does not count.
std::optional<uint8_t> weapon_class(simulation::WeaponDescription const& description)
{
    switch (description.type) {
    case simulation::WEAPON_BULLET:
    case simulation::WEAPON_BOUNCING_BULLET:
        return 0;
    case simulation::WEAPON_BOMB:
    case simulation::WEAPON_PROXIMITY_BOMB:
    case simulation::WEAPON_THOR:
        // The mine bit lifts a bomb from class 1 to 2; a thor with that bit set also counts as a
        // mine.
        return static_cast<uint8_t>(1 + (description.mine_flag & 1));
    default:
        return std::nullopt;
    }
}

// A linear search of the director's dummies for the given id.
bool is_dummy(TutorialDirector const& director, player::PlayerId id)
{
    return std::any_of(
        director.dummies.begin(), director.dummies.end(), [&](TutorialDummy const& dummy) { return dummy.id == id; });
}

}

// Takes the next dummy id and places the target at the centre of its plan's start tile; the dummy
// record starts out moving right.
void spawn_tutorial_dummy(
    TutorialDirector& director, player::PlayerTable& players, TutorialDummyPlan const& plan, uint32_t tick)
{
    player::PlayerId const id = director.next_dummy_id;
    director.next_dummy_id = static_cast<player::PlayerId>(director.next_dummy_id + 1);
    auto record = player::new_player(id, "Target", "", TARGET_SHIP, TARGET_FREQUENCY, 0, 0, false);
    record.position_valid = 1;
    record.position = { int32_t { plan.start.x } * map::TILE_UNITS + map::TILE_UNITS / 2,
        int32_t { plan.start.y } * map::TILE_UNITS + map::TILE_UNITS / 2 };
    // Stamped now so the player update does not stop the new ship for having had no update.
    record.last_update_tick = tick;
    // The id never wraps to 0xFFFF in a tutorial's life; a record it would replace (none) is dropped.
    (void)players.add_player(std::move(record));
    director.dummies.push_back({ plan.patrol, plan.min_tile_x, plan.max_tile_x, id, true });
}

// Patrolling targets bounce between the two tile columns of their plan; other targets, or targets
// without a position, stand still.
void step_tutorial_dummies(TutorialDirector& director, player::PlayerTable& players, uint32_t now)
{
    for (auto& dummy : director.dummies) {
        auto* record = players.find_player_mut(dummy.id);
        if (record == nullptr)
            continue;
        record->last_update_tick = now;
        if (!dummy.patrol || record->position_valid == 0) {
            record->velocity = {};
            continue;
        }
        int32_t const tile_x = record->position.x / map::TILE_UNITS;
        // Reaching or passing a limit sets the direction; in between it is kept. With limits 500
        // and 510, a target in column 510 turns left and runs back until column 500.
        if (tile_x <= dummy.min_tile_x)
            dummy.moving_right = true;
        else if (tile_x >= dummy.max_tile_x)
            dummy.moving_right = false;
        record->velocity = { dummy.moving_right ? PATROL_SPEED : -PATROL_SPEED, 0 };
        record->rotation = dummy.moving_right ? ROTATION_RIGHT : ROTATION_LEFT;
    }
}

// The companion's bomb nearest to the own ship, or none when the own ship is missing or dead.
std::optional<CompanionBomb> nearest_companion_bomb(
    player::PlayerTable const& players, simulation::WeaponList const& weapons)
{
    auto const* own = players.player();
    if (own == nullptr || own->position_valid == 0)
        return std::nullopt;
    // A result equal to this infinite-distance sentinel is taken as no bomb.
    constexpr simulation::NearestBomb none { std::numeric_limits<float>::infinity(), 0, 0 };
    auto const nearest = simulation::nearest_owner_bomb(weapons, COMPANION_ID, own->position, none);
    if (nearest == none)
        return std::nullopt;
    return CompanionBomb { nearest.distance, { nearest.x, nearest.y } };
}

// Order of work: pick the mine to follow, note whether a companion bomb is still flying, refresh
// the companion's update tick, park or place it, leash it, steer it toward a target, turn it, then
// maybe fire.
void step_tutorial_companion(TutorialDirector& director, TutorialArena arena, uint32_t now, int32_t dt, M mode)
{
    auto const* own = arena.players.player();
    bool const own_alive = own != nullptr && own->position_valid != 0;
    player::IntVec2 const pilot = own_alive ? own->position : player::IntVec2 {};

    std::optional<player::IntVec2> mine;
    if (mode == M::Mine && own != nullptr) {
        auto const& weapons = arena.weapons.weapons;
        // Searching from the back finds the last of the own ship's mines in the list.
        auto const newest = std::find_if(weapons.rbegin(), weapons.rend(),
            [&](simulation::Weapon const& weapon) { return weapon.owner == own->id && is_mine(weapon.description); });
        if (newest != weapons.rend())
            mine = player::IntVec2 { newest->x, newest->y };
    }
    // Worked out before the companion is touched; it holds back a new escort bomb while the last
    // one is still in flight.
    bool const bomb_in_flight = nearest_companion_bomb(arena.players, arena.weapons).has_value();

    auto* companion = arena.players.find_player_mut(COMPANION_ID);
    if (companion == nullptr)
        return;
    companion->last_update_tick = now;
    // A killed companion waits out its countdown unmoved, but its update tick was still refreshed
    // above.
    if (companion->respawn_countdown != 0)
        return;
    if (companion->position_valid == 0) {
        companion->position_valid = 1;
        companion->position = COMPANION_STATION;
        companion->velocity = {};
    }
    // Mine mode without a mine to follow parks the companion at the dock, like Parked.
    if (mode == M::Parked || (mode == M::Mine && !mine)) {
        companion->position_valid = 1;
        companion->position = COMPANION_DOCK;
        companion->velocity = {};
        return;
    }

    float const from_centre_x = map::units_to_tiles(companion->position.x) - LEASH_CENTRE_TILE;
    float const from_centre_y = map::units_to_tiles(companion->position.y) - LEASH_CENTRE_TILE;
    // Straying more than 60 tiles from the leash centre puts it back at its station, at rest.
    if (std::sqrt(from_centre_x * from_centre_x + from_centre_y * from_centre_y) > LEASH_TILES) {
        companion->position = COMPANION_STATION;
        companion->velocity = {};
    }
    player::IntVec2 const here = companion->position;

    // The phase drives the circle and the duel orbit in radians; the duel turns at 0.3 of the
    // circle's rate, so a dt of 100 advances it 0.3 rather than 1.
    director.companion_phase += static_cast<float>(dt) * (mode == M::Duel ? 0.003f : 0.01f);
    float const phase = director.companion_phase;

    // The default target is where the companion already is, which gives zero velocity, as for
    // Escort or Duel with a dead pilot.
    float target_x = static_cast<float>(here.x);
    float target_y = static_cast<float>(here.y);
    switch (mode) {
    case M::Circle:
        target_x = map::tiles_to_units(std::cos(phase) * CIRCLE_RADIUS_TILES + CIRCLE_CENTRE_X_TILES);
        target_y = map::tiles_to_units(std::sin(phase) * CIRCLE_RADIUS_TILES + CIRCLE_CENTRE_Y_TILES);
        break;
    case M::Mine:
        // mine is set here, since Mine mode without a mine returned at the dock.
        target_x = static_cast<float>(mine->x);
        target_y = static_cast<float>(mine->y);
        break;
    case M::Escort:
        if (own_alive) {
            target_x = static_cast<float>(pilot.x);
            target_y = static_cast<float>(pilot.y - ESCORT_HEIGHT);
        }
        break;
    case M::Duel:
        if (own_alive) {
            target_x = static_cast<float>(pilot.x) + DUEL_RADIUS * std::cos(phase);
            target_y = static_cast<float>(pilot.y) + DUEL_RADIUS * std::sin(phase);
        }
        break;
    case M::Parked:
        break;
    }

    float vx = (target_x - static_cast<float>(here.x)) * STEER_GAIN;
    float vy = (target_y - static_cast<float>(here.y)) * STEER_GAIN;
    float const limit = speed_limit(mode, own_alive);
    float const speed = std::sqrt(vx * vx + vy * vy);
    if (speed > limit) {
        vx = vx * limit / speed;
        vy = vy * limit / speed;
    }
    companion->velocity = { base::trunc_sat_cast<int32_t>(vx), base::trunc_sat_cast<int32_t>(vy) };

    // The companion faces the way it moves, except that in Escort and Duel with a live pilot it
    // faces the pilot.
    float ux = vx;
    float uy = vy;
    if ((mode == M::Escort || mode == M::Duel) && own_alive) {
        ux = static_cast<float>(pilot.x) - static_cast<float>(here.x);
        uy = static_cast<float>(pilot.y) - static_cast<float>(here.y);
    }
    // Near-zero vectors keep the previous rotation rather than snapping to a direction.
    if (std::fabs(ux) + std::fabs(uy) > 1.0f) {
        // atan2(ux, -uy) is 0 pointing up and grows clockwise: a vector to the right gives pi/2,
        // so 10 steps; one to the left gives -10, which rem_euclid turns into 30.
        int32_t const steps = base::round_sat_cast<int32_t>(std::atan2(ux, -uy) / ROTATION_STEP_RADIANS);
        companion->rotation = static_cast<uint8_t>(base::rem_euclid<int32_t>(steps, 40));
    }

    if (!own_alive || !base::tick_reached(now, director.companion_fire_tick))
        return;
    float const distance_tiles
        = std::hypot(map::units_to_tiles(pilot.x - here.x), map::units_to_tiles(pilot.y - here.y));
    simulation::WeaponDescription shot;
    // When the pilot is out of range or a bomb is still flying, the fire tick is left as it is, so
    // the companion fires as soon as the condition holds.
    if (mode == M::Duel && distance_tiles < DUEL_FIRE_TILES) {
        shot.type = simulation::WEAPON_BULLET;
        director.companion_fire_tick = base::tick_add(now, DUEL_FIRE_TICKS);
    } else if (mode == M::Escort && !bomb_in_flight && distance_tiles < ESCORT_FIRE_TILES) {
        shot.type = simulation::WEAPON_BOMB;
        director.companion_fire_tick = base::tick_add(now, ESCORT_FIRE_TICKS);
    } else {
        return;
    }
    shot.fingerprint = now;
    if (companion->position_valid != 0)
        simulation::spawn_weapons(arena.weapons, *companion, companion->position.x, companion->position.y,
            companion->velocity.x, companion->velocity.y, companion->rotation, shot, arena.settings, now);
}

// Turns the own ship's hits into tutorial progress: targets always count, the companion only in
// the duel or in a DestroyTargets stage of variant 2, and only with the stage's weapon class
// unless the duel allows any.
void tutorial_hooks(TutorialDirector& director, player::PlayerTable& players, simulation::WeaponEvents const& events,
    arena_settings::ArenaSettings const& settings, uint32_t tick)
{
    auto const& stage = current_stage(director);
    // Nothing is left to judge once the pace is done and no target remains.
    if (director.pace.done && director.dummies.empty())
        return;
    // The wanted weapon class (any in the duel) and whether hits on the companion count.
    uint8_t wanted = 0;
    bool any_weapon = false;
    bool companion_counts = false;
    if (stage.goal == TutorialGoal::DestroyTargets) {
        wanted = stage.goal_variant;
        companion_counts = stage.goal_variant == 2;
    } else if (stage.goal == TutorialGoal::Duel) {
        any_weapon = true;
        companion_counts = true;
    }

    player::PlayerId const own_id = players.own_id();
    std::vector<player::PlayerId> hits;
    for (auto const& event : events) {
        if (event.kind != simulation::WeaponEventKind::Hit || event.owner != own_id)
            continue;
        player::PlayerId const victim = event.player;
        bool const target = is_dummy(director, victim);
        bool const companion = !target && victim == COMPANION_ID && companion_counts;
        if (!target && !companion)
            continue;
        // A victim hit by several shots in one update is killed once.
        if (std::find(hits.begin(), hits.end(), victim) != hits.end())
            continue;
        auto const weapon = weapon_class(event.description);
        if (!weapon)
            continue;
        if (any_weapon || *weapon == wanted) {
            // In the duel each companion hit takes one from duel_hits_left while at least 2
            // remain; with 3 left, two hits bring it to 1 and the third kills the companion.
            if (companion && stage.goal == TutorialGoal::Duel && director.duel_hits_left >= 2) {
                --director.duel_hits_left;
                director.outbox.push_back(fmt::format(R"({{"kind":"hit","left":{}}})", director.duel_hits_left));
            } else {
                hits.push_back(victim);
            }
        } else if (base::tick_diff(tick, director.last_deflect_tick) > DEFLECT_LINE_TICKS) {
            director.last_deflect_tick = tick;
            director.outbox.push_back(R"({"kind":"deflect"})");
        }
    }

    for (player::PlayerId const victim : hits) {
        if (auto* record = players.find_player_mut(victim)) {
            // With an enter delay of 300 the victim waits 403 ticks; a negative delay counts as 0.
            record->respawn_countdown
                = static_cast<uint16_t>(std::max<int32_t>(settings.enter_delay, 0) + KILL_RESPAWN_EXTRA_TICKS);
            record->explosion_timer = KILL_EXPLOSION_TICKS;
        }
        // Only targets leave the dummy list; a killed companion stays in the player table and
        // respawns.
        std::erase_if(director.dummies, [&](TutorialDummy const& dummy) { return dummy.id == victim; });
        ++director.kills;
        director.outbox.push_back(
            fmt::format(R"({{"kind":"progress","id":"{}","value":{}}})", stage.id, director.kills));
        // The next target comes from the plan whose index equals the new kill count, so kill n
        // brings plan n, until the stage's plans run out.
        if (director.kills < stage.dummies.size())
            spawn_tutorial_dummy(director, players, stage.dummies[director.kills], tick);
    }
}

}
