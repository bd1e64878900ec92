// The ship reset: the own ship's state for a new ship or a spawn, from the ship's settings block. It lives beside
// the prizes because it draws the initial bounty's prizes, so that the ship's state never includes them.
#include "simulation/ship_stats.h"

#include "simulation/prize/prizes.h"

#include <algorithm>

namespace quellix::simulation {

namespace {

// Returns the bit only for a status of exactly 2; any other status gives 0, so the ship does not
// start owning that item.
uint8_t owned_from_start(uint8_t status, uint8_t bit) { return status == 2 ? bit : 0; }

}

// Zeroes the counters, timers and owned bits first, so a ship number with no settings block
// returns a ship that has nothing, with status 0 and no fire gates set. Otherwise each stat is its
// initial value capped by its maximum; energy is kept in thousandths, so an initial 1500 under a
// maximum of 1200 gives 1,200,000.
void reset_ship(
    ShipStats& stats, arena_settings::ArenaSettings const& settings, uint32_t seed, uint8_t ship, bool multifire_spawn)
{
    stats.ship = ship;
    stats.shrapnel = 0;
    stats.bounty = 0;
    stats.owned = 0;
    stats.status = 0;
    stats.multifire_on = 0;
    stats.rocket_timer = 0;
    stats.engine_shutdown_timer = 0;
    stats.warp_block_timer = 0;
    stats.recharge_stop_timer = 0;
    stats.super_timer = 0;
    stats.shields_timer = 0;
    stats.portal_timer = 0;
    stats.repelled_timer = 0;
    auto const* block = settings.ship(ship);
    if (block == nullptr)
        return;

    stats.status = player::STATUS_FLASH;
    // All four fire gates start at `seed`, the same value that seeds the initial prize draws
    // below.
    stats.bullet_gate = seed;
    stats.bomb_gate = seed;
    stats.repel_gate = seed;
    stats.item_gate = seed;

    stats.maximum_energy = std::min(uint32_t { block->initial_energy }, uint32_t { block->maximum_energy }) * 1000;
    stats.recharge = std::min(block->initial_recharge, block->maximum_recharge);
    stats.rotation_speed = std::min(block->initial_rotation, block->maximum_rotation);
    stats.thrust = std::min(block->initial_thrust, block->maximum_thrust);
    stats.top_speed = std::min(block->initial_speed, block->maximum_speed);
    stats.guns = std::min(block->initial_guns, block->maximum_guns);
    stats.bombs = std::min(block->initial_bombs, block->maximum_bombs);
    stats.repels = std::min(block->initial_repels, block->maximum_repels);
    stats.bursts = std::min(block->initial_bursts, block->maximum_bursts);
    stats.decoys = std::min(block->initial_decoys, block->maximum_decoys);
    stats.thors = std::min(block->initial_thors, block->maximum_thors);
    stats.bricks = std::min(block->initial_bricks, block->maximum_bricks);
    stats.rockets = std::min(block->initial_rockets, block->maximum_rockets);
    stats.portals = std::min(block->initial_portals, block->maximum_portals);
    // Only stealth, cloak, X-radar and antiwarp can be owned from the start; every other owned
    // bit, multifire among them, can come only from the initial prizes.
    stats.owned = static_cast<uint8_t>(owned_from_start(block->stealth_status, OWNED_STEALTH)
        | owned_from_start(block->cloak_status, OWNED_CLOAK) | owned_from_start(block->xradar_status, OWNED_XRADAR)
        | owned_from_start(block->antiwarp_status, OWNED_ANTIWARP));
    stats.energy = stats.maximum_energy;

    // Every weight counts here, including kinds that prize_weights_nonzero ignores, and the number
    // of prizes drawn equals the block's initial bounty.
    bool const any_weight = std::any_of(
        settings.prize_weights.begin(), settings.prize_weights.end(), [](uint8_t weight) { return weight != 0; });
    if (any_weight)
        prize::grant_initial_prizes(settings, stats, static_cast<int32_t>(seed), block->initial_bounty);
    // The initial prizes may have raised the maximum.
    stats.energy = stats.maximum_energy;
    // Set after the draw, so the bounty is exactly the block's initial bounty, whatever granting
    // the prizes did to it.
    stats.bounty = block->initial_bounty;
    // Multifire is switched on only when the spawn asks for it and the initial prizes gave the
    // ship multifire.
    if (multifire_spawn && (stats.owned & OWNED_MULTIFIRE) != 0)
        stats.multifire_on = 1;
}

}
