// Weapon hits on the own ship: the energy a weapon event takes (direct hits, bomb splash, EMP, shields, random
// damage, the flag carrier's factor), the damage records of the damage report, the prize a hit may take away,
// and the death with its reports to the zone.
#pragma once

#include "arena_settings/arena_settings.h"
#include "base/clock.h"
#include "player/player.h"
#include "simulation/packet_sink.h"
#include "simulation/ship_stats.h"
#include "simulation/timed_messages.h"
#include "simulation/weapon_simulation.h"

#include <cstdint>

namespace quellix::simulation::ship_controller {

/// What a hit needs besides the ship and the event.
struct HitContext {
    player::PlayerTable& players;
    arena_settings::ArenaSettings const& settings;
    OutgoingPacketSink& sink;
    /// Where a prize taken away is announced.
    TimedMessageList& messages;
    /// The local clock the random damage draws from.
    base::Clock const& clock;
    /// The connection's current tick, the damage records' stamp.
    uint32_t tick { 0 };
    /// The zone wants damage reports: a death sends the records first.
    bool damage_reports_wanted { false };
};

/// Applies one weapon event of kind Ended or Hit to the own ship. False when the event does not concern the own
/// ship; true when it took damage, was shielded by the safe zone, or died (which sends the damage report when
/// wanted and the death report, and starts the respawn countdown).
bool apply_weapon_hit(ShipStats& stats, WeaponEvent const& event, HitContext& context);

}
