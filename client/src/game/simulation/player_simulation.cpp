// Ship movement and the player update. Positions and velocities saturate instead of wrapping; tile columns
// and rows are floored, so a ship left or above the map meets the map's edge as a wall.
#include "simulation/player_simulation.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "map/map.h"
#include "map/tile_rules.h"
#include "simulation/map_queries.h"
#include "simulation/ship_direction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace quellix::simulation {

namespace {

using arena_settings::ArenaSettings;
using player::IntVec2;
using player::Player;
using player::PlayerId;
using player::PlayerTable;

constexpr uint32_t FLASH_TICKS = 53;
constexpr int32_t DEFAULT_BOUNCE_FACTOR = 16;
constexpr int32_t EXTRA_BLOCK_LIFE_TICKS = 350;
constexpr int32_t GLIDE_TICKS = 20;
constexpr int64_t SNAP_DISTANCE = 64'000;
constexpr int64_t CORRECTION_VELOCITY_LIMIT = 1000;
constexpr uint32_t PREDICTED_PATH_LAST_INDEX = player::PREDICTED_PATH_STEPS - 1;
constexpr int32_t SAMPLE_CONTINUE_TICKS = 100;
constexpr int64_t SEGMENT_STEP_UNITS = 4000;

int32_t to_i32(int64_t value) { return base::sat_cast<int32_t>(value); }

int64_t floor_tiles(int64_t units) { return base::div_euclid<int64_t>(units, map::TILE_UNITS); }

// Flash, explosion and respawn timers. False when the respawn wait hides the ship (its position is no longer
// valid); during the first 103 ticks after a death the wreck keeps moving.
bool count_down_timers(ArenaSettings const& settings, Player& player)
{
    if ((player.status & player::STATUS_FLASH) != 0) {
        player.status = static_cast<uint8_t>(player.status & ~player::STATUS_FLASH);
        player.flash_timer = FLASH_TICKS;
    } else if (player.flash_timer > 0) {
        --player.flash_timer;
    }
    if (player.explosion_timer > 0)
        --player.explosion_timer;
    if (player.respawn_countdown != 0) {
        --player.respawn_countdown;
        int32_t const enter_delay = std::max<int32_t>(settings.enter_delay, 0);
        if (player.ship != arena_settings::SPECTATOR_SHIP && player.respawn_countdown <= enter_delay) {
            player.position_valid = 0;
            return false;
        }
    }
    return true;
}

// One axis of the move. At a wall the ship stops just short of it (never behind where it started or past where
// it was going) and bounces, the other axis's velocity scaled by the same factor.
bool move_ship_axis(map::Map const& map, Player& player, int64_t radius, int32_t bounce, bool horizontal)
{
    int32_t& position = horizontal ? player.position.x : player.position.y;
    int32_t& velocity = horizontal ? player.velocity.x : player.velocity.y;
    int32_t& other_velocity = horizontal ? player.velocity.y : player.velocity.x;
    int64_t const across = horizontal ? player.position.y : player.position.x;
    int32_t const old = position;
    int32_t const next = base::sat_add(position, velocity);
    int64_t const edge = velocity >= 0 ? int64_t { next } + radius : int64_t { next } - radius;
    int64_t const line = std::min<int64_t>(floor_tiles(edge), map::MAP_SIDE_TILES);
    int64_t const first = floor_tiles(across - radius);
    int64_t const last = floor_tiles(across + radius);
    bool wall = false;
    for (int64_t row = first; row <= last && !wall; ++row) {
        int64_t const tile_x = horizontal ? line : row;
        int64_t const tile_y = horizontal ? row : line;
        wall = tile_x < 0 || tile_y < 0 || tile_x >= map::MAP_SIDE_TILES || tile_y >= map::MAP_SIDE_TILES
            || !map::tile_open(map, static_cast<uint32_t>(tile_x), static_cast<uint32_t>(tile_y), player.frequency);
    }
    if (!wall) {
        position = next;
        return false;
    }
    int64_t const stop
        = velocity >= 0 ? line * map::TILE_UNITS - radius - 1 : line * map::TILE_UNITS + map::TILE_UNITS + radius;
    position = to_i32(std::clamp<int64_t>(stop, std::min(old, next), std::max(old, next)));
    velocity = to_i32(-(int64_t { velocity } * 16) / bounce);
    other_velocity = to_i32(int64_t { other_velocity } * 16 / bounce);
    return true;
}

void play_path_step(Player& player)
{
    uint32_t const index = player.path_index;
    player.path_index = base::sat_add(player.path_index, 1u);
    if (index > PREDICTED_PATH_LAST_INDEX || player.sample_count < PREDICTED_PATH_MIN_SAMPLES)
        return;
    auto step_axis = [&](float step, float& remainder, int32_t& velocity) {
        float const value = step + remainder;
        float const whole = std::floor(value + 0.5f);
        remainder = value - whole;
        velocity = base::sat_add(velocity, base::trunc_sat_cast<int32_t>(whole));
    };
    step_axis(player.predicted_path[index][0], player.path_remainder.x, player.velocity.x);
    step_axis(player.predicted_path[index][1], player.path_remainder.y, player.velocity.y);
}

void decay_display(Player& player)
{
    auto decay_axis = [](int32_t& correction, int32_t& rate) {
        correction = to_i32(int64_t { correction } - correction / 8 + rate);
        rate = rate - rate / 4;
        if (std::abs(int64_t { rate }) <= 3)
            rate = 0;
        if (std::abs(int64_t { correction }) <= 7)
            correction = 0;
    };
    decay_axis(player.display_correction.x, player.correction_velocity.x);
    decay_axis(player.display_correction.y, player.correction_velocity.y);
}

void advance_glide(Player& player)
{
    if (player.glide_countdown <= 0)
        return;
    int32_t const was = player.glide_countdown--;
    if (was > 1) {
        player.glide_offset.x = base::sat_add(player.glide_offset.x, player.glide_step.x);
        player.glide_offset.y = base::sat_add(player.glide_offset.y, player.glide_step.y);
    }
}

void follow_display(Player& player, bool wall)
{
    if (player.position_valid == 0)
        return;
    IntVec2 const shown { base::sat_add(player.position.x, player.display_correction.x),
        base::sat_add(player.position.y, player.display_correction.y) };
    if (player.displayed_valid)
        player.displayed_velocity = IntVec2 { base::wrap_sub_i32(shown.x, player.displayed_position.x),
            base::wrap_sub_i32(shown.y, player.displayed_position.y) };
    player.displayed_position = shown;
    player.displayed_valid = true;
    player.bumped = wall;
}

void clear_prediction(Player& player)
{
    player.predicted_path = {};
    player.samples = {};
    player.sample_count = 0;
    player.path_index = 0;
    player.path_remainder = {};
}

void clear_glide(Player& player)
{
    player.glide_offset = {};
    player.glide_step = {};
    player.glide_countdown = 0;
}

PredictorShipInputs predictor_inputs(ArenaSettings const& settings, uint8_t ship)
{
    auto const* block = settings.ship(ship);
    if (block == nullptr)
        return PredictorShipInputs {};
    return PredictorShipInputs { static_cast<float>(block->initial_thrust), static_cast<float>(block->initial_speed),
        static_cast<uint8_t>(ship - 1) };
}

// Keeps the predictor's history: a sample continues it when it follows the last within 100 ticks and a
// plausible distance, replaces the last when it is not newer, and starts it over otherwise.
void record_sample(Player& player, RemotePositionUpdate const& update, map::Map const& map,
    ArenaSettings const& settings, PositionPredictor& predictor)
{
    auto const* block = settings.ship(player.ship);
    player::PredictorSample sample;
    sample.tick = update.has_timestamp ? update.packet_tick : player.last_update_tick;
    sample.pixel_x = to_i32(base::div_euclid<int64_t>(update.x, map::PIXEL_UNITS));
    sample.pixel_y = to_i32(base::div_euclid<int64_t>(update.y, map::PIXEL_UNITS));
    sample.frequency = player.frequency;
    sample.velocity_x = player.velocity.x;
    sample.velocity_y = player.velocity.y;
    sample.rotation = player.rotation;
    sample.initial_thrust = block != nullptr ? static_cast<int16_t>(block->initial_thrust) : int16_t { 0 };
    sample.initial_speed = block != nullptr ? static_cast<int16_t>(block->initial_speed) : int16_t { 0 };

    bool restart = player.sample_count == 0 || player.sample_count > player::MAX_PREDICTOR_SAMPLES;
    if (!restart) {
        auto& last = player.samples[player.sample_count - 1];
        int32_t const newer_by = base::tick_diff(sample.tick, last.tick);
        int64_t const dx = int64_t { sample.pixel_x } - last.pixel_x;
        int64_t const dy = int64_t { sample.pixel_y } - last.pixel_y;
        int64_t const reach = 8 * int64_t { std::max(newer_by, 1) } + 32;
        if (newer_by <= 0) {
            last.tick = sample.tick;
            last.pixel_x = sample.pixel_x;
            last.pixel_y = sample.pixel_y;
        } else if (newer_by <= SAMPLE_CONTINUE_TICKS && dx * dx + dy * dy <= reach * reach) {
            if (player.sample_count == player::MAX_PREDICTOR_SAMPLES) {
                std::shift_left(player.samples.begin(), player.samples.end(), 1);
                --player.sample_count;
            }
            player.samples[player.sample_count++] = sample;
        } else {
            restart = true;
        }
    }
    if (restart) {
        player.samples[0] = sample;
        player.sample_count = 1;
    }
    predictor.update_prediction(player, map, player.frequency, predictor_inputs(settings, player.ship));
}

// The first tick (from 1) at which a copy of `player` meets a wall within `ticks`, 0 when it meets none.
uint32_t first_wall_tick(map::Map const& map, ArenaSettings const& settings, Player copy, uint32_t ticks)
{
    for (uint32_t tick = 1; tick <= ticks; ++tick) {
        if (move_player(map, settings, copy))
            return tick;
    }
    return 0;
}

bool wall_free_at(map::Map const& map, ArenaSettings const& settings, Player const& player, int64_t pixel_x,
    int64_t pixel_y, uint32_t ticks)
{
    Player copy = player;
    copy.position = IntVec2 { to_i32(pixel_x * map::PIXEL_UNITS), to_i32(pixel_y * map::PIXEL_UNITS) };
    return first_wall_tick(map, settings, std::move(copy), ticks) == 0;
}

WeaponEvent arena_event(WeaponEventKind kind, uint32_t tick)
{
    WeaponEvent event;
    event.kind = kind;
    event.tick = tick;
    return event;
}

// Both squares overlap when all four comparisons hold strictly.
bool squares_overlap(
    int64_t ax0, int64_t ay0, int64_t ax1, int64_t ay1, int64_t bx0, int64_t by0, int64_t bx1, int64_t by1)
{
    return ax0 < bx1 && ax1 > bx0 && ay0 < by1 && ay1 > by0;
}

bool door_closes_on(map::Map const& map, Player const& own, int64_t radius)
{
    int64_t const left = int64_t { own.position.x } - radius;
    int64_t const right = int64_t { own.position.x } + radius;
    int64_t const top = int64_t { own.position.y } - radius;
    int64_t const bottom = int64_t { own.position.y } + radius;
    auto closed_door = [&](uint32_t tile_x, uint32_t tile_y) {
        return map::tile_class(map.grid.at(tile_x, tile_y)) == map::TileClass::Solid;
    };
    // The tiles the ship's square overlaps; when they are fewer than the doors, each is looked up among the door
    // tiles instead of walking every door of the map.
    auto const& door_tiles = map.doors.index().door_tiles;
    int64_t const first_x = std::max<int64_t>(base::div_euclid<int64_t>(left, map::TILE_UNITS), 0);
    int64_t const last_x
        = std::min<int64_t>(base::div_euclid<int64_t>(right - 1, map::TILE_UNITS), map::MAP_SIDE_TILES - 1);
    int64_t const first_y = std::max<int64_t>(base::div_euclid<int64_t>(top, map::TILE_UNITS), 0);
    int64_t const last_y
        = std::min<int64_t>(base::div_euclid<int64_t>(bottom - 1, map::TILE_UNITS), map::MAP_SIDE_TILES - 1);
    if (first_x > last_x || first_y > last_y)
        return false;
    if ((last_x - first_x + 1) * (last_y - first_y + 1) <= static_cast<int64_t>(door_tiles.size())) {
        for (int64_t y = first_y; y <= last_y; ++y) {
            for (int64_t x = first_x; x <= last_x; ++x) {
                auto const tile_x = static_cast<uint32_t>(x);
                auto const tile_y = static_cast<uint32_t>(y);
                if (std::binary_search(
                        door_tiles.begin(), door_tiles.end(), static_cast<uint32_t>(map::tile_index(tile_x, tile_y)))
                    && closed_door(tile_x, tile_y))
                    return true;
            }
        }
        return false;
    }
    for (uint32_t const record : map.doors) {
        uint32_t const tile_x = map::tile_record_x(record);
        uint32_t const tile_y = map::tile_record_y(record);
        if (!map::tile_in_map(tile_x, tile_y) || !closed_door(tile_x, tile_y))
            continue;
        int64_t const tile_left = int64_t { tile_x } * map::TILE_UNITS;
        int64_t const tile_top = int64_t { tile_y } * map::TILE_UNITS;
        if (squares_overlap(
                tile_left, tile_top, tile_left + map::TILE_UNITS, tile_top + map::TILE_UNITS, left, top, right, bottom))
            return true;
    }
    return false;
}

void follow_host(Player& turret, Player const& host)
{
    turret.position = host.position;
    turret.velocity = host.velocity;
    turret.display_correction = host.display_correction;
    turret.correction_velocity = host.correction_velocity;
    turret.displayed_position = host.displayed_position;
    turret.displayed_velocity = host.displayed_velocity;
    turret.displayed_valid = host.displayed_valid;
    turret.bumped = host.bumped;
    turret.glide_offset = host.glide_offset;
    turret.glide_step = host.glide_step;
    turret.glide_countdown = host.glide_countdown;
    clear_prediction(turret);
}

/// What this tick does to a record in the player update.
enum class PlayerUpdate : uint8_t {
    /// A turret whose host is gone or silent: its timers run and it stops.
    SetAside,
    /// The own ship moves by itself.
    Own,
    /// Not moved before its hold tick: its timers run.
    Held,
    /// Not heard from for a while: it stops, its timers run and its shown place catches up.
    Stale,
    /// Extrapolated and played along its predicted path.
    Moved,
};

bool timers_rest(Player const& player)
{
    return (player.status & player::STATUS_FLASH) == 0 && player.flash_timer == 0 && player.explosion_timer == 0
        && player.respawn_countdown == 0;
}

bool display_rests(Player const& player)
{
    return player.display_correction == IntVec2 {} && player.correction_velocity == IntVec2 {};
}

/// The display of a record that does not move has caught up with it.
bool display_caught_up(Player const& player)
{
    return player.position_valid == 0
        || (player.displayed_valid && player.displayed_position == player.position
            && player.displayed_velocity == IntVec2 {} && !player.bumped);
}

/// Whether `update` leaves a record as it was, which it does once the record's timers, velocity, display
/// correction and glide have run down and its shown place has caught up with it: the functions the update calls
/// then change nothing. The own ship always changes.
///
/// A moved record rests only while it has no place to move from or no ship to move (a listed player who has not
/// reported, a spectator): its path step would then only count on the path index, which a record without a path
/// to play (fewer samples than a prediction needs, or past the path's end) never reads before its next sample
/// starts it over. That count is skipped.
bool update_leaves_as_is(Player const& player, PlayerUpdate update, ArenaSettings const& settings, bool use_path)
{
    switch (update) {
    case PlayerUpdate::SetAside:
        return timers_rest(player) && player.velocity == IntVec2 {} && display_rests(player);
    case PlayerUpdate::Held:
        return timers_rest(player);
    case PlayerUpdate::Stale:
        return timers_rest(player) && player.velocity == IntVec2 {} && display_rests(player)
            && player.glide_countdown <= 0 && display_caught_up(player);
    case PlayerUpdate::Moved: {
        bool const plays_path = use_path && player.sample_count >= PREDICTED_PATH_MIN_SAMPLES
            && player.path_index <= PREDICTED_PATH_LAST_INDEX;
        bool const stands = player.position_valid == 0 || settings.ship(player.ship) == nullptr;
        return !plays_path && stands && timers_rest(player) && display_rests(player) && player.glide_countdown <= 0
            && display_caught_up(player);
    }
    case PlayerUpdate::Own:
        return false;
    }
    return false;
}

// Whether every tick would leave the record as it is until something else writes it: a player who cannot act
// (a spectator, or a ship the zone has given no position) whose timers, display, glide and path are at rest,
// who is neither held nor attached, and whose noted position and tick motion are what the client tick would
// set them to. The tick's loops then pass it over.
bool player_rests(Player const& player, PlayerId own_id)
{
    bool const cannot_act = player.position_valid == 0 || player.ship == arena_settings::SPECTATOR_SHIP;
    if (!cannot_act || player.id == own_id || player.hold || player.hold_remaining != 0 || player.extra_block
        || player.attached_to != player::NO_PLAYER)
        return false;
    if (player.position_valid == 0 ? player.noted_position.has_value()
                                   : player.noted_position != player.position || player.tick_motion != IntVec2 {})
        return false;
    bool const may_play_path
        = player.sample_count >= PREDICTED_PATH_MIN_SAMPLES && player.path_index <= PREDICTED_PATH_LAST_INDEX;
    return !may_play_path && timers_rest(player) && player.velocity == IntVec2 {} && display_rests(player)
        && player.glide_countdown <= 0 && display_caught_up(player);
}

bool sign_flipped(int32_t before, int32_t after) { return (before > 0 && after < 0) || (before < 0 && after > 0); }

void throw_caught_ball(ArenaState& arena, PlayerTable const& players, ArenaSettings const& settings)
{
    OwnCatch& caught = arena.balls.own_catch;
    if (!caught.caught)
        return;
    if (caught.hold_ticks != 0)
        --caught.hold_ticks;
    if (caught.hold_ticks != 0)
        return;
    caught.caught = false;
    WeaponEvent event = arena_event(WeaponEventKind::BallThrown, arena.tick);
    event.ball = caught.ball;
    auto const* own = players.player();
    if (own != nullptr && own->position_valid != 0) {
        // The automatic throw sends the ball backwards: the negated sum of the ship's velocity and its
        // heading at the ball speed.
        auto const* ship = settings.ship(own->ship);
        auto const speed = static_cast<float>(ship != nullptr ? ship->ball_throw_speed : 0);
        auto const direction = ship_direction(own->rotation);
        event.x = own->position.x;
        event.y = own->position.y;
        event.velocity_x
            = to_i32(-(int64_t { own->velocity.x } + base::trunc_sat_cast<int32_t>(direction.cos_a * speed)));
        event.velocity_y
            = to_i32(-(int64_t { own->velocity.y } + base::trunc_sat_cast<int32_t>(-direction.sin_a * speed)));
    }
    arena.events.push_back(event);
}

void count_down_pickup_request(BallPickupRequest& request)
{
    if (!request.waiting)
        return;
    uint32_t const was = request.countdown;
    if (request.countdown > 0)
        --request.countdown;
    if (was <= 1)
        request.waiting = false;
}

bool ball_path_clear(map::Map const& map, Player const& player, BallRecord const& ball)
{
    float const dx = static_cast<float>(int64_t { ball.x } - player.position.x) / static_cast<float>(map::TILE_UNITS);
    float const dy = static_cast<float>(int64_t { ball.y } - player.position.y) / static_cast<float>(map::TILE_UNITS);
    float const length = std::sqrt(dx * dx + dy * dy);
    float const direction_x = length > 0.0f ? dx / length : 1.0f;
    float const direction_y = length > 0.0f ? dy / length : 0.0f;
    return map::sweep_collision(
               map, player.position.x, player.position.y, direction_x, direction_y, length, player.frequency)
               .hit
        == 0;
}

// Every ship that may take the ball holds it off for 100 ticks; the own ship among them reports a pickup.
void catch_test(
    ArenaState& arena, PlayerTable const& players, map::Map const& map, ArenaSettings const& settings, uint8_t index)
{
    BallRecord& ball = arena.balls.balls[index];
    if (ball.catch_hold_off != 0 || base::tick_diff(arena.tick, ball.zone_time) < settings.ball_carry_delay)
        return;
    bool const stands_still = ball.velocity_x == 0 && ball.velocity_y == 0;
    bool own_took = false;
    // Resting records have no ship or no position: the walk passes them over.
    std::vector<std::size_t> awake;
    players.for_each_awake([&](std::size_t slot) { awake.push_back(slot); });
    for (std::size_t const slot : awake) {
        Player const& player = players.record(slot);
        auto const* ship = settings.ship(player.ship);
        if (ship == nullptr || player.respawn_countdown != 0 || player.ball_carrier || player.position_valid == 0
            || !player::updated_recently(arena.tick, player.last_update_tick))
            continue;
        if (player.id == ball.carrier && !stands_still)
            continue;
        int64_t const dx = std::abs(int64_t { player.position.x / map::PIXEL_UNITS } - ball.x / map::PIXEL_UNITS);
        int64_t const dy = std::abs(int64_t { player.position.y / map::PIXEL_UNITS } - ball.y / map::PIXEL_UNITS);
        if (dx > ship->ball_pickup_distance || dy > ship->ball_pickup_distance)
            continue;
        if (settings.clear_pickup && !ball_path_clear(map, player, ball))
            continue;
        ball.catch_hold_off = BALL_CATCH_HOLD_OFF;
        own_took = own_took || player.id == players.own_id();
    }
    if (own_took) {
        WeaponEvent event = arena_event(WeaponEventKind::BallPickedUp, arena.tick);
        event.ball_time = ball.zone_time;
        event.ball = index;
        arena.events.push_back(event);
    }
}

void update_balls(ArenaState& arena, PlayerTable const& players, map::Map const& map, ArenaSettings const& settings)
{
    uint8_t const goal_mode = settings.goal_mode();
    bool const walls = settings.ball_switch_1369;
    PlayerId const own_id = players.own_id();
    for (uint8_t index = 0; index < BALL_COUNT; ++index) {
        BallRecord& ball = arena.balls.balls[index];
        if (ball.motion != BallMotion::Moving || !ball.in_play)
            continue;
        int32_t const elapsed = base::tick_diff(arena.tick, ball.last_stepped);
        uint32_t const steps = static_cast<uint32_t>(std::clamp<int32_t>(elapsed, 0, MAX_BALL_STEPS_PER_UPDATE));
        for (uint32_t step = 0; step < steps && ball.in_play && (ball.velocity_x != 0 || ball.velocity_y != 0);
             ++step) {
            int32_t const before_x = ball.velocity_x;
            int32_t const before_y = ball.velocity_y;
            bool const goal = ball_step(map, goal_mode, walls, ball);
            if (sign_flipped(before_x, ball.velocity_x) || sign_flipped(before_y, ball.velocity_y)) {
                WeaponEvent event = arena_event(WeaponEventKind::BallBounced, arena.tick);
                event.x = ball.x;
                event.y = ball.y;
                arena.events.push_back(event);
            }
            if (goal) {
                WeaponEvent event = arena_event(WeaponEventKind::Goal, arena.tick);
                event.tile_x = static_cast<uint16_t>(ball.x / map::TILE_UNITS);
                event.tile_y = static_cast<uint16_t>(ball.y / map::TILE_UNITS);
                event.ball = index;
                event.carried_last = own_id != player::NO_PLAYER && ball.carrier == own_id ? 1 : 0;
                arena.events.push_back(event);
                ball.in_play = false;
            }
        }
        ball.last_stepped = arena.tick;
        if (ball.in_play)
            catch_test(arena, players, map, settings, index);
    }
}

}

