// A connection to the test zone over UDP on 127.0.0.1, with the reader thread, on a time line the test moves:
// every step the zone hears what the client sent and answers, then the client takes what the reader queued,
// polls and ticks. The test plays the client's part above the connection (login, downloads, security answers).
#include "net/connection.h"

#include "base/game_time.h"
#include "map/lvl.h"
#include "support/test_zone/udp_zone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using P = packet::IncomingPacket;
using SP = packet::ServerPacket;

constexpr double STEP_MS = 10.0;
constexpr double START_MS = 100000.0;

// The reader thread stamps arrivals with the test's time.
std::atomic<double> g_virtual_now { START_MS };
class VirtualNow final : public base::Clock {
public:
    double now_ms() const override { return g_virtual_now.load(); }
};
VirtualNow const virtual_now;

Transport open_transport(uint16_t port)
{
    auto opened = open_udp_socket("127.0.0.1", port);
    EXPECT_TRUE(opened.has_value());
    return opened ? std::move(*opened) : Transport::offline();
}

class LoopbackSession {
public:
    explicit LoopbackSession(test::UdpZoneOptions options)
        : zone(options)
        , connection(open_transport(zone.port()), START_MS)
    {
        g_virtual_now.store(START_MS);
        auto reader = start_udp_reader(connection.transport(), {}, m_queue, m_stop, virtual_now);
        EXPECT_TRUE(reader.has_value());
        if (reader) {
            m_reader.emplace(std::move(*reader));
            connection.set_reader_mode(true);
        }
    }

    // One 10 ms step: halfway the zone hears and answers, at the end the client polls and ticks.
    void step()
    {
        now += STEP_MS / 2;
        // Whatever the zone sends now arrives at the end of the step.
        g_virtual_now.store(now + STEP_MS / 2);
        ASSERT_TRUE(zone.receive_until(connection.link().packets_sent(), now)) << "at " << now;
        zone.tick(now);
        now += STEP_MS / 2;
        ASSERT_TRUE(take_everything_sent()) << "at " << now << ": " << m_taken << " of " << zone.datagrams_sent();
        for (int i = 0; i < 512; ++i) {
            auto event = connection.poll(now);
            if (event.is_ignored())
                break;
            handle(event);
        }
        connection.tick(now);
    }

    // Steps until `done` holds, for at most `limit_ms` of test time.
    template <typename Done>
    bool run_until(Done done, double limit_ms)
    {
        double const end = now + limit_ms;
        while (!done()) {
            if (now >= end || ::testing::Test::HasFatalFailure())
                return false;
            step();
        }
        return true;
    }

    test::UdpZone zone;
    double now { START_MS };
    Connection connection;

    // What the client's part saw.
    uint64_t stream_pieces { 0 };
    uint64_t precise_replies { 0 };
    Bytes map_file;
    bool disconnect_ordered { false };
    std::vector<ConnectError> errors;

private:
    // The client session's part, as far as this test needs it.
    void handle(ConnectionEvent const& event)
    {
        if (auto const* error = event.error()) {
            errors.push_back(*error);
            return;
        }
        auto const& packet = *event.packet();
        if (packet.is<P::EncryptionResponse>()) {
            auto const login = packet::build_client_login_record("Pilot", "secret", false);
            ASSERT_TRUE(login.has_value());
            ASSERT_TRUE(connection.send_login(*login, now).has_value());
            ASSERT_TRUE(connection.send_clock_sync(now).has_value());
        } else if (packet.is<P::PreciseSyncReply>()) {
            ++precise_replies;
        } else if (packet.is<P::StreamChunk>()) {
            ++stream_pieces;
        } else if (packet.is<P::Disconnect>()) {
            disconnect_ordered = true;
        } else if (auto const* game = packet.get_if<P::Game>()) {
            dispatch(game->packet, event);
        }
    }

