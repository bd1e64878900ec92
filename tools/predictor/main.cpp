// quellix_predictor_train: generates the flights, trains the position predictor's network, measures it on the
// held-out flights against plain extrapolation, and writes the tables the client builds in. With
// --evaluate-built-in it measures the tables the client has instead.
#include "evaluation.h"
#include "pipeline.h"
#include "table_export.h"
#include "trainer.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iostream>

using namespace quellix;
using namespace quellix::predictor_tools;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t predicted_cases(FlightSet const& set)
{
    return static_cast<std::size_t>(
        std::count_if(set.cases.begin(), set.cases.end(), [](PredictionCase const& c) { return c.predicted; }));
}

std::string describe_flights(FlightSet const& set, DataOptions const& options)
{
    std::string maps;
    for (auto const& arena : set.arenas)
        maps += (maps.empty() ? "" : ", ") + arena.name;
    std::string pilots;
    for (std::size_t kind = 0; kind < PILOT_KIND_COUNT; ++kind)
        pilots += fmt::format(
            "{}{} {}", pilots.empty() ? "" : ", ", set.pilots[kind], pilot_name(static_cast<PilotKind>(kind)));
    return fmt::format("{} flights of {} ticks ({}) on {}", set.flights.size(), options.flight_ticks, pilots, maps);
}

}

int main(int argc, char** argv)
{
    CLI::App app { "Trains the position predictor of remote ships and writes its tables." };
    DataOptions data;
    TrainerOptions trainer;
    std::filesystem::path out;
    bool built_in = false;
    app.add_option("--seed", data.seed, "seed of the training maps and flights and of the trainer");
    app.add_option("--evaluation-seed", data.evaluation_seed, "seed of the held-out flights");
    app.add_option("--flights-per-map", data.flights_per_map, "training flights per ship and map");
    app.add_option("--evaluation-flights", data.evaluation_flights, "held-out flights per ship");
    app.add_option("--flight-ticks", data.flight_ticks, "ticks of each flight")->check(CLI::Range(100u, 100'000u));
    app.add_option("--epochs", trainer.epochs, "training epochs");
    app.add_option("--batch", trainer.batch, "rows per minibatch")->check(CLI::Range(1u, 65'536u));
    app.add_option("--learning-rate", trainer.learning_rate, "Adam's initial learning rate");
    app.add_option(
        "--out", out, "the tables source to write (client/src/game/simulation/predictor/predictor_tables.cpp)");
    app.add_flag("--evaluate-built-in", built_in, "measure the built-in tables on the held-out flights and stop");
    CLI11_PARSE(app, argc, argv);
    trainer.seed = data.seed;

    auto const start = std::chrono::steady_clock::now();
    FlightSet const evaluation = evaluation_flights(data);
    std::cerr << fmt::format("held-out: {}; {} reports with a full history, {} predicted\n",
        describe_flights(evaluation, data), evaluation.cases.size(), predicted_cases(evaluation));
    if (built_in) {
        auto const result = evaluate(
            simulation::predictor::predictor_model(), evaluation.flights, evaluation.arenas, evaluation.cases);
        std::cout << format_evaluation(result);
        return 0;
    }

    FlightSet const training = training_flights(data);
    TrainingSet const rows = training_rows(training.flights, training.arenas, training.cases);
    std::cerr << fmt::format(
        "training: {}; {} rows ({:.1f} s)\n", describe_flights(training, data), rows.size(), seconds_since(start));

    auto const trained = train_predictor(rows, trainer, [&](EpochFigures const& figures) {
        std::cerr << fmt::format("epoch {:3}: loss {:.4f}, validation {:.4f} (of plain extrapolation's; {:.1f} s)\n",
            figures.epoch, figures.training_loss, figures.validation_loss, seconds_since(start));
    });
    auto const result = evaluate(trained.model, evaluation.flights, evaluation.arenas, evaluation.cases);
    std::string const table = format_evaluation(result);
    std::cout << table;

    if (out.empty())
        return 0;
    std::string provenance;
    provenance += fmt::format("Command: quellix_predictor_train --seed {} --evaluation-seed {} --flights-per-map {} "
                              "--evaluation-flights {} --flight-ticks {} --epochs {} --batch {} --learning-rate {} "
                              "--out {}\n",
        data.seed, data.evaluation_seed, data.flights_per_map, data.evaluation_flights, data.flight_ticks,
        trainer.epochs, trainer.batch, trainer.learning_rate, out.string());
    provenance += fmt::format("Training data (seed {}): {}.\n", data.seed, describe_flights(training, data));
    provenance += fmt::format("{} rows: {} to train on, {} to choose the epoch; epoch {} of {} kept.\n\n", rows.size(),
        trained.training_rows, trained.validation_rows, trained.best_epoch, trainer.epochs);
    provenance += fmt::format(
        "Held-out evaluation (seed {}): {}.\n\n", data.evaluation_seed, describe_flights(evaluation, data));
    provenance += table;
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << tables_source(trained.model, provenance);
    if (!file) {
        std::cerr << "predictor: cannot write " << out << "\n";
        return 1;
    }
    std::cerr << fmt::format("wrote {} ({:.1f} s)\n", out.string(), seconds_since(start));
    return 0;
}
