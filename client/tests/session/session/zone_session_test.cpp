// A whole session of the Client over UDP against the test zone: login, own id, settings, map information, the
// deflated map and an lvz archive downloaded and installed, the playing phase, then 500 ticks with other players
// moving, chat both ways and a ship change. Files land only in the zone's folder of the data folder. And zones that
// try to stall or grow the client: one that never acknowledges, whose session ends with its reason instead of
// resending without end; one that floods brick lines; one that lists archives of millions of objects.
#include "map/map.h"
#include "net/packet/c2s.h"
#include "net/transport.h"
#include "persistence/data_dir.h"
#include "platform/file_io.h"
#include "platform/zone_files.h"
#include "session/client.h"
#include "session/client_tick.h"
#include "session/world.h"
#include "simulation/ship_control_test_support.h"
#include "statbox/statbox.h"
#include "support/allocation_counter.h"
#include "support/env_guard.h"
#include "support/file_written.h"
#include "support/log_capture.h"
#include "support/lvz_builder.h"
#include "support/manual_clock.h"
#include "support/step_until.h"
#include "support/temp_dir.h"
#include "support/test_zone/hostile_floods.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quellix::session {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr double START_MS = 5'000'000.0;
constexpr uint8_t POSITION_TYPE = 0x03;
constexpr uint8_t CHAT_TYPE = 0x06;
constexpr uint16_t OWN_ID = 11;

// A data folder of the test's own: APPDATA in a scratch folder, where the client caches the zone's files.
struct OwnDataFolder {
    OwnDataFolder() { env.set("APPDATA", (root.path() / "appdata").string()); }
    std::filesystem::path zones() const { return root.path() / "appdata" / persistence::DATA_FOLDER_NAME / "zones"; }

    test::TempDir root;
    test::EnvGuard env;
};

// A zone that sends its map deflated, as zones do.
test::UdpZoneOptions deflating_zone()
{
    test::UdpZoneOptions options;
    options.deflate_map = true;
    return options;
}

Bytes zone_archive()
{
    auto const block
        = test::lvz_definition_block({ test::LvzObjectWords::map_object(1, 100, 100, 0) }, { { 1, 1, 0, "pic.png" } });
    return test::LvzBuilder().definitions(block).bytes();
}

// The client and the zone on the same virtual clock: each 10 ms step runs one client tick, then lets the zone
// hear everything the client sent and answer (loopback delivers at once, so the answers wait on the client's
// socket for its next tick).
class ZoneSession {
public:
    explicit ZoneSession(test::UdpZoneOptions options)
        : zone(options)
        , m_clock(START_MS)
    {
        auto transport = net::open_udp_socket("127.0.0.1", zone.port());
        EXPECT_TRUE(transport.has_value());
        ClientOptions client_options;
        client_options.user_name = "Pilot";
        client_options.credential = "secret";
        client_options.zone_name = "e2e_zone";
        client_options.clock = &m_clock;
        client = client_new(std::move(*transport), std::move(client_options));
    }

    bool step()
    {
        auto ran = tick();
        if (!ran)
            ADD_FAILURE() << net::packet::to_string(ran.error());
        return ran.has_value() && m_heard;
    }

    // One step, whose tick may fail: the zone hears what the client sent either way.
    Result<uint32_t, net::packet::ConnectError> tick()
    {
        m_clock.advance_ms(10.0);
        auto ran = client_tick(*client, settings, input);
        if (use_pump) {
            // The zone takes what has come, as a zone on real time would, without counting.
            zone.pump(m_clock.now_ms(), 1);
            return ran;
        }
        if (!zone.receive_until(client->connection.link().packets_sent(), m_clock.now_ms())) {
            ADD_FAILURE() << "the client's datagrams did not arrive";
            m_heard = false;
        }
        zone.tick(m_clock.now_ms());
        return ran;
    }

    template <typename Done>
    bool run_until(Done done, int limit_steps)
    {
        return test::step_until([this] { return step(); }, done, limit_steps);
    }

    uint32_t zone_tick() const { return zone.clock().zone_tick(m_clock.now_ms()); }
    double now_ms() const { return m_clock.now_ms(); }

