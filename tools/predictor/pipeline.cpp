// Every flight draws from a random stream of its own, seeded from the data seed and the flight's place, so a
// flight is the same whatever is generated before it.
#include "pipeline.h"

namespace quellix::predictor_tools {

namespace {

constexpr uint64_t TRAINING_STREAM = 1;
constexpr uint64_t EVALUATION_STREAM = 2;
constexpr uint64_t MAP_STREAM = 3;

uint64_t mix(uint64_t a, uint64_t b)
{
    // splitmix64's finaliser over the pair.
    uint64_t z = a * 0x9E37'79B9'7F4A'7C15ull + b + 0x6A09'E667'F3BC'C909ull;
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
    return z ^ (z >> 31);
}

void add_flights(
    FlightSet& set, std::size_t arena, uint32_t count, uint64_t seed, uint64_t stream, DataOptions const& options)
{
    for (uint8_t ship = 1; ship <= 8; ++ship) {
        for (uint32_t i = 0; i < count; ++i) {
            Random random(mix(mix(mix(seed, stream), arena * 8 + ship), i));
            PilotKind const kind = draw_pilot_kind(random);
            std::size_t const index = set.flights.size();
            set.flights.push_back(fly(set.arenas[arena], arena, ship, kind, options.flight_ticks, random));
            ++set.pilots[static_cast<std::size_t>(kind)];
            auto cases = receive_reports(set.flights.back(), index, set.arenas[arena], TARGET_TICKS, random);
            set.cases.insert(set.cases.end(), cases.begin(), cases.end());
        }
    }
}

}

FlightSet training_flights(DataOptions const& options)
{
    FlightSet set;
    set.arenas = training_arenas(mix(options.seed, MAP_STREAM));
    for (std::size_t arena = 0; arena < set.arenas.size(); ++arena)
        add_flights(set, arena, options.flights_per_map, options.seed, TRAINING_STREAM, options);
    return set;
}

FlightSet evaluation_flights(DataOptions const& options)
{
    FlightSet set;
    set.arenas.push_back(held_out_arena(mix(options.evaluation_seed, MAP_STREAM)));
    add_flights(set, 0, options.evaluation_flights, options.evaluation_seed, EVALUATION_STREAM, options);
    return set;
}

}