bool move_player(map::Map const& map, ArenaSettings const& settings, Player& player)
{
    if (!count_down_timers(settings, player))
        return false;
    auto const* ship = settings.ship(player.ship);
    if (ship == nullptr || player.position_valid == 0)
        return false;
    int64_t const radius = int64_t { ship->radius_or_default() } * map::PIXEL_UNITS;
    int32_t const bounce = settings.bounce_factor == 0 ? DEFAULT_BOUNCE_FACTOR : settings.bounce_factor;
    bool const hit_x = move_ship_axis(map, player, radius, bounce, true);
    bool const hit_y = move_ship_axis(map, player, radius, bounce, false);
    if (on_tile(map, player.position.x, player.position.y, map::TILE_SAFE_ZONE))
        player.status = static_cast<uint8_t>(player.status | player::STATUS_SAFE_ZONE);
    else
        player.status = static_cast<uint8_t>(player.status & ~player::STATUS_SAFE_ZONE);
    player.position_valid = 1;
    return hit_x || hit_y;
}

bool tick_player(map::Map const& map, ArenaSettings const& settings, Player& player, bool use_path)
{
    if (use_path)
        play_path_step(player);
    bool const wall = move_player(map, settings, player);
    decay_display(player);
    advance_glide(player);
    follow_display(player, wall);
    return wall;
}

