// The own ship's shot of a tick, which the ship's controller leaves in its state: its weapon word for the position
// report, and the controller's weapon step, in which the shot leaves the ship and joins the weapons in flight.
#pragma once

#include "player/player.h"
#include "simulation/ship_stats.h"

#include <cstdint>

namespace quellix::session {

struct Client;

/// The weapon word of the shot the controller left this tick: 0 when it fired nothing or the ship is dead.
uint16_t own_shot_word(simulation::ShipStats const& stats, player::Player const& own);

/// The controller's weapon step, once per tick in the playing phase: a shot of the tick joins the weapons in
/// flight at once, from the point the position report gives (the path probe's with the `pixel` trigger), with
/// its sound there. Nothing without an own ship, a shot, or a known position.
void fire_own_shot(Client& client);

}
