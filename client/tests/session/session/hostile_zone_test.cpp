// A hostile zone, on a fixed seed: packets of every type with extreme field values (all zeros, all ones, the sign
// edges, random bytes) and lengths, parsed as the connection parses them and handed to the dispatch, with a
// client tick now and then. Nothing may crash (the sanitizer configuration runs this too), and every dispatch
// call is held to counts: what it allocates against the packet's size, and how much each arena list may grow.
//
// QUELLIX_HOSTILE_PACKETS raises the number of packets (the default keeps the run short).
#include "net/packet/s2c.h"
#include "session/client.h"
#include "session/dispatch.h"
#include "simulation/ship_control_test_support.h"
#include "support/allocation_counter.h"
#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/session_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace quellix::session {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t SEED = 0x5EED'2026'1214ull;
constexpr std::size_t DEFAULT_PACKETS = 2500;
constexpr uint8_t LAST_TYPE = 66;
constexpr std::size_t SETTINGS_BYTES = 1428;
/// A new map's grid and its copy for the view are the largest fixed cost of one packet.
constexpr std::size_t FIXED_ALLOWANCE_BYTES = std::size_t { 3 } << 20;
constexpr std::size_t ALLOWANCE_PER_PACKET_BYTE = 512;
/// The longest brick line over the map (its diagonal), plus one.
constexpr std::size_t MAX_BRICKS_PER_PACKET = 1450;

std::size_t packet_count()
{
    if (char const* value = std::getenv("QUELLIX_HOSTILE_PACKETS"))
        return std::strtoull(value, nullptr, 10);
    return DEFAULT_PACKETS;
}

class HostileBytes {
public:
    explicit HostileBytes(uint64_t seed)
        : m_random(seed)
    {
    }

    uint8_t byte()
    {
        static constexpr uint8_t EDGES[] = { 0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE };
        auto const pick = pick_below(10);
        return pick < 6 ? EDGES[pick] : static_cast<uint8_t>(m_random());
    }

    std::size_t length(uint8_t type)
    {
        static constexpr std::size_t LENGTHS[] = { 1, 2, 3, 5, 7, 11, 17, 21, 25, 28, 64, 65, 130, 257, 520 };
        if (type == 15 && pick_below(2) == 0)
            return SETTINGS_BYTES;
        if (pick_below(4) == 0)
            return 1 + pick_below(600);
        return LENGTHS[pick_below(std::size(LENGTHS))];
    }

    Bytes packet()
    {
        auto const type = static_cast<uint8_t>(1 + pick_below(LAST_TYPE));
        Bytes bytes(length(type));
        bytes[0] = type;
        // Runs of one value make long fields extreme as a whole (a u32 of all ones, a list of zeros).
        uint8_t run_value = byte();
        for (std::size_t i = 1; i < bytes.size(); ++i) {
            if (pick_below(6) == 0)
                run_value = byte();
            bytes[i] = run_value;
        }
        return bytes;
    }

    std::size_t pick_below(std::size_t bound) { return static_cast<std::size_t>(m_random() % bound); }

private:
    std::mt19937_64 m_random;
};

TEST(HostileZone, EveryHandlerSurvivesExtremeFieldsWithinItsCounts)
{
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "appdata").string());
    test::LogCapture log;
    test::SessionHarness session;
    ASSERT_TRUE(session.log_in());
    session.enter_playing(1, simulation::testing_support::ship_control_settings().build(), { 8'008'000, 8'008'000 });
    auto& client = session.client();

    HostileBytes hostile(SEED);
    std::size_t const packets = packet_count();
    std::size_t dispatched = 0;
    for (std::size_t i = 0; i < packets; ++i) {
        auto const bytes = hostile.packet();
        auto const parsed = net::packet::parse_s2c_packet(bytes);
        auto const* game = parsed.get_if<net::packet::IncomingPacket::Game>();
        if (game == nullptr)
            continue;
        ++dispatched;
        auto& world = client.world;
        std::size_t const bricks = world.map.bricks.size();
        std::size_t const prizes = world.prizes.prizes.size();
        std::size_t const players = world.players.size();
        std::size_t const weapons = world.arena.weapons.weapons.size();

        // A downloaded file sometimes answers the current map's request, so the inflater and the readers run.
        std::optional<net::PendingFile> answered;
        if (game->packet.is<net::packet::ServerPacket::MapFile>() && hostile.pick_below(2) == 0)
            answered = net::PendingFile { world.map.name, 0, 0 };

        std::size_t allocated = 0;
        {
            test::AllocationCounter counter;
            (void)dispatch_server_packet(client, session.settings, game->packet, answered);
            allocated = counter.bytes();
        }
        SCOPED_TRACE(
            testing::Message() << "packet " << i << " type " << int { bytes[0] } << " of " << bytes.size() << " bytes");
        EXPECT_LE(allocated, FIXED_ALLOWANCE_BYTES + ALLOWANCE_PER_PACKET_BYTE * bytes.size());
        EXPECT_LE(world.map.bricks.size(), bricks + MAX_BRICKS_PER_PACKET);
        EXPECT_LE(world.prizes.prizes.size(), prizes + 1);
        EXPECT_LE(world.players.size(), players + bytes.size() / 64 + 1);
        EXPECT_LE(world.arena.weapons.weapons.size(), weapons + 64);
        EXPECT_LE(world.lvz.pending.size(), lvz::MAX_PENDING_LVZ_UPDATES);
        EXPECT_LE(world.flags.size(), simulation::flag::MAX_FLAGS);
        if (testing::Test::HasFailure())
            return;

        // Now and then the session runs on with what it was given; a session the zone ended stays ended. Every so
        // often the own ship is put back, so that the handlers that need it keep running.
        if (i % 50 == 49)
            (void)session.step();
        if (i % 500 == 499)
            session.enter_playing(1 + static_cast<uint8_t>(hostile.pick_below(9)),
                simulation::testing_support::ship_control_settings().build(), { 8'008'000, 8'008'000 });
    }
    EXPECT_GT(dispatched, packets / 2);
}

}
}