void apply_remote_position(Player& player, RemotePositionUpdate const& update, map::Map const& map,
    ArenaSettings const& settings, PositionPredictor& predictor)
{
    bool const flash = (player.status & player::STATUS_FLASH) != 0;
    if (flash || player.position_valid == 0)
        clear_prediction(player);
    if (update.predictor_on)
        record_sample(player, update, map, settings, predictor);

    Player copy = player;
    copy.position = IntVec2 { update.x, update.y };
    copy.position_valid = 1;
    copy.display_correction = {};
    copy.correction_velocity = {};

    if (update.has_timestamp)
        std::erase_if(player.recent_repels,
            [&](player::RecentRepel const& repel) { return !base::tick_after(repel.tick, update.packet_tick); });

    // The copy flies from the packet's time to now, meeting again the repels that pushed the ship meanwhile.
    // The tick count follows from the zone's time stamp: the work is at most MAX_EXTRAPOLATION_TICKS moves, each
    // testing at most 6 recent repels.
    uint32_t const ticks = std::min(update.ticks_to_extrapolate, MAX_EXTRAPOLATION_TICKS);
    int64_t const repel_half = int64_t { settings.repel_distance } * map::PIXEL_UNITS;
    bool wall = false;
    uint32_t repels_applied = 0;
    for (uint32_t step = 1; step <= ticks; ++step) {
        uint32_t const step_tick = base::tick_add(update.packet_tick, static_cast<int32_t>(step));
        for (auto const& repel : player.recent_repels) {
            if (repel.tick != step_tick)
                continue;
            int64_t const dx = int64_t { copy.position.x } - repel.x;
            int64_t const dy = int64_t { copy.position.y } - repel.y;
            if (std::abs(dx) >= repel_half || std::abs(dy) >= repel_half
                || on_tile(map, copy.position.x, copy.position.y, map::TILE_SAFE_ZONE))
                continue;
            copy.velocity = repelled_velocity(dx, dy, settings.repel_speed);
            repels_applied = std::min<uint32_t>(repels_applied + 1, 255);
        }
        if (update.predictor_on)
            play_path_step(copy);
        wall = move_player(map, settings, copy) || wall;
    }
    if (copy.position_valid == 0)
        return;

    // The copy has played the path up to now: the record goes on from there, so that no step is added twice.
    player.path_index = copy.path_index;
    player.path_remainder = copy.path_remainder;
    if (player.position_valid == 0) {
        player.position = copy.position;
        player.velocity = copy.velocity;
        player.position_valid = 1;
        player.display_correction = {};
        player.correction_velocity = {};
        player.displayed_position = {};
        player.displayed_velocity = {};
        player.displayed_valid = false;
        player.bumped = false;
        clear_glide(player);
        return;
    }

    int64_t const shown_x = int64_t { player.position.x } + player.display_correction.x;
    int64_t const shown_y = int64_t { player.position.y } + player.display_correction.y;
    int64_t const jump_x = int64_t { copy.position.x } - (int64_t { player.position.x } + player.glide_offset.x);
    int64_t const jump_y = int64_t { copy.position.y } - (int64_t { player.position.y } + player.glide_offset.y);
    bool const moving = copy.velocity.x != 0 || copy.velocity.y != 0;
    if (moving && std::abs(jump_x) <= SNAP_DISTANCE && std::abs(jump_y) <= SNAP_DISTANCE) {
        auto glide_axis = [](int64_t jump, int32_t& offset, int32_t& step) {
            bool const small = std::abs(jump) < GLIDE_TICKS;
            offset = small ? 0 : to_i32(-jump);
            step = small ? 0 : to_i32(jump / GLIDE_TICKS);
        };
        player.glide_countdown = GLIDE_TICKS;
        glide_axis(jump_x, player.glide_offset.x, player.glide_step.x);
        glide_axis(jump_y, player.glide_offset.y, player.glide_step.y);
    } else {
        clear_glide(player);
    }
    player.position = copy.position;
    player.velocity = copy.velocity;

    int64_t const correction_x = shown_x - player.position.x;
    int64_t const correction_y = shown_y - player.position.y;
    bool const snapped = std::abs(correction_x) > SNAP_DISTANCE || std::abs(correction_y) > SNAP_DISTANCE || flash
        || (update.check_line_of_sight
            && segment_blocked(
                map, to_i32(shown_x), to_i32(shown_y), player.position.x, player.position.y, player.frequency));
    if (snapped) {
        player.display_correction = {};
        player.correction_velocity = {};
    } else {
        player.display_correction = IntVec2 { to_i32(correction_x), to_i32(correction_y) };
        if (update.has_timestamp && player.last_bump && base::tick_after(*player.last_bump, update.packet_tick))
            wall = !wall;
        if (update.predictor_on && !wall && player.displayed_valid && !player.bumped) {
            int64_t const rate_x = int64_t { player.displayed_velocity.x } - player.velocity.x;
            int64_t const rate_y = int64_t { player.displayed_velocity.y } - player.velocity.y;
            if (std::abs(rate_x) <= CORRECTION_VELOCITY_LIMIT && std::abs(rate_y) <= CORRECTION_VELOCITY_LIMIT)
                player.correction_velocity = IntVec2 { to_i32(rate_x), to_i32(rate_y) };
        }
    }
    player.last_correction = player.display_correction;
    player.repel_count = static_cast<uint8_t>(repels_applied);
    player.snapped = snapped;
    ++player.update_count;
}

