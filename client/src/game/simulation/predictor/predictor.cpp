// The position predictor: the features of a ship's newest reports, the path built from the network's knots,
// and the prediction after a report.
#include "simulation/predictor/predictor.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "simulation/predictor/predictor_tables.h"
#include "simulation/predictor/tile_rays.h"
#include "simulation/ship_direction.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quellix::simulation::predictor {

namespace {

using player::PredictorSample;

constexpr double TILE_UNITS = map::TILE_UNITS;
/// Acceleration features are kept to these lengths (units per tick per tick) before scaling.
constexpr double MAX_ACCELERATION = 40.0;
constexpr double MAX_IMPLIED_ACCELERATION = 80.0;
/// Time to the wall along the velocity is counted up to this many ticks.
constexpr double MAX_TICKS_TO_WALL = 100.0;
// The features' scales, as factors: multiplying costs a fraction of dividing, and the results agree to the
// last bit or two of a double, far below what the stored f32 keeps.
constexpr double THOUSANDTHS = 1e-3;
constexpr double HUNDREDTHS = 1e-2;
constexpr double TENTHS = 0.1;
constexpr double TWENTIETHS = 0.05;

/// The heading of a ship at `rotation`: cos and sin of (450 - 9 x rotation) degrees, from the fixed table.
struct Heading {
    double cos_t;
    double sin_t;

    /// A map-frame vector (x right, y down) in the ship's frame: (forward, right).
    std::array<double, 2> to_ship(double a, double b) const { return { a * cos_t - b * sin_t, a * sin_t + b * cos_t }; }
};

Heading heading_of(uint8_t rotation)
{
    ShipDirection const direction = ship_direction(rotation);
    return Heading { direction.cos_a, direction.sin_a };
}

bool sign_flipped(int32_t before, int32_t after) { return (before > 0 && after < 0) || (before < 0 && after > 0); }

/// (x, y) shortened to `limit` when longer.
std::array<double, 2> limit_length(double x, double y, double limit)
{
    double const length = std::sqrt(x * x + y * y);
    if (length > limit) {
        x *= limit / length;
        y *= limit / length;
    }
    return { x, y };
}

/// Whether every value is finite: an infinity or a NaN has all exponent bits set. Four values at a time in the
/// compiler's vector extension (the compiler left the plain loop one value at a time), without an early exit.
template <std::size_t N>
bool all_finite(std::array<float, N> const& values)
{
    using Words = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
    constexpr int32_t EXPONENT = 0x7f80'0000;
    Words non_finite {};
    std::size_t i = 0;
    for (; i + 4 <= N; i += 4) {
        Words bits;
        std::memcpy(&bits, values.data() + i, sizeof bits);
        non_finite |= (bits & EXPONENT) == EXPONENT;
    }
    int32_t rest = 0;
    for (; i < N; ++i)
        rest |= static_cast<int32_t>((std::bit_cast<int32_t>(values[i]) & EXPONENT) == EXPONENT);
    return (non_finite[0] | non_finite[1] | non_finite[2] | non_finite[3] | rest) == 0;
}

PredictorModel build_model()
{
    PredictorModel model;
    model.input_mean = tables::INPUT_MEAN;
    model.input_scale = tables::INPUT_SCALE;
    model.layer_1.weights = tables::LAYER_1_WEIGHTS;
    model.layer_1.biases = tables::LAYER_1_BIASES;
    model.layer_2.weights = tables::LAYER_2_WEIGHTS;
    model.layer_2.biases = tables::LAYER_2_BIASES;
    model.layer_3.weights = tables::LAYER_3_WEIGHTS;
    model.layer_3.biases = tables::LAYER_3_BIASES;
    return model;
}

}

PredictorModel const& predictor_model()
{
    // A function-local static is built exactly once, even when two threads ask first at the same time.
    static PredictorModel const model = build_model();
    return model;
}

