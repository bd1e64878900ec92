// Two clients in one arena of the test zone, each on its own link over UDP, joining at different moments: once the
// zone's prize seed has reached both, they place the same prizes, whatever each held before.
#include "arena_settings/record_offsets.h"
#include "client/client.h"
#include "client/client_tick.h"
#include "net/transport.h"
#include "simulation/prize/prizes.h"
#include "support/arena_settings_builder.h"
#include "support/env_guard.h"
#include "support/manual_clock.h"
#include "support/step_until.h"
#include "support/temp_dir.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace quellix::client {
namespace {

namespace offset = arena_settings::record_offset;
using simulation::prize::PrizeRecord;

constexpr double ZONE_CLOCK_OFFSET_MS = 424'242.0;
constexpr uint32_t FIRST_SEED = 0x1234'5678;
constexpr uint32_t SECOND_SEED = 0x0BAD'CAFE;
constexpr uint32_t DOOR_SEED = 99;

// Many prizes quickly: up to 30 per player, four tries every 30 ticks in a 40-tile square around the middle of
// the map, each lying 15 to 25 seconds.
std::vector<uint8_t> prize_settings()
{
    return test::ArenaSettingsBuilder::from_default()
        .i16(offset::PRIZE_GENERATION_1292, 30'000)
        .i16(offset::PRIZE_GENERATION_1294, 30)
        .i16(offset::PRIZE_GENERATION_1296, 40)
        .i16(offset::PRIZE_GENERATION_1298, 0)
        .i16(offset::PRIZE_GENERATION_1300, 2500)
        .i16(offset::PRIZE_GENERATION_1302, 1500)
        .u8(offset::PRIZE_BYTE_1381, 4)
        .bytes();
}

// A wall through the prize square, so that the map decides some of the tries.
std::vector<test::ZoneTile> walls()
{
    std::vector<test::ZoneTile> tiles;
    for (uint16_t y = 490; y < 535; ++y)
        tiles.push_back({ 512, y, 1 });
    return tiles;
}

// One client with its own link to the zone, on a clock of its own that the test keeps in step with the other's.
class Pilot {
public:
    Pilot(double start_ms, test::ZoneArena arena)
        : zone(options())
        , m_clock(start_ms)
    {
        zone.set_arena_settings(prize_settings());
        zone.set_map("prizes.lvl", walls());
        zone.set_login_answer(0);
        zone.set_arena(std::move(arena));
        auto transport = net::open_udp_socket("127.0.0.1", zone.port());
        EXPECT_TRUE(transport.has_value());
        ClientOptions client_options;
        client_options.user_name = "Pilot";
        client_options.credential = "secret";
        client_options.zone_name = "shared_prizes";
        client_options.clock = &m_clock;
        client = client_new(std::move(*transport), std::move(client_options));
    }

    // 10 ms: one client tick, then the zone hears everything the client sent and answers.
    bool step()
    {
        m_clock.advance_ms(10.0);
        auto ran = client_tick(*client, settings, input, 0.01f);
        if (!ran) {
            ADD_FAILURE() << net::packet::to_string(ran.error());
            return false;
        }
        if (!zone.receive_until(client->connection.link().packets_sent(), m_clock.now_ms())) {
            ADD_FAILURE() << "the client's datagrams did not arrive";
            return false;
        }
        zone.tick(m_clock.now_ms());
        return true;
    }

    bool playing() const { return client->connection.phase() == net::ConnectionPhase::Playing; }
    double now_ms() const { return m_clock.now_ms(); }
    uint32_t zone_tick() const { return zone.clock().zone_tick(m_clock.now_ms()); }
    // The zone's security request with the prize seed; key 0 asks for no answer.
    void seed(uint32_t prize_seed) { zone.send_security_request(0, prize_seed, DOOR_SEED, zone_tick()); }

    // The prizes on the map, in an order that does not depend on how ageing shuffled them.
    std::vector<PrizeRecord> prizes() const
    {
        auto list = client->world.prizes.prizes;
        std::sort(list.begin(), list.end(), [](PrizeRecord const& a, PrizeRecord const& b) {
            return std::tie(a.tile_x, a.tile_y, a.kind, a.lifetime) < std::tie(b.tile_x, b.tile_y, b.kind, b.lifetime);
        });
        return list;
    }

    test::UdpZone zone;
    persistence::GameSettings settings;
    SimInput input;
    std::unique_ptr<Client> client;

private:
    static test::UdpZoneOptions options()
    {
        test::UdpZoneOptions options;
        options.clock_offset_ms = ZONE_CLOCK_OFFSET_MS;
        options.deflate_map = true;
        return options;
    }

    test::ManualClock m_clock;
};

std::string describe(std::vector<PrizeRecord> const& prizes)
{
    std::string text;
    for (auto const& p : prizes)
        text += "(" + std::to_string(p.tile_x) + "," + std::to_string(p.tile_y) + " kind " + std::to_string(p.kind)
            + " life " + std::to_string(p.lifetime) + ") ";
    return text;
}

TEST(SharedPrizes, ClientsJoiningAtDifferentMomentsLayTheSamePrizesFromTheSameSeed)
{
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "appdata").string());
    constexpr double START_MS = 7'000'000.0;
    test::ZonePlayer const alpha_record { 1, "Alpha", 9, 0 };
    test::ZonePlayer const bravo_record { 2, "Bravo", 9, 0 };
    test::ZonePlayer const charlie_record { 3, "Charlie", 1, 0 };

    // Alpha joins first, takes the zone's first seed and has prizes lying about for a while.
    Pilot alpha(START_MS, test::ZoneArena { alpha_record, { charlie_record } });
    ASSERT_TRUE(test::step_until([&] { return alpha.step(); }, [&] { return alpha.playing(); }, 3000));
    alpha.seed(FIRST_SEED);
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(alpha.step());
    ASSERT_FALSE(alpha.prizes().empty());

    // Bravo joins four seconds later; the zone tells Alpha.
    Pilot bravo(alpha.now_ms(), test::ZoneArena { bravo_record, { alpha_record, charlie_record } });
    alpha.zone.send_game(test::zone_entering_packet(std::span<test::ZonePlayer const>(&bravo_record, 1)));
    auto const both = [&] { return alpha.step() && bravo.step(); };
    ASSERT_TRUE(test::step_until(
        both, [&] { return bravo.playing(); }, 3000));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(both());
    ASSERT_EQ(alpha.client->world.players.size(), bravo.client->world.players.size());

    // The zone's next seed reaches both at the same moment; from then on they place the same prizes.
    alpha.seed(SECOND_SEED);
    bravo.seed(SECOND_SEED);
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(both());
        if (i % 50 == 49) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            auto const a = alpha.prizes();
            auto const b = bravo.prizes();
            EXPECT_EQ(a, b) << "Alpha: " << describe(a) << "\nBravo: " << describe(b);
        }
    }
    EXPECT_FALSE(bravo.prizes().empty());
}

}
}
