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

// Ship block offsets the controller reads.
inline constexpr std::size_t SHIP_SHIELDS_TIME = 4;
inline constexpr std::size_t SHIP_GRAVITY_BONUS = 10;
inline constexpr std::size_t SHIP_BULLET_ENERGY = 12;
inline constexpr std::size_t SHIP_MULTIFIRE_ENERGY = 14;
inline constexpr std::size_t SHIP_BOMB_ENERGY = 16;
inline constexpr std::size_t SHIP_BOMB_ENERGY_PER_LEVEL = 18;
inline constexpr std::size_t SHIP_MINE_ENERGY = 20;
inline constexpr std::size_t SHIP_MINE_ENERGY_PER_LEVEL = 22;
inline constexpr std::size_t SHIP_CLOAK_ENERGY = 32;
inline constexpr std::size_t SHIP_STEALTH_ENERGY = 34;
inline constexpr std::size_t SHIP_ANTIWARP_ENERGY = 36;
inline constexpr std::size_t SHIP_XRADAR_ENERGY = 38;
inline constexpr std::size_t SHIP_MAXIMUM_ROTATION = 40;
inline constexpr std::size_t SHIP_MAXIMUM_THRUST = 42;
inline constexpr std::size_t SHIP_MAXIMUM_SPEED = 44;
inline constexpr std::size_t SHIP_MAXIMUM_RECHARGE = 46;
inline constexpr std::size_t SHIP_MAXIMUM_ENERGY = 48;
inline constexpr std::size_t SHIP_INITIAL_ROTATION = 50;
inline constexpr std::size_t SHIP_INITIAL_THRUST = 52;
inline constexpr std::size_t SHIP_INITIAL_SPEED = 54;
inline constexpr std::size_t SHIP_INITIAL_RECHARGE = 56;
inline constexpr std::size_t SHIP_INITIAL_ENERGY = 58;
inline constexpr std::size_t SHIP_AFTERBURNER_ENERGY = 70;
inline constexpr std::size_t SHIP_BOMB_THRUST = 72;
inline constexpr std::size_t SHIP_TURRET_THRUST_PENALTY = 76;
inline constexpr std::size_t SHIP_TURRET_SPEED_PENALTY = 78;
inline constexpr std::size_t SHIP_BULLET_DELAY = 80;
inline constexpr std::size_t SHIP_MULTIFIRE_DELAY = 82;
inline constexpr std::size_t SHIP_BOMB_DELAY = 84;
inline constexpr std::size_t SHIP_MINE_DELAY = 86;
inline constexpr std::size_t SHIP_ROCKET_TIME = 88;
inline constexpr std::size_t SHIP_DAMAGE_FACTOR = 92;
inline constexpr std::size_t SHIP_MAXIMUM_MINES = 108;
inline constexpr std::size_t SHIP_MAXIMUM_ITEMS = 109; // to 115
inline constexpr std::size_t SHIP_INITIAL_ITEMS = 116; // to 122
inline constexpr std::size_t SHIP_BOMB_BOUNCES = 123;

// Record offsets the controller reads.
inline constexpr std::size_t FIRST_WORD = 0;
inline constexpr uint32_t EXACT_DAMAGE_BIT = 1u << 8;
inline constexpr uint32_t NO_XRADAR_BIT = 1u << 10;
inline constexpr std::size_t BULLET_DAMAGE = 1156;
inline constexpr std::size_t BOMB_DAMAGE = 1160;
inline constexpr std::size_t BURST_DAMAGE = 1196;
inline constexpr std::size_t BULLET_DAMAGE_PER_LEVEL = 1200;
inline constexpr std::size_t ROCKET_THRUST = 1212;
inline constexpr std::size_t ROCKET_SPEED = 1216;
inline constexpr std::size_t INACTIVE_SHRAPNEL_DAMAGE = 1220;
inline constexpr std::size_t WORMHOLE_SWITCH_PERIOD = 1224;
inline constexpr std::size_t ANTIWARP_RANGE = 1308;
inline constexpr std::size_t EMP_SHUTDOWN_TIME = 1322;
inline constexpr std::size_t EMP_DAMAGE_RATIO = 1324;
inline constexpr std::size_t PORTAL_TIME = 1328;
inline constexpr std::size_t SHRAPNEL_DAMAGE_RATIO = 1334;
inline constexpr std::size_t FLAG_CARRIER_COST_FACTOR = 1340;
inline constexpr std::size_t FLAG_CARRIER_DAMAGE_FACTOR = 1342;
inline constexpr std::size_t FLAG_CARRIER_BOMB_DELAY = 1344;
inline constexpr std::size_t FLAG_CARRIER_THRUST_ADJUSTMENT = 1352;
inline constexpr std::size_t FLAG_CARRIER_SPEED_ADJUSTMENT = 1354;
inline constexpr std::size_t BALL_CARRIER_FIRES_BOMBS = 1370;
inline constexpr std::size_t BALL_CARRIER_FIRES_BULLETS = 1371;
inline constexpr std::size_t MAXIMUM_MINES_PER_FREQUENCY = 1375;
inline constexpr std::size_t BOMB_SAFETY = 1377;
inline constexpr std::size_t FLAG_CARRIER_GUN_UPGRADE = 1388;
inline constexpr std::size_t WARP_BLOCK_TIME = 1392;

