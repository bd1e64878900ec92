// The arena's files and what the own ship owes the zone: the cache's finished loads matched against the pending
// files, the installation of a map or an archive, a file lost for its size, the lvz timers of a tick, and the
// ball, goal, door, attach and damage reports of a tick's weapon events.
#include "session/file_install.h"

#include "base/arith.h"
#include "base/crc32.h"
#include "base/neutralise.h"
#include "lvz/archive.h"
#include "lvz/lvz_objects.h"
#include "map/lvl.h"
#include "map/map.h"
#include "map/spawn.h"
#include "net/packet/c2s.h"
#include "platform/zone_files.h"
#include "session/client.h"
#include "session/session_log_targets.h"
#include "session/session_steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quellix::session {

namespace {

using net::packet::ConnectError;

/// Ticks the own pickup request waits for the zone's answer.
constexpr uint32_t BALL_PICKUP_WAIT_TICKS = 100;

ConnectError map_failure(Client& client, std::string_view prefix, std::string_view reason)
{
    ConnectError failure { ConnectError::Message { fmt::format("{}{}", prefix, reason) } };
    CLIENT_LOG.error("{}", net::packet::to_string(failure));
    client.connection.end(failure);
    return failure;
}

std::size_t arena_bytes_left(Client const& client)
{
    std::size_t const used = client.files.arena.bytes;
    std::size_t const bound = client.files.arena_bounds.bytes;
    return used < bound ? bound - used : 0;
}

// A file the zone sends is dropped as it arrives once it passes what the arena still allows, so that no more than
// that is ever fetched.
void update_file_allowance(Client& client)
{
    client.connection.link().sequencer().set_file_allowance(arena_bytes_left(client));
}

// Takes `bytes` more for the arena's files when they fit; false, with nothing taken, when they do not.
bool arena_takes(Client& client, std::size_t bytes)
{
    if (bytes > arena_bytes_left(client))
        return false;
    client.files.arena.bytes += bytes;
    update_file_allowance(client);
    return true;
}

std::string arena_bytes_refusal(Client const& client)
{
    return fmt::format("the arena's files would take more than {} bytes", client.files.arena_bounds.bytes);
}

// The file `name` would pass the arena's bytes: it is refused, and so is every file still pending, in one line;
// the download in flight is cancelled and nothing more is requested.
void refuse_arena_rest(Client& client, std::string_view name)
{
    std::size_t const rest = client.connection.pending_files().size();
    CLIENT_LOG.warn("Refusing the file {} and the {} files still pending: {}", base::Neutralised { name }, rest,
        arena_bytes_refusal(client));
    if (rest > 0)
        client.connection.cancel_downloads(client.clock.now_ms());
}

// What a loaded archive keeps in memory.
std::size_t archive_bytes(lvz::LvzContainer const& archive)
{
    std::size_t bytes = archive.objects.size() * sizeof(lvz::ObjectDefinition)
        + archive.images.size() * sizeof(lvz::ImageDefinition) + archive.files.size() * sizeof(lvz::EmbeddedFile);
    for (auto const& image : archive.images)
        bytes += image.file_name.size();
    for (auto const& file : archive.files)
        bytes += file.name.size() + file.bytes.size();
    return bytes;
}

// The zone's record of refused files as the session knows it: read from the zone's folder the first time, then kept
// here as refusals are added, so that a list that comes before the writer wrote them still knows them.
std::vector<platform::RefusedZoneFile>& refused_record(Client& client)
{
    auto& record = client.files.refused_record;
    if (!record)
        record = platform::refused_zone_files(client.login.zone_name);
    return *record;
}

// The archives refused since the last time are remembered in the zone's record, in one write.
void remember_refusals(Client& client)
{
    if (client.files.refused.empty())
        return;
    platform::add_refused_zone_files(refused_record(client), client.files.refused);
    client.files.writer->remember_refused(client.login.zone_name, std::exchange(client.files.refused, {}));
}

// When no file is pending or waiting to be read any more, the arena is complete: the radar redraws its map, the
// session plays, the balls move, and the objects of every archive are built (the first time also those shown once).
void complete_install(Client& client)
{
    auto& world = client.world;
    if (!client.connection.pending_files().empty() || !client.files.archives.empty() || client.files.map_reading)
        return;
    remember_refusals(client);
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
        CLIENT_LOG.error("Could not send the {}: {}", what, net::packet::to_string(result.error()));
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

void start_arena_files(Client& client)
{
    remember_refusals(client);
    client.files.arena = {};
    client.files.archives.clear();
    client.files.map_reading.reset();
    update_file_allowance(client);
}

std::size_t admit_arena_files(Client& client, std::size_t listed)
{
    // The count of a list is the zone's: at most MAX_ARENA_FILES of all its lists are taken on per arena.
    auto& arena = client.files.arena;
    std::size_t const bound = client.files.arena_bounds.files;
    std::size_t const room = arena.files < bound ? bound - arena.files : 0;
    std::size_t const admitted = std::min(listed, room);
    arena.files += admitted;
    if (admitted < listed)
        CLIENT_LOG.warn(
            "Refusing {} of the {} files the zone listed: an arena may make the client fetch at most {} files",
            listed - admitted, listed, bound);
    return admitted;
}

namespace {

void look_up_cached_files(Client& client, std::span<std::string const> names)
{
    // The names are the zone's, and so is how often each comes: what is read is bounded by the arena's bytes
    // whatever the list holds, and every name costs at most one read.
    auto& loads = client.files.pending_files;
    std::size_t held = 0;
    for (auto const& load : loads)
        held += load.bytes ? load.bytes->size() : load.size;
    for (auto const& name : names) {
        bool const waiting = std::any_of(
            loads.begin(), loads.end(), [&](platform::CachedZoneFile const& load) { return load.name == name; });
        if (waiting) {
            loads.push_back({ name, std::nullopt, 0, 0, nullptr });
            continue;
        }
        std::size_t const left = arena_bytes_left(client);
        platform::load_cached_map(loads, client.login.zone_name, name, left > held ? left - held : 0);
        held += loads.back().size;
    }
}

// The arena's map is installed: the World's, with the door state it has now and `crc` as its checksum; the view's map
// event; the grid as the level file placed it, before any brick, for the security answer; and the map held as read
// for a list that names it again. One from the zone is cached then: a level file that does not read is fetched
// again rather than found again. The caller completes the install when its files allow.
void install_map(
    Client& client, uint32_t crc, map::Map map, std::shared_ptr<std::vector<uint8_t> const> bytes, bool from_zone)
{
    auto& world = client.world;
    if (from_zone)
        client.files.writer->save(client.login.zone_name, map.name, bytes);
    ClientEvent event { MapData { bytes } };
    if (client.background)
        mirror_view_events(client.banner_map, { std::move(event) });
    else
        client.events.push_back(std::move(event));
    world.camera = {};
    map.door_state = world.map.door_state;
    map.map_checksum = crc;
    world.map = map;
    client.connection.set_loaded_map_tiles(world.map.grid.share());
    client.files.held_map = HeldMap { crc, std::move(map), std::move(bytes) };
}

// A list names the map the session holds, with its checksum: it is installed again as it was read, and nothing is
// read or fetched. False, with nothing done, when it is not the held map or no longer fits the arena's bytes.
bool install_held_map(Client& client, net::packet::MapFileInfo const& file)
{
    auto const& held = client.files.held_map;
    if (!held || held->map.name != file.name || held->crc != file.checksum)
        return false;
    if (!arena_takes(client, held->bytes->size()))
        return false;
    CLIENT_LOG.debug("The map {} is the one the session holds: not read again", base::Neutralised { file.name });
    install_map(client, held->crc, held->map, held->bytes, false);
    return true;
}

}

void take_on_arena_files(Client& client, std::span<net::packet::MapFileInfo const> files)
{
    // A map still being read for an earlier list is of no use any more; its memory is.
    client.files.map_reading.reset();
    bool const map_held = !files.empty() && install_held_map(client, files.front());
    // The names and checksums are the zone's: an archive is passed over only when both match one refused for its
    // content before.
    auto const& refused = refused_record(client);
    std::vector<std::string> names;
    names.reserve(files.size());
    uint16_t index = 0;
    for (auto const& file : files) {
        uint16_t const place = index++;
        bool const is_map = place == 0 || file.name == files.front().name;
        if (is_map && map_held)
            continue;
        bool const known_refused = !is_map
            && std::find(refused.begin(), refused.end(), platform::RefusedZoneFile { file.name, file.checksum })
                != refused.end();
        if (known_refused) {
            CLIENT_LOG.warn("Not fetching the lvz file {}: the zone's file of that checksum was refused before",
                base::Neutralised { file.name });
            continue;
        }
        client.connection.add_pending_file({ file.name, file.checksum, place });
        names.push_back(file.name);
    }
    look_up_cached_files(client, names);
    if (map_held)
        complete_install(client);
}

namespace {

// An archive of the arena waits for its turn to be read. Its file counts against what the arena allows at once; what
// its contents and the objects built of them add counts once it is read.
void queue_archive(Client& client, std::string_view name, uint32_t listed_checksum, std::optional<uint32_t> crc,
    std::shared_ptr<std::vector<uint8_t> const> bytes, bool from_zone)
{
    if (!arena_takes(client, bytes->size())) {
        refuse_arena_rest(client, name);
        return;
    }
    ArchiveReading reading;
    reading.name = std::string(name);
    reading.listed_checksum = listed_checksum;
    reading.crc = crc;
    reading.from_zone = from_zone;
    reading.bytes = std::move(bytes);
    client.files.archives.push_back(std::move(reading));
}

// An archive refused for its own content is remembered by what it is, its name and its content's CRC-32, and a copy
// of it from the cache goes (an earlier version cached it before reading it). A file that does not match the
// checksum its zone listed came damaged: the zone's file may be good, and is fetched again next time.
void refuse_archive_content(Client& client, ArchiveReading const& reading)
{
    if (!reading.from_zone)
        client.files.writer->forget(client.login.zone_name, reading.name);
    if (reading.crc != reading.listed_checksum) {
        CLIENT_LOG.warn("The lvz file {} that came does not match the checksum the zone listed it with: it is fetched "
                        "again next time",
            base::Neutralised { reading.name });
        return;
    }
    client.files.refused.push_back({ reading.name, *reading.crc });
}

// An archive that was read: installed when its contents and objects fit what the arena allows, and one from the zone
// cached then, so that an archive refused here is not found in the cache at the next visit. One that cannot be used
// for what it holds is remembered as refused; one refused only because the arena's other files took its room is not,
// as another arena may list it alone.
void install_archive(Client& client, ArchiveReading const& reading, Result<lvz::LvzContainer, lvz::LvzError> read)
{
    auto const& name = reading.name;
    lvz::log_lvz_warnings(reading.reader->warnings());
    auto& arena = client.files.arena;
    if (!read && read.error() == lvz::LvzError::TooLarge) {
        refuse_arena_rest(client, name);
        return;
    }
    if (!read) {
        if (read.error() == lvz::LvzError::TooManyObjects)
            CLIENT_LOG.error("Refusing the lvz file {}: it defines more than the {} objects one arena may hold",
                base::Neutralised { name }, lvz::MAX_LVZ_OBJECTS);
        else
            CLIENT_LOG.error("LvzError: {}", lvz::to_string(read.error()));
        refuse_archive_content(client, reading);
        return;
    }
    auto archive = std::make_shared<lvz::LvzContainer const>(std::move(*read));
    // The reader kept the definitions within what one arena may hold, and each builds at most one object.
    auto const cost = lvz::lvz_object_cost(*archive);
    if (cost.objects > lvz::MAX_LVZ_OBJECTS - std::min(arena.objects, lvz::MAX_LVZ_OBJECTS)) {
        CLIENT_LOG.error(
            "Refusing the lvz file {}: its {} objects would take the arena past the {} objects it may hold",
            base::Neutralised { name }, cost.objects, lvz::MAX_LVZ_OBJECTS);
        return;
    }
    if (std::size_t const held = archive_bytes(*archive) + cost.bytes;
        held > reading.bytes->size() && !arena_takes(client, held - reading.bytes->size())) {
        refuse_arena_rest(client, name);
        return;
    }
    arena.objects += cost.objects;
    if (reading.from_zone)
        client.files.writer->save(client.login.zone_name, name, reading.bytes);
    client.world.lvz.archives.push_back(std::move(archive));
}

// The map's level file, held whole, starts being read a slice a step. It counts against the arena's bytes at once.
Result<void, ConnectError> start_map_reading(
    Client& client, std::string_view name, uint32_t crc, std::shared_ptr<std::vector<uint8_t> const> bytes)
{
    if (!arena_takes(client, bytes->size()))
        return Unexpected(map_failure(client, MAP_READ_ERROR_PREFIX, arena_bytes_refusal(client)));
    auto& reading = client.files.map_reading.emplace(std::string(name), false);
    reading.taken = bytes->size();
    reading.bytes = std::move(bytes);
    // The copy's CRC-32 is the one it was checked with.
    reading.file_crc = crc;
    return {};
}

// What came out of the map's inflater since the last time: taken into its CRC-32, and counted against the arena's
// bytes as it comes, so that a map inflates no further than the arena allows. False when the arena has no room.
bool take_inflated(Client& client, MapReading& reading, std::span<uint8_t const> inflated)
{
    auto const fresh = inflated.subspan(reading.taken);
    if (!arena_takes(client, fresh.size()))
        return false;
    reading.crc.add(fresh);
    reading.taken = inflated.size();
    return true;
}

}

Result<void, ConnectError> install_downloaded_file(
    Client& client, std::string_view name, uint32_t crc, std::span<uint8_t const> bytes)
{
    auto& world = client.world;
    if (name != world.map.name) {
        queue_archive(
            client, name, crc, crc, std::make_shared<std::vector<uint8_t> const>(bytes.begin(), bytes.end()), false);
        complete_install(client);
        return {};
    }
    if (!arena_takes(client, bytes.size()))
        return Unexpected(map_failure(client, MAP_READ_ERROR_PREFIX, arena_bytes_refusal(client)));
    auto loaded = map::load_lvl(std::string(name), bytes, std::nullopt);
    if (!loaded)
        return Unexpected(map_failure(client, MAP_READ_ERROR_PREFIX, map::to_string(loaded.error())));
    install_map(client, crc, std::move(*loaded),
        std::make_shared<std::vector<uint8_t> const>(bytes.begin(), bytes.end()), false);
    complete_install(client);
    return {};
}

void install_zone_file(Client& client, net::PendingFile const& file, std::span<uint8_t const> data)
{
    auto copy = std::make_shared<std::vector<uint8_t> const>(data.begin(), data.end());
    if (file.name != client.world.map.name) {
        // Its CRC-32 is taken a slice a step, before it is read.
        queue_archive(client, file.name, file.checksum, std::nullopt, std::move(copy), true);
        complete_install(client);
        return;
    }
    auto& reading = client.files.map_reading.emplace(file.name, true);
    reading.compressed = std::move(copy);
    reading.inflater.emplace(*reading.compressed, MAX_MAP_FILE_BYTES, true);
}

Result<void, ConnectError> read_arena_map(Client& client)
{
    auto& files = client.files;
    if (!files.map_reading)
        return {};
    auto& reading = *files.map_reading;
    // Inflation and the reading of the records take turns, so that the records are read while what they came from is
    // fresh; each spends the step's one budget.
    constexpr std::size_t INFLATE_SLICE = std::size_t { 256 } << 10;
    std::size_t budget = MAP_READ_BYTES_PER_STEP;
    while (budget > 0) {
        if (reading.inflater) {
            std::size_t slice = std::min(budget, INFLATE_SLICE);
            std::size_t const offered = slice;
            auto const ended = reading.inflater->inflate_some(slice);
            budget -= std::min(budget, offered - slice);
            reading.spent += offered - slice;
            if (!ended) {
                files.map_reading.reset();
                return Unexpected(map_failure(client, DECOMPRESS_ERROR_PREFIX, lvz::to_string(ended.error())));
            }
            if (!take_inflated(client, reading, reading.inflater->output())) {
                files.map_reading.reset();
                return Unexpected(map_failure(client, MAP_READ_ERROR_PREFIX, arena_bytes_refusal(client)));
            }
            if (*ended) {
                reading.bytes = std::make_shared<std::vector<uint8_t> const>(reading.inflater->take());
                reading.inflater.reset();
                reading.compressed.reset();
                reading.file_crc = reading.crc.value();
            }
        }
        auto const bytes = reading.inflater ? reading.inflater->output() : std::span<uint8_t const>(*reading.bytes);
        std::size_t const before = budget;
        auto level = reading.level.advance(bytes, !reading.inflater, budget);
        reading.spent += before - budget;
        if (!level)
            continue;
        auto done = std::move(*files.map_reading);
        files.map_reading.reset();
        if (!*level)
            return Unexpected(map_failure(client, MAP_READ_ERROR_PREFIX, map::to_string(level->error())));
        map::log_dropped_records(**level);
        install_map(client, *done.file_crc, std::move((*level)->map), std::move(done.bytes), done.from_zone);
        complete_install(client);
        return {};
    }
    return {};
}

void read_arena_archives(Client& client)
{
    // After the map, as the list orders them.
    if (client.files.map_reading)
        return;
    auto& archives = client.files.archives;
    std::size_t budget = ARCHIVE_READ_BYTES_PER_STEP;
    while (!archives.empty() && budget > 0) {
        auto& reading = archives.front();
        if (!reading.crc) {
            // The file's CRC-32 first, a slice at a time: what a refusal is remembered under.
            auto const& bytes = *reading.bytes;
            std::size_t const slice = std::min(budget, bytes.size() - reading.crc_taken);
            reading.crc_so_far.add(std::span(bytes).subspan(reading.crc_taken, slice));
            reading.crc_taken += slice;
            budget -= slice;
            if (reading.crc_taken < bytes.size())
                continue;
            reading.crc = reading.crc_so_far.value();
        }
        if (!reading.reader) {
            // The arena took the archive's file when it came: its contents may take that and what is left. Its
            // definitions are read up to what one arena may hold, so that an archive refused for the room the
            // arena's other archives took is told from one that could never fit (remembered as refused).
            reading.reader.emplace(*reading.bytes,
                lvz::LvzReader::Limits {
                    .objects = lvz::MAX_LVZ_OBJECTS, .bytes = arena_bytes_left(client) + reading.bytes->size() });
        }
        auto read = reading.reader->advance(budget);
        if (!read)
            continue;
        auto const done = std::move(reading);
        archives.pop_front();
        install_archive(client, done, std::move(*read));
        complete_install(client);
    }
}

Result<void, ConnectError> install_cached_files(Client& client)
{
    std::size_t budget = platform::CACHE_READ_BYTES_PER_STEP;
    platform::read_cached_files(client.files.pending_files, budget);
    if (!platform::collect_map_results(client.files.pending_files))
        return {};
    auto loads = std::exchange(client.files.pending_files, {});
    // A name listed again was read once, with its CRC-32. A later entry that the same copy answers names the file
    // already installed: it is taken off the pending list without loading, parsing and copying the file again,
    // however often the zone lists it.
    std::vector<std::shared_ptr<std::vector<uint8_t> const>> copies(loads.size());
    std::vector<std::pair<std::string, uint32_t>> installed;
    for (std::size_t i = 0; i < loads.size(); ++i) {
        auto const first = static_cast<std::size_t>(std::distance(loads.begin(),
            std::find_if(loads.begin(), loads.end(),
                [&](platform::CachedZoneFile const& load) { return load.name == loads[i].name; })));
        if (!copies[first] && loads[first].bytes)
            copies[first] = std::make_shared<std::vector<uint8_t> const>(std::move(*loads[first].bytes));
        auto const& copy = copies[first];
        if (!copy)
            continue;
        auto const pending = client.connection.pending_files();
        auto const found = net::find_pending_file(pending, loads[i].name);
        if (!found)
            continue;
        auto const file = pending[*found];
        uint32_t const crc = loads[first].crc;
        if (crc != file.checksum) {
            CLIENT_LOG.debug(
                "The cached {} does not match the zone's; downloading it", base::Neutralised { file.name });
            continue;
        }
        client.connection.remove_pending_index(file.index);
        bool const again = std::any_of(installed.begin(), installed.end(),
            [&](auto const& done) { return done.first == file.name && done.second == crc; });
        if (again) {
            complete_install(client);
            continue;
        }
        installed.emplace_back(file.name, crc);
        if (file.name == client.world.map.name) {
            TRY(start_map_reading(client, file.name, crc, copy));
        } else {
            queue_archive(client, file.name, crc, crc, copy, false);
            complete_install(client);
        }
    }
    client.connection.request_next_file(client.clock.now_ms());
    return {};
}

Result<void, ConnectError> handle_lost_file(Client& client, net::LostFile const& lost)
{
    // With less left for the arena than the file cap, the file passed what the arena allows.
    if (arena_bytes_left(client) < client.connection.link().sequencer().limits().file_cap_bytes) {
        if (lost.file.name == client.world.map.name)
            return Unexpected(map_failure(client, MAP_READ_ERROR_PREFIX, arena_bytes_refusal(client)));
        refuse_arena_rest(client, lost.file.name);
        complete_install(client);
        return {};
    }
    if (lost.file.name == client.world.map.name)
        return Unexpected(map_failure(client, MAP_READ_ERROR_PREFIX, "the file is too large"));
    CLIENT_LOG.error("LvzError: {}", "the file is too large");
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
            net::packet::BallFireReport const report { event.ball, static_cast<uint16_t>(map::units_to_pixels(event.x)),
                static_cast<uint16_t>(map::units_to_pixels(event.y)), base::sat_cast<int16_t>(event.velocity_x),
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
