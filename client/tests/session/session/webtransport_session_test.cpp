// A whole session of the Client over WebTransport against the test zone on 127.0.0.1: the key exchange and
// login, the arena entry, the map and an lvz archive asked for and received as frames on the session's stream
// and installed, positions both ways as session datagrams, the security request answered, and a clean
// disconnect; on a clean link and on one that loses a tenth of the datagrams either way.
#include "base/clock.h"
#include "net/packet/core_packet.h"
#include "session/client.h"
#include "session/client_tick.h"
#include "simulation/ship_control_test_support.h"
#include "support/env_guard.h"
#include "support/lvz_builder.h"
#include "support/manual_clock.h"
#include "support/step_until.h"
#include "support/temp_dir.h"
#include "support/test_zone/webtransport_zone.h"
#include "webtransport/webtransport_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quellix::session {
namespace {

constexpr double WT_SESSION_START_MS = 7'000'000.0;
constexpr uint8_t WT_POSITION_TYPE = 0x03;
constexpr uint16_t WT_OWN_ID = 21;
constexpr uint16_t WT_ROVER_ID = 22;

// The client ticks on a clock of its own, 10 ms a step; after each tick the zone takes what has come within a
// millisecond of real time and answers. The session's QUIC runs on real time on its own thread.
class WebTransportSessionRig {
public:
    WebTransportSessionRig(double loss, test::TestCertificates const& certificates)
        : m_clock(WT_SESSION_START_MS)
    {
        auto carrier = std::make_unique<test::WebTransportZoneCarrier>(test::WebTransportZoneOptions { certificates });
        webtransport = carrier.get();
        test::UdpZoneOptions options;
        options.deflate_map = true;
        options.loss = loss;
        options.seed = 39;
        zone.emplace(options, std::move(carrier));

        net::WebTransportOptions transport_options;
        transport_options.url = webtransport->url();
        transport_options.trusted_certificates_pem = certificates.authority_pem;
        transport_options.clock = &m_clock;
        auto transport = net::open_webtransport(std::move(transport_options));
        EXPECT_TRUE(transport.has_value());
        ClientOptions client_options;
        client_options.user_name = "Pilot";
        client_options.credential = "secret";
        client_options.zone_name = "wt_zone";
        client_options.clock = &m_clock;
        client = client_new(std::move(*transport), std::move(client_options));
    }

    // The QUIC and TLS handshakes run on real time, and on a loaded machine can take longer than the client's
    // connect deadline on its own clock: the zone serves until the session is up (at most 20 s of real time)
    // before the client's clock moves.
    bool wait_for_session()
    {
        double const end = base::monotonic_ms() + 20'000.0;
        while (!client->connection.transport().ready_for_handshake() && base::monotonic_ms() < end)
            webtransport->serve_for(2);
        return client->connection.transport().ready_for_handshake();
    }

    bool step()
    {
        m_clock.advance_ms(10.0);
        if (auto ran = client_tick(*client, settings, input); !ran) {
            ADD_FAILURE() << net::packet::to_string(ran.error());
            return false;
        }
        zone->pump(m_clock.now_ms(), 1);
        return true;
    }

    template <typename Done>
    bool run_until(Done done, int limit_steps)
    {
        return test::step_until([this] { return step(); }, done, limit_steps);
    }

    uint32_t zone_tick() const { return zone->clock().zone_tick(m_clock.now_ms()); }
    double now_ms() const { return m_clock.now_ms(); }

    std::size_t positions_since(std::size_t mark) const
    {
        std::size_t count = 0;
        auto const& packets = zone->client_packets();
        for (std::size_t i = mark; i < packets.size(); ++i)
            count += !packets[i].bytes.empty() && packets[i].bytes[0] == WT_POSITION_TYPE ? 1 : 0;
        return count;
    }

