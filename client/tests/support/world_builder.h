// Builds World snapshots for view tests: the connection's phase and tick, players placed in pixels, the own
// player flying or spectating, weapons, balls, map objects and messages, each a line of the test.
#pragma once

#include "player/player.h"
#include "session/world.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quellix::test {

class WorldBuilder {
public:
    /// A World in play (phase 6) at tick 1000 with the built-in arena settings, no players.
    WorldBuilder();

    WorldBuilder& phase(net::ConnectionPhase phase);
    /// The current tick, the weapons' and balls' step tick, and a tick clock that reads it at time 0.
    WorldBuilder& tick(uint32_t tick);

    /// Adds a player of `ship` (1 to 8, 9 spectator) on `frequency` at pixels (x, y), updated at the current tick.
    player::Player& add_player(
        player::PlayerId id, std::string name, uint8_t ship, uint16_t frequency, int32_t x_pixels, int32_t y_pixels);
    player::Player& player(player::PlayerId id);

    /// The own player flies its ship with `energy` of `maximum` (thousandths).
    WorldBuilder& flying(player::PlayerId id, uint32_t energy = 1'000'000, uint32_t maximum = 1'000'000);
    /// The own player spectates, following `target` (none: free camera).
    WorldBuilder& spectating(player::PlayerId id, player::PlayerId target = player::NO_PLAYER);

    /// The arena settings, copied for changing.
    arena_settings::ArenaSettings& settings();

    session::World& world() { return m_world; }
    session::World const& get() const { return m_world; }

private:
    session::World m_world;
    std::shared_ptr<arena_settings::ArenaSettings> m_settings;
};

}