Features predictor_features(
    std::span<PredictorSample const> samples, map::Map const& map, uint16_t frequency, PredictorShipInputs const& ship)
{
    Features features {};
    if (samples.size() < FEATURE_SAMPLES)
        return features;
    samples = samples.last(FEATURE_SAMPLES);
    PredictorSample const& newest = samples[FEATURE_SAMPLES - 1];
    PredictorSample const& previous = samples[FEATURE_SAMPLES - 2];
    Heading const heading = heading_of(newest.rotation);
    auto put = [&](std::size_t index, double value) { features[index] = static_cast<float>(value); };
    auto put_pair = [&](std::size_t index, std::array<double, 2> const& value) {
        put(index, value[0]);
        put(index + 1, value[1]);
    };

    // Every difference below is taken in 64 bits or in double from 32-bit fields, so no report overflows.
    for (std::size_t i = 0; i < FEATURE_SAMPLES; ++i) {
        PredictorSample const& s = samples[i];
        std::size_t const base = i * FEATURES_PER_SAMPLE;
        put_pair(base, heading.to_ship(s.velocity_x * THOUSANDTHS, s.velocity_y * THOUSANDTHS));
        double const dx = static_cast<double>(int64_t { s.pixel_x } - newest.pixel_x);
        double const dy = static_cast<double>(int64_t { s.pixel_y } - newest.pixel_y);
        put_pair(base + 2, heading.to_ship(dx * HUNDREDTHS, dy * HUNDREDTHS));
        put(base + 4, base::tick_diff(newest.tick, s.tick) * TENTHS);
        int32_t const turn = base::rem_euclid<int32_t>(int32_t { s.rotation } - newest.rotation + 20, 40) - 20;
        put(base + 5, turn * TENTHS);
    }

    int32_t const dt = base::tick_diff(newest.tick, previous.tick);
    bool const flipped
        = sign_flipped(previous.velocity_x, newest.velocity_x) || sign_flipped(previous.velocity_y, newest.velocity_y);
    if (dt > 0 && !flipped) {
        double const ax = static_cast<double>(int64_t { newest.velocity_x } - previous.velocity_x) / dt;
        double const ay = static_cast<double>(int64_t { newest.velocity_y } - previous.velocity_y) / dt;
        auto const limited = limit_length(ax, ay, MAX_ACCELERATION);
        auto const ship_frame = heading.to_ship(limited[0], limited[1]);
        put_pair(FEATURE_ACCELERATION, { ship_frame[0] * TWENTIETHS, ship_frame[1] * TWENTIETHS });
    }
    if (dt > 0) {
        double const t = dt;
        auto implied = [&](int32_t to, int32_t from, int32_t velocity) {
            double const moved = static_cast<double>(int64_t { to } - from) * 1000.0;
            return 2.0 * (moved - t * velocity) / (t * t);
        };
        auto const limited = limit_length(implied(newest.pixel_x, previous.pixel_x, previous.velocity_x),
            implied(newest.pixel_y, previous.pixel_y, previous.velocity_y), MAX_IMPLIED_ACCELERATION);
        auto const ship_frame = heading.to_ship(limited[0], limited[1]);
        put_pair(FEATURE_IMPLIED_ACCELERATION, { ship_frame[0] * TWENTIETHS, ship_frame[1] * TWENTIETHS });
    }

    double const vx = newest.velocity_x;
    double const vy = newest.velocity_y;
    double const speed = std::sqrt(vx * vx + vy * vy);
    double const top_speed = std::max(static_cast<double>(ship.initial_speed), 1.0);
    put(FEATURE_SPEED, speed / 3000.0);
    put(FEATURE_SPEED_RATIO, speed / top_speed);
    put(FEATURE_THRUST, static_cast<double>(ship.initial_thrust) * TWENTIETHS);
    put(FEATURE_TOP_SPEED, top_speed / 3000.0);

    double const origin_x = newest.pixel_x * 1000.0;
    double const origin_y = newest.pixel_y * 1000.0;
    RayOrigin const origin(map, frequency, origin_x, origin_y);
    auto const walls = origin.walk_wall_rays(wall_ray_directions(newest.rotation), RAY_MAX_TILES);
    for (std::size_t j = 0; j < WALL_RAYS; ++j)
        put(FEATURE_RAYS + j, walls[j] / RAY_MAX_TILES);
    if (speed > 1.0) {
        double const tiles
            = tile_ray_distance(map, frequency, origin_x, origin_y, vx / speed, vy / speed, RAY_MAX_TILES);
        put(FEATURE_VELOCITY_RAY, tiles / RAY_MAX_TILES);
        put(FEATURE_TIME_TO_WALL, std::min(tiles * TILE_UNITS / speed, MAX_TICKS_TO_WALL) / MAX_TICKS_TO_WALL);
    } else {
        put(FEATURE_VELOCITY_RAY, 1.0);
        put(FEATURE_TIME_TO_WALL, 1.0);
    }
    auto within_tile = [](int32_t pixels) {
        return static_cast<double>(base::rem_euclid<int64_t>(int64_t { pixels } * 1000, map::TILE_UNITS)) / TILE_UNITS;
    };
    put(FEATURE_TILE_OFFSET, within_tile(newest.pixel_x));
    put(FEATURE_TILE_OFFSET + 1, within_tile(newest.pixel_y));
    if (ship.ship_index < 8)
        put(FEATURE_SHIP + ship.ship_index, 1.0);
    put(FEATURE_SIGN_FLIP, flipped ? 1.0 : 0.0);
    return features;
}

