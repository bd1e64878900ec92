// Flights, their reports and the cases the predictor is trained and measured on.
#include "flights.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "map/tile_rules.h"
#include "simulation/packet_sink.h"
#include "simulation/player_simulation.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/ship_direction.h"
#include "simulation/ship_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quellix::predictor_tools {

namespace {

using player::IntVec2;
using player::Player;

constexpr player::PlayerId OWN_ID = 1;
constexpr player::PlayerId REMOTE_ID = 2;
/// The client reports every 10 ticks, or 3 ticks after a change of rotation or of velocity by more than 100.
constexpr uint32_t MIN_CHANGE_TICKS = 3;
constexpr int64_t VELOCITY_CHANGE = 100;
/// Flights start at a tick near the 31-bit wrap now and then, so that the history's tick arithmetic is
/// exercised there too.
constexpr uint32_t FIRST_TICK = 0x7FFF'0000;

class NoPackets final : public simulation::OutgoingPacketSink {
public:
    Result<void, net::packet::SendError> send_reliable(net::packet::OutgoingPacket const&) override { return {}; }
    Result<void, net::packet::SendError> send_unreliable(net::packet::OutgoingPacket const&) override { return {}; }
};

// Records what the position handling gives the predictor, and predicts nothing.
class CapturingPredictor final : public simulation::PositionPredictor {
public:
    void update_prediction(
        Player& player, map::Map const&, uint16_t, simulation::PredictorShipInputs const& ship) override
    {
        player.predicted_path = {};
        player.path_index = 0;
        player.path_remainder = {};
        captured = true;
        samples = player.samples;
        sample_count = player.sample_count;
        inputs = ship;
    }

    bool captured { false };
    std::array<player::PredictorSample, player::MAX_PREDICTOR_SAMPLES> samples {};
    uint8_t sample_count { 0 };
    simulation::PredictorShipInputs inputs;
};

IntVec2 start_position(Arena const& arena, uint16_t radius, Random& random)
{
    for (int attempt = 0; attempt < 10'000; ++attempt) {
        auto const x = static_cast<uint16_t>(arena.area.left + random.below(arena.area.right - arena.area.left + 1));
        auto const y = static_cast<uint16_t>(arena.area.top + random.below(arena.area.bottom - arena.area.top + 1));
        if (map::ship_fits_at(arena.map, x, y, static_cast<uint16_t>(radius + 2), 0))
            return { x * map::TILE_UNITS + map::TILE_UNITS / 2, y * map::TILE_UNITS + map::TILE_UNITS / 2 };
    }
    std::fprintf(stderr, "predictor: no open spot in %s\n", arena.name.c_str());
    std::exit(1);
}

struct SentReport {
    uint32_t sent { 0 }; // flight tick of the state
    uint32_t stamp { 0 }; // the zone's time stamp, in flight ticks
    uint32_t arrival { 0 };
};

}