// The own ship's numbers.
inline constexpr player::PlayerId OWN_ID = 1;
inline constexpr uint32_t FULL_ENERGY = 1'500'000;
inline constexpr uint32_t RECHARGE = 10;
inline constexpr uint32_t ROTATION_SPEED = 200;
inline constexpr uint32_t THRUST = 20;
inline constexpr uint32_t AFTERBURNER_THRUST = 40;
inline constexpr uint32_t TOP_SPEED = 2000;
inline constexpr uint32_t AFTERBURNER_SPEED = 4000;
inline constexpr uint32_t AFTERBURNER_ENERGY = 500;
inline constexpr uint32_t BULLET_DELAY = 10;
inline constexpr uint32_t BOMB_DELAY = 50;
inline constexpr uint32_t MINE_DELAY = 70;
inline constexpr uint16_t SPAWN_TILE = 300;
inline constexpr uint32_t START_TICK = 10'000;
/// Cloak, stealth, XRadar and antiwarp owned from the start; guns 2 of 3, bombs 2 of 3.
inline constexpr uint32_t SHIP_ONE_PACKED_WORD
    = (2u << 10) | (2u << 12) | (2u << 14) | (2u << 16) | (2u << 18) | (3u << 20) | (2u << 22) | (3u << 24);
inline constexpr uint32_t EMP_BOMBS_BIT = 1u << 27;

/// The middle of tile (400, 400), where the client tests place the own ship.
inline constexpr player::IntVec2 OWN_POSITION { 400 * 16000 + 8000, 400 * 16000 + 8000 };

