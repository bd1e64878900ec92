// The arena's files through a session: cache hits and misses, downloads matched to their requests, the move to
// the playing phase, files that fail, names that must not reach the disk; and the reports a tick's weapon events
// owe the zone.
#include "session/file_install.h"

#include "map/bricks.h"
#include "map/map.h"
#include "persistence/data_dir.h"
#include "session/client.h"
#include "session/dispatch.h"
#include "session/session_steps.h"
#include "simulation/ship_control_test_support.h"
#include "support/allocation_counter.h"
#include "support/env_guard.h"
#include "support/file_written.h"
#include "support/level_file_builder.h"
#include "support/log_capture.h"
#include "support/lvz_builder.h"
#include "support/session_harness.h"
#include "support/temp_dir.h"
#include "support/test_zone/hostile_floods.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quellix::session {
namespace {

using Bytes = std::vector<uint8_t>;
using SP = net::packet::ServerPacket;

constexpr uint8_t MAP_FILE_TYPE = 0x2A;
constexpr uint8_t FILE_REQUEST_TYPE = 0x0C;
constexpr uint8_t GOAL_TYPE = 0x21;
constexpr uint8_t DAMAGE_REPORT_TYPE = 0x32;
/// What a map information packet allocates for the new map's tiles.
constexpr std::size_t GRID_BYTES = std::size_t { map::MAP_SIDE_TILES } * map::MAP_SIDE_TILES;

Bytes level_file() { return test::LevelFileBuilder().wall(3, 4).wall(5, 6).bytes(); }

Bytes lvz_archive()
{
    auto const block
        = test::lvz_definition_block({ test::LvzObjectWords::map_object(1, 10, 10, 0) }, { { 1, 1, 0, "a.png" } });
    return test::LvzBuilder().definitions(block).bytes();
}

// An archive of one object and its 1000-byte picture, whose file is most of what it holds once read.
Bytes lvz_archive_with_picture()
{
    auto const block
        = test::lvz_definition_block({ test::LvzObjectWords::map_object(1, 10, 10, 0) }, { { 1, 1, 0, "a.png" } });
    std::vector<uint8_t> const picture(1000, 0x42);
    return test::LvzBuilder().definitions(block).raw_section("a.png", 1, picture).bytes();
}

// Server type 42: the name in 16 bytes, then the data.
Bytes file_packet(std::string const& name, Bytes const& data)
{
    Bytes packet { MAP_FILE_TYPE };
    Bytes field(16, 0);
    std::copy(name.begin(), name.end(), field.begin());
    packet.insert(packet.end(), field.begin(), field.end());
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

// A session with its data folder in a temporary place, playing as a spectator until the zone lists new files.
class FileSession : public testing::Test {
protected:
    FileSession()
    {
        m_env.set("APPDATA", (m_root.path() / "appdata").string());
        EXPECT_TRUE(session.log_in());
        session.enter_playing(arena_settings::SPECTATOR_SHIP,
            simulation::testing_support::ship_control_settings().build(), { 8000, 8000 });
    }

    std::filesystem::path zone_folder() const
    {
        return m_root.path() / "appdata" / persistence::DATA_FOLDER_NAME / "zones" / "zone_name";
    }

    void cache(std::string const& name, Bytes const& bytes)
    {
        std::filesystem::create_directories(zone_folder());
        std::ofstream(zone_folder() / name, std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Every file the session wrote outside its zone's folder.
    std::vector<std::string> files_outside_zone_folder() const
    {
        std::vector<std::string> files;
        auto const zone = zone_folder().string() + "/";
        for (auto const& entry : std::filesystem::recursive_directory_iterator(m_root.path()))
            if (!entry.is_directory() && !entry.path().string().starts_with(zone))
                files.push_back(entry.path().string());
        return files;
    }

    void list(std::vector<net::packet::MapFileInfo> files)
    {
        ASSERT_TRUE(dispatch_server_packet(
            client(), session.settings, SP { SP::MapInformation { std::move(files) } }, std::nullopt));
    }

    Client& client() { return session.client(); }
    net::ConnectionPhase phase() { return client().connection.phase(); }

    test::TempDir m_root;
    test::EnvGuard m_env;
    test::SessionHarness session;
};

TEST_F(FileSession, ACachedMapIsInstalledAndTheMissingArchiveDownloaded)
{
    auto const map = level_file();
    auto const archive = lvz_archive();
    cache("arena.lvl", map);
    auto const from = session.sent().size();
    list({ { "arena.lvl", test::zone_crc32(map), 0, false }, { "extra.lvz", test::zone_crc32(archive), 0, false } });
    ASSERT_TRUE(session.step());
    EXPECT_EQ(client().world.map.grid.at(3, 4), 1);
    EXPECT_EQ(phase(), net::ConnectionPhase::MapDownload) << "an archive is still pending";
    ASSERT_EQ(client().connection.pending_files().size(), 1u);
    auto const requests = session.sent_of_type(FILE_REQUEST_TYPE, from);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (Bytes { FILE_REQUEST_TYPE, 1, 0 }));

    session.send(file_packet("extra.lvz", archive), test::Framing::Chunked);
    ASSERT_TRUE(session.run_until([&] { return phase() == net::ConnectionPhase::Playing; }));
    EXPECT_EQ(client().files.install_count, 1u);
    EXPECT_EQ(client().world.lvz.archives.size(), 1u);
    EXPECT_EQ(client().world.lvz.objects.size(), 1u);
    EXPECT_TRUE(test::file_written(zone_folder() / "extra.lvz", archive));
    EXPECT_FALSE(client().world.arena.balls.hold);
}

TEST_F(FileSession, ACachedCopyThatDoesNotMatchIsDownloadedInflatedAndCached)
{
    auto const map = level_file();
    cache("arena.lvl", Bytes { 1, 2, 3 });
    list({ { "arena.lvl", test::zone_crc32(map), 0, false } });
    ASSERT_TRUE(session.step());
    EXPECT_EQ(phase(), net::ConnectionPhase::MapDownload);
    EXPECT_EQ(session.sent_of_type(FILE_REQUEST_TYPE).size(), 1u);

    session.send(file_packet("arena.lvl", test::zlib_compress(map)), test::Framing::Chunked);
    ASSERT_TRUE(session.run_until([&] { return phase() == net::ConnectionPhase::Playing; }));
    EXPECT_EQ(client().world.map.grid.at(5, 6), 1);
    EXPECT_EQ(client().world.map.map_checksum, test::zone_crc32(map));
    EXPECT_TRUE(test::file_written(zone_folder() / "arena.lvl", map)) << "the map is cached inflated";
}

TEST_F(FileSession, AnArchiveThatFailsStillCountsAndAMapThatFailsEndsTheSession)
{
    test::LogCapture log;
    auto const map = level_file();
    cache("arena.lvl", map);
    Bytes const broken { 'n', 'o', 'p', 'e' };
    cache("broken.lvz", broken);
    list({ { "arena.lvl", test::zone_crc32(map), 0, false }, { "broken.lvz", test::zone_crc32(broken), 0, false } });
    ASSERT_TRUE(session.step());
    EXPECT_EQ(phase(), net::ConnectionPhase::Playing);
    EXPECT_TRUE(log.contains("LvzError: "));

    // The same map name with bytes that are no level file: the session ends with the map's error.
    Bytes const not_a_map = test::LevelFileBuilder().bitmap_header(1'000'000, 10).bytes();
    cache("bad.lvl", not_a_map);
    list({ { "bad.lvl", test::zone_crc32(not_a_map), 0, false } });
    auto const result = session.step();
    ASSERT_FALSE(result);
    EXPECT_TRUE(net::packet::to_string(result.error()).starts_with(MAP_READ_ERROR_PREFIX));
    EXPECT_EQ(phase(), net::ConnectionPhase::Disconnected);
}

TEST_F(FileSession, HostileNamesNeverReachTheDisk)
{
    test::LogCapture log;
    for (std::string const name : { "../escape.lvz", "/tmp/abs.lvz", "..", "sub/dir.lvz", ".hidden" }) {
        SCOPED_TRACE(name);
        list({ { "arena.lvl", 1, 0, false }, { name, 2, 0, false } });
        ASSERT_TRUE(session.step());
        ASSERT_TRUE(dispatch_server_packet(
            client(), session.settings, SP { SP::MapFile { name, lvz_archive() } }, net::PendingFile { name, 2, 1 }));
    }
    EXPECT_EQ(files_outside_zone_folder(), std::vector<std::string> {});
    EXPECT_FALSE(std::filesystem::exists(m_root.path() / "appdata" / persistence::DATA_FOLDER_NAME / "escape.lvz"));
    EXPECT_TRUE(log.contains("not a plain file name"));
}

TEST_F(FileSession, AFileNobodyAskedForIsDropped)
{
    list({ { "arena.lvl", 1, 0, false } });
    ASSERT_TRUE(session.step());
    session.send(file_packet("other.lvz", lvz_archive()), test::Framing::Chunked);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(session.step());
    EXPECT_TRUE(client().world.lvz.archives.empty());
    EXPECT_EQ(phase(), net::ConnectionPhase::MapDownload);
    EXPECT_FALSE(std::filesystem::exists(zone_folder() / "other.lvz"));
}

TEST_F(FileSession, AnArenaListsNoMoreFilesThanItsBound)
{
    // One list naming 300 files: only the first MAX_ARENA_FILES are looked up and fetched.
    std::vector<net::packet::MapFileInfo> files { { "arena.lvl", 1, 0, false } };
    for (int i = 1; i < 300; ++i)
        files.push_back({ "f" + std::to_string(i) + ".lvz", static_cast<uint32_t>(i), 0, false });
    test::LogCapture log;
    list(files);
    EXPECT_EQ(client().connection.pending_files().size(), MAX_ARENA_FILES);
    EXPECT_EQ(client().files.pending_files.size(), MAX_ARENA_FILES);
    EXPECT_EQ(client().connection.pending_files().back().name, "f63.lvz");
    EXPECT_EQ(log.count("quellix::client",
                  "Refusing 236 of the 300 files the zone listed: an arena may make the client fetch at most 64 files"),
        1u);

    // Further lists of the same arena get nothing more, and the arena keeps its map.
    list({ { "other.lvl", 2, 0, false } });
    EXPECT_EQ(client().world.map.name, "arena.lvl");
    EXPECT_EQ(client().files.pending_files.size(), MAX_ARENA_FILES);
    EXPECT_EQ(log.lines().size(), 3u) << "the map line, then one refusal per list";

    // A new arena starts again.
    ASSERT_TRUE(dispatch_server_packet(
        client(), session.settings, SP { SP::OwnPlayerId { test::HARNESS_OWN_ID } }, std::nullopt));
    list({ { "next.lvl", 3, 0, false }, { "next.lvz", 4, 0, false } });
    EXPECT_EQ(client().world.map.name, "next.lvl");
    EXPECT_EQ(client().files.pending_files.size(), 2u);
}

TEST_F(FileSession, FilesPastTheArenasBytesAreRefusedWithEveryFileStillPending)
{
    auto const map = level_file();
    // The copies are counted by their files' sizes before they are read, and what an archive holds once read (its
    // objects included) when it is installed: an archive whose file is most of what it holds shows both.
    auto const archive = lvz_archive_with_picture();
    cache("arena.lvl", map);
    for (auto const* name : { "a1.lvz", "a2.lvz", "a3.lvz", "a4.lvz" })
        cache(name, archive);
    auto const listing = [&](std::vector<std::string> const& archives) {
        std::vector<net::packet::MapFileInfo> files { { "arena.lvl", test::zone_crc32(map), 0, false } };
        for (auto const& name : archives)
            files.push_back({ name, test::zone_crc32(archive), 0, false });
        return files;
    };
    auto const new_arena = [&] {
        ASSERT_TRUE(dispatch_server_packet(
            client(), session.settings, SP { SP::OwnPlayerId { test::HARNESS_OWN_ID } }, std::nullopt));
    };
    // What the map and one archive take.
    new_arena();
    list(listing({ "a1.lvz" }));
    ASSERT_TRUE(session.step());
    ASSERT_EQ(phase(), net::ConnectionPhase::Playing);
    std::size_t const with_map = map.size();
    std::size_t const per_archive = client().files.arena.bytes - with_map;
    ASSERT_GE(per_archive, archive.size());

    // From the cache: two archives fit; the third's copy would pass what is left, so it is not even read but asked
    // of the zone, whose file is dropped as it arrives, and the fourth is refused with it.
    new_arena();
    client().files.arena_bounds.bytes = with_map + 2 * per_archive + per_archive / 2;
    test::LogCapture log;
    auto from = session.sent().size();
    list(listing({ "a1.lvz", "a2.lvz", "a3.lvz", "a4.lvz" }));
    ASSERT_TRUE(session.step());
    EXPECT_EQ(client().world.lvz.archives.size(), 2u);
    EXPECT_EQ(session.sent_of_type(FILE_REQUEST_TYPE, from), (std::vector<Bytes> { { FILE_REQUEST_TYPE, 3, 0 } }));
    session.send(file_packet("a3.lvz", archive), test::Framing::Chunked);
    ASSERT_TRUE(session.run_until([&] { return phase() == net::ConnectionPhase::Playing; }));
    EXPECT_EQ(client().world.lvz.archives.size(), 2u);
    EXPECT_TRUE(client().connection.pending_files().empty()) << "nothing more is fetched";
    EXPECT_EQ(log.count("quellix::client",
                  "Refusing the file a3.lvz and the 1 files still pending: the arena's files would take more than "
                      + std::to_string(client().files.arena_bounds.bytes) + " bytes"),
        1u);

    // An archive whose file fits but whose contents would not: it is refused once read.
    new_arena();
    std::vector<uint8_t> const zeros(1 << 20, 0);
    auto const bomb = test::LvzBuilder().deflated_section("big.bm2", 0, zeros).bytes();
    cache("bomb.lvz", bomb);
    client().files.arena_bounds.bytes = with_map + 64 * 1024;
    list({ { "arena.lvl", test::zone_crc32(map), 0, false }, { "bomb.lvz", test::zone_crc32(bomb), 0, false } });
    ASSERT_TRUE(session.step());
    EXPECT_EQ(phase(), net::ConnectionPhase::Playing);
    EXPECT_TRUE(client().world.lvz.archives.empty());
    EXPECT_TRUE(log.contains("Refusing the file bomb.lvz and the 0 files still pending"));

    // From the zone: a file larger than what is left is dropped as it arrives, and neither kept nor cached.
    new_arena();
    client().files.arena_bounds.bytes = with_map + 10;
    from = session.sent().size();
    list({ { "arena.lvl", test::zone_crc32(map), 0, false }, { "fresh.lvz", test::zone_crc32(archive), 0, false } });
    ASSERT_TRUE(session.step());
    ASSERT_EQ(session.sent_of_type(FILE_REQUEST_TYPE, from).size(), 1u);
    session.send(file_packet("fresh.lvz", archive), test::Framing::Chunked);
    ASSERT_TRUE(session.run_until([&] { return phase() == net::ConnectionPhase::Playing; }));
    EXPECT_TRUE(client().world.lvz.archives.empty());
    EXPECT_FALSE(std::filesystem::exists(zone_folder() / "fresh.lvz"));
    EXPECT_TRUE(log.contains("packet type 42 is capped at 10 bytes")) << "dropped as it arrived";
    EXPECT_TRUE(log.contains("Refusing the file fresh.lvz and the 0 files still pending"));
}

TEST_F(FileSession, ListedCopiesCountAgainstTheArenasBytesBeforeTheyAreReadAndInstallOnce)
{
    auto const new_arena = [&] {
        ASSERT_TRUE(dispatch_server_packet(
            client(), session.settings, SP { SP::OwnPlayerId { test::HARNESS_OWN_ID } }, std::nullopt));
    };
    // A map of 1 MiB in the cache, and an arena that may take four of it and a half.
    auto const big_map = test::LevelFileBuilder().tileset(1 << 20).wall(3, 4).bytes();
    cache("arena.lvl", big_map);
    std::size_t const map_bytes = big_map.size();
    std::size_t const bound = 4 * map_bytes + map_bytes / 2;

    // Its name listed as often as an arena may list files: the copy is read once, so the listing holds one copy
    // where reading every entry held 64.
    new_arena();
    client().files.arena_bounds.bytes = bound;
    test::LogCapture log;
    std::vector<net::packet::MapFileInfo> const same_name(
        MAX_ARENA_FILES, { "arena.lvl", test::zone_crc32(big_map), 0, false });
    std::size_t listing_bytes = 0;
    {
        test::AllocationCounter counter;
        list(same_name);
        listing_bytes = counter.bytes();
    }
    EXPECT_LT(listing_bytes, GRID_BYTES + map_bytes + map_bytes / 2) << "the new map's grid and one copy";
    // The copy is installed once, read and parsed over a few steps: the other 63 entries name the same file, and are
    // taken off the pending list without loading, parsing or copying it again. The arena counts it once, and the
    // session plays.
    std::size_t install_bytes = 0;
    {
        test::AllocationCounter counter;
        ASSERT_TRUE(session.run_until([&] { return phase() == net::ConnectionPhase::Playing; }));
        install_bytes = counter.bytes();
    }
    EXPECT_LT(install_bytes, GRID_BYTES + 3 * map_bytes) << "one load, and the view shares it";
    EXPECT_EQ(client().files.arena.bytes, map_bytes);
    EXPECT_EQ(client().files.install_count, 1u);
    EXPECT_EQ(client().world.map.grid.at(3, 4), 1);
    EXPECT_TRUE(client().connection.pending_files().empty());
    EXPECT_EQ(phase(), net::ConnectionPhase::Playing);
    std::size_t map_events = 0;
    for (auto const& event : client().events)
        map_events += event.get_if<MapData>() != nullptr ? 1 : 0;
    EXPECT_EQ(map_events, 1u);
    EXPECT_FALSE(log.contains("Map read error"));
}

TEST_F(FileSession, ACopyLargerThanWhatTheArenaHasLeftIsNotReadButFetched)
{
    auto const map = level_file();
    auto const archive = lvz_archive();
    cache("arena.lvl", map);
    Bytes const big(1 << 20, 0x5A);
    cache("big.lvz", big);
    cache("twice.lvz", archive);
    // Copies read and not yet installed count too: with the map's and the small archive's held, what is left is
    // one byte short of the big one.
    client().files.arena_bounds.bytes = map.size() + archive.size() + big.size() - 1;
    auto const from = session.sent().size();
    std::size_t listing_bytes = 0;
    {
        test::AllocationCounter counter;
        list({ { "arena.lvl", test::zone_crc32(map), 0, false }, { "twice.lvz", test::zone_crc32(archive), 0, false },
            { "big.lvz", test::zone_crc32(big), 0, false }, { "twice.lvz", test::zone_crc32(archive), 0, false } });
        listing_bytes = counter.bytes();
    }
    EXPECT_LT(listing_bytes, GRID_BYTES + big.size() / 2) << "the new map's grid, and no big copy";
    ASSERT_TRUE(session.step());
    // The archive listed twice installs once from its one copy; the big one is asked of the zone.
    EXPECT_EQ(client().world.lvz.archives.size(), 1u);
    ASSERT_EQ(client().connection.pending_files().size(), 1u);
    EXPECT_EQ(client().connection.pending_files()[0].name, "big.lvz");
    auto const requests = session.sent_of_type(FILE_REQUEST_TYPE, from);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (Bytes { FILE_REQUEST_TYPE, 2, 0 }));
}

// A map from the zone is inflated, checked and read a slice a step, each step spending about its budget, however large
// the map: the session plays once it is in. A new list while it is read drops it, and the listed map is read instead.
TEST_F(FileSession, AMapIsReadASliceAStepAndANewListDropsIt)
{
    auto const bulky = test::bulky_level_file(std::size_t { 4 } << 20, 1);
    auto const small = level_file();
    list({ { "bulky.lvl", test::zone_crc32(bulky), 0, false } });
    ASSERT_TRUE(session.step());
    session.send(file_packet("bulky.lvl", test::zlib_compress(bulky)), test::Framing::Chunked);
    ASSERT_TRUE(session.run_until([&] { return client().files.map_reading.has_value(); }));
    // Each step spends at most its budget, but for one slice of inflation past it (what comes out and goes in) and
    // one record.
    constexpr std::size_t MOST_A_STEP = 2 * MAP_READ_BYTES_PER_STEP + map::LevelReader::RECORD_COST + 6 * 6;
    std::size_t spent = client().files.map_reading->spent;
    int steps = 0;
    while (client().files.map_reading && steps < 1000) {
        ASSERT_TRUE(session.step());
        ++steps;
        if (client().files.map_reading) {
            EXPECT_LE(client().files.map_reading->spent - spent, MOST_A_STEP) << "step " << steps;
            spent = client().files.map_reading->spent;
        }
    }
    EXPECT_GE(steps, 4) << "8 MiB inflated and read take more than a few slices";
    EXPECT_EQ(phase(), net::ConnectionPhase::Playing);
    EXPECT_EQ(client().world.map.name, "bulky.lvl");
    EXPECT_EQ(client().world.map.grid.at(5, 5), 1);
    EXPECT_EQ(client().world.map.map_checksum, test::zone_crc32(bulky));

    // A new list while a map is being read: the map read goes, and so does its memory; the new one is installed.
    list({ { "bulky.lvl", test::zone_crc32(bulky) + 1, 0, false } });
    ASSERT_TRUE(session.step());
    session.send(file_packet("bulky.lvl", test::zlib_compress(bulky)), test::Framing::Chunked);
    ASSERT_TRUE(session.run_until([&] { return client().files.map_reading.has_value(); }));
    ASSERT_TRUE(session.step());
    list({ { "arena.lvl", test::zone_crc32(small), 0, false } });
    EXPECT_FALSE(client().files.map_reading.has_value());
    ASSERT_TRUE(session.step());
    session.send(file_packet("arena.lvl", test::zlib_compress(small)), test::Framing::Chunked);
    ASSERT_TRUE(session.run_until([&] { return phase() == net::ConnectionPhase::Playing; }));
    EXPECT_EQ(client().world.map.name, "arena.lvl");
    EXPECT_EQ(client().world.map.grid.at(3, 4), 1);
}

// A list that names the map the session holds, with the checksum it was read with, reads and fetches nothing: the
// map is installed again as it was read (its bricks gone, as a new map's are), with its file's bytes shared with
// the view's map event, even with the cached copy gone. The same name with another checksum is another map.
TEST_F(FileSession, AListOfTheHeldMapReadsAndFetchesNothing)
{
    auto const map = test::LevelFileBuilder().tileset(1 << 20).wall(3, 4).bytes();
    cache("arena.lvl", map);
    list({ { "arena.lvl", test::zone_crc32(map), 0, false } });
    ASSERT_TRUE(session.run_until([&] { return phase() == net::ConnectionPhase::Playing; }));
    auto const* const first_bytes = client().events.back().get_if<MapData>()->level_file.get();
    std::filesystem::remove(zone_folder() / "arena.lvl");

    ASSERT_TRUE(dispatch_server_packet(
        client(), session.settings, SP { SP::OwnPlayerId { test::HARNESS_OWN_ID } }, std::nullopt));
    map::place_brick(client().world.map, 10, 10, 0, 100);
    auto const from = session.sent().size();
    std::size_t listing_bytes = 0;
    {
        test::AllocationCounter counter;
        list({ { "arena.lvl", test::zone_crc32(map), 0, false } });
        listing_bytes = counter.bytes();
    }
    EXPECT_LT(listing_bytes, GRID_BYTES + map.size() / 4) << "the new map's grid, and no copy of the file";
    EXPECT_EQ(phase(), net::ConnectionPhase::Playing) << "nothing to wait for";
    EXPECT_EQ(client().files.install_count, 2u);
    EXPECT_EQ(client().world.map.grid.at(3, 4), 1);
    EXPECT_EQ(client().world.map.grid.at(10, 10), 0) << "no brick of the last arena";
    EXPECT_EQ(client().world.map.map_checksum, test::zone_crc32(map));
    EXPECT_EQ(client().events.back().get_if<MapData>()->level_file.get(), first_bytes);
    ASSERT_TRUE(session.step());
    EXPECT_TRUE(session.sent_of_type(FILE_REQUEST_TYPE, from).empty());

    // Another checksum under the same name is fetched.
    list({ { "arena.lvl", test::zone_crc32(map) + 1, 0, false } });
    ASSERT_TRUE(session.step());
    EXPECT_EQ(session.sent_of_type(FILE_REQUEST_TYPE, from).size(), 1u);
}

TEST(PendingFiles, ACacheHitRemovesOnlyTheFirstEntryWithItsIndex)
{
    test::SessionHarness session;
    auto& connection = session.client().connection;
    connection.add_pending_file({ "a.lvz", 1, 1 });
    connection.add_pending_file({ "b.lvz", 2, 1 });
    EXPECT_TRUE(connection.remove_pending_index(1));
    ASSERT_EQ(connection.pending_files().size(), 1u);
    EXPECT_EQ(connection.pending_files()[0].name, "b.lvz");
    EXPECT_FALSE(connection.remove_pending_index(7));
}

// --- Owed items ---

struct OwedItems : testing::Test {
    OwedItems()
    {
        EXPECT_TRUE(session.log_in());
        session.enter_playing(1, simulation::testing_support::ship_control_settings().build(),
            { 400 * 16000 + 8000, 400 * 16000 + 8000 });
    }
    test::SessionHarness session;
};

TEST_F(OwedItems, AGoalIsReportedOnlyWhenTheOwnShipCarriedTheBall)
{
    auto& client = session.client();
    auto const from = session.sent().size();
    for (uint8_t carried : { 0, 1 }) {
        simulation::WeaponEvent goal;
        goal.kind = simulation::WeaponEventKind::Goal;
        goal.ball = 2;
        goal.tile_x = 0x0102;
        goal.tile_y = 0x0304;
        goal.carried_last = carried;
        client.world.arena.events = { goal };
        send_owed_items(client);
    }
    ASSERT_TRUE(session.step());
    auto const goals = session.sent_of_type(GOAL_TYPE, from);
    ASSERT_EQ(goals.size(), 1u);
    EXPECT_EQ(goals[0], (Bytes { GOAL_TYPE, 2, 0x02, 0x01, 0x04, 0x03 }));
}

TEST_F(OwedItems, DamageRecordsGoOutOnlyWhenTheZoneWantsThemAndAreAlwaysEmptied)
{
    auto& client = session.client();
    auto const from = session.sent().size();
    for (bool wanted : { false, true }) {
        client.damage_reports_wanted = wanted;
        own_ship_controller(client.world)->stats.damage_records = { { 100, 7, 1, 500, 20 } };
        client.world.arena.events.clear();
        send_owed_items(client);
        EXPECT_TRUE(own_ship_controller(client.world)->stats.damage_records.empty());
    }
    ASSERT_TRUE(session.step());
    EXPECT_EQ(session.sent_of_type(DAMAGE_REPORT_TYPE, from).size(), 1u);
}

TEST_F(OwedItems, AttachedShipsLoseTwoThirdsOfTheirEnergyOnceCarried)
{
    auto& client = session.client();
    auto& stats = own_ship_controller(client.world)->stats;
    stats.energy = 1500'000;
    stats.attach_wait = 1;
    simulation::WeaponEvent carried;
    carried.kind = simulation::WeaponEventKind::CarriedAsTurret;
    client.world.arena.events = { carried, carried };
    send_owed_items(client);
    EXPECT_EQ(stats.energy, 500'000u);
    EXPECT_EQ(stats.attach_wait, 0u);
}

}
}