    test::WebTransportZoneCarrier* webtransport { nullptr };
    std::optional<test::UdpZone> zone;
    persistence::GameSettings settings;
    SimInput input;
    std::unique_ptr<Client> client;

private:
    test::ManualClock m_clock;
};

std::vector<uint8_t> webtransport_zone_archive()
{
    auto const block
        = test::lvz_definition_block({ test::LvzObjectWords::map_object(1, 100, 100, 0) }, { { 1, 1, 0, "pic.png" } });
    return test::LvzBuilder().definitions(block).bytes();
}

TEST(WebTransportSession, PlaysAWholeSessionOnACleanAndALossyLink)
{
    auto const certificates = test::make_test_certificates();
    struct Case {
        char const* name;
        double loss;
        // Of the client's position reports in 500 ticks (about 50 sent), at least this many arrive.
        std::size_t least_positions;
    };
    Case const cases[] = { { "a clean link", 0.0, 45 }, { "a tenth of the datagrams lost either way", 0.1, 30 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        test::EnvGuard env;
        env.set("APPDATA", (root.path() / "appdata").string());
        WebTransportSessionRig s(c.loss, certificates);
        auto& zone = *s.zone;
        zone.set_arena_settings(simulation::testing_support::ship_control_settings().bytes());
        std::vector<test::ZoneTile> const tiles { { 20, 30, 1 }, { 40, 30, 171 } };
        zone.set_map("wt.lvl", tiles);
        zone.add_lvz("wt.lvz", webtransport_zone_archive());
        zone.set_login_answer(0);
        zone.set_arena(test::ZoneArena { { WT_OWN_ID, "Pilot", 9, 0 }, { { WT_ROVER_ID, "Rover", 1, 0 } } });
        auto& client = *s.client;

        ASSERT_TRUE(s.wait_for_session());
        ASSERT_TRUE(s.run_until([&] { return client.connection.phase() == net::ConnectionPhase::Playing; }, 3000));
        EXPECT_TRUE(s.webtransport->session_open());
        EXPECT_TRUE(zone.link().encryption_on());
        EXPECT_FALSE(zone.login().empty());
        EXPECT_EQ(client.connection.own_player_id(), WT_OWN_ID);
        // Both files were asked for on the session's stream and came back on it.
        auto const& requests = zone.carried_requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].name, "wt.lvl");
        EXPECT_EQ(requests[0].index, 0u);
        EXPECT_EQ(requests[1].name, "wt.lvz");
        EXPECT_EQ(requests[1].index, 1u);
        EXPECT_EQ(zone.files_sent(), 1u);
        EXPECT_EQ(zone.lvz_sent(), 1u);
        EXPECT_EQ(client.world.map.name, "wt.lvl");
        EXPECT_EQ(client.world.map.grid.at(40, 30), 171);
        EXPECT_EQ(client.world.lvz.archives.size(), 1u);
        EXPECT_EQ(client.world.lvz.objects.size(), 1u);

        zone.send_security_request(0x1357'9BDF, 5, 6, s.zone_tick());
        ASSERT_TRUE(s.run_until([&] { return zone.security_verdict().answered; }, 300));
        EXPECT_TRUE(zone.security_verdict().accepted());

        // Positions both ways: another pilot moves, and the own ship reports.
        zone.send_game(test::zone_ship_change_packet(WT_OWN_ID, 1, 0));
        ASSERT_TRUE(s.run_until([&] { return own_ship_controller(client.world) != nullptr; }, 300));
        std::size_t const mark = zone.client_packets().size();
        for (int tick = 0; tick < 500; ++tick) {
            if (tick % 10 == 0) {
                auto const x = static_cast<uint16_t>(300 + tick / 10);
                zone.send_game(test::zone_large_position_packet(WT_ROVER_ID, s.zone_tick(), x, 300, 1000, 0));
            }
            ASSERT_TRUE(s.step()) << "tick " << tick;
        }
        auto const* rover = client.world.players.find_player(WT_ROVER_ID);
        ASSERT_NE(rover, nullptr);
        EXPECT_GT(rover->position.x, 340 * 1000);
        EXPECT_GE(s.positions_since(mark), c.least_positions);
        if (c.loss > 0.0) {
            EXPECT_GT(zone.link().resends(), 0u) << "lost reliable datagrams were sent again";
        }
        EXPECT_EQ(client.connection.phase(), net::ConnectionPhase::Playing);

        // A clean disconnect: the client says goodbye as the program does, then its transport closes.
        zone.set_loss(0.0);
        ASSERT_TRUE(
            client.connection.send_unreliable(net::packet::build_core_packet(net::packet::CoreKind::Disconnect)));
        ASSERT_TRUE(s.run_until([&] { return zone.link().client_disconnected(); }, 100));
        s.client.reset();
        for (int i = 0; i < 2000 && !s.webtransport->client_close_code(); ++i)
            s.webtransport->serve_for(1);
        EXPECT_EQ(s.webtransport->client_close_code(), 0x100u);
    }
}

}
}
