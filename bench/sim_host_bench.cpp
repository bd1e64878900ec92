// One whole simulation step as the host runs it: the active client's tick in the playing phase with 64 moving
// players and 500 weapons in flight, the reports, and the publication (the World's snapshot copy and the
// step's output moved out). Target: under 10% of the 10 ms step, 1 ms on one core.
//
// The same step in an arena whose zone has just listed 10,000 (and 60,000) more players, who neither fly nor report:
// spectators, and ships the zone has given no position. The snapshot shares their records with the one before,
// and the tick's loops pass them over, so the step costs little more than the busy arena's. Target: under 25% of
// the 10 ms step (percent_of_tick at most 25).
//
// The same step while a hostile zone floods it. Brick lines of enemy bricks, each a whole row of the map (1,024
// bricks from 17 bytes), on a map the lines have filled, so that each replaces a row, some across the own ship: three
// lines a step, what 5 KB a second of them bring, and five with a tick's expiry at its bound
// (map::MAX_BRICKS_EXPIRED_PER_CALL), the most one step's packets may lay (MAX_BRICK_CHANGES_PER_CALL and the line
// that passes it). And the step's share of reading 62 archives of 117 KB that each define 6,000,000 objects (60
// MB of definitions), queued at once as a zone's list brings them. And the step's share of reading the largest map,
// 64 MiB of tile records (about 65 KB deflated), inflated, checked and read a slice a step: of walls, and of object
// squares, whose records cost most. Target for each: under 25% of the 10 ms step.
#include "bench_numbers.h"

#include "arena_settings/arena_settings.h"
#include "map/bricks.h"
#include "map/map.h"
#include "net/connection.h"
#include "net/transport.h"
#include "session/client.h"
#include "session/client_tick.h"
#include "session/dispatch.h"
#include "session/file_install.h"
#include "sim_host/sim_host.h"
#include "sim_host/sim_state.h"
#include "simulation/player_simulation.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/ship_stats.h"
#include "statbox/statbox.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quellix;
using quellix::bench::Numbers;

constexpr int PLAYERS = 64;
constexpr int LISTED_PLAYERS = 10'000;
constexpr int CROWD_PLAYERS = 60'000;
constexpr std::size_t WEAPONS = 500;
constexpr double START_MS = 50'000'000.0;

class BenchClock final : public base::Clock {
public:
    double now_ms() const override { return m_now_ms; }
    void advance_ms(double ms) { m_now_ms += ms; }

private:
    double m_now_ms { START_MS };
};

// The zone side: sends vanish, nothing arrives.
class QuietPort final : public net::DatagramPort {
public:
    Result<void, std::error_code> send_datagram(std::span<uint8_t const>) override { return {}; }
    Result<std::optional<net::ReceivedPacket>, std::error_code> try_receive(double) override
    {
        return std::optional<net::ReceivedPacket> {};
    }
};

