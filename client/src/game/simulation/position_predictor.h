// The seam between received positions and the predictor of remote ships' courses: the position handling
// records each sample and asks the predictor for a new path.
#pragma once

#include "map/map.h"
#include "player/player.h"

#include <cstdint>

namespace quellix::simulation {

/// The ship values the predictor is given with each sample.
struct PredictorShipInputs {
    float initial_thrust { 0.0f };
    float initial_speed { 0.0f };
    /// Ship - 1; 0 to 7.
    uint8_t ship_index { 0 };
};

/// Samples a path needs before the player update plays it back (the predictor's minimum history, 2 x 1 + 4).
inline constexpr uint8_t PREDICTED_PATH_MIN_SAMPLES = 6;

class PositionPredictor {
public:
    virtual ~PositionPredictor() = default;
    /// Called after a sample was added to `player`'s history: sets the player's predicted path, its playback
    /// index and carry.
    virtual void update_prediction(
        player::Player& player, map::Map const& map, uint16_t frequency, PredictorShipInputs const& ship)
        = 0;
};

}
