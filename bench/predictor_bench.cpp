// The position predictor in a full arena: one report of each of 255 moving ships in the same tick, each with a
// full history, on a map strewn with walls. Target: at most 2% of the 10 ms tick, 200 us on one core.
#include "bench_maps.h"
#include "bench_numbers.h"

#include "map/map.h"
#include "player/player.h"
#include "simulation/predictor/predictor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace quellix;
using quellix::bench::Numbers;

constexpr int PREDICTED_SHIPS = 255;

// A ship with eight reports 5 ticks apart of a course that speeds up and turns.
player::Player reporting_ship(int index, Numbers& numbers)
{
    auto ship = player::new_player(static_cast<player::PlayerId>(index), "pilot", "",
        static_cast<uint8_t>(index % 8 + 1), static_cast<uint16_t>(index % 10), 0, 0, false);
    int32_t x = numbers.between(420 * 16, 580 * 16);
    int32_t y = numbers.between(420 * 16, 580 * 16);
    int32_t vx = numbers.between(-3000, 3000);
    int32_t vy = numbers.between(-3000, 3000);
    auto rotation = static_cast<uint8_t>(numbers.between(0, 39));
    for (std::size_t i = 0; i < player::MAX_PREDICTOR_SAMPLES; ++i) {
        auto& sample = ship.samples[i];
        sample.tick = 1'000'000 + static_cast<uint32_t>(i) * 5;
        sample.pixel_x = x;
        sample.pixel_y = y;
        sample.velocity_x = vx;
        sample.velocity_y = vy;
        sample.rotation = rotation;
        x += vx * 5 / 1000;
        y += vy * 5 / 1000;
        vx += numbers.between(-100, 100);
        vy += numbers.between(-100, 100);
        rotation = static_cast<uint8_t>((rotation + 1) % 40);
    }
    ship.sample_count = player::MAX_PREDICTOR_SAMPLES;
    return ship;
}

void predict_full_arena(benchmark::State& state)
{
    Numbers numbers { 36 };
    map::Map const map = quellix::bench::walled_map("predictor-bench", numbers);
    std::vector<player::Player> ships;
    for (int i = 0; i < PREDICTED_SHIPS; ++i)
        ships.push_back(reporting_ship(i, numbers));
    simulation::PredictorShipInputs const inputs { 15.0f, 3000.0f, 0 };
    (void)simulation::predictor::predictor_model();
    for (auto _ : state) {
        for (auto& ship : ships)
            simulation::predictor::update_prediction(ship, map, ship.frequency, inputs);
        benchmark::DoNotOptimize(ships.data());
        benchmark::ClobberMemory();
    }
    state.counters["ships"] = PREDICTED_SHIPS;
}
BENCHMARK(predict_full_arena)->Unit(benchmark::kMicrosecond);

}
