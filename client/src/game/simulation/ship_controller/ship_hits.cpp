// Weapon hits on the own ship: damage, shields, random damage, the records, prizes lost, death.
#include "simulation/ship_controller/ship_hits.h"

#include "base/arith.h"
#include "base/seeded_random.h"
#include "net/packet/c2s.h"
#include "simulation/bomb_splash.h"
#include "simulation/prize/prizes.h"
#include "simulation/ship_controller/ship_rules.h"
#include "simulation/simulation_log_targets.h"
#include "simulation/weapon_info.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quellix::simulation::ship_controller {

namespace {

using arena_settings::ArenaSettings;
using player::Player;

/// The largest figure a damage record carries.
constexpr int64_t RECORD_CAP = 0x7FFF;
constexpr uint16_t WEAPON_TYPE_BITS = 0x1F;
// The weapon word's type of a direct hit by a bomb, a proximity bomb and a thor.
constexpr uint16_t DIRECT_BOMB_TYPE = 9;
constexpr uint16_t DIRECT_PROXIMITY_TYPE = 10;
constexpr uint16_t DIRECT_THOR_TYPE = 11;

struct Damage {
    int64_t amount { 0 };
    /// Bullets, bursts and armed shrapnel hit for a random part of their damage.
    bool random { false };
};

int64_t bullet_damage(ArenaSettings const& settings, int64_t level)
{
    return int64_t { settings.bullet_damage } + level * settings.bullet_damage_per_level;
}

Damage splash_damage(ShipStats& stats, Player const& own, WeaponEvent const& event, HitContext const& context)
{
    WeaponDescription const& shot = event.description;
    bool const thor = shot.type == WEAPON_THOR;
    uint32_t flags
        = (thor ? SPLASH_THOR : 0) | (uint32_t { shot.emp_flag } << 8) | (shot.bounces_left != 0 ? SPLASH_BOUNCED : 0);
    if (!thor)
        flags |= uint32_t { shot.bomb_level } << SPLASH_LEVEL_SHIFT;
    bool const own_weapon = event.owner == own.id;
    std::optional<player::IntVec2> shooter;
    if (!own_weapon) {
        Player const* owner = context.players.find_player(event.owner);
        if (owner != nullptr && owner->position_valid != 0)
            shooter = owner->position;
    }
    SplashResult const splash = compute_bomb_splash(context.settings, flags, own.ship == arena_settings::SPECTATOR_SHIP,
        own.position, player::IntVec2 { event.x, event.y }, shooter);
    int64_t const damage = splash.damage;
    // Another ship's EMP bomb stops the recharge for a time that falls with the distance from the centre.
    if (!own_weapon && shot.emp_flag != 0 && damage > 0 && splash.damage_base > 0) {
        int64_t const shutdown = int64_t { context.settings.emp_shutdown_time } * damage / splash.damage_base;
        if (shutdown > 0 && (own.status & player::STATUS_SAFE_ZONE) == 0)
            stats.recharge_stop_timer = static_cast<uint32_t>(std::min<int64_t>(shutdown, UINT32_MAX));
    }
    return Damage { damage, false };
}

Damage weapon_damage(ShipStats& stats, Player const& own, WeaponEvent const& event, HitContext const& context)
{
    WeaponDescription const& shot = event.description;
    ArenaSettings const& settings = context.settings;
    bool const direct = event.kind == WeaponEventKind::Hit && event.player == own.id;
    switch (shot.type) {
    case WEAPON_BULLET:
    case WEAPON_BOUNCING_BULLET:
        if (!direct)
            return {};
        return Damage { bullet_damage(settings, bullet_level(shot)), true };
    case WEAPON_BURST:
        if (!direct)
            return {};
        return Damage { settings.burst_damage, true };
    case WEAPON_SHRAPNEL: {
        if (!direct)
            return {};
        int64_t const level = shot.type_byte_2;
        bool const armed = shot.type_byte_3 == 0;
        if (!armed)
            return Damage { level * settings.inactive_shrapnel_damage, false };
        return Damage { int64_t { settings.shrapnel_damage_ratio } * bullet_damage(settings, level) / 1000, true };
    }
    case WEAPON_BOMB:
    case WEAPON_PROXIMITY_BOMB:
    case WEAPON_THOR:
        return splash_damage(stats, own, event, context);
    default:
        return {};
    }
}

// Shields take off the share of the damage that the shield time left is of the whole. A shield time of 0 (a
// settings change while the shields run) counts as full shields, and the reduction never exceeds the damage.
int64_t shielded(ShipStats const& stats, arena_settings::ShipSettings const& block, int64_t damage)
{
    if (damage <= 0 || stats.shields_timer == 0)
        return damage;
    if (block.shields_time == 0)
        return 0;
    uint64_t const reduction = static_cast<uint64_t>(damage) * stats.shields_timer / block.shields_time;
    return reduction >= static_cast<uint64_t>(damage) ? 0 : damage - static_cast<int64_t>(reduction);
}

// A random part of the damage, drawn from the local centisecond clock: a whole point count up to about the
// square root of d^2 (in points).
int64_t random_damage(int64_t damage, base::Clock const& clock)
{
    uint32_t const now = clock.tick(0);
    // The Park-Miller step on the exact product.
    constexpr auto park_miller_modulus = static_cast<uint32_t>(base::PARK_MILLER_MODULUS);
    auto value = static_cast<uint32_t>(
        uint64_t { now } * base::PARK_MILLER_MULTIPLIER % park_miller_modulus + base::SEEDED_GENERATOR_ADDEND);
    if (static_cast<int32_t>(value) <= 0)
        value = base::wrap_add_u32(value, park_miller_modulus);
    auto const amount = static_cast<uint32_t>(damage);
    // At most 4 294 967 after the division, so the modulus is never 0.
    uint32_t const modulus = base::wrap_mul_u32(amount / 1000, amount) / 1000 + 1;
    return int64_t { base::trunc_sat_cast<int32_t>(std::sqrt(static_cast<float>(value % modulus))) } * 1000;
}

uint16_t record_weapon_word(WeaponEvent const& event, bool direct)
{
    WeaponDescription const& shot = event.description;
    uint16_t word = pack_weapon_info(shot);
    if (!direct || event.direct_hit != 1)
        return word;
    uint16_t type = word & WEAPON_TYPE_BITS;
    if (shot.type == WEAPON_THOR)
        type = DIRECT_THOR_TYPE;
    else if (shot.type == WEAPON_BOMB && shot.mine_flag == 0)
        type = DIRECT_BOMB_TYPE;
    else if (shot.type == WEAPON_PROXIMITY_BOMB && shot.mine_flag == 0)
        type = DIRECT_PROXIMITY_TYPE;
    return static_cast<uint16_t>((word & ~WEAPON_TYPE_BITS) | type);
}

uint32_t xorshift(uint32_t state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Prizes a hit never takes away: warps, full charges, engine shut-downs, super, shields and multiprizes.
constexpr std::array<uint32_t, 6> NEVER_TAKEN { 7, 13, 14, 17, 18, 25 };

// A heavy hit on a ship that was nearly full may take a prize away, the more likely the stronger the ship's
// damage factor and the weaker the hit.
void maybe_take_prize(ShipStats& stats, Player const& own, int64_t damage, uint32_t energy_before, HitContext& context)
{
    auto const* block = context.settings.ship(stats.ship);
    if (block == nullptr || block->damage_factor == 0 || stats.bounty == 0)
        return;
    uint32_t const nearly_full = stats.maximum_energy >= 10'000 ? stats.maximum_energy - 10'000 : 0;
    if (energy_before >= nearly_full)
        return;
    // In 64 bits the product cannot overflow and, with damage of at least 1, n is at least 1; the guard keeps
    // a remainder by n defined whatever changes above.
    int64_t const n = int64_t { block->damage_factor } * 200'000 / damage + 1;
    if (n <= 0)
        return;
    uint32_t state
        = xorshift(static_cast<uint32_t>(own.position.y) ^ static_cast<uint32_t>(own.position.x) ^ context.tick);
    if (int64_t { state } % n != 0)
        return;
    uint32_t kind = NEVER_TAKEN[0];
    // The generator has a full period, so the draws leave the excluded kinds after a few steps.
    while (std::find(NEVER_TAKEN.begin(), NEVER_TAKEN.end(), kind) != NEVER_TAKEN.end()) {
        state = xorshift(state);
        kind = state % (prize::PRIZE_KIND_LAST + 1);
    }
    auto const taken = prize::grant_prize(context.settings, stats, static_cast<int32_t>(context.tick),
        -static_cast<int32_t>(kind), &context.messages, true);
    if (!taken)
        SHIP_CONTROLLER_LOG.error("{}", prize::to_string(taken.error()));
}

void die(ShipStats& stats, Player& own, WeaponEvent const& event, HitContext& context)
{
    if (context.damage_reports_wanted && !stats.damage_records.empty()) {
        for (auto const& packet : net::packet::build_damage_report(stats.damage_records))
            send_reliable_logged(context.sink, packet, SHIP_CONTROLLER_LOG);
        stats.damage_records.clear();
    }
    own.respawn_countdown = static_cast<uint16_t>(std::min<uint32_t>(respawn_countdown(context.settings), UINT16_MAX));
    stats.died = 1;
    send_reliable_logged(context.sink, net::packet::build_death_report(event.owner, stats.bounty), SHIP_CONTROLLER_LOG);
}

}

bool apply_weapon_hit(ShipStats& stats, WeaponEvent const& event, HitContext& context)
{
    Player* own = context.players.player_mut();
    if (own == nullptr || own->respawn_countdown != 0 || own->position_valid == 0)
        return false;
    if (event.kind != WeaponEventKind::Ended && event.kind != WeaponEventKind::Hit)
        return false;

    Damage const base = weapon_damage(stats, *own, event, context);
    int64_t damage = base.amount;
    if (auto const* block = context.settings.ship(stats.ship))
        damage = shielded(stats, *block, damage);
    if (!context.settings.exact_damage && damage > 0 && base.random)
        damage = random_damage(damage, context.clock);
    if (is_flag_carrier(*own, context.settings))
        damage = damage * context.settings.flag_carrier_damage_factor / 1000;
    if (damage < 1)
        return false;
    if ((own->status & player::STATUS_SAFE_ZONE) != 0)
        return true;

    bool const direct = event.kind == WeaponEventKind::Hit && event.player == own->id;
    bool const own_weapon = event.owner == own->id;
    uint32_t const energy_before = stats.energy;
    stats.damage_records.push_back(net::packet::DamageRecord { context.tick, event.owner,
        record_weapon_word(event, direct), static_cast<uint16_t>(std::min<int64_t>(energy_before / 1000, RECORD_CAP)),
        static_cast<uint16_t>(std::min<int64_t>(damage / 1000, RECORD_CAP)) });
    bool const emptied = damage > energy_before;
    stats.energy = emptied ? 0 : energy_before - static_cast<uint32_t>(damage);
    stats.hits_taken = base::sat_add(stats.hits_taken, 1u);

    // The own weapons can empty the ship but never kill it.
    if (emptied && !own_weapon) {
        die(stats, *own, event, context);
        return true;
    }
    maybe_take_prize(stats, *own, damage, energy_before, context);
    return true;
}

}
