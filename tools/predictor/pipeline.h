// The pipeline's data sets from a seed: training flights of all eight ships on the training maps, and
// evaluation flights on the held-out map with seeds of their own.
#pragma once

#include "arenas.h"
#include "flights.h"

#include <cstdint>
#include <vector>

namespace quellix::predictor_tools {

struct DataOptions {
    /// The training flights' and maps' seed.
    uint64_t seed { 1 };
    /// The evaluation flights' seed, apart so that models trained from different seeds meet the same test.
    uint64_t evaluation_seed { 1 };
    /// Flights per ship and training map.
    uint32_t flights_per_map { 6 };
    /// Flights per ship on the held-out map.
    uint32_t evaluation_flights { 8 };
    /// Ticks of every flight.
    uint32_t flight_ticks { 3000 };
};

struct FlightSet {
    std::vector<Arena> arenas;
    std::vector<Flight> flights;
    std::vector<PredictionCase> cases;
    /// Flights per pilot kind.
    std::array<std::size_t, PILOT_KIND_COUNT> pilots {};
};

FlightSet training_flights(DataOptions const& options);
FlightSet evaluation_flights(DataOptions const& options);

}
