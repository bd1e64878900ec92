// The one-tick forecast of the own ship: whether the ship's situation allows one, where the ship will be and
// how it will be turned after the next tick, and whether its straight path through that tick is free of walls.
// Local input prediction draws it; the control trace checks it one tick later.
#pragma once

#include "input/key_map.h"
#include "map/map.h"
#include "native_latency/control_trace.h"
#include "native_latency/trace_types.h"
#include "session/world.h"

#include <cstdint>
#include <optional>

namespace quellix::native_latency {

/// Radius in pixels and distance per axis (thousandths of a pixel) above which a path is never clear.
inline constexpr uint32_t MAX_CLEAR_RADIUS_PIXELS = 64;
inline constexpr int64_t MAX_CLEAR_STEP = map::TILE_UNITS;

/// Whether a square ship of `radius_pixels` moves from (x0, y0) to (x1, y1) without touching a tile that stops
/// ships of `frequency`.
bool box_path_clear(
    int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t radius_pixels, map::Map const& map, uint16_t frequency);

/// `to` - `from` of two fine rotations (0 to 39999), the short way round: -20000 to 19999.
int32_t rotation_change(uint32_t from, uint32_t to);

/// The forecast of the own ship for the step's held and pressed actions, when its situation allows one.
std::optional<ForecastSample> sample_own_ship_motion(session::World const& world, input::ActionSets const& input);

/// Once per simulation step: the sample the World publishes (only with prediction on), tracing a forecast
/// when the control trace wants one.
std::optional<ForecastSample> maybe_trace_forecast(
    ControlTrace& trace, session::World& world, input::ActionSets const& input, bool prediction_enabled);

}