namespace {

// Four steps of the path at a time in the compiler's vector extension (one SSE or NEON register), each lane doing
// what one step would, so that the path is the same to the bit.
constexpr std::size_t PATH_LANES = 4;
using PathFloats = float __attribute__((vector_size(PATH_LANES * sizeof(float))));
using PathIntegers = int32_t __attribute__((vector_size(PATH_LANES * sizeof(int32_t))));

/// The first step from `from` on whose time is past `time` (a knot's), PATH_STEPS for none: a step's time is a
/// whole number, so this is where a scan of the steps would stop.
std::size_t first_step_past(std::size_t from, float time)
{
    if (std::isnan(time) || time >= static_cast<float>(PATH_STEPS))
        return PATH_STEPS;
    if (time < static_cast<float>(from))
        return from;
    return static_cast<std::size_t>(time) + 1;
}

/// The first step from `from` on whose time is at or past `time`, PATH_STEPS for none.
std::size_t first_step_at(std::size_t from, float time)
{
    if (std::isnan(time) || time > static_cast<float>(PATH_STEPS))
        return PATH_STEPS;
    if (time <= static_cast<float>(from))
        return from;
    return static_cast<std::size_t>(std::ceil(time));
}

/// The path from the knots, written straight into `path` (a player's, on every prediction). Each run of steps
/// between two knots' times is worked out four steps at a time, and the runs' ends from the times themselves:
/// the prediction after a report stays short, and the processor takes up the next piece of work while the
/// network's sums are still being added up.
void fill_predicted_path(PredictorModel const& model, Outputs const& outputs, uint8_t rotation, PredictedPath& path)
{
    auto const& steps = model.step_ticks;
    Heading const heading = heading_of(rotation);
    auto const c = static_cast<float>(heading.cos_t);
    auto const s = static_cast<float>(heading.sin_t);
    auto put = [&](std::size_t k, float forward, float right) {
        path[k] = { forward * c + right * s, right * c - forward * s };
    };
    auto hold = [&](std::size_t from, std::size_t to, float forward, float right) {
        std::array<float, 2> const step { forward * c + right * s, right * c - forward * s };
        for (std::size_t k = from; k < to; ++k)
            path[k] = step;
    };
    // At or before the first knot's time: the first knot.
    std::size_t k = std::isnan(steps[0]) ? 0 : first_step_past(0, steps[0]);
    hold(0, k, outputs[0], outputs[1]);
    // After knot j - 1's time and up to knot j's: along the line between them, except that the last knot's own
    // time takes the last knot.
    for (std::size_t j = 1; j < KNOT_COUNT; ++j) {
        std::size_t const end = std::min(first_step_past(k, steps[j]), first_step_at(k, steps[KNOT_COUNT - 1]));
        float const start = steps[j - 1];
        // The reciprocal of the knots' distance: exact for the built-in times, which are powers of two apart.
        float const per_tick = 1.0f / (steps[j] - start);
        float const forward = outputs[2 * (j - 1)];
        float const right = outputs[2 * (j - 1) + 1];
        float const forward_change = outputs[2 * j] - forward;
        float const right_change = outputs[2 * j + 1] - right;
        for (; k + PATH_LANES <= end; k += PATH_LANES) {
            auto const first = static_cast<int32_t>(k);
            PathFloats const t
                = __builtin_convertvector(PathIntegers { first, first + 1, first + 2, first + 3 }, PathFloats);
            PathFloats const share = (t - start) * per_tick;
            PathFloats const along = forward + share * forward_change;
            PathFloats const across = right + share * right_change;
            PathFloats const x = along * c + across * s;
            PathFloats const y = across * c - along * s;
            PathFloats const low = __builtin_shufflevector(x, y, 0, 4, 1, 5);
            PathFloats const high = __builtin_shufflevector(x, y, 2, 6, 3, 7);
            std::memcpy(path[k].data(), &low, sizeof low);
            std::memcpy(path[k + 2].data(), &high, sizeof high);
        }
        for (; k < end; ++k) {
            float const share = (static_cast<float>(k) - start) * per_tick;
            put(k, forward + share * forward_change, right + share * right_change);
        }
    }
    // At or after the last knot's time: the last knot.
    hold(k, PATH_STEPS, outputs[2 * (KNOT_COUNT - 1)], outputs[2 * (KNOT_COUNT - 1) + 1]);
}

}

PredictedPath build_predicted_path(PredictorModel const& model, Outputs const& outputs, uint8_t rotation)
{
    PredictedPath path;
    fill_predicted_path(model, outputs, rotation, path);
    return path;
}

void update_prediction(player::Player& player, map::Map const& map, uint16_t frequency, PredictorShipInputs const& ship,
    PredictorModel const& model)
{
    player.path_index = 0;
    player.path_remainder = {};
    auto no_prediction = [&] { player.predicted_path = {}; };
    std::size_t const count = std::min<std::size_t>(player.sample_count, player::MAX_PREDICTOR_SAMPLES);
    if (count < FEATURE_SAMPLES)
        return no_prediction();
    PredictorSample const& newest = player.samples[count - 1];
    // Both squares fit 2^62, so their sum fits an unsigned 64-bit number.
    uint64_t const squared_speed = static_cast<uint64_t>(int64_t { newest.velocity_x } * newest.velocity_x)
        + static_cast<uint64_t>(int64_t { newest.velocity_y } * newest.velocity_y);
    if (squared_speed <= MIN_PREDICTED_SPEED_SQUARED)
        return no_prediction();
    auto const samples = std::span<PredictorSample const>(player.samples.data(), count);
    Features const features = predictor_features(samples, map, frequency, ship);
    if (!all_finite(features))
        return no_prediction();
    Outputs const outputs = run_predictor_model(model, features);
    if (!all_finite(outputs))
        return no_prediction();
    fill_predicted_path(model, outputs, newest.rotation, player.predicted_path);
}

}
