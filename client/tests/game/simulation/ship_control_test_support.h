// A small arena for the controller tests: ship 1 with round numbers in its block, an open map with one spawn
// point, the own player and a recording packet sink; the ship's tick driven one call at a time.
#pragma once

#include "input/key_map.h"
#include "simulation/map_queries.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/simulation_test_support.h"
#include "support/recording_packet_sink.h"

#include <initializer_list>

namespace quellix::simulation::testing_support {

// Ship block offsets the controller reads (arena_settings/record_offsets.h holds them).
inline constexpr std::size_t SHIP_SHIELDS_TIME = arena_settings::ship_offset::SHIELDS_TIME;
// Each ship-block alias is an offset within one ship's block, passed with a ship number to the
// builder's ship_u8, ship_u16 or ship_u32 so that a test can overwrite a single field of that
// ship.
inline constexpr std::size_t SHIP_GRAVITY_BONUS = arena_settings::ship_offset::GRAVITY_TOP_SPEED_BONUS;
inline constexpr std::size_t SHIP_BULLET_ENERGY = arena_settings::ship_offset::BULLET_FIRE_ENERGY;
inline constexpr std::size_t SHIP_MULTIFIRE_ENERGY = arena_settings::ship_offset::MULTIFIRE_ENERGY;
inline constexpr std::size_t SHIP_BOMB_ENERGY = arena_settings::ship_offset::BOMB_FIRE_ENERGY;
inline constexpr std::size_t SHIP_BOMB_ENERGY_PER_LEVEL = arena_settings::ship_offset::BOMB_ENERGY_PER_LEVEL;
inline constexpr std::size_t SHIP_MINE_ENERGY = arena_settings::ship_offset::MINE_FIRE_ENERGY;
inline constexpr std::size_t SHIP_MINE_ENERGY_PER_LEVEL = arena_settings::ship_offset::MINE_ENERGY_PER_LEVEL;
inline constexpr std::size_t SHIP_CLOAK_ENERGY = arena_settings::ship_offset::CLOAK_ENERGY;
inline constexpr std::size_t SHIP_STEALTH_ENERGY = arena_settings::ship_offset::STEALTH_ENERGY;
inline constexpr std::size_t SHIP_ANTIWARP_ENERGY = arena_settings::ship_offset::ANTIWARP_ENERGY;
inline constexpr std::size_t SHIP_XRADAR_ENERGY = arena_settings::ship_offset::XRADAR_ENERGY;
inline constexpr std::size_t SHIP_MAXIMUM_ROTATION = arena_settings::ship_offset::MAXIMUM_ROTATION;
inline constexpr std::size_t SHIP_MAXIMUM_THRUST = arena_settings::ship_offset::MAXIMUM_THRUST;
inline constexpr std::size_t SHIP_MAXIMUM_SPEED = arena_settings::ship_offset::MAXIMUM_SPEED;
inline constexpr std::size_t SHIP_MAXIMUM_RECHARGE = arena_settings::ship_offset::MAXIMUM_RECHARGE;
inline constexpr std::size_t SHIP_MAXIMUM_ENERGY = arena_settings::ship_offset::MAXIMUM_ENERGY;
inline constexpr std::size_t SHIP_INITIAL_ROTATION = arena_settings::ship_offset::INITIAL_ROTATION;
inline constexpr std::size_t SHIP_INITIAL_THRUST = arena_settings::ship_offset::INITIAL_THRUST;
inline constexpr std::size_t SHIP_INITIAL_SPEED = arena_settings::ship_offset::INITIAL_SPEED;
inline constexpr std::size_t SHIP_INITIAL_RECHARGE = arena_settings::ship_offset::INITIAL_RECHARGE;
inline constexpr std::size_t SHIP_INITIAL_ENERGY = arena_settings::ship_offset::INITIAL_ENERGY;
inline constexpr std::size_t SHIP_AFTERBURNER_ENERGY = arena_settings::ship_offset::AFTERBURNER_ENERGY;
inline constexpr std::size_t SHIP_BOMB_THRUST = arena_settings::ship_offset::BOMB_THRUST;
inline constexpr std::size_t SHIP_TURRET_THRUST_PENALTY = arena_settings::ship_offset::TURRET_THRUST_PENALTY;
inline constexpr std::size_t SHIP_TURRET_SPEED_PENALTY = arena_settings::ship_offset::TURRET_SPEED_PENALTY;
inline constexpr std::size_t SHIP_BULLET_DELAY = arena_settings::ship_offset::BULLET_FIRE_DELAY;
inline constexpr std::size_t SHIP_MULTIFIRE_DELAY = arena_settings::ship_offset::MULTIFIRE_DELAY;
inline constexpr std::size_t SHIP_BOMB_DELAY = arena_settings::ship_offset::BOMB_FIRE_DELAY;
inline constexpr std::size_t SHIP_MINE_DELAY = arena_settings::ship_offset::MINE_FIRE_DELAY;
inline constexpr std::size_t SHIP_ROCKET_TIME = arena_settings::ship_offset::ROCKET_TIME;
inline constexpr std::size_t SHIP_DAMAGE_FACTOR = arena_settings::ship_offset::DAMAGE_FACTOR;
inline constexpr std::size_t SHIP_MAXIMUM_MINES = arena_settings::ship_offset::MAXIMUM_MINES;
// The items are read as a run of consecutive bytes that starts at this offset, and the loop in
// ship_control_settings writes seven bytes from here, and seven more from the initial offset
// below.
inline constexpr std::size_t SHIP_MAXIMUM_ITEMS = arena_settings::ship_offset::MAXIMUM_REPELS; // to 115
inline constexpr std::size_t SHIP_INITIAL_ITEMS = arena_settings::ship_offset::INITIAL_REPELS; // to 122
inline constexpr std::size_t SHIP_BOMB_BOUNCES = arena_settings::ship_offset::BOMB_BOUNCE_COUNT;

// Record offsets the controller reads, likewise.
inline constexpr std::size_t FIRST_WORD = arena_settings::record_offset::FIRST_WORD;
// These flags live in the 32-bit word at FIRST_WORD. ship_control_settings sets the exact-damage
// bit together with 15, writing 271 there. It leaves the no-XRadar bit clear, so a test that wants
// it must set the word again.
inline constexpr uint32_t EXACT_DAMAGE_BIT = 1u << 8;
inline constexpr uint32_t NO_XRADAR_BIT = 1u << 10;
inline constexpr std::size_t BULLET_DAMAGE = arena_settings::record_offset::BULLET_DAMAGE;
inline constexpr std::size_t BOMB_DAMAGE = arena_settings::record_offset::BOMB_DAMAGE;
inline constexpr std::size_t BURST_DAMAGE = arena_settings::record_offset::BURST_DAMAGE;
inline constexpr std::size_t BULLET_DAMAGE_PER_LEVEL = arena_settings::record_offset::BULLET_DAMAGE_PER_LEVEL;
inline constexpr std::size_t ROCKET_THRUST = arena_settings::record_offset::ROCKET_THRUST;
inline constexpr std::size_t ROCKET_SPEED = arena_settings::record_offset::ROCKET_SPEED;
inline constexpr std::size_t INACTIVE_SHRAPNEL_DAMAGE = arena_settings::record_offset::INACTIVE_SHRAPNEL_DAMAGE;
inline constexpr std::size_t WORMHOLE_SWITCH_PERIOD = arena_settings::record_offset::WORMHOLE_SWITCH_PERIOD;
inline constexpr std::size_t ANTIWARP_RANGE = arena_settings::record_offset::ANTIWARP_RANGE;
inline constexpr std::size_t EMP_SHUTDOWN_TIME = arena_settings::record_offset::EMP_SHUTDOWN_TIME;
inline constexpr std::size_t EMP_DAMAGE_RATIO = arena_settings::record_offset::EMP_BOMB_DAMAGE_RATIO;
inline constexpr std::size_t PORTAL_TIME = arena_settings::record_offset::PORTAL_TIME;
inline constexpr std::size_t SHRAPNEL_DAMAGE_RATIO = arena_settings::record_offset::SHRAPNEL_DAMAGE_RATIO;
inline constexpr std::size_t FLAG_CARRIER_COST_FACTOR = arena_settings::record_offset::FLAG_CARRIER_FIRE_COST_FACTOR;
inline constexpr std::size_t FLAG_CARRIER_DAMAGE_FACTOR = arena_settings::record_offset::FLAG_CARRIER_DAMAGE_FACTOR;
inline constexpr std::size_t FLAG_CARRIER_BOMB_DELAY = arena_settings::record_offset::FLAG_CARRIER_BOMB_FIRE_DELAY;
inline constexpr std::size_t FLAG_CARRIER_THRUST_ADJUSTMENT
    = arena_settings::record_offset::FLAG_CARRIER_THRUST_ADJUSTMENT;
inline constexpr std::size_t FLAG_CARRIER_SPEED_ADJUSTMENT
    = arena_settings::record_offset::FLAG_CARRIER_SPEED_ADJUSTMENT;
inline constexpr std::size_t BALL_CARRIER_FIRES_BOMBS = arena_settings::record_offset::BALL_CARRIER_FIRES_BOMBS;
inline constexpr std::size_t BALL_CARRIER_FIRES_BULLETS = arena_settings::record_offset::BALL_CARRIER_FIRES_BULLETS;
inline constexpr std::size_t MAXIMUM_MINES_PER_FREQUENCY = arena_settings::record_offset::MAXIMUM_MINES_PER_FREQUENCY;
inline constexpr std::size_t BOMB_SAFETY = arena_settings::record_offset::BOMB_SAFETY;
inline constexpr std::size_t FLAG_CARRIER_GUN_UPGRADE = arena_settings::record_offset::FLAG_CARRIER_GUN_UPGRADE;
inline constexpr std::size_t WARP_BLOCK_TIME = arena_settings::record_offset::WARP_BLOCK_TIME;

// The own ship's numbers.
inline constexpr player::PlayerId OWN_ID = 1;
// 1'500'000 is 1000 times the 1500 written as ship 1's initial and maximum energy, so a test can
// compare the stats directly with this value.
inline constexpr uint32_t FULL_ENERGY = 1'500'000;
inline constexpr uint32_t RECHARGE = 10;
inline constexpr uint32_t ROTATION_SPEED = 200;
inline constexpr uint32_t THRUST = 20;
// The afterburner thrust and speed constants are also written as ship 1's maximum thrust and
// maximum speed, and the plain values are written as the initial ones.
inline constexpr uint32_t AFTERBURNER_THRUST = 40;
inline constexpr uint32_t TOP_SPEED = 2000;
inline constexpr uint32_t AFTERBURNER_SPEED = 4000;
inline constexpr uint32_t AFTERBURNER_ENERGY = 500;
inline constexpr uint32_t BULLET_DELAY = 10;
inline constexpr uint32_t BOMB_DELAY = 50;
inline constexpr uint32_t MINE_DELAY = 70;
// Both coordinates of the single spawn point use this tile.
inline constexpr uint16_t SPAWN_TILE = 300;
// Every ShipArena starts at this tick, and the own ship is created and reset at it. Each step
// advances the tick by one.
inline constexpr uint32_t START_TICK = 10'000;
/// Cloak, stealth, XRadar and antiwarp owned from the start; guns 2 of 3, bombs 2 of 3.
inline constexpr uint32_t SHIP_ONE_PACKED_WORD
    = (2u << 10) | (2u << 12) | (2u << 14) | (2u << 16) | (2u << 18) | (3u << 20) | (2u << 22) | (3u << 24);
// This bit lies above the highest field set in SHIP_ONE_PACKED_WORD, whose last field takes bits
// 24 and 25, so ship 1 starts with it clear. A test turns it on by writing the packed word again
// with this bit ORed in.
inline constexpr uint32_t EMP_BOMBS_BIT = 1u << 27;

/// The middle of tile (400, 400), where the client tests place the own ship.
inline constexpr player::IntVec2 OWN_POSITION { 400 * 16000 + 8000, 400 * 16000 + 8000 };

/// Ship 1 with round figures: 1500 energy, two guns and bombs (of three), two of each item (of five), the four
/// status items owned, exact damage; a spawn point at tile (300, 300).
inline test::ArenaSettingsBuilder ship_control_settings()
{
    // The builder starts from plain_settings and then overrides only ship 1 and the fields the
    // controller reads. Ships other than 1 keep whatever plain_settings gives them.
    test::ArenaSettingsBuilder builder = plain_settings();
    builder.u32(FIRST_WORD, 15 | EXACT_DAMAGE_BIT).spawn_point(0, SPAWN_TILE, SPAWN_TILE, 0);
    builder.ship_u16(1, SHIP_INITIAL_ENERGY, 1500).ship_u16(1, SHIP_MAXIMUM_ENERGY, 1500);
    // Initial and maximum values differ throughout this function (recharge 10 and 20, rotation 200
    // and 400), so a test can tell which of the two the controller used.
    builder.ship_u16(1, SHIP_INITIAL_RECHARGE, RECHARGE).ship_u16(1, SHIP_MAXIMUM_RECHARGE, 20);
    builder.ship_u16(1, SHIP_INITIAL_ROTATION, ROTATION_SPEED).ship_u16(1, SHIP_MAXIMUM_ROTATION, 400);
    builder.ship_u16(1, SHIP_INITIAL_THRUST, THRUST).ship_u16(1, SHIP_MAXIMUM_THRUST, AFTERBURNER_THRUST);
    builder.ship_u16(1, SHIP_INITIAL_SPEED, TOP_SPEED).ship_u16(1, SHIP_MAXIMUM_SPEED, AFTERBURNER_SPEED);
    builder.ship_u16(1, SHIP_AFTERBURNER_ENERGY, AFTERBURNER_ENERGY);
    builder.ship_u16(1, SHIP_BULLET_ENERGY, 10).ship_u16(1, SHIP_MULTIFIRE_ENERGY, 20);
    // Each firing cost has a distinct figure (bullet 10, multifire 20, bomb 100 plus 50 per level,
    // mine 150 plus 10 per level), so the energy that was spent identifies the weapon that fired.
    builder.ship_u16(1, SHIP_BOMB_ENERGY, 100).ship_u16(1, SHIP_BOMB_ENERGY_PER_LEVEL, 50);
    builder.ship_u16(1, SHIP_MINE_ENERGY, 150).ship_u16(1, SHIP_MINE_ENERGY_PER_LEVEL, 10);
    builder.ship_u16(1, SHIP_BOMB_SPEED, 2000).ship_u16(1, SHIP_BOMB_THRUST, 100);
    builder.ship_u16(1, SHIP_CLOAK_ENERGY, 5).ship_u16(1, SHIP_STEALTH_ENERGY, 6);
    builder.ship_u16(1, SHIP_ANTIWARP_ENERGY, 7).ship_u16(1, SHIP_XRADAR_ENERGY, 8);
    // Multifire shares the bullet delay of 10 ticks, while bombs (50) and mines (70) each have
    // their own delay, so the tick of the next shot shows which delay applied.
    builder.ship_u16(1, SHIP_BULLET_DELAY, BULLET_DELAY).ship_u16(1, SHIP_MULTIFIRE_DELAY, BULLET_DELAY);
    builder.ship_u16(1, SHIP_BOMB_DELAY, BOMB_DELAY).ship_u16(1, SHIP_MINE_DELAY, MINE_DELAY);
    builder.ship_u16(1, SHIP_ROCKET_TIME, 300).ship_u16(1, SHIP_BALL_THROW_SPEED, 1000);
    // The shields time is written as a 32-bit field, unlike the 16-bit fields around it.
    builder.ship_u32(1, SHIP_SHIELDS_TIME, 1000);
    builder.ship_u8(1, SHIP_MAXIMUM_MINES, 2).ship_u8(1, SHIP_BOMB_BOUNCES, 1);
    // Every item byte gets a maximum of 5 and an initial count of 2.
    for (std::size_t item = 0; item < 7; ++item)
        builder.ship_u8(1, SHIP_MAXIMUM_ITEMS + item, 5).ship_u8(1, SHIP_INITIAL_ITEMS + item, 2);
    builder.ship_u32(1, SHIP_PACKED_WORD, SHIP_ONE_PACKED_WORD);
    return builder;
}

// The builder is rebuilt on each call, so callers get independent settings.
inline arena_settings::ArenaSettings ship_settings() { return ship_control_settings().build(); }

/// Action sets built from the actions held and those pressed this tick.
inline input::ActionSets actions(std::initializer_list<input::InputAction> held,
    std::initializer_list<input::InputAction> pressed = {}, input::ModifierBits modifiers = 0)
{
    // Duplicate actions only OR the same bit again. Pressed actions go into the pressed set alone.
    input::ActionSets sets;
    for (auto action : held)
        sets.held |= input::action_bit(action);
    for (auto action : pressed)
        sets.pressed |= input::action_bit(action);
    // The effective bits come from the held set alone. An action listed only as pressed therefore
    // never shows up in the effective bits.
    sets.effective = input::effective_action_bits(sets.held);
    sets.modifiers = modifiers;
    return sets;
}

/// The own ship in an arena of its own, ready to fly: reset, at `position`, at the start tick.
struct ShipArena {
    // Settings is declared first and built from the builder in the constructor's initializer list,
    // so it is ready before the body uses it in reset_ship.
    arena_settings::ArenaSettings settings;
    map::Map map = map::new_map("test.lvl");
    player::PlayerTable players;
    WeaponList weapons;
    BallState balls;
    TimedMessageList messages = timed_messages_default();
    // Every packet the controller sends during step goes into this sink, where the test can read
    // it back.
    test::RecordingPacketSink sink;
    ship_controller::ShipController controller;
    // The radar view spans the whole map, from 0 to MAP_SIDE_UNITS on both axes.
    ship_controller::WorldRect radar_view { 0, 0, MAP_SIDE_UNITS, MAP_SIDE_UNITS };
    uint32_t tick { START_TICK };

