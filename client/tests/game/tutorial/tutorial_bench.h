// A small arena for the director's tests: the own pilot (id 1) with a ship state, the companion (id 2), an
// empty weapon list, the built-in settings and a director, stepped one tick at a time.
#pragma once

#include "arena_settings/arena_settings.h"
#include "tutorial/tutorial_director.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellix::test {

inline constexpr int32_t TILE = 16000;

/// The centre of a tile, in thousandths of a pixel.
inline player::IntVec2 tile_centre(int32_t x, int32_t y) { return { x * TILE + TILE / 2, y * TILE + TILE / 2 }; }

struct TutorialBench {
    player::PlayerTable players;
    simulation::WeaponList weapons;
    arena_settings::ArenaSettings settings = arena_settings::default_arena_settings();
    simulation::ShipStats ship;
    uint32_t now { 1000 };
    tutorial::TutorialDirector director = tutorial::tutorial_director_new(1000);
    bool with_ship { true };

    TutorialBench()
    {
        auto own = player::new_player(1, "Pilot", "", 1, 0, 0, 0, false);
        own.position = tile_centre(512, 512);
        own.position_valid = 1;
        (void)players.add_player(std::move(own));
        players.set_own_id(1);
        auto drone = player::new_player(tutorial::COMPANION_ID, "Drone", "", 8, 1, 0, 0, false);
        drone.position = { 8'200'000, 7'816'000 };
        drone.position_valid = 1;
        (void)players.add_player(std::move(drone));
        ship.maximum_energy = 1'500'000;
        ship.energy = ship.maximum_energy;
    }

    tutorial::TutorialArena arena() { return { players, weapons, settings, with_ship ? &ship : nullptr }; }
    player::Player& own() { return *players.player_mut(); }
    player::Player& companion() { return *players.find_player_mut(tutorial::COMPANION_ID); }

    /// `count` ticks of the director, the clock and the pace moving together.
    void tick(uint32_t count = 1)
    {
        for (uint32_t i = 0; i < count; ++i) {
            ++now;
            director.pace.last_tick = now;
            tutorial::tutorial_tick(director, arena(), now);
        }
    }

    /// Makes lesson `index` current and starts it, dropping the lines that went before.
    void start_stage(uint64_t index)
    {
        director.current_stage = index;
        director.stage_started = false;
        tick();
        director.outbox.clear();
    }

    std::vector<std::string> take_lines()
    {
        auto lines = std::move(director.outbox);
        director.outbox.clear();
        return lines;
    }

    /// The lines of a kind, in order.
    std::vector<std::string> lines_of(std::string_view kind)
    {
        std::vector<std::string> found;
        std::string const key = "{\"kind\":\"" + std::string(kind) + "\"";
        for (auto const& line : director.outbox) {
            if (line.starts_with(key))
                found.push_back(line);
        }
        return found;
    }

    /// A weapon hit on `victim` by the own pilot, as the weapon step reports it.
    simulation::WeaponEvent hit(player::PlayerId victim, uint8_t type, uint8_t mine = 0) const
    {
        simulation::WeaponEvent event;
        event.kind = simulation::WeaponEventKind::Hit;
        event.player = victim;
        event.owner = 1;
        event.description.type = type;
        event.description.mine_flag = mine;
        return event;
    }

    void hooks(simulation::WeaponEvents const& events)
    {
        tutorial::tutorial_hooks(director, players, events, settings, now);
    }
};

}
