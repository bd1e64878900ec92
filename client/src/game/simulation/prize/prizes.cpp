// Prize generation, pickup, ageing and granting. The generator step is the one the key schedule uses; all
// remainders are taken of the state as an unsigned number, as every client and the zone take them.
#include "simulation/prize/prizes.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "base/seeded_random.h"
#include "net/packet/c2s.h"
#include "simulation/simulation_log_targets.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

namespace quellix::simulation::prize {

namespace {

using arena_settings::ArenaSettings;
using arena_settings::ShipSettings;
using player::Player;
using player::PlayerTable;

// Keeps an arena's prizes the same on every client: a seeded generator lays prizes on empty tiles,
// each tick ages them, and ships whose box touches one take it, while a prize kind's effect is
// applied to the own ship's stats. update_prizes is the per-tick path: it first makes any draws
// owed since the seed was drawn, then runs pickups, ageing and generation in that order, and
// finally records the tick drawn through. set_prize_seed and enter_arena reset PrizeState.
// PrizeMemory keeps the states of arenas left, keyed by seed, so that a client coming back resumes
// them and catches up. choose_prize turns two generator steps into a weighted kind, and
// grant_prize checks it and hands it to apply_kind, which calls grant_prize again for random
// prizes and the multiprize.
constexpr int32_t MAX_DRAWS = 9999;
// No zone keeps one prize seed this long: a seed said to be older was not drawn for this arena's prizes.
constexpr uint32_t MAX_SEED_AGE_TICKS = 60'000;
// What the draws owed by one seed may cost, in prizes aged and tries drawn: about two milliseconds, which holds
// minutes of a busy arena, however the zone sets its prizes and however often it sends a seed.
constexpr uint64_t CATCH_UP_BUDGET = uint64_t { 1 } << 21;
// A try's cost against that budget: its five generator steps and the walk over the 28 weights.
constexpr uint64_t TRY_COST = 32;
// grant_prize picks the colour: damage when its damage prefix is asked for, plain otherwise.
constexpr TextColour COLOUR_PLAIN = TextColour::Green;
constexpr TextColour COLOUR_DAMAGE = TextColour::Yellow;

// The notice for a kind: `positive` for a granted prize, `negative` for a prize of negative kind.
struct PrizeText {
    std::string_view positive;
    std::string_view negative;
};

// Indexed by the kind's magnitude; grant_prize checks that it is at most PRIZE_KIND_LAST before
// reading. Entry 0 is never shown, since no notice is made for kind 0.
constexpr std::array<PrizeText, PRIZE_KIND_LAST + 1> PRIZE_TEXTS { {
    { "", "" },
    { "Charge rate increased.", "Charge rate decreased." },
    { "Maximum energy level increased.", "Maximum energy level decreased." },
    { "Rotation speed increased.", "Rotation speed decreased." },
    { "Stealth available.", "Stealth lost." },
    { "Cloak available.", "Cloak lost." },
    { "X-Radar available.", "X-Radar lost." },
    { "Warp!", "Warp!" },
    { "Guns upgraded.", "Guns downgraded." },
    { "Bombs upgraded.", "Bombs downgraded." },
    { "Bouncing bullets.", "Bouncing bullets lost." },
    { "Thrusters upgraded.", "Thrusters downgraded." },
    { "Top speed increased.", "Top speed reduced." },
    { "Full charge.", "Energy depleted." },
    { "Engines shut-down.", "Engines shut-down (severe)." },
    { "MultiFire bullets.", "MultiFire lost." },
    { "Proximity bombs.", "Proximity bombs lost." },
    { "Temporary SuperPower!", "" },
    { "Temporary Shields.", "" },
    { "Shrapnel increased.", "Shrapnel reduced." },
    { "AntiWarp available.", "AntiWarp lost." },
    { "Repeller increased.", "Repeller lost." },
    { "Burst increased.", "Burst lost." },
    { "Decoy increased.", "Decoy lost." },
    { "Thor's hammer increased.", "Thor's hammer lost." },
    { "MultiPrize!", "" },
    { "Brick increased.", "Brick lost." },
    { "Rocket Increased.", "Rocket lost." },
    { "Portal increased.", "Portal lost." },
} };

// Remainders are taken of the state read as unsigned: a state of -1 becomes 4294967295, so `% 10`
// gives 5 rather than -1.
int32_t step(int32_t state) { return base::schrage_step(state); }
uint32_t as_unsigned(int32_t value) { return static_cast<uint32_t>(value); }

// A linear search of a short list.
bool is_one_of(int32_t kind, std::initializer_list<int32_t> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// prize_weights[kind - 1] holds the weight of `kind`. The result is true when any kind from 1 to
// PRIZE_KIND_LAST that is not excluded has a nonzero weight; excluding 0 changes nothing.
bool weights_nonzero_except(ArenaSettings const& settings, std::initializer_list<int32_t> excluded)
{
    for (int32_t kind = 1; kind <= PRIZE_KIND_LAST; ++kind) {
        if (settings.prize_weights[static_cast<std::size_t>(kind - 1)] != 0 && !is_one_of(kind, excluded))
            return true;
    }
    return false;
}

// Kinds that a random prize (kind 0 and the multiprize) never gives.
constexpr std::initializer_list<int32_t> NOT_RANDOM { 0, 7, 14, 17, 18, 25 };

// What one kind did: the kind reported back (13 where it turned into a charge), whether it met its limit, and
// whether it shows a notice.
struct Applied {
    // The kind grant_prize reports, before the sign is put back.
    int32_t kind { 0 };
    // Set when the change met the ship's bound; this adds " MAX" or " MIN" to the notice.
    bool limit { false };
    // Cleared to keep the suffix off even at the limit.
    bool suffix { true };
    // When it is not empty, this replaces the table's text for the granted kind.
    std::string_view text_override {};
};

// Draws for a random prize from `state` until a kind it may give comes; 0 when none came in 9999 draws.
int32_t draw_random_kind(ArenaSettings const& settings, int32_t& state)
{
    // Each draw advances `state` by choose_prize's two steps, with no negatives. The state is
    // passed by reference, so the multiprize's successive draws go on along one sequence.
    for (int32_t draw = 0; draw < MAX_DRAWS; ++draw) {
        int32_t const kind = choose_prize(settings, state, false);
        if (!is_one_of(kind, NOT_RANDOM))
            return kind;
    }
    // With 0, callers grant nothing for this draw.
    return 0;
}

// `field` is the stat changed. Maximum, initial and upgrade are in settings units, and `scale`
// turns them into the stat's units.
struct Gauge {
    uint32_t ShipStats::*field;
    uint16_t maximum;
    uint16_t initial;
    uint16_t upgrade;
    uint32_t scale;
};

// The engine values that prizes 1, 2, 3, 11 and 12 raise by their upgrade (energy in thousandths).
Gauge gauge_of(int32_t kind, ShipSettings const& ship)
{
    // Only kinds 1, 2, 3, 11 and 12 reach this function, so the default is kind 12. Each upgrade
    // is read from the ship word named in its case and cut to 16 bits.
    switch (kind) {
    case 1:
        return Gauge { &ShipStats::recharge, ship.maximum_recharge, ship.initial_recharge,
            static_cast<uint16_t>(ship.ship_word_66), 1 };
    case 2:
        return Gauge { &ShipStats::maximum_energy, ship.maximum_energy, ship.initial_energy,
            static_cast<uint16_t>(ship.ship_word_68), 1000 };
    case 3:
        return Gauge { &ShipStats::rotation_speed, ship.maximum_rotation, ship.initial_rotation,
            static_cast<uint16_t>(ship.ship_word_60), 1 };
    case 11:
        return Gauge { &ShipStats::thrust, ship.maximum_thrust, ship.initial_thrust,
            static_cast<uint16_t>(ship.ship_word_62), 1 };
    default:
        return Gauge { &ShipStats::top_speed, ship.maximum_speed, ship.initial_speed,
            static_cast<uint16_t>(ship.ship_word_64), 1 };
    }
}

bool apply_gauge(ShipStats& stats, Gauge const& gauge, bool negative)
{
    // The sums are taken in 64 bits, so `value + upgrade` cannot wrap. Energy example with scale
    // 1000: a value of 1900000, an upgrade of 150 and a maximum of 2000 give raised 2050000, so
    // the value becomes 2000000 and the function returns true.
    uint32_t& value = stats.*gauge.field;
    uint64_t const upgrade = uint64_t { gauge.upgrade } * gauge.scale;
    uint64_t const maximum = uint64_t { gauge.maximum } * gauge.scale;
    uint64_t const initial = uint64_t { gauge.initial } * gauge.scale;
    if (!negative) {
        uint64_t const raised = value + upgrade;
        value = static_cast<uint32_t>(std::min(raised, maximum));
        return raised > maximum;
    }
    // Lowering stops at 0 and then at the initial value. For example, a value of 1000, an upgrade
    // of 300 and an initial of 800 give 700, so the value is set to 800 and the limit is reported.
    uint64_t const lowered = value > upgrade ? value - upgrade : 0;
    value = static_cast<uint32_t>(std::min<uint64_t>(std::max(lowered, initial), 0xFFFF'FFFFu));
    return lowered < initial;
}

// Levels move by one. Raising is capped at 255 and then at the maximum, so level 3 with maximum 3
// stays 3 and reports the limit. Lowering stops at 0 and at the initial level, and reports when it
// would have gone below the initial.
bool apply_level(uint8_t& level, uint8_t maximum, uint8_t initial, bool negative)
{
    if (!negative) {
        int32_t const raised = std::min<int32_t>(level + 1, 255);
        level = static_cast<uint8_t>(std::min<int32_t>(raised, maximum));
        return raised > maximum;
    }
    int32_t const lowered = level - 1;
    level = static_cast<uint8_t>(std::max<int32_t>(std::max(lowered, 0), initial));
    return lowered < initial;
}

// The returned flag, used as Applied::limit, is true exactly when the bit changed: granting an
// item that was not owned, or removing one that was.
bool apply_item_bit(ShipStats& stats, uint8_t bit, bool negative)
{
    bool const had = (stats.owned & bit) != 0;
    if (!negative) {
        stats.owned = static_cast<uint8_t>(stats.owned | bit);
        return !had;
    }
    stats.owned = static_cast<uint8_t>(stats.owned & ~bit);
    return had;
}

// Raising works as in apply_level. Lowering takes one off a positive count and reports the limit
// only when the count went from 1 to 0; a count of 0 stays 0 with no limit.
bool apply_count(uint8_t& count, uint8_t maximum, bool negative)
{
    if (!negative) {
        int32_t const raised = std::min<int32_t>(count + 1, 255);
        count = static_cast<uint8_t>(std::min<int32_t>(raised, maximum));
        return raised > maximum;
    }
    bool const was_one = count == 1;
    if (count > 0)
        --count;
    return was_one;
}

// The item prizes (stealth, cloak, X-radar, antiwarp): a ship that can never have the item is charged (or
// drained) instead.
Applied apply_status_item(ShipStats& stats, uint8_t status, uint8_t bit, int32_t kind, bool negative)
{
    // Status 0 means the ship can never have the item. The prize then fills or drains energy and
    // is reported as full charge with that text. Its limit is false, so no suffix is added.
    if (status == 0) {
        stats.energy = negative ? 0 : stats.maximum_energy;
        auto const& texts = PRIZE_TEXTS[PRIZE_FULL_CHARGE];
        return Applied { PRIZE_FULL_CHARGE, false, true, negative ? texts.negative : texts.positive };
    }
    return Applied { kind, apply_item_bit(stats, bit, negative) };
}

Result<Applied, PrizeError> apply_kind(ArenaSettings const& settings, ShipSettings const& ship, ShipStats& stats,
    int32_t seed, int32_t kind, bool negative)
{
    // `kind` is a magnitude that grant_prize has already checked, and the sign arrives as
    // `negative`.
    switch (kind) {
    // A random prize draws from a copy of `seed` and grants the drawn kind without a notice and
    // never negated. It reports kind 0, so grant_prize shows nothing for it.
    case 0: {
        if (prize_weights_nonzero(settings)) {
            int32_t state = seed;
            if (int32_t const drawn = draw_random_kind(settings, state); drawn != 0)
                (void)TRY(grant_prize(settings, stats, seed, drawn, nullptr, false));
        }
        return Applied { 0 };
    }
    case 1:
    case 2:
    case 3:
    case 11:
    case 12:
        return Applied { kind, apply_gauge(stats, gauge_of(kind, ship), negative) };
    case 4:
        return apply_status_item(stats, ship.stealth_status, OWNED_STEALTH, kind, negative);
    case 5:
        return apply_status_item(stats, ship.cloak_status, OWNED_CLOAK, kind, negative);
    case 6:
        return apply_status_item(stats, ship.xradar_status, OWNED_XRADAR, kind, negative);
    case 20:
        return apply_status_item(stats, ship.antiwarp_status, OWNED_ANTIWARP, kind, negative);
    // A positive warp changes no stats: pick_up_prizes moves the own ship. A negative warp drains
    // energy and reads as a negative full charge without a suffix.
    case PRIZE_WARP:
        if (!negative)
            return Applied { kind };
        stats.energy = 0;
        return Applied { PRIZE_FULL_CHARGE, false, false, PRIZE_TEXTS[PRIZE_FULL_CHARGE].negative };
    case 8:
        return Applied { kind, apply_level(stats.guns, ship.maximum_guns, ship.initial_guns, negative) };
    case 9:
        return Applied { kind, apply_level(stats.bombs, ship.maximum_bombs, ship.initial_bombs, negative) };
    case 10:
        return Applied { kind, apply_item_bit(stats, OWNED_BOUNCING_BULLETS, negative) };
    case 15:
        return Applied { kind, apply_item_bit(stats, OWNED_MULTIFIRE, negative) };
    case 16:
        return Applied { kind, apply_item_bit(stats, OWNED_PROXIMITY, negative) };
    case PRIZE_FULL_CHARGE:
        stats.energy = negative ? 0 : stats.maximum_energy;
        return Applied { kind };
    // The timer only ever rises, and a negative prize asks for three times the time. With a time
    // of 200, a negative asks for 600, and a timer already at 700 stays at 700.
    case 14: {
        int64_t const time = settings.engine_shutdown_time;
        int64_t const shutdown = negative ? 3 * time : time;
        stats.engine_shutdown_timer = static_cast<uint32_t>(
            std::clamp<int64_t>(std::max<int64_t>(stats.engine_shutdown_timer, shutdown), 0, 0xFFFF'FFFFll));
        return Applied { kind };
    }
    case 17: {
        // Ship words 0 and 2 read as one 32-bit value.
        auto const super_time = as_unsigned(settings.record_i32(
            arena_settings::ship_field_offset(stats.ship, arena_settings::ship_offset::SHIP_WORD_0)));
        if (super_time != 0) {
            // The step is taken of `seed`, times 100 with 32-bit wrap, modulo the super time. For
            // example, a step of 7 gives 700, and with a super time of 500 the draw is 200. The
            // timer is only extended.
            uint32_t const drawn = base::wrap_mul_u32(as_unsigned(step(seed)), 100) % super_time;
            stats.super_timer = std::max(stats.super_timer, drawn);
        }
        return Applied { kind };
    }
    // Shields are set to the ship's time, even when the timer is already higher.
    case 18:
        stats.shields_timer = ship.shields_time;
        return Applied { kind };
    // Raising adds the step, capped at 255 and then at the maximum. Lowering reports the limit
    // whenever the shrapnel reaches 0: shrapnel 3 with step 5 becomes 0 and reports the limit.
    case 19: {
        uint32_t const step_size = ship.shrapnel_step;
        if (!negative) {
            uint32_t const raised = std::min<uint32_t>(stats.shrapnel + step_size, 255);
            stats.shrapnel = static_cast<uint8_t>(std::min<uint32_t>(raised, ship.shrapnel_maximum));
            return Applied { kind, raised > ship.shrapnel_maximum };
        }
        bool const limit = stats.shrapnel <= step_size;
        stats.shrapnel = static_cast<uint8_t>(stats.shrapnel < step_size ? 0 : stats.shrapnel - step_size);
        return Applied { kind, limit };
    }
    case 21:
        return Applied { kind, apply_count(stats.repels, ship.maximum_repels, negative) };
    case 22:
        return Applied { kind, apply_count(stats.bursts, ship.maximum_bursts, negative) };
    case 23:
        return Applied { kind, apply_count(stats.decoys, ship.maximum_decoys, negative) };
    case 24:
        return Applied { kind, apply_count(stats.thors, ship.maximum_thors, negative) };
    case 26:
        return Applied { kind, apply_count(stats.bricks, ship.maximum_bricks, negative) };
    case 27:
        return Applied { kind, apply_count(stats.rockets, ship.maximum_rockets, negative) };
    case 28:
        return Applied { kind, apply_count(stats.portals, ship.maximum_portals, negative) };
    // Every draw of the multiprize goes on from the same running state, so `count` draws give
    // different kinds. A draw of 0 still uses up one of the count, and each kind is granted
    // without a notice.
    case PRIZE_MULTIPRIZE: {
        if (prize_weights_nonzero(settings)) {
            // A negative count in the settings grants nothing, as a count of 0 does.
            int32_t const count = settings.prize_grant_1316;
            int32_t state = seed;
            for (int32_t granted = 0; granted < count; ++granted) {
                if (int32_t const drawn = draw_random_kind(settings, state); drawn != 0)
                    (void)TRY(grant_prize(settings, stats, seed, drawn, nullptr, false));
            }
        }
        return Applied { kind };
    }
    default:
        return Applied { kind };
    }
}

// The comparisons are strict, so a box that only touches a tile's edge does not overlap it. The
// tile's square is TILE_UNITS wide in position units.
bool boxes_overlap(int64_t left, int64_t top, int64_t right, int64_t bottom, uint16_t tile_x, uint16_t tile_y)
{
    int64_t const square_left = int64_t { tile_x } * map::TILE_UNITS;
    int64_t const square_top = int64_t { tile_y } * map::TILE_UNITS;
    return left < square_left + map::TILE_UNITS && right > square_left && top < square_top + map::TILE_UNITS
        && bottom > square_top;
}

void pick_up_prizes(PrizeState& state, PlayerTable& players, ArenaSettings const& settings, map::Map const& map,
    uint32_t connection_tick, OutgoingPacketSink& sink, TimedMessageList& messages, ShipStats* own_ship,
    OwnShipWarp& warp)
{
    // Every awake ship may take a prize, so each client removes a prize whoever takes it. Only the
    // own ship's pickups grant the prize, add bounty and sound, and send the pickup packet.
    player::PlayerId const own_id = players.own_id();
    // Resting records have no ship or no position: they pick nothing up.
    players.for_each_awake([&](std::size_t slot) {
        Player const& player = players.record(slot);
        auto const* ship = settings.ship(player.ship);
        if (ship == nullptr || player.respawn_countdown != 0 || player.position_valid == 0)
            return;
        bool const own = player.id == own_id;
        // The reach is the ship's radius times 1000, since positions are in thousandths of a
        // pixel. Saturating arithmetic keeps the box's edges within 32 bits near the limits.
        int64_t const reach = int64_t { ship->radius_or_default() } * 1000;
        int64_t const left = base::sat_sub<int32_t>(player.position.x, static_cast<int32_t>(reach));
        int64_t const right = base::sat_add<int32_t>(player.position.x, static_cast<int32_t>(reach));
        int64_t const top = base::sat_sub<int32_t>(player.position.y, static_cast<int32_t>(reach));
        int64_t const bottom = base::sat_add<int32_t>(player.position.y, static_cast<int32_t>(reach));
        for (PrizeRecord& prize : state.prizes) {
            // A lifetime of 0 means another ship has already taken the prize this tick, so it is
            // taken only once.
            if (prize.lifetime == 0 || !boxes_overlap(left, top, right, bottom, prize.tile_x, prize.tile_y))
                continue;
            if (own && own_ship != nullptr) {
                // The connection tick is the seed for the prize's own draws. A failed grant is
                // only logged: the bounty, the sound and the packet still follow.
                auto const granted = grant_prize(
                    settings, *own_ship, static_cast<int32_t>(connection_tick), prize.kind, &messages, false);
                if (!granted)
                    PRIZE_LOG.error("{}", to_string(granted.error()));
                own_ship->bounty = base::sat_add<uint16_t>(own_ship->bounty, 1);
                own_ship->sound_events.push_back(SOUND_PRIZE);
                // The warp is made after the grant, with the stats that grant just changed.
                if (prize.kind == PRIZE_WARP)
                    warp.warp_own_ship(
                        *own_ship, players.record_mut(slot), settings, map, connection_tick, players.size());
                send_reliable_logged(sink,
                    net::packet::build_prize_pickup(
                        connection_tick, prize.tile_x, prize.tile_y, static_cast<uint16_t>(prize.kind)),
                    PRIZE_LOG);
            }
            // age_prizes removes records at 0 later in the same update.
            prize.lifetime = 0;
        }
    });
}

// Saturates player counts above the 32-bit range instead of cutting them.
uint32_t clamp_players(std::size_t player_count)
{
    return static_cast<uint32_t>(std::min<std::size_t>(player_count, std::numeric_limits<uint32_t>::max()));
}

// Each record loses one tick of life, and a record that reaches 0 or was already 0 is removed.
// Removal copies the last record into its place, so order is not kept, and the index stays put so
// that the moved record is checked too.
void age_prizes(PrizeState& state)
{
    auto& prizes = state.prizes;
    for (std::size_t index = 0; index < prizes.size();) {
        if (prizes[index].lifetime != 0 && --prizes[index].lifetime != 0) {
            ++index;
            continue;
        }
        prizes[index] = prizes.back();
        prizes.pop_back();
    }
}

// How many prizes may lie about for that many players.
int64_t prize_cap(ArenaSettings const& settings, std::size_t player_count)
{
    // The cap is per mille of the player count, rounded down: a setting of 500 with 7 players
    // allows 3 prizes.
    return int64_t { settings.prize_generation_1292 } * static_cast<int64_t>(player_count) / 1000;
}

// Nothing happens without a seed. The counter counts ticks since the last generation, and tries
// are made once it reaches a positive delay.
void generate_prizes(PrizeState& state, std::size_t player_count, ArenaSettings const& settings, map::Map const& map)
{
    if (!state.seed)
        return;
    ++state.ticks_since_generation;
    int64_t const max_prizes = prize_cap(settings, player_count);
    int32_t const delay = settings.prize_generation_1294;
    if (delay <= 0 || state.ticks_since_generation < static_cast<uint32_t>(delay))
        return;

    // `area` is the side of a square centred on the map where prizes may land. A negative or
    // too-large area becomes the whole map, and one below 4 becomes 3, so range 1 puts every prize
    // on the tile at `offset`.
    int64_t area = settings.prize_generation_1296 + static_cast<int64_t>(player_count) * settings.prize_generation_1298;
    if (area < 0 || area >= static_cast<int64_t>(map::MAP_SIDE_TILES))
        area = map::MAP_SIDE_TILES;
    else if (area < 4)
        area = 3;
    auto const range = static_cast<uint32_t>(area - 2);
    int64_t const offset = (static_cast<int64_t>(map::MAP_SIDE_TILES) - area) / 2 + 1;
    int32_t const maximum_life = settings.prize_generation_1300;
    int32_t const minimum_life = settings.prize_generation_1302;
    // The span is kept in 16 bits, where the widest one (65536) wraps to 0: it stands for 65536 here instead of
    // dividing by zero.
    auto span = static_cast<uint16_t>(std::max(0, maximum_life - minimum_life) + 1);
    uint32_t const life_span = span == 0 ? 0x1'0000u : span;

    int32_t seed = static_cast<int32_t>(*state.seed);
    // Every try takes all its generator steps even when its prize is not laid (kind 0, the cap
    // reached, or a tile that is taken). This keeps the seed in step with every client however
    // many prizes lie about.
    for (uint32_t attempt = 0; attempt < settings.prize_byte_1381; ++attempt) {
        int32_t const s1 = step(seed);
        int32_t const s2 = step(s1);
        int64_t const x = as_unsigned(s1) % range;
        int64_t const y = as_unsigned(s2) % range;
        seed = s2;
        int32_t const kind = choose_prize(settings, seed, true);
        int32_t const s5 = step(seed);
        seed = s5;
        uint32_t const lifetime = base::wrap_add_u32(as_unsigned(s5) % life_span, static_cast<uint32_t>(minimum_life));
        // The cap is checked against the prizes laid so far, including ones laid earlier in this
        // same generation.
        if (kind == 0 || static_cast<int64_t>(state.prizes.size()) >= max_prizes)
            continue;
        int64_t const tile_x = x + offset;
        int64_t const tile_y = y + offset;
        // Only an empty tile inside the map takes a prize.
        if (tile_x >= map::MAP_SIDE_TILES || tile_y >= map::MAP_SIDE_TILES
            || map.grid.at(static_cast<uint32_t>(tile_x), static_cast<uint32_t>(tile_y)) != map::TILE_EMPTY)
            continue;
        state.prizes.push_back(
            PrizeRecord { lifetime, kind, static_cast<uint16_t>(tile_x), static_cast<uint16_t>(tile_y) });
    }
    // The seed and the counter are stored even when no prize was laid.
    state.seed = static_cast<uint32_t>(seed);
    state.ticks_since_generation = 0;
}

// The draws owed for the ticks from the one the zone drew the seed at (or the one after this client left the
// arena under it) up to `tick`, whose own draws the update makes: every client that held the seed since has made
// them, so a client that came later (or whose map came later, or that comes back) lays the same prizes. Nobody
// picks anything up in them: the pickups of that time are not known here. The zone's time is not taken on trust:
// one after `tick` counts as now, and one further back than a catch-up may reach leaves the prizes counted from
// now, as if no time had passed.
void make_owed_draws(
    PrizeState& state, std::size_t player_count, ArenaSettings const& settings, map::Map const& map, uint32_t tick)
{
    // Owed draws are made once for each seed or return. The marker is cleared before anything
    // else, so an early return does not leave it to be tried again.
    if (!state.draws_owed_since)
        return;
    uint32_t const since = *state.draws_owed_since;
    state.draws_owed_since.reset();
    std::optional<uint32_t> const players_before_arrival = std::exchange(state.players_before_arrival, std::nullopt);
    // tick_diff allows for the tick's wrap. A seed tick at or after `tick` owes nothing.
    int32_t const owed = base::tick_diff(tick, since);
    if (owed <= 0 || !state.seed)
        return;
    uint32_t const limit = catch_up_limit(settings, player_count, state.prizes.size());
    // When the debt is too large, no catch-up is made at all, and the prizes start from the seed
    // as it stands.
    if (static_cast<uint32_t>(owed) > limit) {
        PRIZE_LOG.warn(
            "Prize draws owed for {} ticks, more than the {} that can be caught up: counted from now", owed, limit);
        return;
    }
    // Until this client came, the clients already in the arena did not count it.
    int32_t const before_arrival
        = state.arrived_at ? std::clamp(base::tick_diff(*state.arrived_at, since), 0, owed) : 0;
    // Without a count kept from leaving, the others are taken to be everyone now present but this
    // client. For example, with 100 ticks owed and arrival 30 ticks after the seed, the first 30
    // draws use this smaller count.
    std::size_t const earlier_count = players_before_arrival.value_or(player_count > 0 ? player_count - 1 : 0);
    // Each owed tick ages and then generates, as update_prizes does, but with no pickups.
    for (int32_t draw = 0; draw < owed; ++draw) {
        age_prizes(state);
        generate_prizes(state, draw < before_arrival ? earlier_count : player_count, settings, map);
    }
}

}

std::string_view to_string(PrizeError error)
{
    switch (error) {
    case PrizeError::InvalidPrizeId:
        return "invalid prize id";
    case PrizeError::InvalidShip:
        return "invalid ship for prizing";
    }
    // Reached only for a value outside the enum's named cases.
    return "invalid prize id";
}

// A new seed drops every prize and owes draws from its own tick, masked to the tick range, up to
// the next update.
void set_prize_seed(PrizeState& state, uint32_t seed, uint32_t drawn_at)
{
    state.prizes.clear();
    state.seed = seed;
    state.ticks_since_generation = 0;
    state.drawn_through.reset();
    state.draws_owed_since = drawn_at & base::TICK_MASK;
    state.players_before_arrival.reset();
}

// Arrival drops the seed and the prizes. The arrival tick lets make_owed_draws count this client
// only from then on.
void enter_arena(PrizeState& state, uint32_t first_tick)
{
    state.prizes.clear();
    state.seed.reset();
    state.drawn_through.reset();
    state.draws_owed_since.reset();
    state.players_before_arrival.reset();
    state.arrived_at = first_tick & base::TICK_MASK;
}

// A returning client whose earlier state under an equal seed was kept gets it back, but keeps the
// arrival tick of now. It owes draws from the tick after that state was last drawn through.
void PrizeMemory::seed_given(PrizeState& state, SeedDraw seed)
{
    seed.drawn_at &= base::TICK_MASK;
    m_in_force = seed;
    m_last_word.reset();
    set_prize_seed(state, seed.value, seed.drawn_at);
    auto const kept
        = std::find_if(m_left.begin(), m_left.end(), [&](LeftPrizes const& left) { return left.seed == seed; });
    if (kept == m_left.end())
        return;
    // The prizes as they were when this client left, with its arrival of now: the others have drawn on since,
    // without it.
    LeftPrizes left = std::move(*kept);
    m_left.erase(kept);
    std::optional<uint32_t> const arrived_at = state.arrived_at;
    state = std::move(left.state);
    state.arrived_at = arrived_at;
    // drawn_through is set in every state kept, because leave stores none without it.
    state.draws_owed_since = base::tick_add(*state.drawn_through, 1);
    state.players_before_arrival = left.players > 0 ? left.players - 1 : 0;
}

// The newest state goes to the front, replacing any entry for the same seed, and the list keeps at
// most ARENAS entries, dropping the oldest.
void PrizeMemory::leave(PrizeState const& state, std::size_t player_count)
{
    m_last_word.reset();
    std::optional<SeedDraw> const seed = std::exchange(m_in_force, std::nullopt);
    // Prizes whose owed draws are still to be made would owe them again from the seed's draw: a client that
    // comes back catches up on them as a newcomer does.
    if (!seed || !state.seed || !state.drawn_through || state.draws_owed_since || state.prizes.size() > MAX_PRIZES)
        return;
    std::erase_if(m_left, [&](LeftPrizes const& left) { return left.seed == *seed; });
    m_left.insert(m_left.begin(), LeftPrizes { *seed, state, clamp_players(player_count) });
    if (m_left.size() > ARENAS)
        m_left.pop_back();
}

// A snapshot of the state under the seed in force, replaced by each call, for leave_at_last_word.
void PrizeMemory::last_word(PrizeState const& state, std::size_t player_count)
{
    m_last_word.reset();
    if (!m_in_force || state.prizes.size() > MAX_PRIZES)
        return;
    m_last_word = LeftPrizes { *m_in_force, state, clamp_players(player_count) };
}

void PrizeMemory::leave_at_last_word(PrizeState const& state, std::size_t player_count)
{
    // The snapshot is used only if it was taken under the seed still in force; otherwise the
    // current state is kept.
    if (!m_last_word || m_last_word->seed != m_in_force) {
        leave(state, player_count);
        return;
    }
    auto const heard = std::move(*m_last_word);
    leave(heard.state, heard.players);
}

// For example, with a cap of 200, 100 tries and a delay of 10, drawn is (3200 + 9) / 10 = 320. The
// limit is then 2097152 / 521 = 4025 ticks, below the 60000-tick bound.
uint32_t catch_up_limit(ArenaSettings const& settings, std::size_t player_count, std::size_t lying)
{
    // Each owed tick ages the prizes lying about, never more than the arena's cap or than lie already, and draws
    // a generation's tries once per prize delay.
    uint64_t const aged
        = std::max<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(prize_cap(settings, player_count), 0)), lying);
    int32_t const delay = settings.prize_generation_1294;
    uint64_t const drawn = delay > 0
        ? (uint64_t { settings.prize_byte_1381 } * TRY_COST + static_cast<uint64_t>(delay) - 1)
            / static_cast<uint64_t>(delay)
        : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(MAX_SEED_AGE_TICKS, CATCH_UP_BUDGET / (1 + aged + drawn)));
}

int32_t choose_prize(ArenaSettings const& settings, int32_t& state, bool negatives_allowed)
{
    // The weights are bytes, so their sum cannot overflow 32 bits. All-zero weights return 0
    // without moving `state`.
    uint32_t total = 0;
    for (uint8_t const weight : settings.prize_weights)
        total += weight;
    if (total == 0)
        return 0;
    int32_t const s1 = step(state);
    // The weights are walked cumulatively. With weights 2, 0, 3 and the rest 0, the total is 5:
    // values 0 and 1 give kind 1, and values 2 to 4 give kind 3, so a zero weight is never chosen.
    uint32_t const value = as_unsigned(s1) % total;
    int32_t kind = 0;
    uint32_t running = 0;
    for (std::size_t index = 0; index < settings.prize_weights.size(); ++index) {
        running += settings.prize_weights[index];
        if (value < running) {
            kind = static_cast<int32_t>(index + 1);
            break;
        }
    }
    // The second step is both the new state and the negative test. With a factor of 4, a state
    // divisible by 4 turns the kind negative. The kind found is always at least 1, since `value`
    // is below the total.
    state = step(s1);
    int32_t const negative_factor = settings.prize_choice_1304;
    if (negatives_allowed && negative_factor != 0 && as_unsigned(state) % as_unsigned(negative_factor) == 0)
        return -kind;
    return kind;
}

// These are the kinds a random prize or a multiprize never gives, so those need one of the others
// to be weighted.
bool prize_weights_nonzero(ArenaSettings const& settings)
{
    return weights_nonzero_except(settings, { 7, 14, 17, 18, 25 });
}

Result<int32_t, PrizeError> grant_prize(ArenaSettings const& settings, ShipStats& stats, int32_t seed, int32_t prize,
    TimedMessageList* messages, bool damage_prefix)
{
    // The magnitude is taken in 64 bits, so the most negative 32-bit kind is also rejected here.
    int64_t const magnitude = std::abs(int64_t { prize });
    if (magnitude > PRIZE_KIND_LAST)
        return Unexpected(PrizeError::InvalidPrizeId);
    auto const* ship = settings.ship(stats.ship);
    if (ship == nullptr)
        return Unexpected(PrizeError::InvalidShip);
    auto const kind = static_cast<int32_t>(magnitude);
    bool const negative = prize < 0;
    // TRY passes on errors from the nested grants of random prizes and the multiprize.
    Applied const applied = TRY(apply_kind(settings, *ship, stats, seed, kind, negative));

    // A notice is made only for a nonzero kind when a message list is given. The override is
    // preferred to the table, and the suffix needs both the limit and `suffix`.
    if (messages != nullptr && kind != 0) {
        auto const& texts = PRIZE_TEXTS[static_cast<std::size_t>(kind)];
        std::string text { damage_prefix ? "DAMAGE: " : "" };
        text += !applied.text_override.empty() ? applied.text_override : (negative ? texts.negative : texts.positive);
        if (applied.limit && applied.suffix)
            text += negative ? " MIN" : " MAX";
        show_timed_message_owned(*messages, std::move(text), damage_prefix ? COLOUR_DAMAGE : COLOUR_PLAIN);
    }
    // The sign of the request is put back on the kind that was applied.
    return negative ? -applied.kind : applied.kind;
}

// Bricks (26) are left out as well as the kinds never given at random. Up to 9999 draws are made
// to reach `count` successful grants; failed grants do not count, and every grant uses `seed` for
// its own draws.
void grant_initial_prizes(ArenaSettings const& settings, ShipStats& stats, int32_t seed, uint32_t count)
{
    if (!weights_nonzero_except(settings, { 7, 14, 17, 18, 25, 26 }))
        return;
    int32_t state = seed;
    uint32_t granted = 0;
    for (int32_t draw = 0; draw < MAX_DRAWS && granted < count; ++draw) {
        int32_t const kind = choose_prize(settings, state, false);
        if (is_one_of(kind, NOT_RANDOM) || kind == 26)
            continue;
        if (grant_prize(settings, stats, seed, kind, nullptr, false))
            ++granted;
    }
}

void update_prizes(PrizeState& state, PlayerTable& players, ArenaSettings const& settings, map::Map const& map,
    uint32_t connection_tick, OutgoingPacketSink& sink, TimedMessageList& messages, ShipStats* own_ship,
    OwnShipWarp& warp)
{
    // Owed draws come first, so the catch-up ends before this tick's own draw. Pickups come before
    // ageing, so a prize in its last tick can still be taken.
    make_owed_draws(state, players.size(), settings, map, connection_tick);
    pick_up_prizes(state, players, settings, map, connection_tick, sink, messages, own_ship, warp);
    age_prizes(state);
    generate_prizes(state, players.size(), settings, map);
    if (state.seed)
        state.drawn_through = connection_tick & base::TICK_MASK;
}

// Removes the first prize on the tile, if any; no match leaves the state unchanged.
void remove_prize(PrizeState& state, uint16_t tile_x, uint16_t tile_y)
{
    auto const found = std::find_if(state.prizes.begin(), state.prizes.end(),
        [&](PrizeRecord const& prize) { return prize.tile_x == tile_x && prize.tile_y == tile_y; });
    if (found != state.prizes.end())
        state.prizes.erase(found);
}

}