    // The default position asks tile_centre for tile (400, 400), the same tile as OWN_POSITION.
    // OWN_POSITION works out to 400 * 16000 + 8000 = 6,408,000 on each axis.
    explicit ShipArena(test::ArenaSettingsBuilder const& builder = ship_control_settings(),
        player::IntVec2 position = tile_centre(400, 400))
        : settings(builder.build())
    {
        // The table starts with only the own player, in ship 1 on frequency 0, matching the
        // argument order that add uses. It is updated at START_TICK.
        players = table_of(OWN_ID, ship_at(OWN_ID, 1, 0, position, {}, START_TICK));
        own().name = "Own";
        // The stats are reset for ship 1 from the built settings at the start tick. This gives the
        // controller the initial energy, thrust and item counts before the first step.
        reset_ship(controller.stats, settings, START_TICK, 1, false);
    }

    // The pointer from player_mut is dereferenced without a check. The constructor has already put
    // the player with OWN_ID into the table.
    player::Player& own() { return *players.player_mut(); }
    ShipStats& stats() { return controller.stats; }

    // A new bundle of the arena's members is made for each call. step builds one for every tick.
    ship_controller::ShipControlArena arena()
    {
        return ship_controller::ShipControlArena { players, weapons, balls, map, settings, messages, sink, radar_view };
    }

    /// One tick with these actions, then the clock moves on.
    void step(input::ActionSets const& input = {})
    {
        auto control = arena();
        // The controller sees the current tick, and the clock advances only after it returns: the
        // first step runs at 10,000 and the next at 10,001.
        ship_controller::ship_controller_tick(controller, input, control, tick, false);
        ++tick;
    }

    /// Adds another ship, updated now.
    player::Player& add(player::PlayerId id, uint16_t frequency, player::IntVec2 position, uint8_t ship = 1)
    {
        // The new ship is stamped with the current tick, not START_TICK. After three steps, for
        // example, it is updated at 10,003.
        player::Player record = ship_at(id, ship, frequency, position, {}, tick);
        // The name is made from the id, so id 2 becomes "Other2".
        record.name = "Other" + std::to_string(id);
        (void)players.add_player(std::move(record));
        return *players.find_player_mut(id);
    }

    /// The texts of the timed messages showing, in slot order.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> texts;
        for (auto const& slot : messages.slots)
            if (slot.timer != 0)
                texts.push_back(slot.text);
        return texts;
    }
};

}
