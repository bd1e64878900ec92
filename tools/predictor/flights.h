// Training flights: a pilot flies a ship through our own simulation (the own ship's controller, then the
// tick's move with its wall bounces), its position reports are sent as the client sends them, thinned and
// delayed as a zone relays them, and received by the client's own position handling, whose predictor history
// gives the cases the network learns from and is measured on.
#pragma once

#include "arenas.h"
#include "pilots.h"
#include "random.h"

#include "arena_settings/arena_settings.h"
#include "player/player.h"
#include "simulation/predictor/predictor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quellix::predictor_tools {

/// The ship's true state after one tick.
struct TruthTick {
    player::IntVec2 position;
    player::IntVec2 velocity;
    /// The change of velocity the controls made this tick (thrust and the speed cap), before the move.
    player::IntVec2 steer;
    uint8_t rotation { 0 };
};

struct Flight {
    std::size_t arena { 0 };
    uint8_t ship { 1 };
    PilotKind pilot { PilotKind::Seeker };
    std::shared_ptr<arena_settings::ArenaSettings const> settings;
    /// ticks[t] is the state after tick t; ticks[0] the start.
    std::vector<TruthTick> ticks;
};

/// Flies ship `ship` with a pilot of `kind` for `tick_count` ticks from a random open spot of the arena.
Flight fly(
    Arena const& arena, std::size_t arena_index, uint8_t ship, PilotKind kind, uint32_t tick_count, Random& random);

/// A received report after which the predictor ran with a full history: what it was given and when the
/// report's state was true.
struct PredictionCase {
    std::size_t flight { 0 };
    /// The flight tick whose state the newest report carries.
    uint32_t tick { 0 };
    std::array<player::PredictorSample, player::MAX_PREDICTOR_SAMPLES> samples {};
    uint8_t sample_count { 0 };
    simulation::PredictorShipInputs inputs;
    /// The ship was fast enough for a prediction.
    bool predicted { false };
};

/// Sends the flight's reports (every 10 ticks, or after 3 when the rotation or velocity changed), drops and
/// delays some as a zone would, and applies those that arrive newer than the last to a remote player through
/// the client's position handling. Returns a case for every report after which the history held six or more,
/// with at least `future_ticks` of the flight left after it.
std::vector<PredictionCase> receive_reports(
    Flight const& flight, std::size_t flight_index, Arena const& arena, uint32_t future_ticks, Random& random);

/// The horizons (ticks after the report) the network is trained on.
inline constexpr std::array<uint32_t, 9> TRAINING_HORIZONS { 3, 6, 10, 15, 20, 30, 40, 50, 60 };
/// The ticks of the flight the training targets look ahead.
inline constexpr uint32_t TARGET_TICKS = 64;

/// Features and targets, one row per case: the targets are, for each training horizon, how far (forward and
/// right of the newest report's heading, in pixels) the controls moved the ship by then compared with no
/// control at all.
struct TrainingSet {
    std::vector<float> features;
    std::vector<float> targets;
    std::vector<std::size_t> flights;
    std::size_t size() const { return flights.size(); }
};

inline constexpr std::size_t TARGETS_PER_ROW = 2 * TRAINING_HORIZONS.size();

/// The rows of the predicted cases.
TrainingSet training_rows(
    std::vector<Flight> const& flights, std::vector<Arena> const& arenas, std::vector<PredictionCase> const& cases);

}
