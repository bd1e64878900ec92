// Builds World snapshots for view and application tests: the connection's phase and tick, players placed in
// pixels, the own player flying or spectating, weapons, balls, map objects and messages, the chat's flags, the
// statbox and its select box, and a tutorial, each a line of the test.
#pragma once

#include "player/player.h"
#include "session/world.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

    /// The own player in `ship` (1 to 8, or the spectator's seat), flying or spectating; the first call adds it as
    /// "Pilot" (id 1) in the middle of the map.
    WorldBuilder& own_ship(uint8_t ship);

    /// The chat's two view flags: the line is open, the history is shown.
    WorldBuilder& chat_flags(bool input_open, bool history_mode);
    /// The chat line's typed text.
    WorldBuilder& chat_line(std::string text);
    /// The pointer's chat selection, as its text.
    WorldBuilder& chat_selection(std::string text);
    /// A message line in the chat's log, as the zone's chat packet of `type` adds it.
    WorldBuilder& chat_message(uint8_t type, std::string sender, std::string text);
    /// A select box open over the statbox (or none).
    WorldBuilder& select_box(bool open);
    /// Auto-hide hid the statbox (or it shows).
    WorldBuilder& statbox_hidden(bool hidden);
    /// The tutorial at the lesson `lesson` (a stage id: "rotate", "radar", "esc", ...), paused or over as told.
    WorldBuilder& tutorial(std::string_view lesson, bool paused = false, bool finished = false);

    /// The arena settings, copied for changing.
    arena_settings::ArenaSettings& settings();

    session::World& world() { return m_world; }
    session::World const& get() const { return m_world; }

private:
    session::World m_world;
    std::shared_ptr<arena_settings::ArenaSettings> m_settings;
};

}
