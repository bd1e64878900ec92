// The arena's files and what the own ship owes the zone: the cache's finished loads matched against the pending
// files, the installation of a map or an archive, a file lost for its size, the lvz timers of a tick, and the
// ball, goal, door, attach and damage reports of a tick's weapon events.
#include "client/file_install.h"

#include "base/arith.h"
#include "base/log.h"
#include "client/client.h"
#include "client/session_steps.h"
#include "lvz/archive.h"
#include "lvz/lvz_objects.h"
#include "map/lvl.h"
#include "map/spawn.h"
#include "net/packet/c2s.h"
#include "platform/zone_files.h"

#include <fmt/format.h>
#include <zlib.h>

#include <climits>

namespace quellix::client {

namespace {

constexpr base::LogTarget LOG { "quellix::client" };

using net::packet::ConnectError;

/// Ticks the own pickup request waits for the zone's answer.
constexpr uint32_t BALL_PICKUP_WAIT_TICKS = 100;

ConnectError map_failure(Client& client, std::string_view prefix, std::string_view reason)
{
    auto text = fmt::format("{}{}", prefix, reason);
    LOG.error("{}", text);
    client.connection.set_phase(net::ConnectionPhase::Disconnected);
    return ConnectError { ConnectError::Message { std::move(text) } };
}

// When no file is pending any more, the arena is complete: the radar redraws its map, the session plays, the
// balls move, and the objects of every archive are built (the first time also those shown once).
void complete_install(Client& client)
{
    auto& world = client.world;
    if (!client.connection.pending_files().empty())
        return;
    ++world.radar.map_generation;
    client.connection.set_phase(net::ConnectionPhase::Playing);
    world.arena.balls.hold = false;
    bool const first = client.files.install_count == 0;
    ++client.files.install_count;
    lvz::rebuild_lvz_objects(world.lvz, first);
}

void send_owed(Client& client, net::packet::OutgoingPacket const& packet, std::string_view what, bool& sent)
{
    if (auto result = client.connection.send_reliable(packet, client.clock.now_ms()); !result) {
        LOG.error("Could not send the {}: {}", what, net::packet::to_string(result.error()));
        sent = false;
        return;
    }
    sent = true;
}

void door_closed_on_own_ship(Client& client, simulation::ship_controller::ShipController& ship)
{
    auto& world = client.world;
    auto* own = world.players.player_mut();
    if (own == nullptr)
        return;
    uint32_t const now = client.connection.tick_counter();
    auto const spawn
        = map::choose_spawn_position(*world.settings, world.map, own->ship, own->frequency, now, world.players.size());
    if (!spawn)
        return;
    if (own->position_valid != 0)
        ship.stats.warp_out_points.push_back(own->position);
    own->position_valid = 1;
    own->position = { spawn->x, spawn->y };
    own->status |= player::STATUS_FLASH;
    ship.stats.status |= player::STATUS_FLASH;
    own->velocity = {};
    own->rotation = simulation::ship_controller::random_rotation(ship.stats, now);
    ship.stats.sound_events.push_back(simulation::SOUND_WARP);
}

}

uint32_t file_crc32(std::span<uint8_t const> bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t const chunk = std::min<std::size_t>(bytes.size() - done, UINT_MAX);
        crc = crc32(crc, bytes.data() + done, static_cast<uInt>(chunk));
        done += chunk;
    }
    return static_cast<uint32_t>(crc);
}

Result<void, ConnectError> install_downloaded_file(
    Client& client, std::string_view name, uint32_t crc, std::span<uint8_t const> bytes)
{
    auto& world = client.world;
    if (name != world.map.name) {
        if (auto archive = lvz::parse_lvz(bytes))
            world.lvz.archives.push_back(std::move(*archive));
        else
            LOG.error("LvzError: {}", lvz::to_string(archive.error()));
    } else {
        auto loaded = map::load_lvl(std::string(name), bytes, world.map.door_state);
        if (!loaded)
            return Unexpected(map_failure(client, MAP_READ_ERROR_PREFIX, map::to_string(loaded.error())));
        ClientEvent event { MapData { std::make_shared<std::vector<uint8_t> const>(bytes.begin(), bytes.end()) } };
        if (client.background)
            mirror_view_events(client.banner_map, { std::move(event) });
        else
            client.events.push_back(std::move(event));
        world.camera = {};
        world.map = std::move(*loaded);
        world.map.map_checksum = crc;
        // The grid as the level file placed it, before any brick: what the security answer checksums.
        client.connection.set_loaded_map_tiles(world.map.grid.share());
    }
    complete_install(client);
    return {};
}

