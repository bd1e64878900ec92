// The measure of a model: for each received report, a remote ship is flown on from the report's position and
// velocity by the client's own player update, once following the predicted path and once by plain
// extrapolation, and both are compared with where the pilot really was 100, 300 and 600 ms later.
#pragma once

#include "arenas.h"
#include "flights.h"

#include "simulation/predictor/predictor.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quellix::predictor_tools {

inline constexpr std::array<uint32_t, 3> EVALUATION_HORIZONS { 10, 30, 60 };

struct ErrorTable {
    /// Mean distance in pixels at each evaluation horizon.
    std::array<double, EVALUATION_HORIZONS.size()> predicted {};
    std::array<double, EVALUATION_HORIZONS.size()> plain {};
    std::size_t cases { 0 };
};

struct Evaluation {
    /// Reports after which the ship was fast enough for a prediction.
    ErrorTable moving;
    /// Every report with a full history (slower ships are extrapolated alike by both).
    ErrorTable all;
    /// The moving ships' reports by the kind of pilot that flew them.
    std::array<ErrorTable, PILOT_KIND_COUNT> by_pilot {};
};

Evaluation evaluate(simulation::predictor::PredictorModel const& model, std::vector<Flight> const& flights,
    std::vector<Arena> const& arenas, std::vector<PredictionCase> const& cases);

/// The evaluation as a Markdown table: horizon, predictor, plain extrapolation, ratio.
std::string format_evaluation(Evaluation const& evaluation);

}