std::unique_ptr<session::Client> playing_client(BenchClock const& clock, int listed = 0)
{
    session::ClientOptions options;
    options.user_name = "Pilot";
    options.credential = "secret";
    options.zone_name = "bench";
    options.clock = &clock;
    auto client = session::client_new(net::Transport::in_process(std::make_shared<QuietPort>()), std::move(options));
    auto& world = client->world;
    Numbers numbers { 77 };
    uint32_t const tick = clock.tick();
    for (int i = 0; i < PLAYERS; ++i) {
        auto record = player::new_player(static_cast<player::PlayerId>(i + 1), "pilot", "",
            static_cast<uint8_t>(i % 8 + 1), static_cast<uint16_t>(i % 4), 0, 0, false);
        record.position = { numbers.between(480, 540) * 16000, numbers.between(480, 540) * 16000 };
        record.velocity = { numbers.between(-3000, 3000), numbers.between(-3000, 3000) };
        record.position_valid = 1;
        record.last_update_tick = tick;
        record.rotation = static_cast<uint8_t>(numbers.between(0, 39));
        (void)world.players.add_player(std::move(record));
    }
    // Spectators and ships of ten teams, with names as long as a zone sends.
    for (int i = 0; i < listed; ++i) {
        auto record = player::new_player(static_cast<player::PlayerId>(PLAYERS + 1 + i),
            "Listed pilot " + std::to_string(i), "Squad " + std::to_string(i % 97), static_cast<uint8_t>(i % 9 + 1),
            static_cast<uint16_t>(i % 10), static_cast<uint32_t>(i * 7), static_cast<uint32_t>(i * 3), false);
        // Listed just before the run: its first 199 ticks count them as heard from, the rest as silent.
        record.last_update_tick = tick;
        (void)world.players.add_player(std::move(record));
    }
    world.players.set_own_id(1);
    // The first rebuild only selects the own player; the second lists everyone, as the box shows them.
    statbox::statbox_rebuild(world.statbox, world.players);
    statbox::statbox_rebuild(world.statbox, world.players);
    client->connection.set_own_player(1, "Pilot");
    client->connection.set_tick_counter(tick);
    client->connection.set_phase(net::ConnectionPhase::Playing);
    client->connection.set_logged_in(true);
    simulation::ship_controller::ShipController controller;
    simulation::reset_ship(controller.stats, *world.settings, tick, 1, false);
    world.controller = std::move(controller);
    client->reporter.restart_interval(tick);
    client->catch_up_base = tick;

    uint8_t const kinds[] = { simulation::WEAPON_BULLET, simulation::WEAPON_BOUNCING_BULLET, simulation::WEAPON_BOMB,
        simulation::WEAPON_PROXIMITY_BOMB, simulation::WEAPON_BURST };
    auto& weapons = world.arena.weapons;
    while (weapons.weapons.size() < WEAPONS) {
        auto const& shooter = world.players.records()[static_cast<std::size_t>(numbers.between(0, PLAYERS - 1))];
        simulation::WeaponDescription shot;
        shot.type = kinds[numbers.next() % 5];
        shot.bounces_left = 2;
        shot.fingerprint = numbers.next();
        std::size_t const before = weapons.weapons.size();
        simulation::spawn_weapons(weapons, shooter, shooter.position.x, shooter.position.y, shooter.velocity.x,
            shooter.velocity.y, shooter.rotation, shot, *world.settings, tick - 5);
        for (std::size_t index = before; index < weapons.weapons.size(); ++index)
            weapons.weapons[index].tick = tick;
    }
    weapons.weapons.resize(WEAPONS);
    world.arena.tick = tick;
    return client;
}

// The simulation's step as the host runs it: the step, the World published for the view, and what the step sent
// taken for the session.
void step_and_publish(sim_host::SimState& sim, session::WorldSnapshot& published)
{
    (void)sim_host::step_sim(sim);
    published = session::snapshot_world(sim.client->world);
    auto output = sim_host::take_step_output(sim);
    benchmark::DoNotOptimize(published.get());
    benchmark::DoNotOptimize(output.client_events.data());
}

