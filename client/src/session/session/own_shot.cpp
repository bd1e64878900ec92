// The own ship's shot of a tick: its weapon word and its launch.
#include "session/own_shot.h"

#include "map/map.h"
#include "session/client.h"
#include "session/position.h"
#include "simulation/weapon_info.h"
#include "simulation/weapon_simulation.h"

namespace quellix::session {

uint16_t own_shot_word(simulation::ShipStats const& stats, player::Player const& own)
{
    // A shot type of WEAPON_NONE, or a ship still counting down to its respawn, gives 0, which
    // every caller reads as no shot this tick; otherwise the word is the shot's stats packed into
    // 16 bits.
    if (stats.shot.type == simulation::WEAPON_NONE || own.respawn_countdown != 0)
        return 0;
    return simulation::pack_weapon_info(stats.shot);
}

void fire_own_shot(Client& client)
{
    auto& world = client.world;
    auto const* ship = own_ship_controller(world);
    auto const* own = world.players.player();
    if (ship == nullptr || own == nullptr || own_shot_word(ship->stats, *own) == 0 || own->position_valid == 0)
        return;
    // This is the same point the position report gives for this tick, so with the `pixel` trigger
    // the shot leaves from the probed point rather than from the stored position.
    auto const [x, y] = reported_point(world.map, *world.settings, *own, client.reporter.triggers().pixel);
    // reported_point gives whole pixels, while the weapons in flight are spawned in units, so both
    // axes are converted back here.
    int32_t const x_units = map::pixels_to_units(x);
    int32_t const y_units = map::pixels_to_units(y);
    auto const& shot = ship->stats.shot;
    simulation::spawn_weapons(world.arena.weapons, *own, x_units, y_units, own->velocity.x, own->velocity.y,
        own->rotation, shot, *world.settings, client.connection.tick_counter());
    auto const sound = fired_weapon_sound(shot);
    if (sound != sound::SoundId::None)
        client.sounds.place_sound(sound, x_units, y_units);
}

}
