// Horizon errors of the predictor and of plain extrapolation.
#include "evaluation.h"

#include "simulation/player_simulation.h"

#include <cmath>
#include <fmt/format.h>

namespace quellix::predictor_tools {

namespace {

void add(ErrorTable& table, std::array<double, EVALUATION_HORIZONS.size()> const& predicted,
    std::array<double, EVALUATION_HORIZONS.size()> const& plain)
{
    for (std::size_t i = 0; i < EVALUATION_HORIZONS.size(); ++i) {
        table.predicted[i] += predicted[i];
        table.plain[i] += plain[i];
    }
    ++table.cases;
}

void average(ErrorTable& table)
{
    if (table.cases == 0)
        return;
    for (std::size_t i = 0; i < EVALUATION_HORIZONS.size(); ++i) {
        table.predicted[i] /= static_cast<double>(table.cases);
        table.plain[i] /= static_cast<double>(table.cases);
    }
}

double distance_pixels(player::IntVec2 a, player::IntVec2 b)
{
    double const dx = (static_cast<double>(a.x) - b.x) / 1000.0;
    double const dy = (static_cast<double>(a.y) - b.y) / 1000.0;
    return std::sqrt(dx * dx + dy * dy);
}

void format_table(std::string& out, std::string_view title, ErrorTable const& table)
{
    out += fmt::format("{} ({} reports):\n\n", title, table.cases);
    out += "| horizon | predictor (px) | plain extrapolation (px) | ratio |\n";
    out += "|---|---|---|---|\n";
    for (std::size_t i = 0; i < EVALUATION_HORIZONS.size(); ++i) {
        double const ratio = table.plain[i] > 0.0 ? table.predicted[i] / table.plain[i] : 1.0;
        out += fmt::format("| {} ms | {:.2f} | {:.2f} | {:.2f} |\n", EVALUATION_HORIZONS[i] * 10, table.predicted[i],
            table.plain[i], ratio);
    }
}

}

Evaluation evaluate(simulation::predictor::PredictorModel const& model, std::vector<Flight> const& flights,
    std::vector<Arena> const& arenas, std::vector<PredictionCase> const& cases)
{
    Evaluation evaluation;
    for (PredictionCase const& c : cases) {
        Flight const& flight = flights[c.flight];
        if (c.tick + EVALUATION_HORIZONS.back() >= flight.ticks.size())
            continue;
        map::Map const& map = arenas[flight.arena].map;
        auto const& settings = *flight.settings;
        auto const& newest = c.samples[c.sample_count - 1];
        // The remote ship as the report leaves it: at the reported pixel, with the reported velocity.
        player::Player plain = player::new_player(2, "remote", "", flight.ship, 0, 0, 0, false);
        plain.position = { newest.pixel_x * 1000, newest.pixel_y * 1000 };
        plain.velocity = { newest.velocity_x, newest.velocity_y };
        plain.rotation = newest.rotation;
        plain.position_valid = 1;
        plain.samples = c.samples;
        plain.sample_count = c.sample_count;
        player::Player predicted = plain;
        simulation::predictor::update_prediction(predicted, map, 0, c.inputs, model);

        std::array<double, EVALUATION_HORIZONS.size()> predicted_error {};
        std::array<double, EVALUATION_HORIZONS.size()> plain_error {};
        std::size_t next = 0;
        for (uint32_t t = 1; t <= EVALUATION_HORIZONS.back(); ++t) {
            simulation::tick_player(map, settings, plain, false);
            simulation::tick_player(map, settings, predicted, true);
            if (t != EVALUATION_HORIZONS[next])
                continue;
            player::IntVec2 const truth = flight.ticks[c.tick + t].position;
            plain_error[next] = distance_pixels(plain.position, truth);
            predicted_error[next] = distance_pixels(predicted.position, truth);
            ++next;
        }
        add(evaluation.all, predicted_error, plain_error);
        if (c.predicted) {
            add(evaluation.moving, predicted_error, plain_error);
            add(evaluation.by_pilot[static_cast<std::size_t>(flight.pilot)], predicted_error, plain_error);
        }
    }
    average(evaluation.all);
    average(evaluation.moving);
    for (auto& table : evaluation.by_pilot)
        average(table);
    return evaluation;
}

std::string format_evaluation(Evaluation const& evaluation)
{
    std::string out;
    format_table(out, "Moving ships (a path was predicted)", evaluation.moving);
    out += "\n";
    format_table(out, "All reports with a full history", evaluation.all);
    out += "\nMoving ships by pilot, predictor / plain extrapolation (px):\n\n";
    out += "| pilot | reports | 100 ms | 300 ms | 600 ms |\n|---|---|---|---|---|\n";
    for (std::size_t kind = 0; kind < PILOT_KIND_COUNT; ++kind) {
        ErrorTable const& table = evaluation.by_pilot[kind];
        out += fmt::format("| {} | {} |", pilot_name(static_cast<PilotKind>(kind)), table.cases);
        for (std::size_t i = 0; i < EVALUATION_HORIZONS.size(); ++i)
            out += fmt::format(" {:.2f} / {:.2f} |", table.predicted[i], table.plain[i]);
        out += "\n";
    }
    return out;
}

}