/// Ship 1 with round figures: 1500 energy, two guns and bombs (of three), two of each item (of five), the four
/// status items owned, exact damage; a spawn point at tile (300, 300).
inline test::ArenaSettingsBuilder ship_control_settings()
{
    test::ArenaSettingsBuilder builder = plain_settings();
    builder.u32(FIRST_WORD, 15 | EXACT_DAMAGE_BIT).spawn_point(0, SPAWN_TILE, SPAWN_TILE, 0);
    builder.ship_u16(1, SHIP_INITIAL_ENERGY, 1500).ship_u16(1, SHIP_MAXIMUM_ENERGY, 1500);
    builder.ship_u16(1, SHIP_INITIAL_RECHARGE, RECHARGE).ship_u16(1, SHIP_MAXIMUM_RECHARGE, 20);
    builder.ship_u16(1, SHIP_INITIAL_ROTATION, ROTATION_SPEED).ship_u16(1, SHIP_MAXIMUM_ROTATION, 400);
    builder.ship_u16(1, SHIP_INITIAL_THRUST, THRUST).ship_u16(1, SHIP_MAXIMUM_THRUST, AFTERBURNER_THRUST);
    builder.ship_u16(1, SHIP_INITIAL_SPEED, TOP_SPEED).ship_u16(1, SHIP_MAXIMUM_SPEED, AFTERBURNER_SPEED);
    builder.ship_u16(1, SHIP_AFTERBURNER_ENERGY, AFTERBURNER_ENERGY);
    builder.ship_u16(1, SHIP_BULLET_ENERGY, 10).ship_u16(1, SHIP_MULTIFIRE_ENERGY, 20);
    builder.ship_u16(1, SHIP_BOMB_ENERGY, 100).ship_u16(1, SHIP_BOMB_ENERGY_PER_LEVEL, 50);
    builder.ship_u16(1, SHIP_MINE_ENERGY, 150).ship_u16(1, SHIP_MINE_ENERGY_PER_LEVEL, 10);
    builder.ship_u16(1, SHIP_BOMB_SPEED, 2000).ship_u16(1, SHIP_BOMB_THRUST, 100);
    builder.ship_u16(1, SHIP_CLOAK_ENERGY, 5).ship_u16(1, SHIP_STEALTH_ENERGY, 6);
    builder.ship_u16(1, SHIP_ANTIWARP_ENERGY, 7).ship_u16(1, SHIP_XRADAR_ENERGY, 8);
    builder.ship_u16(1, SHIP_BULLET_DELAY, BULLET_DELAY).ship_u16(1, SHIP_MULTIFIRE_DELAY, BULLET_DELAY);
    builder.ship_u16(1, SHIP_BOMB_DELAY, BOMB_DELAY).ship_u16(1, SHIP_MINE_DELAY, MINE_DELAY);
    builder.ship_u16(1, SHIP_ROCKET_TIME, 300).ship_u16(1, SHIP_BALL_THROW_SPEED, 1000);
    builder.ship_u32(1, SHIP_SHIELDS_TIME, 1000);
    builder.ship_u8(1, SHIP_MAXIMUM_MINES, 2).ship_u8(1, SHIP_BOMB_BOUNCES, 1);
    for (std::size_t item = 0; item < 7; ++item)
        builder.ship_u8(1, SHIP_MAXIMUM_ITEMS + item, 5).ship_u8(1, SHIP_INITIAL_ITEMS + item, 2);
    builder.ship_u32(1, SHIP_PACKED_WORD, SHIP_ONE_PACKED_WORD);
    return builder;
}

inline arena_settings::ArenaSettings ship_settings() { return ship_control_settings().build(); }

/// Action sets built from the actions held and those pressed this tick.
inline input::ActionSets actions(std::initializer_list<input::InputAction> held,
    std::initializer_list<input::InputAction> pressed = {}, input::ModifierBits modifiers = 0)
{
    input::ActionSets sets;
    for (auto action : held)
        sets.held |= input::action_bit(action);
    for (auto action : pressed)
        sets.pressed |= input::action_bit(action);
    sets.effective = input::effective_action_bits(sets.held);
    sets.modifiers = modifiers;
    return sets;
}

/// The own ship in an arena of its own, ready to fly: reset, at `position`, at the start tick.
struct ShipArena {
    arena_settings::ArenaSettings settings;
    map::Map map = map::new_map("test.lvl");
    player::PlayerTable players;
    WeaponList weapons;
    BallState balls;
    TimedMessageList messages = timed_messages_default();
    test::RecordingPacketSink sink;
    ship_controller::ShipController controller;
    ship_controller::WorldRect radar_view { 0, 0, MAP_SIDE_UNITS, MAP_SIDE_UNITS };
    uint32_t tick { START_TICK };

    explicit ShipArena(test::ArenaSettingsBuilder const& builder = ship_control_settings(),
        player::IntVec2 position = tile_centre(400, 400))
        : settings(builder.build())
    {
        players = table_of(OWN_ID, ship_at(OWN_ID, 1, 0, position, {}, START_TICK));
        own().name = "Own";
        reset_ship(controller.stats, settings, START_TICK, 1, false);
    }

    player::Player& own() { return *players.player_mut(); }
    ShipStats& stats() { return controller.stats; }

    ship_controller::ShipControlArena arena()
    {
        return ship_controller::ShipControlArena { players, weapons, balls, map, settings, messages, sink, radar_view };
    }

    /// One tick with these actions, then the clock moves on.
    void step(input::ActionSets const& input = {})
    {
        auto control = arena();
        ship_controller::ship_controller_tick(controller, input, control, tick, false);
        ++tick;
    }

    /// Adds another ship, updated now.
    player::Player& add(player::PlayerId id, uint16_t frequency, player::IntVec2 position, uint8_t ship = 1)
    {
        player::Player record = ship_at(id, ship, frequency, position, {}, tick);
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