    std::vector<Bytes> client_packets_of_type(uint8_t type, std::size_t from = 0) const
    {
        std::vector<Bytes> found;
        auto const& packets = zone.client_packets();
        for (std::size_t i = from; i < packets.size(); ++i)
            if (!packets[i].bytes.empty() && packets[i].bytes[0] == type)
                found.push_back(packets[i].bytes);
        return found;
    }

    test::UdpZone zone;
    persistence::GameSettings settings;
    SimInput input;
    std::unique_ptr<Client> client;
    bool use_pump { false };

private:
    test::ManualClock m_clock;
    bool m_heard { true };
};

// The zone's small arena with a map and the own player spectating.
void serve_small_arena(test::UdpZone& zone, std::string map_name)
{
    zone.set_arena_settings(simulation::testing_support::ship_control_settings().bytes());
    std::vector<test::ZoneTile> const tiles { { 5, 5, 1 } };
    zone.set_map(std::move(map_name), tiles);
    zone.set_login_answer(0);
    zone.set_arena(test::ZoneArena { { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 }, {} });
}

TEST(ZoneSession, LogsInDownloadsInstallsAndPlaysWithOthers)
{
    OwnDataFolder data;

    auto options = deflating_zone();
    options.clock_offset_ms = 123456.0;
    ZoneSession s(options);
    auto& zone = s.zone;
    zone.set_arena_settings(simulation::testing_support::ship_control_settings().bytes());
    std::vector<test::ZoneTile> tiles;
    for (uint16_t x = 0; x < 1024; x += 3)
        tiles.push_back({ x, 0, 1 });
    tiles.push_back({ 20, 30, 1 });
    zone.set_map("e2e.lvl", tiles);
    zone.add_lvz("e2e.lvz", zone_archive());
    zone.set_login_answer(0);
    zone.set_arena(test::ZoneArena {
        { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 }, { { 12, "Rover", 1, 0 }, { 13, "Drifter", 2, 1 } } });

    auto& client = *s.client;
    ASSERT_TRUE(s.run_until([&] { return client.connection.phase() == net::ConnectionPhase::Playing; }, 3000));
    EXPECT_EQ(client.connection.own_player_id(), OWN_ID);
    EXPECT_EQ(client.world.players.size(), 3u);
    EXPECT_EQ(client.world.map.name, "e2e.lvl");
    EXPECT_EQ(client.world.map.grid.at(20, 30), 1);
    EXPECT_EQ(client.world.lvz.archives.size(), 1u);
    EXPECT_EQ(client.world.lvz.objects.size(), 1u);
    EXPECT_EQ(client.files.install_count, 1u);
    EXPECT_EQ(zone.files_sent(), 1u);
    EXPECT_EQ(zone.lvz_sent(), 1u);

    // The zone checks the installed map and settings through its security request.
    zone.send_security_request(0x2468'ACE1, 5, 6, s.zone_tick());
    ASSERT_TRUE(s.run_until([&] { return zone.security_verdict().answered; }, 100));
    EXPECT_TRUE(zone.security_verdict().accepted());

    // The zone makes the own player a pilot; the ship then reports every 10 ticks.
    zone.send_game(test::zone_ship_change_packet(OWN_ID, 1, 0));
    ASSERT_TRUE(s.run_until([&] { return own_ship_controller(client.world) != nullptr; }, 100));
    std::size_t const mark = zone.client_packets().size();

    bool said_hello = false;
    for (int tick = 0; tick < 500; ++tick) {
        if (tick % 10 == 0) {
            auto const now = s.zone_tick();
            auto const x = static_cast<uint16_t>(300 + tick / 10);
            zone.send_game(test::zone_large_position_packet(12, now, x, 300, 1000, 0));
            zone.send_game(test::zone_large_position_packet(13, now, 400, x, 0, 1000));
        }
        if (tick == 100)
            zone.send_game(test::zone_chat_packet(2, 12, "hello pilot"));
        if (tick == 150) {
            auto chat = net::packet::build_chat_packet(2, 0, 0, "hello rover");
            ASSERT_TRUE(chat);
            ASSERT_TRUE(client.connection.send_reliable(*chat, client.clock.now_ms()));
            said_hello = true;
        }
        if (tick == 300)
            zone.send_game(test::zone_leaving_packet(13));
        ASSERT_TRUE(s.step()) << "tick " << tick;
    }
    EXPECT_TRUE(said_hello);

    auto const* rover = client.world.players.find_player(12);
    ASSERT_NE(rover, nullptr);
    EXPECT_EQ(rover->position_valid, 1u);
    EXPECT_GT(rover->position.x, 340 * 1000);
    EXPECT_EQ(client.world.players.find_player(13), nullptr);
    bool heard = false;
    auto const& ring = client.world.chat.messages;
    for (std::size_t i = 0; i < ring.size(); ++i)
        heard = heard || ring.newest(i).text.find("hello pilot") != std::string::npos;
    EXPECT_TRUE(heard);
    auto const chats = s.client_packets_of_type(CHAT_TYPE, mark);
    ASSERT_FALSE(chats.empty());
    EXPECT_NE(std::string(chats.back().begin(), chats.back().end()).find("hello rover"), std::string::npos);

    // Positions at the ship's interval: about one per 10 ticks over the 500.
    auto const positions = s.client_packets_of_type(POSITION_TYPE, mark);
    EXPECT_GE(positions.size(), 45u);
    EXPECT_LE(positions.size(), 60u);

    // Files only in the zone's folder of the data folder.
    auto const zone_folder = data.zones() / "e2e_zone";
    EXPECT_TRUE(test::file_written(zone_folder / "e2e.lvl"));
    EXPECT_TRUE(test::file_written(zone_folder / "e2e.lvz"));
    for (auto const& entry : std::filesystem::recursive_directory_iterator(data.root.path())) {
        if (!entry.is_directory()) {
            EXPECT_TRUE(entry.path().string().starts_with(zone_folder.string())) << entry.path();
        }
    }
}

TEST(ZoneSession, ThePumpServesAClientWithoutCountingItsDatagrams)
{
    OwnDataFolder data;
    auto options = deflating_zone();
    ZoneSession s(options);
    s.use_pump = true;
    serve_small_arena(s.zone, "pump.lvl");
    ASSERT_TRUE(s.run_until([&] { return s.client->connection.phase() == net::ConnectionPhase::Playing; }, 3000));
    EXPECT_EQ(s.client->world.map.grid.at(5, 5), 1);
    EXPECT_FALSE(s.zone.login().empty());
}

// A zone that takes everything in and answers, but never acknowledges, and asks for security answers 1,000 times a
// second: the client's resend list stays within its bounds, and the session ends with the reason given instead of
// resending ever more.
TEST(ZoneSession, AZoneThatNeverAcknowledgesEndsTheSessionInsteadOfGrowingTheResendList)
{
    OwnDataFolder data;
    auto options = deflating_zone();
    options.link.acknowledge = false;
    ZoneSession s(options);
    serve_small_arena(s.zone, "deaf.lvl");
    auto& client = *s.client;
    ASSERT_TRUE(s.run_until([&] { return client.connection.phase() == net::ConnectionPhase::Playing; }, 3000));
    EXPECT_GT(client.connection.link().sequencer().resend_list().size(), 0u) << "nothing was acknowledged";

    std::optional<net::packet::ConnectError> ended;
    std::size_t longest = 0;
    for (int step = 0; step < 1000 && !ended; ++step) {
        for (uint32_t k = 0; k < 10; ++k)
            s.zone.send_security_request(0x1000u + static_cast<uint32_t>(step) * 10 + k, 5, 6, s.zone_tick());
        auto ran = s.tick();
        longest = std::max(longest, client.connection.link().sequencer().resend_list().size());
        if (!ran)
            ended = ran.error();
    }
    ASSERT_TRUE(ended.has_value()) << "the session went on";
    EXPECT_TRUE(std::holds_alternative<net::packet::ConnectError::Unacknowledged>(ended->value));
    EXPECT_EQ(net::packet::to_string(*ended),
        fmt::format("The zone stopped acknowledging: {} reliable packets went unanswered",
            net::packet::RESEND_LIST_MAX_PACKETS));
    EXPECT_EQ(longest, net::packet::RESEND_LIST_MAX_PACKETS);
    EXPECT_LE(client.connection.link().sequencer().resend_list_bytes(), net::packet::RESEND_LIST_MAX_BYTES);
    EXPECT_EQ(client.connection.phase(), net::ConnectionPhase::Disconnected);
    EXPECT_TRUE(s.zone.link().client_disconnected()) << "the zone was told";

    // Nothing more goes out, however long the zone goes on.
    uint32_t const sent = client.connection.link().packets_sent();
    for (int step = 0; step < 500; ++step) {
        s.zone.send_security_request(0x9000u + static_cast<uint32_t>(step), 5, 6, s.zone_tick());
        (void)s.tick();
    }
    EXPECT_EQ(client.connection.link().packets_sent(), sent);
}

// A zone that names its map with terminal escapes (setting the terminal's title, as `cat quellix.log` would) gets
// the name into the log with every escape byte shown, not sent.
TEST(ZoneSession, AMapNameWithTerminalEscapesReachesTheLogWithoutThem)
{
    OwnDataFolder data;
    test::LogCapture log;
    auto options = deflating_zone();
    ZoneSession s(options);
    s.zone.set_arena_settings(simulation::testing_support::ship_control_settings().bytes());
    std::vector<test::ZoneTile> const tiles { { 5, 5, 1 } };
    s.zone.set_map("\x1B]0;pwn\x07\xE2\x80\xAE.lvl", tiles);
    s.zone.set_login_answer(0);
    s.zone.set_arena(test::ZoneArena { { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 }, {} });
    ASSERT_TRUE(s.run_until([&] { return s.client->connection.phase() == net::ConnectionPhase::Playing; }, 3000));
    EXPECT_EQ(s.client->world.map.grid.at(5, 5), 1) << "the map itself is taken";

    EXPECT_EQ(log.count("quellix::client", "Map: \\x1b]0;pwn\\x07\\u{202e}.lvl"), 1u);
    for (auto const& line : log.lines()) {
        EXPECT_EQ(line.find('\x1B'), std::string::npos) << line;
        EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
        EXPECT_EQ(line.find("\xE2\x80\xAE"), std::string::npos) << line;
    }
}

// The zone flags three of its players as bots (listed out of id order, on two teams, one spectating): the statbox
// lists them as one row, the lowest id's, named with their number, in its team's place; a player the zone does not
// flag keeps a row of his own, whatever his name says.
TEST(ZoneSession, ThreeBotsOfTheZoneShowAsOneStatboxRow)
{
    OwnDataFolder data;
    auto options = deflating_zone();
    ZoneSession s(options);
    serve_small_arena(s.zone, "bots.lvl");
    s.zone.set_arena(test::ZoneArena { { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 },
        {
            { 30, "Sentry", 1, 0, true },
            { 12, "Rover[Bot]", 1, 0 },
            { 25, "Keeper", arena_settings::SPECTATOR_SHIP, 0, true },
            { 21, "Warden", 2, 1, true },
        } });

    auto& client = *s.client;
    auto const& box = client.world.statbox;
    ASSERT_TRUE(s.run_until(
        [&] { return client.connection.phase() == net::ConnectionPhase::Playing && box.rows.size() >= 3; }, 3000));
    auto const& players = client.world.players;
    EXPECT_EQ(players.size(), 5u);
    EXPECT_EQ(box.rows, (std::vector<player::PlayerId> { OWN_ID, 12, 21 }));
    auto const bots = statbox::find_bots(players);
    EXPECT_EQ(statbox::statbox_row_text(*players.find_player(21), bots), "Warden (x3)");
    EXPECT_EQ(statbox::statbox_row_text(*players.find_player(12), bots), "Rover[Bot]");
}

// A zone that lays brick lines of a whole row of the map at a thousand a second (10,240 bricks every 10 ms) at a
// spectating client: no step lays more than its bound, the lines behind it wait in their order rather than stall a
// step, and once the flood ends every row the zone laid is on the map. (What such a step costs is measured in
// bench/sim_host_bench.cpp, whole_step_brick_lines_*.)
TEST(ZoneSession, AFloodOfBrickLinesIsLaidAtABoundedCostAStep)
{
    OwnDataFolder data;
    auto options = deflating_zone();
    ZoneSession s(options);
    serve_small_arena(s.zone, "bricks.lvl");
    // Bricks that stand for a minute, as in the built-in settings.
    s.zone.set_arena_settings(simulation::testing_support::ship_control_settings()
                                  .i16(arena_settings::record_offset::BRICK_TIME, 6000)
                                  .bytes());
    auto& client = *s.client;
    ASSERT_TRUE(s.run_until([&] { return client.connection.phase() == net::ConnectionPhase::Playing; }, 3000));

    constexpr std::size_t ROW = map::MAP_SIDE_TILES;
    auto const& bricks = client.world.map.bricks;
    test::BrickLineFlood flood(1000.0, 1);
    std::size_t before = 0;
    auto const step = [&] {
        ASSERT_TRUE(s.step());
        EXPECT_LE(bricks.size() - before, MAX_BRICK_CHANGES_PER_CALL + ROW);
        before = bricks.size();
    };
    for (int flooding = 0; flooding < 30; ++flooding) {
        flood.pump(s.zone, s.now_ms());
        step();
    }
    uint64_t const lines = flood.lines_sent();
    ASSERT_GE(lines, 290u);
    EXPECT_LT(bricks.size(), lines * ROW) << "the lines waited";
    for (int settling = 0; settling < 100 && bricks.size() < lines * ROW; ++settling)
        step();
    ASSERT_EQ(bricks.size(), lines * ROW);
    for (uint32_t row = 0; row < lines; ++row) {
        auto const place = bricks.place_at(row * 7 % ROW, row);
        ASSERT_TRUE(place.has_value()) << row;
        EXPECT_EQ(bricks[*place].frequency, 1);
    }
    EXPECT_EQ(client.world.map.grid.at(5, 5), map::TILE_BRICK);
    EXPECT_EQ(client.connection.phase(), net::ConnectionPhase::Playing);
}

// A zone that lists eight archives of about 10 KB that each define a million objects (10 MB of definitions), beside
// a good one: each is refused as soon as its definitions pass what an arena may hold, with its line, so that no step
// inflates more than a slice of one; none is cached, the good one is installed, and the session plays. Entering the
// arena again, the client fetches none of the refused archives, which the zone's folder remembers, and the good one
// comes from the cache.
TEST(ZoneSession, ArchivesPastTheObjectBoundAreRefusedAsTheyInflateAndNotFetchedAgain)
{
    OwnDataFolder data;
    test::LogCapture log;
    auto options = deflating_zone();
    ZoneSession s(options);
    serve_small_arena(s.zone, "bombs.lvl");
    constexpr int BOMBS = 8;
    auto const bomb = test::object_bomb_archive(1'000'000);
    ASSERT_LT(bomb.size(), std::size_t { 20 } << 10);
    for (int i = 1; i <= BOMBS; ++i)
        s.zone.add_lvz(fmt::format("bomb{}.lvz", i), bomb);
    s.zone.add_lvz("good.lvz", zone_archive());
    auto& client = *s.client;
    auto const playing = [&] { return client.connection.phase() == net::ConnectionPhase::Playing; };

    std::size_t most_allocated = 0;
    for (int step = 0; step < 3000 && !playing(); ++step) {
        test::AllocationCounter counter;
        ASSERT_TRUE(s.step());
        most_allocated = std::max(most_allocated, counter.bytes());
    }
    ASSERT_TRUE(playing());
    EXPECT_LT(most_allocated, std::size_t { 4 } << 20) << "no step inflated a bomb's 10 MB";
    for (int i = 1; i <= BOMBS; ++i)
        EXPECT_EQ(log.count("quellix::client",
                      fmt::format("Refusing the lvz file bomb{}.lvz: it defines more than the 65536 objects one "
                                  "arena may hold",
                          i)),
            1u)
            << i;
    EXPECT_EQ(client.world.lvz.archives.size(), 1u);
    EXPECT_EQ(client.world.lvz.objects.size(), 1u);
    EXPECT_EQ(s.zone.lvz_sent(), BOMBS + 1u);
    auto const folder = data.zones() / "e2e_zone";
    EXPECT_TRUE(test::file_written(folder / "good.lvz"));
    EXPECT_FALSE(std::filesystem::exists(folder / "bomb1.lvz"));

    // The zone puts the player into the arena again: own id, players, settings and the same list.
    s.zone.send_arena(test::ZoneArena { { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 }, {} }, std::nullopt);
    ASSERT_TRUE(s.run_until([&] { return client.files.install_count == 2; }, 500));
    EXPECT_TRUE(playing());
    EXPECT_EQ(s.zone.lvz_sent(), BOMBS + 1u) << "nothing fetched again";
    for (int i = 1; i <= BOMBS; ++i)
        EXPECT_EQ(log.count("quellix::client",
                      fmt::format("Not fetching the lvz file bomb{}.lvz: the zone's file of that checksum was "
                                  "refused before",
                          i)),
            1u)
            << i;
    EXPECT_EQ(client.world.lvz.archives.size(), 1u) << "the good one, from the cache";
}

// The record of refused archives keeps what a file is, not where it came: an archive refused only because another
// archive of the arena took most of its 65,536 objects, and a good archive whose transfer came damaged, are fetched
// again when the next arena lists them, and installed there; an archive refused for its own content (a million
// objects) is not fetched again.
TEST(ZoneSession, OnlyArchivesRefusedForTheirOwnContentAreNotFetchedAgain)
{
    OwnDataFolder data;
    test::LogCapture log;
    auto options = deflating_zone();
    ZoneSession s(options);
    serve_small_arena(s.zone, "refusals.lvl");
    auto const crowded = test::object_bomb_archive(40'001);
    auto const bomb = test::object_bomb_archive(1'000'000);
    s.zone.add_lvz("first.lvz", test::object_bomb_archive(40'000));
    s.zone.add_lvz("crowded.lvz", crowded);
    s.zone.add_lvz("damaged.lvz", zone_archive());
    s.zone.add_lvz("bomb.lvz", bomb);
    s.zone.damage_next_transfer("damaged.lvz");
    auto& client = *s.client;
    ASSERT_TRUE(s.run_until([&] { return client.files.install_count == 1; }, 3000));
    EXPECT_EQ(client.world.lvz.archives.size(), 1u) << "only the first";
    EXPECT_EQ(log.count("quellix::client",
                  "Refusing the lvz file crowded.lvz: its 40001 objects would take the arena past the 65536 objects "
                  "it may hold"),
        1u);
    EXPECT_EQ(log.count("quellix::client",
                  "The lvz file damaged.lvz that came does not match the checksum the zone listed it with: it is "
                  "fetched again next time"),
        1u);
    EXPECT_EQ(log.count("quellix::client",
                  "Refusing the lvz file bomb.lvz: it defines more than the 65536 objects one arena may hold"),
        1u);
    EXPECT_EQ(s.zone.lvz_sent(), 4u);

    // The next arena lists the three refused archives alone.
    s.zone.clear_lvz();
    s.zone.add_lvz("crowded.lvz", crowded);
    s.zone.add_lvz("damaged.lvz", zone_archive());
    s.zone.add_lvz("bomb.lvz", bomb);
    s.zone.send_arena(test::ZoneArena { { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 }, {} }, std::nullopt);
    ASSERT_TRUE(s.run_until([&] { return client.files.install_count == 2; }, 3000));
    EXPECT_EQ(s.zone.lvz_sent(), 6u) << "the crowded and the damaged archives, fetched again";
    EXPECT_EQ(client.world.lvz.archives.size(), 2u);
    EXPECT_EQ(client.world.lvz.objects.size(), 40'002u);
    EXPECT_EQ(log.count("quellix::client",
                  "Not fetching the lvz file bomb.lvz: the zone's file of that checksum was refused before"),
        1u);
    EXPECT_EQ(log.count("quellix::client",
                  "Not fetching the lvz file crowded.lvz: the zone's file of that checksum "
                  "was refused before"),
        0u);
}

// A zone that sends its player to arena after arena, each with a fresh bulky map (16 MiB here, about 16 KB deflated):
// each is inflated, checked and read a slice a step, no step spending more than about its budget, and cached on the
// writer's thread. The zone's folder keeps to its share of the cache (a smaller share here, as the maps are), its own
// oldest map going, and another zone's files stay. The test zone's "maps" arena plays ten maps of 64 MiB a minute
// against the program, and bench/sim_host_bench.cpp times a step that reads one.
TEST(ZoneSession, FreshBulkyMapsAreReadASliceAStepAndKeepToTheZonesShare)
{
    OwnDataFolder data;
    auto const zones = data.zones();
    std::filesystem::create_directories(zones / "other-5000");
    test::write_text_file(zones / "other-5000" / "kept.lvz", "another zone's");
    auto options = deflating_zone();
    ZoneSession s(options);
    serve_small_arena(s.zone, "first.lvl");
    auto& client = *s.client;
    constexpr std::size_t MAP_BYTES = std::size_t { 16 } << 20;
    platform::ZoneCacheQuota quota;
    quota.max_zone_bytes = 2 * MAP_BYTES + MAP_BYTES / 2;
    client.files.writer = std::make_shared<platform::ZoneFileWriter>(quota);
    ASSERT_TRUE(s.run_until([&] { return client.connection.phase() == net::ConnectionPhase::Playing; }, 3000));

    constexpr std::size_t MOST_A_STEP = 2 * MAP_READ_BYTES_PER_STEP + map::LevelReader::RECORD_COST + 6 * 6;
    constexpr int MAPS = 3;
    for (int i = 1; i <= MAPS; ++i) {
        SCOPED_TRACE(i);
        std::string const name = "flood" + std::to_string(i) + ".lvl";
        s.zone.set_level_file(name, test::bulky_level_file(MAP_BYTES, static_cast<uint32_t>(i)));
        s.zone.send_arena(test::ZoneArena { { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 }, {} }, std::nullopt);
        int reading_steps = 0;
        std::size_t most_spent = 0;
        std::optional<std::size_t> spent;
        auto const installed = [&] { return client.files.held_map && client.files.held_map->map.name == name; };
        for (int step = 0; step < 5000 && !installed(); ++step) {
            ASSERT_TRUE(s.step());
            if (client.files.map_reading) {
                ++reading_steps;
                if (spent)
                    most_spent = std::max(most_spent, client.files.map_reading->spent - *spent);
                spent = client.files.map_reading->spent;
            } else {
                spent.reset();
            }
        }
        ASSERT_TRUE(installed());
        EXPECT_EQ(client.world.map.name, name);
        EXPECT_EQ(client.world.map.grid.at(5, 5), 1);
        EXPECT_LE(most_spent, MOST_A_STEP);
        EXPECT_GE(reading_steps, static_cast<int>(MAP_BYTES / MOST_A_STEP)) << "read over many steps";
        EXPECT_EQ(client.connection.phase(), net::ConnectionPhase::Playing);
    }
    auto const folder = zones / "e2e_zone";
    EXPECT_TRUE(test::file_written(folder / ("flood" + std::to_string(MAPS) + ".lvl")));
    EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists(folder / "flood1.lvl"); }))
        << "the zone's oldest map goes for its share";
    EXPECT_TRUE(std::filesystem::exists(folder / "flood2.lvl"));
    EXPECT_EQ(test::read_text_file(zones / "other-5000" / "kept.lvz"), "another zone's");
}

// A zone that floods the client with packets it logs a warning for (batched positions of 51 players it never
// listed) leaves a log within its bound: the lines of one place are folded after ten a second into lines that say how
// many were left out, and the file rolls over at its bound (small here) keeping one file before.
TEST(ZoneSession, AFloodOfLogWorthyPacketsLeavesTheLogWithinItsBound)
{
    OwnDataFolder data;
    auto const log_path = data.root.path() / "quellix.log";
    auto const rolled_path = data.root.path() / "quellix.log.1";
    constexpr uint64_t LOG_BOUND = 512;
    base::install_log_sink(platform::LogFile::create(log_path, rolled_path, LOG_BOUND).value());

    auto options = deflating_zone();
    ZoneSession s(options);
    s.zone.set_arena_settings(simulation::testing_support::ship_control_settings().bytes());
    std::vector<test::ZoneTile> const tiles { { 5, 5, 1 } };
    s.zone.set_map("flood.lvl", tiles);
    s.zone.set_login_answer(0);
    s.zone.set_arena(test::ZoneArena { { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 }, {} });
    ASSERT_TRUE(s.run_until([&] { return s.client->connection.phase() == net::ConnectionPhase::Playing; }, 3000));

    std::array<uint8_t, 51> strangers {};
    for (std::size_t i = 0; i < strangers.size(); ++i)
        strangers[i] = static_cast<uint8_t>(100 + i);
    auto const flood = test::zone_small_batch_packet(strangers);
    constexpr int STEPS = 200;
    constexpr int DATAGRAMS_PER_STEP = 5;
    for (int step = 0; step < STEPS; ++step) {
        for (int i = 0; i < DATAGRAMS_PER_STEP; ++i)
            s.zone.link().send_unreliable(flood);
        ASSERT_TRUE(s.step()) << "step " << step;
    }
    EXPECT_EQ(s.client->connection.phase(), net::ConnectionPhase::Playing);
    base::install_log_sink(nullptr);

    // The session's first lines alone pass the bound: the log has rolled over.
    ASSERT_TRUE(std::filesystem::exists(rolled_path));
    std::string both;
    for (auto const& path : { rolled_path, log_path }) {
        auto const text = test::read_text_file(path);
        EXPECT_LE(text.size(), LOG_BOUND) << path;
        EXPECT_NE(text.find("] the log passed 512 bytes: the lines before are in quellix.log.1\n"), std::string::npos)
            << text;
        both += text;
    }
    std::istringstream lines(both);
    std::size_t warnings = 0;
    std::size_t folds = 0;
    for (std::string line; std::getline(lines, line);) {
        warnings += line.find("] got small batched position packet from bad player id ") != std::string::npos ? 1 : 0;
        folds += line.find("] left out ") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(folds, 1u) << both;
    EXPECT_LT(warnings, std::size_t { STEPS } * DATAGRAMS_PER_STEP * strangers.size() / 10);
}

// A zone that lists 20,000 players (the wire allows 65,535): all are listed, in the statbox too, and once the list
// is in, a step's snapshot shares the records of those who neither fly nor report with the snapshot before: only
// the chunks the step wrote (the own spectator's) are new. How fast the steps then go is a benchmark's
// (whole_step_10000_listed_players) and the test zone's "crowd" arena's, not a test's.
TEST(ZoneSession, ALongPlayerListIsListedWholeAndItsSnapshotsShareItsRecords)
{
    constexpr std::size_t CROWD = 20'000;
    constexpr uint16_t FIRST_LISTED = 100;
    OwnDataFolder data;
    auto options = deflating_zone();
    // The list comes in fewer steps.
    options.link.send_window = 256;
    ZoneSession s(options);
    s.zone.set_arena_settings(simulation::testing_support::ship_control_settings().bytes());
    std::vector<test::ZoneTile> const tiles { { 5, 5, 1 } };
    s.zone.set_map("crowd.lvl", tiles);
    s.zone.set_login_answer(0);
    test::ZoneArena arena { { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 },
        test::zone_crowd(FIRST_LISTED, CROWD) };
    s.zone.set_arena(arena);

    auto& client = *s.client;
    ASSERT_TRUE(s.run_until([&] { return client.connection.phase() == net::ConnectionPhase::Playing; }, 6000));
    auto const& players = client.world.players;
    ASSERT_EQ(players.size(), CROWD + 1);
    for (std::size_t i = 0; i < CROWD; ++i) {
        auto const* listed = players.find_player(static_cast<player::PlayerId>(FIRST_LISTED + i));
        ASSERT_NE(listed, nullptr) << i;
        EXPECT_EQ(listed->name, "Crowd " + std::to_string(i + 1));
    }
    EXPECT_EQ(client.world.statbox.rows.size(), CROWD + 1);

    // Each step's snapshot against the one before it.
    auto const shared_by_a_step = [&] {
        auto const before = snapshot_world(client.world);
        EXPECT_TRUE(s.step());
        auto const after = snapshot_world(client.world);
        EXPECT_EQ(after->players.size(), before->players.size());
        std::size_t shared = 0;
        for (std::size_t slot = 0; slot < after->players.size(); ++slot)
            shared += &after->players.record(slot) == &before->players.record(slot) ? 1 : 0;
        return shared;
    };
    EXPECT_GE(shared_by_a_step(), CROWD + 1 - 2 * player::PLAYER_CHUNK_RECORDS);
    EXPECT_GE(shared_by_a_step(), CROWD + 1 - 2 * player::PLAYER_CHUNK_RECORDS);
}

}
}
