// Forecast sampling.
#include "native_latency/forecast.h"

#include "base/arith.h"
#include "map/map.h"
#include "map/tile_rules.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/weapon_description.h"

#include <cmath>
#include <cstdlib>

namespace quellix::native_latency {

namespace {

// Rounds toward negative infinity, unlike C++ division, which rounds toward zero. With divisor 16,
// floor_div(-1, 16) gives -1 rather than 0, so a box edge just left of or above tile 0 falls on
// tile -1 and fails the bounds test below.
int64_t floor_div(int64_t value, int64_t divisor)
{
    int64_t quotient = value / divisor;
    if (value % divisor != 0 && value < 0)
        --quotient;
    return quotient;
}

// A tutorial alone decides: its pace must be done, or unpaused at speed 1 within 0.001. Without a
// tutorial, the connection must be in the Playing phase.
bool play_state_allows(session::World const& world)
{
    if (world.tutorial) {
        auto const& pace = world.tutorial->pace;
        return pace.done || (!pace.paused && std::fabs(pace.speed - 1.0f) < 0.001f);
    }
    return world.connection.phase == net::ConnectionPhase::Playing;
}

// Weapon and item keys: a forecast never guesses what firing would do to the ship.
uint64_t const FIRING_ACTIONS = [] {
    using input::InputAction;
    uint64_t bits = 0;
    for (auto const action : { InputAction::Warp, InputAction::Attach, InputAction::Rocket, InputAction::Bullet,
             InputAction::Bomb, InputAction::Mine, InputAction::Thor, InputAction::Repel, InputAction::Burst,
             InputAction::Brick, InputAction::Portal })
        bits |= input::action_bit(action);
    return bits;
}();

// A forecast record is due when no checkpoint exists yet, or when the tick, the held-control mask
// or the latest input id differs from the stored checkpoint. It is never due without a tutorial or
// with a closed trace.
bool due_for_trace(ControlTrace const& trace, session::World const& world, input::ActionSets const& input)
{
    if (!world.tutorial || !trace.open())
        return false;
    auto const& checkpoint = world.control_trace.forecast_checkpoint;
    if (!checkpoint)
        return true;
    return checkpoint->tick != world.arena.tick || checkpoint->controls != control_mask(input.held)
        || checkpoint->latest_input != world.control_trace.latest_input_id;
}

}

bool box_path_clear(
    int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t radius_pixels, map::Map const& map, uint16_t frequency)
{
    // Above these limits the path counts as blocked and is not scanned, which bounds the tile
    // rectangle checked below.
    if (radius_pixels > MAX_CLEAR_RADIUS_PIXELS)
        return false;
    if (std::llabs(int64_t { x1 } - x0) > MAX_CLEAR_STEP || std::llabs(int64_t { y1 } - y0) > MAX_CLEAR_STEP)
        return false;
    // The swept box covers both positions, grown by the radius converted to position units, and is
    // then turned into inclusive tile indices; any index outside 0..1023 means not clear.
    int64_t const r = int64_t { radius_pixels } * map::PIXEL_UNITS;
    int64_t const left = floor_div(std::min<int64_t>(x0, x1) - r, map::TILE_UNITS);
    int64_t const right = floor_div(std::max<int64_t>(x0, x1) + r, map::TILE_UNITS);
    int64_t const top = floor_div(std::min<int64_t>(y0, y1) - r, map::TILE_UNITS);
    int64_t const bottom = floor_div(std::max<int64_t>(y0, y1) + r, map::TILE_UNITS);
    if (left < 0 || top < 0 || right > 1023 || bottom > 1023)
        return false;
    // Every tile in the rectangle must be open for the frequency, including the corners a diagonal
    // move never crosses.
    for (int64_t y = top; y <= bottom; ++y) {
        for (int64_t x = left; x <= right; ++x) {
            if (!map::tile_open(map, static_cast<uint32_t>(x), static_cast<uint32_t>(y), frequency))
                return false;
        }
    }
    return true;
}

int32_t rotation_change(uint32_t from, uint32_t to)
{
    int64_t const change = int64_t { to } - int64_t { from };
    // The extra +40000 undoes the negative remainder C++ gives. From 39000 to 1000: the change is
    // -38000, then -18000, then 22000, and the result is 2000. From 1000 to 39000 the result is
    // -2000. A half turn of exactly 20000 gives -20000.
    return static_cast<int32_t>(((change + 20000) % 40000 + 40000) % 40000 - 20000);
}

std::optional<ForecastSample> sample_own_ship_motion(session::World const& world, input::ActionSets const& input)
{
    // Each check below ends in no sample when the ship's state lies outside what the one-tick
    // forecast reproduces.
    if (!play_state_allows(world))
        return std::nullopt;
    auto const* controller = session::own_ship_controller(world);
    auto const own_id = world.players.own_id();
    auto const* own = world.players.player();
    if (!controller || own_id == player::NO_PLAYER || !own || own->position_valid == 0)
        return std::nullopt;
    auto const& stats = controller->stats;
    if (own->ship == arena_settings::SPECTATOR_SHIP || own->ship != stats.ship)
        return std::nullopt;
    // The fine rotation must lie in 0..39999, and its thousands, taken mod 40, must equal the
    // coarse rotation. For example, 12345 needs rotation 12.
    if (stats.fine_rotation > 39999 || (stats.fine_rotation / 1000) % 40 != own->rotation)
        return std::nullopt;
    if (stats.rotation_speed > 10000)
        return std::nullopt;
    if (std::abs(int64_t { own->velocity.x }) > 16000 || std::abs(int64_t { own->velocity.y }) > 16000)
        return std::nullopt;
    if (own->respawn_countdown != 0 || own->explosion_timer != 0 || own->flash_timer != 0
        || own->attached_to != player::NO_PLAYER || !own->turrets.empty() || own->ball_carrier)
        return std::nullopt;
    if (stats.attach_wait != 0 || stats.recoil_timer != 0 || stats.shot.type != simulation::WEAPON_NONE
        || stats.rocket_timer != 0 || stats.engine_shutdown_timer != 0 || stats.repelled_timer != 0)
        return std::nullopt;
    if (!world.map.object_lists[5].empty())
        return std::nullopt;
    if ((input.held | input.pressed) & FIRING_ACTIONS)
        return std::nullopt;

    // The forecast runs on a copy, so the world's player is untouched, and only its returned
    // rotation is used. The end point is the current position plus the current velocity, with
    // saturating adds.
    player::Player copy = *own;
    uint32_t const forecast_rotation
        = simulation::ship_controller::forecast_own_ship(stats, input, copy, *world.settings);
    int32_t const end_x = base::sat_add_i32(own->position.x, own->velocity.x);
    int32_t const end_y = base::sat_add_i32(own->position.y, own->velocity.y);
    auto const* ship = world.settings->ship(own->ship);
    // When the settings have no entry for the ship, the default radius is used.
    uint32_t const radius = ship ? ship->radius_or_default() : arena_settings::DEFAULT_SHIP_RADIUS_PIXELS;
    if (!box_path_clear(own->position.x, own->position.y, end_x, end_y, radius, world.map, own->frequency))
        return std::nullopt;
    return ForecastSample { own->position.x, own->position.y, end_x, end_y, static_cast<int32_t>(stats.fine_rotation),
        rotation_change(stats.fine_rotation, forecast_rotation), own_id };
}

std::optional<ForecastSample> maybe_trace_forecast(
    ControlTrace& trace, session::World& world, input::ActionSets const& input, bool prediction_enabled)
{
    // Whether a record is due is decided before sampling. With prediction on, the sample is
    // returned even when nothing is traced. With prediction off, sampling happens only when a
    // record is due, and the caller always gets none.
    bool const due = due_for_trace(trace, world, input);
    if (prediction_enabled) {
        auto sample = sample_own_ship_motion(world, input);
        if (due)
            trace_forecast(trace, world, input, sample, true);
        return sample;
    }
    if (due)
        trace_forecast(trace, world, input, sample_own_ship_motion(world, input), false);
    return std::nullopt;
}

}
