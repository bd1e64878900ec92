// The fresh World, its copy for a snapshot, and the small queries the session asks of it.
#include "session/world.h"

#include "base/arith.h"

namespace quellix::session {

arena_settings::SharedArenaSettings shared_default_arena_settings()
{
    // Decoded once: every session starts from the same record, and a shared const record is never changed.
    static arena_settings::SharedArenaSettings const shared
        = std::make_shared<arena_settings::ArenaSettings const>(arena_settings::default_arena_settings());
    return shared;
}

World clone_world(World const& source)
{
    // Every member copies itself: the large ones share their storage, the settings are a shared const record, what
    // only the simulation uses is left out, and everything else is copied whole.
    return source;
}

WorldSnapshot snapshot_world(World const& world) { return std::make_shared<World const>(clone_world(world)); }

simulation::ship_controller::ShipController* own_ship_controller(World& world)
{
    return std::get_if<simulation::ship_controller::ShipController>(&world.controller);
}

simulation::ship_controller::ShipController const* own_ship_controller(World const& world)
{
    return std::get_if<simulation::ship_controller::ShipController>(&world.controller);
}

simulation::spectate_controller::SpectateController* spectate_controller(World& world)
{
    return std::get_if<simulation::spectate_controller::SpectateController>(&world.controller);
}

simulation::spectate_controller::SpectateController const* spectate_controller(World const& world)
{
    return std::get_if<simulation::spectate_controller::SpectateController>(&world.controller);
}

player::IntVec2 drawn_position(player::Player const& player)
{
    return { base::sat_add(player.position.x, player.display_correction.x),
        base::sat_add(player.position.y, player.display_correction.y) };
}

}