bool segment_blocked(map::Map const& map, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t frequency)
{
    int64_t const dx = int64_t { x1 } - x0;
    int64_t const dy = int64_t { y1 } - y0;
    int64_t const steps = std::max<int64_t>(std::max(std::abs(dx), std::abs(dy)) / SEGMENT_STEP_UNITS, 1);
    // The points march in one direction, so the walk leaves the map (and ends) within about 4096 points even for
    // a segment of any length.
    for (int64_t k = 1; k <= steps; ++k) {
        int64_t const x = x0 + dx * k / steps;
        int64_t const y = y0 + dy * k / steps;
        if (!tile_at(map, x, y)
            || !map::tile_open(
                map, static_cast<uint32_t>(x / map::TILE_UNITS), static_cast<uint32_t>(y / map::TILE_UNITS), frequency))
            return true;
    }
    return false;
}

std::optional<PixelPosition> probe_player_path(
    map::Map const& map, ArenaSettings const& settings, Player const& player, uint32_t ticks)
{
    if (player.position_valid == 0)
        return std::nullopt;
    int64_t const pixel_x = base::div_euclid<int64_t>(player.position.x, map::PIXEL_UNITS);
    int64_t const pixel_y = base::div_euclid<int64_t>(player.position.y, map::PIXEL_UNITS);
    PixelPosition const pixel { to_i32(pixel_x), to_i32(pixel_y) };
    if (first_wall_tick(map, settings, player, ticks) != 0
        || wall_free_at(map, settings, player, pixel_x, pixel_y, ticks))
        return pixel;

    // The whole pixel would meet a wall the exact course misses: try the neighbours the position rounds toward,
    // nearest first.
    int64_t const rest_x = base::rem_euclid<int64_t>(player.position.x, map::PIXEL_UNITS);
    int64_t const rest_y = base::rem_euclid<int64_t>(player.position.y, map::PIXEL_UNITS);
    struct Candidate {
        int64_t weight;
        int64_t x;
        int64_t y;
    };
    std::array<Candidate, 3> candidates {};
    std::size_t count = 0;
    if (rest_x != 0)
        candidates[count++] = Candidate { map::PIXEL_UNITS - rest_x, pixel_x + 1, pixel_y };
    if (rest_y != 0)
        candidates[count++] = Candidate { map::PIXEL_UNITS - rest_y, pixel_x, pixel_y + 1 };
    if (rest_x != 0 && rest_y != 0)
        candidates[count++]
            = Candidate { std::max(map::PIXEL_UNITS - rest_x, map::PIXEL_UNITS - rest_y), pixel_x + 1, pixel_y + 1 };
    std::stable_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
        [](Candidate const& a, Candidate const& b) { return a.weight < b.weight; });
    for (std::size_t i = 0; i < count; ++i) {
        if (wall_free_at(map, settings, player, candidates[i].x, candidates[i].y, ticks))
            return PixelPosition { to_i32(candidates[i].x), to_i32(candidates[i].y) };
    }
    return pixel;
}

