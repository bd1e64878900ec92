// The exporter: a trained model written as the C++ source of the built-in tables, with a header comment that
// records how it was made and what it measured.
#pragma once

#include "simulation/predictor/predictor.h"

#include <string>

namespace quellix::predictor_tools {

/// The whole source file; `provenance` is set as comment lines at its top (command, seed, data size,
/// evaluation).
std::string tables_source(simulation::predictor::PredictorModel const& model, std::string const& provenance);

}
