// One tick of the player update in a full arena: 255 ships and 2000 weapons in flight (bullets, bouncing
// bullets, bombs with shrapnel, proximity bombs, mines, bursts, decoys and a few repels) on a map strewn with
// walls. Target: at most 5% of the 10 ms tick, 0.5 ms on one core. The arena is copied back before every
// timed tick (outside the timing), so each iteration times the same tick.
#include "bench_maps.h"
#include "bench_numbers.h"

#include "arena_settings/arena_settings.h"
#include "map/map.h"
#include "player/player.h"
#include "simulation/player_simulation.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace quellix;
using quellix::bench::Numbers;

constexpr uint32_t TICK = 1'000'000;
constexpr int SHIPS = 255;
constexpr int WEAPONS = 2000;

// A position on an open tile inside the walls.
player::IntVec2 open_spot(map::Map const& map, Numbers& numbers)
{
    for (;;) {
        int32_t const x = numbers.between(410, 590);
        int32_t const y = numbers.between(410, 590);
        bool open = true;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                open = open
                    && map.grid.at(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)) == map::TILE_EMPTY;
        if (open)
            return { x * map::TILE_UNITS + 8000, y * map::TILE_UNITS + 8000 };
    }
}

struct FullArena {
    FullArena()
        : settings(arena_settings::default_arena_settings())
    {
        Numbers numbers { 2024 };
        map = quellix::bench::walled_map("bench", numbers);
        arena.tick = TICK;
        for (int i = 0; i < SHIPS; ++i) {
            auto record = player::new_player(static_cast<player::PlayerId>(i), "pilot", "",
                static_cast<uint8_t>(i % 8 + 1), static_cast<uint16_t>(i % 10), 0, 0, false);
            record.position = open_spot(map, numbers);
            record.velocity = { numbers.between(-4000, 4000), numbers.between(-4000, 4000) };
            record.position_valid = 1;
            record.last_update_tick = TICK;
            record.rotation = static_cast<uint8_t>(numbers.between(0, 39));
            record.latency_samples = { 3, 4, 5, 4 };
            record.latency_sample_count = 4;
            (void)players.add_player(std::move(record));
        }
        players.set_own_id(0);
        arena.weapons.repel_behavior = simulation::RepelBehavior::Smooth;
        uint8_t const kinds[] = { simulation::WEAPON_BULLET, simulation::WEAPON_BOUNCING_BULLET,
            simulation::WEAPON_BOUNCING_BULLET, simulation::WEAPON_BOMB, simulation::WEAPON_PROXIMITY_BOMB,
            simulation::WEAPON_BOMB, simulation::WEAPON_BURST, simulation::WEAPON_DECOY };
        while (arena.weapons.weapons.size() < WEAPONS) {
            auto const& shooter = players.records()[static_cast<std::size_t>(numbers.between(0, SHIPS - 1))];
            simulation::WeaponDescription shot;
            shot.type = kinds[numbers.next() % 8];
            shot.bounces_left = 2;
            shot.shrapnel_count = static_cast<uint8_t>(numbers.between(0, 4));
            shot.fingerprint = numbers.next();
            shot.mine_flag = numbers.next() % 10 == 0 ? 1 : 0;
            if (arena.weapons.weapons.size() % 200 == 0)
                shot.type = simulation::WEAPON_REPEL;
            player::Player aimed = shooter;
            aimed.rotation = static_cast<uint8_t>(numbers.between(0, 39));
            // Weapons fired over the last 40 ticks, already in flight.
            auto const fired_at = static_cast<uint32_t>(TICK - static_cast<uint32_t>(numbers.between(1, 40)));
            std::size_t const before = arena.weapons.weapons.size();
            simulation::spawn_weapons(arena.weapons, aimed, shooter.position.x, shooter.position.y, shooter.velocity.x,
                shooter.velocity.y, aimed.rotation, shot, settings, fired_at);
            for (std::size_t index = before; index < arena.weapons.weapons.size(); ++index)
                arena.weapons.weapons[index].tick = TICK;
        }
        arena.weapons.weapons.resize(WEAPONS);
        arena.balls.hold = false;
    }

    arena_settings::ArenaSettings settings;
    map::Map map;
    player::PlayerTable players;
    simulation::ArenaState arena;
};

void update_players_full_arena(benchmark::State& state)
{
    FullArena const start;
    for (auto _ : state) {
        state.PauseTiming();
        simulation::ArenaState arena = start.arena;
        player::PlayerTable players = start.players;
        map::Map map = start.map;
        state.ResumeTiming();
        simulation::update_players(arena, players, map, start.settings);
        benchmark::DoNotOptimize(arena.events.data());
        benchmark::ClobberMemory();
    }
    state.counters["weapons"] = static_cast<double>(start.arena.weapons.weapons.size());
}
BENCHMARK(update_players_full_arena)->Unit(benchmark::kMicrosecond);

}
