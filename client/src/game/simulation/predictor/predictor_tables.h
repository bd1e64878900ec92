// The trained numbers of the built-in predictor model. predictor_tables.cpp is written by tools/predictor
// (quellix_predictor_train) and committed; the build never trains.
#pragma once

#include "simulation/predictor/predictor.h"

#include <array>

namespace quellix::simulation::predictor::tables {

extern std::array<float, FEATURE_COUNT> const INPUT_MEAN;
extern std::array<float, FEATURE_COUNT> const INPUT_SCALE;
extern std::array<float, FEATURE_COUNT * HIDDEN_WIDTH> const LAYER_1_WEIGHTS;
extern std::array<float, HIDDEN_WIDTH> const LAYER_1_BIASES;
extern std::array<float, HIDDEN_WIDTH * HIDDEN_WIDTH> const LAYER_2_WEIGHTS;
extern std::array<float, HIDDEN_WIDTH> const LAYER_2_BIASES;
extern std::array<float, HIDDEN_WIDTH * OUTPUT_COUNT> const LAYER_3_WEIGHTS;
extern std::array<float, OUTPUT_COUNT> const LAYER_3_BIASES;

}
