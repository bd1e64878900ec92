// The offline start: the packets a zone would send for the tutorial's arena.
#include "session/offline_start.h"

#include "base/byte_writer.h"
#include "base/verify.h"
#include "net/connection.h"
#include "net/packet/wire_read.h"
#include "session/client.h"
#include "session/login.h"
#include "session/session_steps.h"

#include <algorithm>

namespace quellix::session {

namespace {

using net::packet::ConnectError;
using SP = net::packet::ServerPacket;

// Record offsets the offline settings change.
constexpr std::size_t SPAWN_POINT_WORD = 1236;
constexpr std::size_t PRIZE_WEIGHTS = 1400;
constexpr std::size_t PRIZE_GENERATION = 1292;
constexpr std::size_t SHIP_ROCKET_TIME = 88;
constexpr std::size_t SHIP_ITEM_MAXIMA = 109;
constexpr std::size_t SHIP_INITIAL_ITEMS = 116;
constexpr std::size_t SHIP_ITEM_COUNT = 7;
constexpr std::size_t SHIP_PACKED_WORD = 124;
/// Cloak, stealth, XRadar and antiwarp: bits 10 to 17 of the packed word.
constexpr uint32_t SHIP_STATUS_ITEM_BITS = 0xFFu << 10;
constexpr uint16_t OFFLINE_ROCKET_TICKS = 250;

// The training ship's flight and guns, values a zone's record would choose and the built-in record leaves to us:
// a first flight in a closed hall wants a ship that turns and speeds up gently, and the energy lesson wants a gun
// that drains the energy faster than it recharges. With the built-in 20 points a shot every 25 ticks against
// 60 points a second of recharge, a held gun lost only 20 points a second: more than 75 seconds of firing to
// fall from 1600 to 50, so a player who let go now and then never got there. Here a held gun loses 160 points a
// second (200 spent, 40 recharged): about ten seconds.
struct ShipValue {
    std::size_t offset;
    uint16_t value;
};
constexpr ShipValue TRAINING_SHIP[] = {
    { 12, 40 }, // bullet fire energy, points a shot
    { 80, 20 }, // bullet fire delay, ticks
    { 56, 400 }, // initial recharge, thousandths of a point a tick: 40 points a second
    { 50, 200 }, // initial rotation: a full turn in two seconds
    { 52, 10 }, // initial thrust: a second of thrust gives six tiles a second
    { 54, 1600 }, // initial speed: ten tiles a second
    { 42, 16 }, // maximum thrust (the afterburner's)
    { 44, 3200 }, // maximum speed (the afterburner's)
};
constexpr uint8_t OFFLINE_ITEM_MINIMUM = 3;
constexpr uint32_t OFFLINE_SPAWN_TILE = 512;
constexpr uint32_t OFFLINE_SPAWN_RADIUS = 4;

// Writes a little-endian value into the record at one of the offsets above, all inside it.
template <typename T>
void put(arena_settings::SettingsRecord& record, std::size_t offset, T value)
{
    base::ByteWriter writer(std::span<uint8_t>(record).subspan(offset));
    if constexpr (sizeof(T) == 2)
        QX_VERIFY(writer.write_u16(value).has_value());
    else
        QX_VERIFY(writer.write_u32(value).has_value());
}

net::packet::EnteringPlayer entering(std::string_view name, uint16_t id, uint16_t frequency, uint8_t ship)
{
    net::packet::EnteringPlayer player;
    player.ship = ship;
    player.name = std::string(name);
    player.player_id = id;
    player.frequency = frequency;
    player.turret_host_id = player::NO_PLAYER;
    return player;
}

// A packet handed over as though the zone had sent it.
Result<void, ConnectError> feed(Client& client, persistence::GameSettings const& settings, SP packet)
{
    net::ConnectionEvent const event { net::packet::IncomingPacket {
        net::packet::IncomingPacket::Game { std::move(packet) } } };
    return handle_received_packet(client, settings, event);
}

}

arena_settings::ArenaSettings offline_arena_settings()
{
    auto record = arena_settings::default_arena_settings_record();
    uint32_t const spawn = net::packet::wire::u32_at(record, SPAWN_POINT_WORD) & ~0x1FFF'FFFFu;
    put<uint32_t>(record, SPAWN_POINT_WORD,
        spawn | OFFLINE_SPAWN_TILE | (OFFLINE_SPAWN_TILE << 10) | (OFFLINE_SPAWN_RADIUS << 20));
    for (std::size_t prize = 4; prize <= 6; ++prize)
        record[PRIZE_WEIGHTS + prize - 1] = 0;
    put<uint16_t>(record, PRIZE_GENERATION, 0);

    std::size_t const ship = arena_settings::SHIP_BLOCKS_OFFSET;
    put<uint16_t>(record, ship + SHIP_ROCKET_TIME, OFFLINE_ROCKET_TICKS);
    for (auto const& [offset, value] : TRAINING_SHIP)
        put<uint16_t>(record, ship + offset, value);
    for (std::size_t item = 0; item < SHIP_ITEM_COUNT; ++item) {
        auto& maximum = record[ship + SHIP_ITEM_MAXIMA + item];
        maximum = std::max(maximum, OFFLINE_ITEM_MINIMUM);
        record[ship + SHIP_INITIAL_ITEMS + item] = 0;
    }
    put<uint32_t>(record, ship + SHIP_PACKED_WORD,
        net::packet::wire::u32_at(record, ship + SHIP_PACKED_WORD) & ~SHIP_STATUS_ITEM_BITS);

    auto settings = arena_settings::parse_arena_settings(record);
    QX_VERIFY_MSG(settings.has_value(), "Default settings should parse correctly.");
    return std::move(*settings);
}

Result<void, ConnectError> run_offline_start(Client& client, persistence::GameSettings const& settings)
{
    uint32_t const now = local_tick(client);
    auto& connection = client.connection;
    connection.set_tick_counter(now);
    connection.set_logged_in(true);
    connection.set_own_player(OFFLINE_PILOT_ID, std::string(OFFLINE_PILOT_NAME));

    SP arrival_packets[] = {
        SP::OwnPlayerId { OFFLINE_PILOT_ID },
        SP::ArenaSettings { std::make_shared<arena_settings::ArenaSettings const>(offline_arena_settings()) },
        SP::PlayerEntering { { entering(OFFLINE_PILOT_NAME, OFFLINE_PILOT_ID, 0, 1) } },
        SP::PlayerEntering { { entering(OFFLINE_DRONE_NAME, OFFLINE_DRONE_ID, 1, 8) } },
    };
    for (auto& packet : arrival_packets) {
        if (auto fed = feed(client, settings, std::move(packet)); !fed)
            return fed;
    }
    if (auto* drone = client.world.players.find_player_mut(OFFLINE_DRONE_ID)) {
        drone->position = { OFFLINE_DRONE_X, OFFLINE_DRONE_Y };
        drone->position_valid = 1;
        drone->last_update_tick = now;
    }

    auto door_state = client.world.map.door_state;
    client.world.map = map::new_map(std::string(OFFLINE_MAP_NAME));
    client.world.map.door_state = door_state;
    if (auto installed = install_tutorial_map(client); !installed)
        return installed;

    SP ship_packets[] = { SP::SecurityRequest { now, now, now, 0 }, SP::ShipChange { 1, OFFLINE_PILOT_ID, 0 } };
    for (auto& packet : ship_packets) {
        if (auto fed = feed(client, settings, std::move(packet)); !fed)
            return fed;
    }
    return {};
}

}
