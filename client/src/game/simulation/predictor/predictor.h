// The position predictor of remote ships: from a ship's newest position reports, its ship and the walls around
// it, a small network guesses how its velocity will change over the next 64 ticks; the player update plays the
// guess back one tick at a time. The network's numbers are trained by tools/predictor and built in as tables.
#pragma once

#include "map/map.h"
#include "player/player.h"
#include "simulation/position_predictor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quellix::simulation::predictor {

inline constexpr std::size_t FEATURE_COUNT = 73;
inline constexpr std::size_t HIDDEN_WIDTH = 64;
inline constexpr std::size_t OUTPUT_COUNT = 16;
/// The outputs are this many knots of (forward, right) velocity change per tick.
inline constexpr std::size_t KNOT_COUNT = OUTPUT_COUNT / 2;
/// Reports the features are built from, oldest first.
inline constexpr std::size_t FEATURE_SAMPLES = PREDICTED_PATH_MIN_SAMPLES;
inline constexpr std::size_t PATH_STEPS = player::PREDICTED_PATH_STEPS;
/// A ship this slow (squared speed at most this, in units per tick) gets no prediction: 150 units per tick.
inline constexpr uint64_t MIN_PREDICTED_SPEED_SQUARED = 22'500;
/// Rays reach this many tiles at most.
inline constexpr double RAY_MAX_TILES = 8.0;
inline constexpr std::size_t WALL_RAYS = 16;

// Where each group of features starts in the feature vector.
inline constexpr std::size_t FEATURES_PER_SAMPLE = 6;
inline constexpr std::size_t FEATURE_ACCELERATION = 36;
inline constexpr std::size_t FEATURE_IMPLIED_ACCELERATION = 38;
inline constexpr std::size_t FEATURE_SPEED = 40;
inline constexpr std::size_t FEATURE_SPEED_RATIO = 41;
inline constexpr std::size_t FEATURE_THRUST = 42;
inline constexpr std::size_t FEATURE_TOP_SPEED = 43;
inline constexpr std::size_t FEATURE_RAYS = 44;
inline constexpr std::size_t FEATURE_VELOCITY_RAY = 60;
inline constexpr std::size_t FEATURE_TIME_TO_WALL = 61;
inline constexpr std::size_t FEATURE_TILE_OFFSET = 62;
inline constexpr std::size_t FEATURE_SHIP = 64;
inline constexpr std::size_t FEATURE_SIGN_FLIP = 72;

using Features = std::array<float, FEATURE_COUNT>;
using Outputs = std::array<float, OUTPUT_COUNT>;
using PredictedPath = std::array<std::array<float, 2>, PATH_STEPS>;

/// One fully connected layer: the weight from input j to output k is at j x OUT + k.
template <std::size_t IN, std::size_t OUT>
struct DenseLayer {
    static constexpr std::size_t INPUTS = IN;
    static constexpr std::size_t OUTPUTS = OUT;
    std::array<float, IN * OUT> weights {};
    std::array<float, OUT> biases {};
};

/// The network: inputs normalised by mean and scale, two hidden layers with x / (1 + e^-x), a linear output
/// layer, and the outputs scaled into velocity change per tick.
struct PredictorModel {
    std::array<float, FEATURE_COUNT> input_mean {};
    std::array<float, FEATURE_COUNT> input_scale {};
    DenseLayer<FEATURE_COUNT, HIDDEN_WIDTH> layer_1;
    DenseLayer<HIDDEN_WIDTH, HIDDEN_WIDTH> layer_2;
    DenseLayer<HIDDEN_WIDTH, OUTPUT_COUNT> layer_3;
    /// The knots' times in ticks after the newest report.
    std::array<float, KNOT_COUNT> step_ticks { 0.0f, 2.0f, 4.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f };
    float output_scale { 20.0f };
};

/// The built-in model: the trained tables, copied in at the first call (from any thread, once), then only read.
PredictorModel const& predictor_model();

/// The 73 features of the newest six reports (`samples`, oldest first; fewer gives all zeros) of a ship of
/// `frequency`.
Features predictor_features(std::span<player::PredictorSample const> samples, map::Map const& map, uint16_t frequency,
    PredictorShipInputs const& ship);

/// The network's 16 outputs for `features` (only the first 73 are read; missing ones count as 0).
Outputs run_predictor_model(PredictorModel const& model, std::span<float const> features);

/// The 64 per-tick velocity changes in the map frame from the outputs (knots in the frame of a ship at
/// `rotation`): linear between knots, the last knot held after it.
PredictedPath build_predicted_path(PredictorModel const& model, Outputs const& outputs, uint8_t rotation);

/// Distance in tiles from the origin (thousandths of a pixel) along (dx, dy) (a unit vector in tiles) to the
/// first tile that stops a ship of `frequency`, at most `max_tiles`; 0 when the origin's tile is outside the
/// map or blocks, or when an input is not finite. The walk visits at most one tile per tile of distance, and
/// leaves the map after at most 2048 tiles.
double tile_ray_distance(
    map::Map const& map, uint16_t frequency, double origin_x, double origin_y, double dx, double dy, double max_tiles);

/// After a report was added to `player`'s history: restarts the playback and sets the predicted path, all
/// zeros for a ship at 150 units per tick or slower, with fewer than six reports, or when a feature or an
/// output is not a finite number.
void update_prediction(player::Player& player, map::Map const& map, uint16_t frequency, PredictorShipInputs const& ship,
    PredictorModel const& model = predictor_model());

/// The predictor the client plugs into the position handling.
class ModelPredictor final : public PositionPredictor {
public:
    void update_prediction(
        player::Player& player, map::Map const& map, uint16_t frequency, PredictorShipInputs const& ship) override
    {
        predictor::update_prediction(player, map, frequency, ship);
    }
};

}
