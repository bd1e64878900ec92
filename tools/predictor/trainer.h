// The predictor's trainer: the network of the client's predictor (73 -> 64 -> 64 -> 16, SiLU) trained with
// Adam on single-threaded minibatches, deterministic for a seed. The loss is the distance, at each training
// horizon, between where the predicted path and where the pilot's real controls would have moved the ship,
// each horizon weighed against plain extrapolation's error there.
#pragma once

#include "flights.h"

#include "simulation/predictor/predictor.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quellix::predictor_tools {

struct TrainerOptions {
    uint64_t seed { 1 };
    uint32_t epochs { 30 };
    uint32_t batch { 256 };
    double learning_rate { 2e-3 };
    /// Of every this many flights, the last one's rows are kept aside to choose the best epoch.
    std::size_t validation_every { 10 };
};

struct EpochFigures {
    uint32_t epoch { 0 };
    /// The loss relative to predicting no control at all (1.0 = as good as plain extrapolation).
    double training_loss { 0.0 };
    double validation_loss { 0.0 };
};

struct TrainedModel {
    simulation::predictor::PredictorModel model;
    std::vector<EpochFigures> epochs;
    /// The epoch whose weights were kept (the lowest validation loss).
    uint32_t best_epoch { 0 };
    std::size_t training_rows { 0 };
    std::size_t validation_rows { 0 };
};

TrainedModel train_predictor(
    TrainingSet const& set, TrainerOptions const& options, std::function<void(EpochFigures const&)> const& progress);

}