    void dispatch(SP const& game, ConnectionEvent const& event)
    {
        if (auto const* settings = game.get_if<SP::ArenaSettings>()) {
            m_settings_record = settings->settings->record;
        } else if (auto const* information = game.get_if<SP::MapInformation>()) {
            if (information->files.empty())
                return;
            m_announced_map_checksum = information->files[0].checksum;
            for (std::size_t i = 0; i < information->files.size(); ++i)
                connection.add_pending_file(
                    { information->files[i].name, information->files[i].checksum, static_cast<uint16_t>(i) });
            connection.set_phase(ConnectionPhase::MapDownload);
            connection.request_next_file(now);
        } else if (auto const* file = game.get_if<SP::MapFile>()) {
            ASSERT_TRUE(event.file.has_value()) << "only requested files reach the client";
            map_file = file->data;
            // What the map installer does: read the level and hand its grid over before any brick lands.
            auto level = map::read_lvl(file->file_name, file->data, std::nullopt);
            ASSERT_TRUE(level.has_value());
            connection.set_loaded_map_tiles(level->map.grid.share());
            if (connection.pending_files().empty())
                connection.set_phase(ConnectionPhase::Playing);
        } else if (auto const* request = game.get_if<SP::SecurityRequest>()) {
            auto const report
                = connection.security_report(request->checksum_key, m_announced_map_checksum, m_settings_record);
            ASSERT_TRUE(report.has_value());
            ASSERT_TRUE(connection.send_security_response(*report, now).has_value());
        }
    }

    // Drains the reader's queue into the connection's, as the simulation host does, until every datagram the zone
    // sent has come through it (the reader may still be taking them off the socket).
    bool take_everything_sent()
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            for (auto& entry : m_queue->drain(now)) {
                connection.received_packets().deliver(std::move(entry));
                ++m_taken;
            }
            if (m_taken >= zone.datagrams_sent())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }

    std::shared_ptr<ReaderQueue> m_queue = std::make_shared<ReaderQueue>();
    uint64_t m_taken { 0 };
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::optional<UdpReader> m_reader;
    arena_settings::SettingsRecord m_settings_record {};
    uint32_t m_announced_map_checksum { 0 };
};

std::vector<test::ZoneTile> arena_tiles()
{
    std::vector<test::ZoneTile> tiles;
    for (uint16_t i = 0; i < 1024; ++i) {
        tiles.push_back({ i, 0, 1 });
        tiles.push_back({ i, 1023, static_cast<uint8_t>(1 + i % 160) });
        if (i != 0 && i != 1023)
            tiles.push_back({ 0, i, 171 });
    }
    // A block of 31 columns by 32 rows holds a point of every key's lattice.
    for (uint16_t y = 300; y < 332; ++y) {
        for (uint16_t x = 200; x < 231; ++x)
            tiles.push_back({ x, y, static_cast<uint8_t>((x + y) % 7 == 0 ? 171 : 1 + (x * 3 + y) % 160) });
    }
    tiles.push_back({ 500, 500, 172 }); // a goal: counted by nobody
    return tiles;
}

