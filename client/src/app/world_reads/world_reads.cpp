// The application's reads of a World.
#include "world_reads/world_reads.h"

#include "tutorial/tutorial_director.h"
#include "tutorial/tutorial_guide.h"

namespace quellix::app {

// Returns nullopt when no tutorial director is attached; otherwise the paused and done flags are
// copied from the director's pace, and menu_stage is taken from whatever stage
// tutorial::current_stage reports at the moment of the call.
std::optional<TutorialState> tutorial_state(session::World const& world)
{
    if (!world.tutorial)
        return std::nullopt;
    auto const& director = *world.tutorial;
    return TutorialState { director.pace.paused, director.pace.done, tutorial::current_stage(director).menu_stage };
}

bool tutorial_pause_holds(session::World const& world)
{
    // The null check comes first so the director is never dereferenced when absent, and done
    // outranks paused: a finished tutorial never holds keys even if its paused flag is still set.
    return world.tutorial && world.tutorial->pace.paused && !world.tutorial->pace.done;
}

std::optional<std::string_view> tutorial_key_command(session::World const& world, input::KeyCode key)
{
    if (!world.tutorial)
        return std::nullopt;
    // The choice of command, including which keys have one and at which stage, is made entirely by
    // the guide.
    return tutorial::guide_command_for_key(*world.tutorial, key);
}

std::optional<uint8_t> own_ship(session::World const& world)
{
    auto const* own = world.players.player();
    if (!own)
        return std::nullopt;
    // The ship number is passed through unchanged, with no check of its range here.
    return own->ship;
}

bool in_arena(session::World const& world)
{
    // The own player's arrival comes after the arena's first packet, which clears the centre messages.
    return world.connection.phase == net::ConnectionPhase::Playing && world.players.player() != nullptr;
}

statbox::StatboxMode statbox_mode(session::World const& world) { return world.statbox.mode; }

bool statbox_hidden(session::World const& world) { return world.statbox.hidden; }

}
