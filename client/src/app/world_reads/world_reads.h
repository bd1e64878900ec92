// What the application reads of a session's World where the answer needs working out: the tutorial's state and
// the command its guide's keys post, the own ship, whether the session is in its arena, and the statbox's mode
// and hidden flag. Plain fields (the chat's flags, the selection's text, the identity) are read where they are
// needed; whether typed text goes to the chat line is the simulation's own rule (sim_input::chat_takes_text).
#pragma once

#include "input/key_code.h"
#include "session/world.h"
#include "statbox/statbox.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quellix::app {

/// The tutorial as the application sees it.
struct TutorialState {
    bool paused { false };
    bool finished { false };
    /// The current lesson opens the in-game menu.
    bool menu_stage { false };
    bool operator==(TutorialState const&) const = default;
};

/// None when no tutorial runs in the session.
std::optional<TutorialState> tutorial_state(session::World const& world);

/// A tutorial pause holds every key: the tutorial is paused and not over.
bool tutorial_pause_holds(session::World const& world);

/// The command a key of the tutorial's guide posts now ("advance" at the lessons that wait for it, "skip" while
/// the tutorial runs); none for any other key, or when no tutorial runs.
std::optional<std::string_view> tutorial_key_command(session::World const& world, input::KeyCode key);

/// The own player's ship (1 to 8, or the spectator's); none without an own player.
std::optional<uint8_t> own_ship(session::World const& world);

/// The session is in its arena (the tutorial's included) with its own player, where centre messages are drawn.
bool in_arena(session::World const& world);

/// The statbox's mode, which the settings menu shows.
statbox::StatboxMode statbox_mode(session::World const& world);

/// Auto-hide hid the statbox: the page keys then only show it again.
bool statbox_hidden(session::World const& world);

}