TEST(ConnectionLoopback, KeyExchangeClockFileSecurityAnswerAndDisconnectUnderLoss)
{
    test::UdpZoneOptions options;
    options.loss = 0.10;
    options.seed = 20240611;
    options.link.encrypt = true;
    options.clock_offset_ms = 987654321.7;
    options.clock_drift_ppm = 60.0;
    LoopbackSession session(options);
    auto& zone = session.zone;
    auto& connection = session.connection;

    Bytes settings(arena_settings::ARENA_SETTINGS_BYTES, 0);
    settings[0] = 15;
    for (std::size_t i = 1; i < settings.size(); ++i)
        settings[i] = static_cast<uint8_t>(i * 7);
    zone.set_arena_settings(settings);
    auto const tiles = arena_tiles();
    zone.set_map("loopback.lvl", 0x0BAD'CAFE, tiles);

    // The key exchange, with encryption on, and the login through it.
    ASSERT_TRUE(session.run_until([&] { return !zone.login().empty(); }, 10000.0));
    EXPECT_TRUE(zone.link().encryption_on());
    EXPECT_NE(connection.link().crypt().session_key, 0u);
    EXPECT_EQ(connection.link().crypt().session_key, 0u - zone.link().client_key());
    ASSERT_EQ(zone.login().size(), packet::LOGIN_PACKET_BYTES);
    EXPECT_EQ(std::string(zone.login().begin() + 2, zone.login().begin() + 7), "Pilot");

    // The arena: settings, then the map information; the client asks for the map, which comes as a stream.
    zone.send_arena_settings();
    zone.send_map_information();
    ASSERT_TRUE(session.run_until([&] { return connection.phase() == ConnectionPhase::Playing; }, 20000.0));
    EXPECT_EQ(session.map_file, zone.level_file());
    EXPECT_GT(zone.level_file().size(), 4 * 520u);
    EXPECT_GE(session.stream_pieces, zone.level_file().size() / 508);
    EXPECT_EQ(zone.files_sent(), 1u);

    // The clock follows the zone's within a tick, through loss, drift and the move to precise replies.
    ASSERT_TRUE(session.run_until([&] { return session.precise_replies != 0; }, 10000.0));
    int32_t worst = 0;
    double const clock_end = session.now + 60000.0;
    while (session.now < clock_end && !::testing::Test::HasFatalFailure()) {
        session.step();
        int32_t const error = base::tick_diff(connection.server_tick(session.now), zone.clock().zone_tick(session.now));
        worst = std::max(worst, std::abs(error));
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(zone.link().sync_answers(), zone.link().precise_sync_answers());
    EXPECT_GT(zone.link().precise_sync_answers(), 10u);
    EXPECT_GT(connection.clock_sync().mean_round_trip_ms(), 0);

    // A security request, answered with checksums the zone computes its own way.
    zone.send_security_request(0x8765'4321, 11, 22, zone.clock().zone_tick(session.now));
    ASSERT_TRUE(session.run_until([&] { return zone.security_verdict().answered; }, 10000.0));
    EXPECT_TRUE(zone.security_verdict().settings_ok);
    EXPECT_TRUE(zone.security_verdict().client_ok);
    EXPECT_TRUE(zone.security_verdict().map_ok);

    // The zone orders the client off.
    zone.send_disconnect();
    ASSERT_TRUE(session.run_until([&] { return connection.phase() == ConnectionPhase::Disconnected; }, 1000.0));
    EXPECT_TRUE(session.disconnect_ordered);
    uint32_t const sent = connection.link().packets_sent();
    for (int i = 0; i < 20; ++i)
        session.step();
    EXPECT_EQ(connection.link().packets_sent(), sent) << "nothing more goes to the zone";
    EXPECT_TRUE(session.errors.empty()) << packet::to_string(session.errors.front());
}

TEST(ConnectionLoopback, ASilentZoneTripsTheReceiveWatchdog)
{
    test::UdpZoneOptions options;
    options.link.encrypt = true;
    LoopbackSession session(options);
    auto& zone = session.zone;
    ASSERT_TRUE(session.run_until([&] { return !zone.login().empty(); }, 5000.0));
    session.connection.set_phase(ConnectionPhase::Playing);

    zone.set_silent(true);
    double const silent_from = session.now;
    ASSERT_TRUE(session.run_until([&] { return !session.errors.empty(); }, 50000.0));
    EXPECT_EQ(session.errors.front(), ConnectError { ConnectError::NoData {} });
    EXPECT_GT(session.now - silent_from, 45000.0);
    EXPECT_EQ(session.connection.phase(), ConnectionPhase::Disconnected);

    // The zone hears the client's farewell.
    session.step();
    EXPECT_TRUE(zone.link().client_disconnected());
}

}
}