// Steps the session as the host does, keeping each published snapshot until the next replaces it (as the
// host's slot does), so that a record written after a publication is copied as it is in a session.
void run_whole_steps(benchmark::State& state, int listed)
{
    BenchClock clock;
    sim_host::SimState sim(playing_client(clock, listed), {}, {}, clock);
    // Fly forward and turn, as a player does.
    sim.input.actions.actions.held = input::action_bit(input::InputAction::MoveForward);
    sim.input.actions.actions.effective = sim.input.actions.actions.held;
    session::WorldSnapshot published = session::snapshot_world(sim.client->world);
    for (auto _ : state) {
        state.PauseTiming();
        // The weapons expire over a long run: the start's are put back now and then, outside the timing.
        if (sim.client->world.arena.weapons.weapons.size() < WEAPONS / 2) {
            state.SkipWithError("the weapons ran out; shorten the run");
            break;
        }
        clock.advance_ms(10.0);
        state.ResumeTiming();
        step_and_publish(sim, published);
    }
    state.counters["weapons"] = static_cast<double>(sim.client->world.arena.weapons.weapons.size());
    state.counters["players"] = static_cast<double>(sim.client->world.players.size());
    // Seconds per step divided by 10 ms, in percent.
    state.counters["percent_of_tick"]
        = benchmark::Counter(1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void whole_step_64_players_500_weapons(benchmark::State& state) { run_whole_steps(state, 0); }
BENCHMARK(whole_step_64_players_500_weapons)->Unit(benchmark::kMicrosecond)->Iterations(300);

void whole_step_10000_listed_players(benchmark::State& state) { run_whole_steps(state, LISTED_PLAYERS); }
BENCHMARK(whole_step_10000_listed_players)->Unit(benchmark::kMicrosecond)->Iterations(300);

void whole_step_60000_listed_players(benchmark::State& state) { run_whole_steps(state, CROWD_PLAYERS); }
BENCHMARK(whole_step_60000_listed_players)->Unit(benchmark::kMicrosecond)->Iterations(300);

}

namespace {

using SP = net::packet::ServerPacket;

constexpr uint16_t BRICK_TEAM = 1;
constexpr uint16_t LAST_TILE = 1023;

// A zone's brick line across row `row` of the map, laid at `time`.
SP brick_line(uint16_t row, uint32_t time)
{
    return SP { SP::BrickDrop { 0, row, LAST_TILE, row, BRICK_TEAM, 0, time } };
}

// Steps with `lines` brick lines dispatched before each, as the step's packets would bring them, on a map whose every
// row holds bricks already; with `expiring`, the map's bricks are all due, so that every tick expires its most.
void run_brick_line_steps(benchmark::State& state, uint16_t lines, bool expiring)
{
    BenchClock clock;
    sim_host::SimState sim(playing_client(clock), {}, {}, clock);
    auto& client = *sim.client;
    persistence::GameSettings const settings;
    uint32_t const now = clock.tick();
    // Laid so long ago that their time has come, or so lately that it is far off.
    uint32_t const laid_at = base::tick_add(now, expiring ? -client.world.settings->brick_time - 1 : 0);
    for (uint16_t row = 0; row <= LAST_TILE; ++row)
        (void)session::dispatch_server_packet(client, settings, brick_line(row, laid_at), std::nullopt);
    session::WorldSnapshot published = session::snapshot_world(client.world);
    uint16_t row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clock.advance_ms(10.0);
        state.ResumeTiming();
        for (uint16_t line = 0; line < lines; ++line) {
            (void)session::dispatch_server_packet(client, settings, brick_line(row, clock.tick()), std::nullopt);
            row = static_cast<uint16_t>((row + 37) % (LAST_TILE + 1));
        }
        step_and_publish(sim, published);
    }
    state.counters["bricks"] = static_cast<double>(client.world.map.bricks.size());
    state.counters["percent_of_tick"]
        = benchmark::Counter(1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void whole_step_brick_lines_at_5kb_a_second(benchmark::State& state) { run_brick_line_steps(state, 3, false); }
BENCHMARK(whole_step_brick_lines_at_5kb_a_second)->Unit(benchmark::kMicrosecond)->Iterations(300);

void whole_step_brick_lines_at_the_bound(benchmark::State& state)
{
    run_brick_line_steps(state, static_cast<uint16_t>(session::MAX_BRICK_CHANGES_PER_CALL / (LAST_TILE + 1) + 1), true);
}
BENCHMARK(whole_step_brick_lines_at_the_bound)->Unit(benchmark::kMicrosecond)->Iterations(300);

void append_u32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// An archive of one deflated definition block: `objects` copies of one map object and one image.
std::vector<uint8_t> object_bomb(uint32_t objects)
{
    std::vector<uint8_t> block { 'P', 'X', 'Z', '1' };
    append_u32(block, objects);
    append_u32(block, 1);
    uint8_t const object[10] = { 3, 0, 100, 0, 100, 0, 0, 0, 0, 0 };
    block.reserve(block.size() + std::size_t { objects } * sizeof(object) + 16);
    for (uint32_t i = 0; i < objects; ++i)
        block.insert(block.end(), std::begin(object), std::end(object));
    uint8_t const image[] = { 1, 0, 1, 0, 0, 0, 'p', '.', 'p', 'n', 'g', 0 };
    block.insert(block.end(), std::begin(image), std::end(image));
    std::vector<uint8_t> deflated(compressBound(static_cast<uLong>(block.size())));
    auto deflated_size = static_cast<uLongf>(deflated.size());
    compress2(deflated.data(), &deflated_size, block.data(), static_cast<uLong>(block.size()), Z_BEST_COMPRESSION);
    deflated.resize(deflated_size);
    std::vector<uint8_t> archive { 'P', 'A', 'X', 'L' };
    append_u32(archive, 1);
    archive.insert(archive.end(), { 'P', 'A', 'X', 'L' });
    append_u32(archive, static_cast<uint32_t>(block.size()));
    append_u32(archive, 0);
    append_u32(archive, static_cast<uint32_t>(deflated.size()));
    archive.push_back(0);
    archive.insert(archive.end(), deflated.begin(), deflated.end());
    return archive;
}

void whole_step_reading_62_object_bombs(benchmark::State& state)
{
    constexpr int BOMBS = 62;
    constexpr uint32_t BOMB_OBJECTS = 6'000'000;
    BenchClock clock;
    sim_host::SimState sim(playing_client(clock), {}, {}, clock);
    auto& client = *sim.client;
    auto const bomb = std::make_shared<std::vector<uint8_t> const>(object_bomb(BOMB_OBJECTS));
    for (int i = 0; i < BOMBS; ++i) {
        session::ArchiveReading reading;
        reading.name = "bomb" + std::to_string(i) + ".lvz";
        reading.listed_checksum = static_cast<uint32_t>(i);
        reading.crc = static_cast<uint32_t>(i);
        reading.from_zone = true;
        reading.bytes = bomb;
        client.files.archives.push_back(std::move(reading));
    }
    session::WorldSnapshot published = session::snapshot_world(client.world);
    for (auto _ : state) {
        state.PauseTiming();
        if (client.files.archives.empty()) {
            state.SkipWithError("every archive was read; shorten the run");
            break;
        }
        clock.advance_ms(10.0);
        state.ResumeTiming();
        step_and_publish(sim, published);
    }
    state.counters["archive_bytes"] = static_cast<double>(bomb->size());
    state.counters["archives_left"] = static_cast<double>(client.files.archives.size());
    state.counters["percent_of_tick"]
        = benchmark::Counter(1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(whole_step_reading_62_object_bombs)->Unit(benchmark::kMicrosecond)->Iterations(100);

// A level file of 64 MiB whose records all place one tile (a wall, or the 6 x 6 square of an object, whose reading
// costs most), the largest map a zone may send, deflated as the zone sends it (about 65 KB).
std::vector<uint8_t> deflated_bulky_map(uint8_t tile)
{
    constexpr std::size_t MAP_BYTES = std::size_t { 64 } << 20;
    std::vector<uint8_t> level;
    level.reserve(MAP_BYTES);
    append_u32(level, 5u | (5u << 12) | (uint32_t { tile } << 24));
    while (level.size() < MAP_BYTES)
        level.insert(level.end(), level.begin(),
            level.begin() + static_cast<std::ptrdiff_t>(std::min(level.size(), MAP_BYTES - level.size())));
    std::vector<uint8_t> deflated(compressBound(static_cast<uLong>(level.size())));
    auto deflated_size = static_cast<uLongf>(deflated.size());
    compress2(deflated.data(), &deflated_size, level.data(), static_cast<uLong>(level.size()), Z_BEST_COMPRESSION);
    deflated.resize(deflated_size);
    return deflated;
}

// The step's share of reading the largest map: the file came from the zone and each step inflates, checks and reads
// its slice of it (a hundred steps and more), while the session plays on.
void run_steps_reading_bulky_map(benchmark::State& state, uint8_t tile)
{
    BenchClock clock;
    sim_host::SimState sim(playing_client(clock), {}, {}, clock);
    auto& client = *sim.client;
    auto const deflated = deflated_bulky_map(tile);
    client.world.map = map::new_map("bulky.lvl");
    session::install_zone_file(client, net::PendingFile { "bulky.lvl", 0, 0 }, deflated);
    session::WorldSnapshot published = session::snapshot_world(client.world);
    for (auto _ : state) {
        state.PauseTiming();
        if (!client.files.map_reading) {
            state.SkipWithError("the map was read whole; shorten the run");
            break;
        }
        clock.advance_ms(10.0);
        state.ResumeTiming();
        step_and_publish(sim, published);
    }
    state.counters["deflated_bytes"] = static_cast<double>(deflated.size());
    state.counters["read_per_step"]
        = benchmark::Counter(static_cast<double>(client.files.map_reading ? client.files.map_reading->spent : 0),
            benchmark::Counter::kAvgIterations);
    state.counters["percent_of_tick"]
        = benchmark::Counter(1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void whole_step_reading_64_mib_map(benchmark::State& state) { run_steps_reading_bulky_map(state, 1); }
BENCHMARK(whole_step_reading_64_mib_map)->Unit(benchmark::kMicrosecond)->Iterations(100);

void whole_step_reading_64_mib_map_of_squares(benchmark::State& state) { run_steps_reading_bulky_map(state, 219); }
BENCHMARK(whole_step_reading_64_mib_map_of_squares)->Unit(benchmark::kMicrosecond)->Iterations(100);

}