Flight fly(
    Arena const& arena, std::size_t arena_index, uint8_t ship, PilotKind kind, uint32_t tick_count, Random& random)
{
    Flight flight;
    flight.arena = arena_index;
    flight.ship = ship;
    flight.pilot = kind;
    flight.settings = std::make_shared<arena_settings::ArenaSettings const>(flight_settings(ship, random));
    auto const& settings = *flight.settings;

    player::PlayerTable players;
    Player own = player::new_player(OWN_ID, "pilot", "", ship, 0, 0, 0, false);
    own.position = start_position(arena, settings.ship(ship)->radius_or_default(), random);
    own.position_valid = 1;
    own.rotation = static_cast<uint8_t>(random.below(simulation::ROTATION_STEPS));
    (void)players.add_player(std::move(own));
    players.set_own_id(OWN_ID);

    simulation::ship_controller::ShipController controller;
    simulation::reset_ship(controller.stats, settings, static_cast<uint32_t>(random.bits()), ship, false);
    Player& pilot_ship = *players.player_mut();
    controller.stats.fine_rotation = uint32_t { pilot_ship.rotation } * 1000;
    simulation::WeaponList weapons;
    simulation::BallState balls;
    simulation::TimedMessageList messages;
    NoPackets sink;
    simulation::ship_controller::ShipControlArena control { players, weapons, balls, arena.map, settings, messages,
        sink, simulation::ship_controller::WorldRect {} };
    auto pilot = make_pilot(kind, random);

    flight.ticks.reserve(tick_count + 1);
    flight.ticks.push_back({ pilot_ship.position, pilot_ship.velocity, {}, pilot_ship.rotation });
    for (uint32_t t = 1; t <= tick_count; ++t) {
        PilotView const view { pilot_ship.position, pilot_ship.velocity, pilot_ship.rotation, arena.area };
        input::ActionSets keys;
        keys.held = pilot->held(view, random);
        keys.effective = keys.held;
        IntVec2 const before = pilot_ship.velocity;
        simulation::ship_controller::ship_controller_tick(controller, keys, control, FIRST_TICK + t, false);
        IntVec2 const steer { pilot_ship.velocity.x - before.x, pilot_ship.velocity.y - before.y };
        simulation::move_player(arena.map, settings, pilot_ship);
        // The tick's outputs are consumed here, as the client consumes them.
        controller.sparks.clear();
        controller.stats.sound_events.clear();
        controller.stats.warp_out_points.clear();
        controller.stats.damage_records.clear();
        controller.stats.exhaust_points.clear();
        if (pilot_ship.position_valid == 0)
            break;
        flight.ticks.push_back({ pilot_ship.position, pilot_ship.velocity, steer, pilot_ship.rotation });
    }
    return flight;
}

