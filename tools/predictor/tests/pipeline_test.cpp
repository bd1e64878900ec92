// The predictor's training pipeline: targets that line up with the player update's playback, a seed that
// reproduces the weights, an exporter that writes every number back exactly, and built-in tables that beat
// plain extrapolation on held-out flights.
#include "evaluation.h"
#include "pipeline.h"
#include "table_export.h"
#include "trainer.h"

#include "simulation/player_simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>

namespace quellix::predictor_tools {
namespace {

DataOptions small_data(uint64_t seed)
{
    DataOptions options;
    options.seed = seed;
    options.evaluation_seed = seed;
    options.flights_per_map = 1;
    options.evaluation_flights = 1;
    options.flight_ticks = 600;
    return options;
}

bool same_model(simulation::predictor::PredictorModel const& a, simulation::predictor::PredictorModel const& b)
{
    return a.input_mean == b.input_mean && a.input_scale == b.input_scale && a.layer_1.weights == b.layer_1.weights
        && a.layer_1.biases == b.layer_1.biases && a.layer_2.weights == b.layer_2.weights
        && a.layer_2.biases == b.layer_2.biases && a.layer_3.weights == b.layer_3.weights
        && a.layer_3.biases == b.layer_3.biases;
}

TEST(PredictorPipeline, TargetsReplayTheFlight)
{
    // Playing back the controls' true velocity changes as the path must fly the remote ship along the pilot's
    // course, off only by the report's rounding to whole pixels: the targets and the playback count the same
    // ticks.
    FlightSet const set = evaluation_flights(small_data(3));
    std::size_t checked = 0;
    for (PredictionCase const& c : set.cases) {
        Flight const& flight = set.flights[c.flight];
        if (c.tick + TARGET_TICKS >= flight.ticks.size())
            continue;
        auto const& newest = c.samples[c.sample_count - 1];
        player::Player remote = player::new_player(2, "remote", "", flight.ship, 0, 0, 0, false);
        remote.position = { newest.pixel_x * 1000, newest.pixel_y * 1000 };
        remote.velocity = { newest.velocity_x, newest.velocity_y };
        remote.position_valid = 1;
        remote.sample_count = c.sample_count;
        for (std::size_t k = 0; k < player::PREDICTED_PATH_STEPS; ++k) {
            auto const steer = flight.ticks[c.tick + 1 + k].steer;
            remote.predicted_path[k] = { static_cast<float>(steer.x), static_cast<float>(steer.y) };
        }
        player::IntVec2 const start_offset { flight.ticks[c.tick].position.x - remote.position.x,
            flight.ticks[c.tick].position.y - remote.position.y };
        for (uint32_t t = 1; t <= TARGET_TICKS; ++t) {
            // A wall meets the two courses at whole-pixel distances that may differ by the rounding: the
            // comparison ends at the first bounce of either.
            TruthTick const& before = flight.ticks[c.tick + t - 1];
            TruthTick const& after = flight.ticks[c.tick + t];
            bool const truth_bounced = after.velocity.x != before.velocity.x + after.steer.x
                || after.velocity.y != before.velocity.y + after.steer.y;
            if (simulation::tick_player(set.arenas[0].map, *flight.settings, remote, true) || truth_bounced)
                break;
            auto const truth = after.position;
            ASSERT_EQ(truth.x - remote.position.x, start_offset.x) << "case at tick " << c.tick << ", step " << t;
            ASSERT_EQ(truth.y - remote.position.y, start_offset.y) << "case at tick " << c.tick << ", step " << t;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100u);
}

TEST(PredictorPipeline, ASeedReproducesTheWeights)
{
    TrainerOptions trainer;
    trainer.epochs = 2;
    auto train = [&](uint64_t seed) {
        FlightSet const set = training_flights(small_data(seed));
        TrainingSet const rows = training_rows(set.flights, set.arenas, set.cases);
        trainer.seed = seed;
        return train_predictor(rows, trainer, {});
    };
    auto const first = train(5);
    auto const again = train(5);
    auto const other = train(6);
    ASSERT_GT(first.training_rows, 1000u);
    EXPECT_TRUE(same_model(first.model, again.model));
    EXPECT_EQ(tables_source(first.model, "seed 5"), tables_source(again.model, "seed 5"));
    EXPECT_FALSE(same_model(first.model, other.model));
    for (auto const& epoch : first.epochs)
        EXPECT_LT(epoch.validation_loss, 1.0) << "epoch " << epoch.epoch << " learned nothing";
}

TEST(PredictorPipeline, ExportedTablesReadBackExactly)
{
    simulation::predictor::PredictorModel model;
    Random random(9);
    auto fill = [&](auto& values) {
        for (float& v : values)
            v = static_cast<float>(random.normal() * std::pow(10.0, random.uniform(-8.0, 8.0)));
    };
    fill(model.input_mean);
    fill(model.input_scale);
    fill(model.layer_1.weights);
    fill(model.layer_2.biases);
    fill(model.layer_3.weights);
    model.layer_3.biases[0] = 1.0f;
    model.layer_3.biases[1] = -0.0f;
    std::string const source = tables_source(model, "Seed: 9\n\n| a | b |");
    EXPECT_NE(source.find("// Seed: 9\n//\n// | a | b |\n"), std::string::npos);

    std::vector<float> read;
    std::regex const number(R"([-+]?[0-9]\.[0-9]{8}e[-+][0-9]+f)");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), number); it != std::sregex_iterator(); ++it)
        read.push_back(std::strtof(it->str().c_str(), nullptr));
    std::vector<float> written;
    for (auto const* table : { &model.input_mean, &model.input_scale })
        written.insert(written.end(), table->begin(), table->end());
    written.insert(written.end(), model.layer_1.weights.begin(), model.layer_1.weights.end());
    written.insert(written.end(), model.layer_1.biases.begin(), model.layer_1.biases.end());
    written.insert(written.end(), model.layer_2.weights.begin(), model.layer_2.weights.end());
    written.insert(written.end(), model.layer_2.biases.begin(), model.layer_2.biases.end());
    written.insert(written.end(), model.layer_3.weights.begin(), model.layer_3.weights.end());
    written.insert(written.end(), model.layer_3.biases.begin(), model.layer_3.biases.end());
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        ASSERT_EQ(read[i], written[i]) << "number " << i;
}

TEST(PredictorPipeline, BuiltInTablesBeatPlainExtrapolation)
{
    // A smaller copy of the held-out evaluation in docs/predictor.md, with room for the smaller sample.
    DataOptions options = small_data(1);
    options.flight_ticks = 1500;
    FlightSet const set = evaluation_flights(options);
    auto const result = evaluate(simulation::predictor::predictor_model(), set.flights, set.arenas, set.cases);
    ASSERT_GT(result.moving.cases, 500u);
    EXPECT_LE(result.moving.predicted[0], result.moving.plain[0] * 1.02) << format_evaluation(result);
    EXPECT_LE(result.moving.predicted[1], result.moving.plain[1] * 0.8) << format_evaluation(result);
    EXPECT_LE(result.moving.predicted[2], result.moving.plain[2] * 0.8) << format_evaluation(result);
}

}
}