ProbeComparison probe_player_ticks(
    map::Map const& map, ArenaSettings const& settings, Player const& a, Player const& b, uint32_t ticks)
{
    Player copy_a = a;
    Player copy_b = b;
    uint32_t wall_a = 0;
    uint32_t wall_b = 0;
    for (uint32_t tick = 1; tick <= ticks && (wall_a == 0 || wall_b == 0); ++tick) {
        if (wall_a == 0 && move_player(map, settings, copy_a))
            wall_a = tick;
        if (wall_b == 0 && move_player(map, settings, copy_b))
            wall_b = tick;
    }
    if (wall_a == 0 && wall_b == 0)
        return ProbeComparison {};
    if (wall_a == 0 || wall_b == 0)
        return ProbeComparison { true, std::max(wall_a, wall_b) };
    uint32_t const apart = wall_a > wall_b ? wall_a - wall_b : wall_b - wall_a;
    return ProbeComparison { apart > 1, std::min(wall_a, wall_b) };
}

void update_players(ArenaState& arena, PlayerTable& players, map::Map& map, ArenaSettings const& settings)
{
    arena.tick = base::tick_add(arena.tick, 1);
    arena.events.clear();
    uint32_t const tick = arena.tick;
    PlayerId const own_id = players.own_id();

    if (map.doors_changed) {
        auto const* own = players.player();
        auto const* ship = own != nullptr ? settings.ship(own->ship) : nullptr;
        if (ship != nullptr && own->position_valid != 0
            && door_closes_on(map, *own, int64_t { ship->radius_or_default() } * map::PIXEL_UNITS))
            arena.events.push_back(arena_event(WeaponEventKind::DoorClosed, tick));
        map.doors_changed = false;
    }

    update_repels(arena.weapons, map, settings, players, tick, arena.events);

    // Turrets whose host is gone or silent stay where they are (only with the arena's dead-host switch). Only
    // awake records can be turrets: a resting record rides on nobody.
    std::vector<bool> set_aside(settings.dead_host_turrets ? players.size() : 0, false);
    if (!set_aside.empty()) {
        players.for_each_awake([&](std::size_t slot) {
            Player const& player = players.record(slot);
            if (player.attached_to == player::NO_PLAYER)
                return;
            auto const* host = players.find_player(player.attached_to);
            set_aside[slot] = host == nullptr || host->position_valid == 0
                || player::silent_past_window(tick, host->last_update_tick);
        });
    }

    struct TurretLink {
        std::size_t slot;
        PlayerId host;
    };
    std::vector<TurretLink> links;
    // Records at rest are passed over: this tick would leave them as they are.
    players.for_each_awake([&](std::size_t slot) {
        Player const& seen = players.record(slot);
        bool const own = seen.id == own_id;
        uint32_t const hold_remaining
            = own || !seen.hold ? 0 : static_cast<uint32_t>(std::max<int32_t>(base::tick_diff(*seen.hold, tick), 0));
        PlayerUpdate update = PlayerUpdate::Moved;
        if (!set_aside.empty() && set_aside[slot])
            update = PlayerUpdate::SetAside;
        else if (own)
            update = PlayerUpdate::Own;
        else if (seen.hold && !base::tick_after(tick, *seen.hold))
            update = PlayerUpdate::Held;
        else if (player::silent_past_window(tick, seen.last_update_tick))
            update = PlayerUpdate::Stale;
        if (seen.attached_to != player::NO_PLAYER)
            links.push_back(TurretLink { slot, seen.attached_to });
        bool const block_expires
            = seen.extra_block && base::tick_diff(tick, seen.extra_block->received_tick) > EXTRA_BLOCK_LIFE_TICKS;
        // A record this tick would leave as it is is not written, so that its chunk stays shared with the last
        // snapshot: a long list of players who neither fly nor report costs the snapshot nothing.
        if (seen.hold_remaining == hold_remaining && !block_expires
            && update_leaves_as_is(seen, update, settings, arena.predictor_on)) {
            if (player_rests(seen, own_id))
                players.rest(slot);
            return;
        }

        Player& player = players.record_mut(slot);
        player.hold_remaining = hold_remaining;
        switch (update) {
        case PlayerUpdate::SetAside:
            count_down_timers(settings, player);
            player.velocity = {};
            decay_display(player);
            break;
        case PlayerUpdate::Own: {
            auto const speed_x = static_cast<float>(player.velocity.x);
            auto const speed_y = static_cast<float>(player.velocity.y);
            if (move_player(map, settings, player)) {
                player.last_bump = tick;
                if (player.position_valid != 0) {
                    WeaponEvent event = arena_event(WeaponEventKind::OwnShipBumped, tick);
                    event.x = player.position.x;
                    event.y = player.position.y;
                    event.impact_speed = std::sqrt(speed_x * speed_x + speed_y * speed_y);
                    arena.events.push_back(event);
                }
            }
            decay_display(player);
            advance_glide(player);
            break;
        }
        case PlayerUpdate::Held:
            count_down_timers(settings, player);
            break;
        case PlayerUpdate::Stale:
            count_down_timers(settings, player);
            player.velocity = {};
            decay_display(player);
            advance_glide(player);
            follow_display(player, false);
            break;
        case PlayerUpdate::Moved:
            if (tick_player(map, settings, player, arena.predictor_on))
                player.last_bump = tick;
            break;
        }
        if (block_expires)
            player.extra_block.reset();
    });

    for (auto const& link : links) {
        auto const* host = players.find_player(link.host);
        if (host == nullptr || player::silent_past_window(tick, host->last_update_tick) || host->position_valid == 0)
            continue;
        // The turret's chunk first: the host is looked up again after it, as the write may have moved it.
        Player& turret = players.record_mut(link.slot);
        follow_host(turret, *players.find_player(link.host));
        if (turret.id == own_id)
            arena.events.push_back(arena_event(WeaponEventKind::CarriedAsTurret, tick));
    }

    update_weapons(arena.weapons, map, settings, players, tick, arena.events);

    if (arena.balls.hold)
        return;
    throw_caught_ball(arena, players, settings);
    count_down_pickup_request(arena.balls.pickup_request);
    update_balls(arena, players, map, settings);
}

}