std::vector<PredictionCase> receive_reports(
    Flight const& flight, std::size_t flight_index, Arena const& arena, uint32_t future_ticks, Random& random)
{
    // The link of this flight: the report interval a zone's settings give, how many reports the zone drops
    // (more for ships far from the viewer), the delay and its jitter, and how often the stamp is a tick off.
    uint32_t const interval = random.chance(0.8) ? 10 : (random.chance(0.5) ? 5 : 20);
    double const drop = random.chance(0.3) ? random.uniform(0.2, 0.5) : random.uniform(0.0, 0.1);
    auto const delay = static_cast<uint32_t>(random.uniform(2.0, 25.0));
    auto const jitter = static_cast<uint32_t>(random.uniform(0.0, 6.0));
    double const stamp_slip = random.uniform(0.0, 0.15);

    std::vector<SentReport> in_flight;
    uint32_t last_sent = 0;
    bool sent_any = false;
    IntVec2 sent_velocity;
    uint8_t sent_rotation = 0;
    for (uint32_t t = 1; t < flight.ticks.size(); ++t) {
        TruthTick const& now = flight.ticks[t];
        uint32_t const elapsed = t - last_sent;
        bool const changed = sent_any && elapsed >= MIN_CHANGE_TICKS
            && (now.rotation != sent_rotation
                || std::llabs(int64_t { now.velocity.x } - sent_velocity.x) > VELOCITY_CHANGE
                || std::llabs(int64_t { now.velocity.y } - sent_velocity.y) > VELOCITY_CHANGE);
        if (sent_any && elapsed < interval && !changed)
            continue;
        sent_any = true;
        last_sent = t;
        sent_velocity = now.velocity;
        sent_rotation = now.rotation;
        if (random.chance(drop))
            continue;
        uint32_t stamp = t;
        if (random.chance(stamp_slip))
            stamp = random.chance(0.5) ? t + 1 : t - 1;
        in_flight.push_back({ t, stamp, t + delay + static_cast<uint32_t>(random.below(jitter + 1)) });
    }
    std::stable_sort(in_flight.begin(), in_flight.end(),
        [](SentReport const& a, SentReport const& b) { return a.arrival < b.arrival; });

    CapturingPredictor capture;
    Player remote = player::new_player(REMOTE_ID, "remote", "", flight.ship, 0, 0, 0, false);
    std::vector<PredictionCase> cases;
    bool applied_any = false;
    uint32_t last_stamp = 0;
    for (SentReport const& report : in_flight) {
        // The position gate lets only a stamp newer than the last one through.
        if (applied_any && report.stamp <= last_stamp)
            continue;
        applied_any = true;
        last_stamp = report.stamp;
        TruthTick const& state = flight.ticks[report.sent];
        remote.velocity = state.velocity;
        remote.rotation = state.rotation;
        simulation::RemotePositionUpdate update;
        // Reports carry whole pixels.
        update.x = base::div_euclid<int32_t>(state.position.x, 1000) * 1000;
        update.y = base::div_euclid<int32_t>(state.position.y, 1000) * 1000;
        update.ticks_to_extrapolate = report.arrival > report.stamp ? report.arrival - report.stamp : 0;
        update.has_timestamp = true;
        update.packet_tick = base::tick_add(FIRST_TICK, static_cast<int32_t>(report.stamp));
        update.predictor_on = true;
        capture.captured = false;
        simulation::apply_remote_position(remote, update, arena.map, *flight.settings, capture);
        remote.last_update_tick = update.packet_tick;
        if (!capture.captured || capture.sample_count < simulation::PREDICTED_PATH_MIN_SAMPLES)
            continue;
        if (report.sent + future_ticks >= flight.ticks.size())
            continue;
        PredictionCase c;
        c.flight = flight_index;
        c.tick = report.sent;
        c.samples = capture.samples;
        c.sample_count = capture.sample_count;
        c.inputs = capture.inputs;
        auto const& newest = c.samples[c.sample_count - 1];
        uint64_t const squared = static_cast<uint64_t>(int64_t { newest.velocity_x } * newest.velocity_x)
            + static_cast<uint64_t>(int64_t { newest.velocity_y } * newest.velocity_y);
        c.predicted = squared > simulation::predictor::MIN_PREDICTED_SPEED_SQUARED;
        cases.push_back(c);
    }
    return cases;
}

TrainingSet training_rows(
    std::vector<Flight> const& flights, std::vector<Arena> const& arenas, std::vector<PredictionCase> const& cases)
{
    TrainingSet set;
    for (PredictionCase const& c : cases) {
        if (!c.predicted)
            continue;
        Flight const& flight = flights[c.flight];
        if (c.tick + TARGET_TICKS >= flight.ticks.size())
            continue;
        auto const samples = std::span<player::PredictorSample const>(c.samples.data(), c.sample_count);
        auto const features = simulation::predictor::predictor_features(samples, arenas[flight.arena].map, 0, c.inputs);
        set.features.insert(set.features.end(), features.begin(), features.end());
        // The controls' effect on the position at each horizon: the sum over the ticks before it of each tick's
        // steer times the ticks it then acts for, turned into the newest report's frame.
        auto const direction = simulation::ship_direction(c.samples[c.sample_count - 1].rotation);
        double const cos_t = direction.cos_a;
        double const sin_t = direction.sin_a;
        for (uint32_t const horizon : TRAINING_HORIZONS) {
            double x = 0.0;
            double y = 0.0;
            for (uint32_t k = 0; k < horizon; ++k) {
                IntVec2 const steer = flight.ticks[c.tick + 1 + k].steer;
                x += static_cast<double>(horizon - k) * steer.x;
                y += static_cast<double>(horizon - k) * steer.y;
            }
            set.targets.push_back(static_cast<float>((x * cos_t - y * sin_t) / 1000.0));
            set.targets.push_back(static_cast<float>((x * sin_t + y * cos_t) / 1000.0));
        }
        set.flights.push_back(c.flight);
    }
    return set;
}

}
