// The death-clip recorder's frame in a busy fight: 64 ships and 256 weapons in view, all moving, three weapons
// replaced by new ones every tick (so weapons vanish and new ones are entered), with the frame ring full. Target:
// at most 1% of the 10 ms tick (`tick_share` at most 0.01). The moves and replacements are timed too; they are a
// few hundred additions. `clip_bytes` is the size of the 551-frame clip of such a fight, against MAX_CLIP_BYTES.
#include "bench_numbers.h"

#include "death_clip/recorder.h"
#include "player/player.h"
#include "simulation/weapon_simulation.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace quellix;
using quellix::bench::Numbers;

constexpr int BUSY_SHIPS = 64;
constexpr int BUSY_WEAPONS = 256;
constexpr int REPLACED_PER_TICK = 3;
constexpr int32_t CENTRE = 8'192'000;
constexpr double TICK_SECONDS = 0.010;

struct BusyFight {
    explicit BusyFight(Numbers& numbers)
    {
        auto own = player::new_player(1, "Pilot", "", 1, 0, 0, 0, false);
        own.position = { CENTRE, CENTRE };
        own.position_valid = 1;
        (void)players.add_player(std::move(own));
        players.set_own_id(1);
        for (int i = 0; i < BUSY_SHIPS; ++i) {
            auto ship = player::new_player(static_cast<player::PlayerId>(i + 2), "pilot", "",
                static_cast<uint8_t>(i % 8 + 1), static_cast<uint16_t>(i % 2), 0, 0, false);
            ship.position
                = { CENTRE + numbers.between(-400'000, 400'000), CENTRE + numbers.between(-300'000, 300'000) };
            ship.velocity = { numbers.between(-2000, 2000), numbers.between(-2000, 2000) };
            ship.position_valid = 1;
            (void)players.add_player(std::move(ship));
        }
        uint8_t const kinds[]
            = { simulation::WEAPON_BULLET, simulation::WEAPON_BOUNCING_BULLET, simulation::WEAPON_BOMB,
                  simulation::WEAPON_PROXIMITY_BOMB, simulation::WEAPON_BURST, simulation::WEAPON_DECOY };
        for (int i = 0; i < BUSY_WEAPONS; ++i) {
            simulation::Weapon weapon;
            weapon.description.type = kinds[numbers.next() % 6];
            weapon.description.bounces_left = 2;
            weapon.x = CENTRE + numbers.between(-400'000, 400'000);
            weapon.y = CENTRE + numbers.between(-300'000, 300'000);
            weapon.velocity_x = numbers.between(-3000, 3000);
            weapon.velocity_y = numbers.between(-3000, 3000);
            weapon.serial = next_serial++;
            weapon.owner = static_cast<player::PlayerId>(i % BUSY_SHIPS + 2);
            weapons.push_back(weapon);
        }
        recorder.set_clip_upload_target(death_clip::ClipTarget { "https://clips.example/up", "token" });
        input.players = &players;
        input.view_width = 1920;
        input.view_height = 1080;
        input.view_frequency = 0;
        input.own_id = 1;
        input.flying = true;
        input.own_energy = 1500;
    }

    // Everything moves a tick on (bouncing back inside the view), and the oldest weapons give way to new ones.
    void step()
    {
        tick = (tick + 1) & 0x7FFF'FFFF;
        for (std::size_t slot = 0; slot < players.size(); ++slot) {
            if (players.record(slot).id == 1)
                continue;
            auto& ship = players.record_mut(slot);
            if (std::abs(ship.position.x + ship.velocity.x - CENTRE) > 400'000)
                ship.velocity.x = -ship.velocity.x;
            if (std::abs(ship.position.y + ship.velocity.y - CENTRE) > 300'000)
                ship.velocity.y = -ship.velocity.y;
            ship.position.x += ship.velocity.x;
            ship.position.y += ship.velocity.y;
            ship.last_update_tick = tick;
        }
        for (auto& weapon : weapons) {
            if (std::abs(weapon.x + weapon.velocity_x - CENTRE) > 400'000)
                weapon.velocity_x = -weapon.velocity_x;
            if (std::abs(weapon.y + weapon.velocity_y - CENTRE) > 300'000)
                weapon.velocity_y = -weapon.velocity_y;
            weapon.previous_x = weapon.x;
            weapon.previous_y = weapon.y;
            weapon.x += weapon.velocity_x;
            weapon.y += weapon.velocity_y;
            weapon.tick = tick;
        }
        for (int i = 0; i < REPLACED_PER_TICK; ++i) {
            auto& weapon = weapons[replaced++ % weapons.size()];
            weapon.serial = next_serial++;
            weapon.spawn_tick = tick;
        }
        input.weapons = weapons;
        input.tick = tick;
        input.weapon_step_tick = tick;
        recorder.record_clip_frame(input);
    }

    death_clip::ClipRecorder recorder;
    player::PlayerTable players;
    std::vector<simulation::Weapon> weapons;
    death_clip::ClipFrameInput input;
    uint32_t tick { 1'000'000 };
    uint32_t next_serial { 1 };
    std::size_t replaced { 0 };
};

void record_busy_clip_frame_64_ships_256_weapons(benchmark::State& state)
{
    Numbers numbers { 91 };
    BusyFight fight(numbers);
    // Fill the frame ring first: the timed frames evict and reuse the oldest.
    for (std::size_t i = 0; i < death_clip::MAX_CLIP_FRAMES + 100; ++i)
        fight.step();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state)
        fight.step();
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0)
        state.counters["tick_share"] = elapsed.count() / static_cast<double>(state.iterations()) / TICK_SECONDS;
    // Not timed: the size of the clip such a fight makes, against the cap on what a clip may have.
    death_clip::ClipDeath death;
    death.death_tick = fight.tick;
    death.killer = 2;
    fight.recorder.arm_death_clip(death);
    for (int32_t i = 0; i <= death_clip::CLIP_TICKS_AFTER_DEATH; ++i)
        fight.step();
    auto const upload = fight.recorder.take_clip_upload();
    state.counters["clip_bytes"] = upload ? static_cast<double>(upload->bytes.size()) : 0.0;
}
BENCHMARK(record_busy_clip_frame_64_ships_256_weapons)->Unit(benchmark::kMicrosecond);

}