Result<void, ConnectError> install_zone_file(Client& client, std::string_view name, std::span<uint8_t const> data)
{
    if (name != client.world.map.name) {
        uint32_t const crc = file_crc32(data);
        platform::save_zone_file(client.login.zone_name, name, data);
        return install_downloaded_file(client, name, crc, data);
    }
    auto inflated = lvz::inflate_capped(data, MAX_MAP_FILE_BYTES);
    if (!inflated)
        return Unexpected(map_failure(client, DECOMPRESS_ERROR_PREFIX, lvz::to_string(inflated.error())));
    uint32_t const crc = file_crc32(*inflated);
    platform::save_zone_file(client.login.zone_name, name, *inflated);
    return install_downloaded_file(client, name, crc, *inflated);
}

Result<void, ConnectError> install_cached_files(Client& client)
{
    if (!platform::collect_map_results(client.files.pending_files))
        return {};
    auto loads = std::exchange(client.files.pending_files, {});
    for (auto& load : loads) {
        if (!load.bytes)
            continue;
        auto const pending = client.connection.pending_files();
        auto const found = net::find_pending_file(pending, load.name);
        if (!found)
            continue;
        auto const file = pending[*found];
        uint32_t const crc = file_crc32(*load.bytes);
        if (crc != file.checksum) {
            LOG.debug("The cached {} does not match the zone's; downloading it", file.name);
            continue;
        }
        client.connection.remove_pending_index(file.index);
        TRY(install_downloaded_file(client, file.name, crc, *load.bytes));
    }
    client.connection.request_next_file(client.clock.now_ms());
    return {};
}

Result<void, ConnectError> handle_lost_file(Client& client, net::LostFile const& lost)
{
    if (lost.file.name == client.world.map.name)
        return Unexpected(map_failure(client, MAP_READ_ERROR_PREFIX, "the file is too large"));
    LOG.error("LvzError: {}", "the file is too large");
    complete_install(client);
    return {};
}

void tick_lvz_timers(Client& client) { lvz::tick_lvz_timers(client.world.lvz); }

void send_owed_items(Client& client)
{
    auto& world = client.world;
    auto* ship = own_ship_controller(world);
    if (ship == nullptr)
        return;
    uint32_t const now = client.connection.tick_counter();
    for (auto const& event : world.arena.events) {
        bool sent = false;
        switch (event.kind) {
        case simulation::WeaponEventKind::BallPickedUp:
            send_owed(client, net::packet::build_ball_pickup(event.ball, event.ball_time), "ball pickup", sent);
            if (sent)
                world.arena.balls.pickup_request = { true, BALL_PICKUP_WAIT_TICKS, event.ball };
            break;
        case simulation::WeaponEventKind::BallThrown: {
            net::packet::BallFireReport const report { event.ball, static_cast<uint16_t>(event.x / 1000),
                static_cast<uint16_t>(event.y / 1000), base::sat_cast<int16_t>(event.velocity_x),
                base::sat_cast<int16_t>(event.velocity_y), world.players.own_id(), now };
            send_owed(client, net::packet::build_ball_fire(report), "ball throw", sent);
            break;
        }
        case simulation::WeaponEventKind::Goal:
            if (event.carried_last != 0)
                send_owed(client,
                    net::packet::build_goal(event.ball, uint32_t { event.tile_x } | (uint32_t { event.tile_y } << 16)),
                    "goal", sent);
            break;
        case simulation::WeaponEventKind::DoorClosed:
            door_closed_on_own_ship(client, *ship);
            break;
        case simulation::WeaponEventKind::CarriedAsTurret:
            if (ship->stats.attach_wait != 0) {
                ship->stats.energy /= 3;
                ship->stats.warp_block_timer = world.settings->warp_block_time;
                ship->stats.attach_wait = 0;
            }
            break;
        default:
            break;
        }
    }
    auto& records = ship->stats.damage_records;
    if (!records.empty() && client.damage_reports_wanted) {
        for (auto const& packet : net::packet::build_damage_report(records)) {
            bool sent = false;
            send_owed(client, packet, "damage report", sent);
        }
    }
    records.clear();
}

}
