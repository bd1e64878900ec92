// Two clients in one arena of the test zone, each on its own link over UDP, joining at different moments: once the
// zone's prize seed has reached both, they place the same prizes, whatever each held before; one that comes while
// a seed is in force gets it with the time it was drawn at and lays the others' prizes and doors from its first
// step. And the two chat through the zone's relay: a public line reaches every other player, a private one only
// the player it names.
#include "arena_settings/record_offsets.h"
#include "chat/chat_input.h"
#include "map/map.h"
#include "net/transport.h"
#include "session/client.h"
#include "session/client_tick.h"
#include "simulation/prize/prizes.h"
#include "support/arena_settings_builder.h"
#include "support/env_guard.h"
#include "support/manual_clock.h"
#include "support/step_until.h"
#include "support/temp_dir.h"
#include "support/test_zone/chat_relay.h"
#include "support/test_zone/udp_zone.h"
#include "support/wire_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace quellix::session {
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

// As prize_settings, with an area and a cap that grow with the players (who came when matters) and doors that the
// door seed moves every 40 ticks.
std::vector<uint8_t> period_settings()
{
    return test::ArenaSettingsBuilder::from_default()
        .i16(offset::PRIZE_GENERATION_1292, 30'000)
        .i16(offset::PRIZE_GENERATION_1294, 30)
        .i16(offset::PRIZE_GENERATION_1296, 30)
        .i16(offset::PRIZE_GENERATION_1298, 4)
        .i16(offset::PRIZE_GENERATION_1300, 2500)
        .i16(offset::PRIZE_GENERATION_1302, 1500)
        .u8(offset::PRIZE_BYTE_1381, 4)
        .i16(offset::DOOR_DELAY, 40)
        .i16(offset::DOOR_MODE, -2)
        .bytes();
}

// The wall, and a row of each of the eight doors beside the prize square.
std::vector<test::ZoneTile> walls_and_doors()
{
    auto tiles = walls();
    for (uint16_t x = 480; x < 544; ++x)
        tiles.push_back({ x, 470, static_cast<uint8_t>(map::TILE_FIRST_DOOR + x % 8) });
    return tiles;
}

// One client with its own link to the zone, on a clock of its own that the test keeps in step with the other's.
class Pilot {
public:
    Pilot(double start_ms, test::ZoneArena arena, std::vector<uint8_t> const& settings_record = prize_settings(),
        std::vector<test::ZoneTile> const& tiles = walls())
        : zone(options())
        , m_clock(start_ms)
    {
        zone.set_arena_settings(settings_record);
        zone.set_map("prizes.lvl", tiles);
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
        auto ran = client_tick(*client, settings, input);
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
    test::ZonePlayer const alpha_record { 1, "Alpha", arena_settings::SPECTATOR_SHIP, 0 };
    test::ZonePlayer const bravo_record { 2, "Bravo", arena_settings::SPECTATOR_SHIP, 0 };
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

// What a client shows of the arena's shared state: its prizes, its generator and its doors.
struct SharedState {
    std::vector<PrizeRecord> prizes;
    std::optional<uint32_t> seed;
    std::optional<map::DoorState> doors;
    std::vector<uint8_t> door_tiles;

    bool operator==(SharedState const&) const = default;
};

SharedState shared_state(Pilot const& pilot)
{
    auto const& world = pilot.client->world;
    SharedState state { pilot.prizes(), world.prizes.seed, world.map.door_state, {} };
    for (uint32_t const record : world.map.doors)
        state.door_tiles.push_back(world.map.grid.at(map::tile_record_x(record), map::tile_record_y(record)));
    return state;
}

TEST(SharedPrizes, AClientComingWhileASeedIsInForceLaysTheOthersPrizesAndDoorsFromItsFirstStep)
{
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "appdata").string());
    constexpr double START_MS = 9'000'000.0;
    test::ZonePlayer const alpha_record { 1, "Alpha", arena_settings::SPECTATOR_SHIP, 0 };
    test::ZonePlayer const bravo_record { 2, "Bravo", arena_settings::SPECTATOR_SHIP, 0 };
    test::ZonePlayer const charlie_record { 3, "Charlie", 1, 0 };

    // Alpha comes first; the zone draws the arena's seeds then and gives them to Alpha.
    Pilot alpha(START_MS, test::ZoneArena { alpha_record, { charlie_record } }, period_settings(), walls_and_doors());
    ASSERT_TRUE(test::step_until([&] { return alpha.step(); }, [&] { return alpha.playing(); }, 3000));
    test::ZoneSeeds const seeds { FIRST_SEED, DOOR_SEED, alpha.zone_tick() };
    alpha.zone.send_security_request(0, seeds.prize_seed, seeds.door_seed, seeds.drawn_at);

    // Six seconds on, within the zone's period, Bravo comes: the zone hands it the seeds in force with the time
    // they were drawn at, and tells Alpha of it as it answers Bravo's arena login.
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(alpha.step());
    ASSERT_FALSE(alpha.prizes().empty());
    Pilot bravo(alpha.now_ms(), test::ZoneArena { bravo_record, { alpha_record, charlie_record } }, period_settings(),
        walls_and_doors());
    bravo.zone.set_seeds(seeds);

    // Each client's tick is its own reading of the zone's clock, and the two readings may lie a tick apart: what
    // each shows is kept by its tick, and the two are compared tick for tick.
    std::map<uint32_t, SharedState> alpha_seen;
    std::map<uint32_t, SharedState> bravo_seen;
    bool told = false;
    auto const both = [&] {
        if (!bravo.step())
            return false;
        auto const& packets = bravo.zone.client_packets();
        if (!told && std::any_of(packets.begin(), packets.end(), [](auto const& p) { return p.bytes[0] == 0x01; })) {
            told = true;
            alpha.zone.send_game(test::zone_entering_packet(std::span<test::ZonePlayer const>(&bravo_record, 1)));
        }
        if (!alpha.step())
            return false;
        alpha_seen[alpha.client->connection.tick_counter()] = shared_state(alpha);
        if (bravo.playing() && bravo.client->world.prizes.seed)
            bravo_seen[bravo.client->connection.tick_counter()] = shared_state(bravo);
        return true;
    };
    ASSERT_TRUE(test::step_until(
        both, [&] { return !bravo_seen.empty(); }, 3000));
    ASSERT_EQ(alpha.client->world.players.size(), bravo.client->world.players.size());
    uint32_t const first = bravo_seen.begin()->first;
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(both());

    ASSERT_TRUE(alpha_seen.contains(first));
    std::size_t compared = 0;
    for (auto const& [tick, b] : bravo_seen) {
        auto const found = alpha_seen.find(tick);
        if (found == alpha_seen.end())
            continue;
        SCOPED_TRACE(testing::Message() << "tick " << tick << ", " << tick - first << " after Bravo's first");
        auto const& a = found->second;
        ASSERT_EQ(a.prizes, b.prizes) << "Alpha: " << describe(a.prizes) << "\nBravo: " << describe(b.prizes);
        ASSERT_EQ(a, b);
        ++compared;
    }
    EXPECT_GE(compared, 290u);
    auto const& last = bravo_seen.rbegin()->second;
    EXPECT_FALSE(last.prizes.empty());
    EXPECT_TRUE(std::any_of(
        last.door_tiles.begin(), last.door_tiles.end(), [](uint8_t tile) { return tile == map::TILE_OPEN_DOOR; }));
    EXPECT_TRUE(std::any_of(
        last.door_tiles.begin(), last.door_tiles.end(), [](uint8_t tile) { return tile != map::TILE_OPEN_DOOR; }));
}

TEST(SharedChat, TheRelayPassesEachLineOnlyToThePlayersItIsFor)
{
    // Alpha (1) on frequency 0 sends; Bravo (2) shares its frequency, Charlie (3) is on frequency 1.
    std::vector<test::ChatMember> const others { { 2, 0 }, { 3, 1 } };
    auto const client_line = [](uint8_t type, uint16_t target, std::string const& text, bool nul = true) {
        std::vector<uint8_t> bytes { 0x06, type, 0 };
        test::append_u16(bytes, target);
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (nul)
            bytes.push_back(0);
        return bytes;
    };
    struct Case {
        char const* what;
        std::vector<uint8_t> packet;
        std::vector<uint16_t> recipients;
        std::string text;
    };
    std::string const long_text(400, 'x');
    Case const cases[] = {
        { "public", client_line(2, 0, "hi"), { 2, 3 }, "hi" },
        { "team: the sender's frequency", client_line(3, 0, "team"), { 2 }, "team" },
        { "to a player's team", client_line(4, 3, "yours"), { 3 }, "yours" },
        { "to an unknown player's team", client_line(4, 9, "lost"), {}, "" },
        { "private", client_line(5, 3, "psst"), { 3 }, "psst" },
        { "private to the sender", client_line(5, 1, "me"), {}, "" },
        { "private to nobody here", client_line(5, 77, "gone"), {}, "" },
        { "text up to its NUL", client_line(2, 0, std::string("cut\0tail", 8)), { 2, 3 }, "cut" },
        { "text without a NUL", client_line(2, 0, "open", false), { 2, 3 }, "open" },
        { "text cut at 250 bytes", client_line(2, 0, long_text), { 2, 3 }, long_text.substr(0, 250) },
        { "an unknown chat type", client_line(9, 0, "odd"), {}, "" },
        { "a header cut short", { 0x06, 2, 0, 1 }, {}, "" },
        { "not a chat packet", { 0x03, 2, 0, 0, 0, 'a', 0 }, {}, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const relayed = test::relay_chat(c.packet, { 1, 0 }, others);
        std::vector<uint16_t> recipients;
        for (auto const& one : relayed) {
            recipients.push_back(one.to);
            ASSERT_GE(one.packet.size(), 6u);
            EXPECT_EQ(one.packet[0], 0x07);
            EXPECT_EQ(one.packet[1], c.packet[1]);
            EXPECT_EQ(test::read_u16(one.packet, 3), 1) << "the sender's id, where the client had its target";
            EXPECT_EQ(std::string(one.packet.begin() + 5, one.packet.end()), c.text + std::string(1, '\0'));
        }
        EXPECT_EQ(recipients, c.recipients);
    }
}

// The chat lines in a client's history, oldest first, as "type sender: text".
std::vector<std::string> chat_lines(Client const& client)
{
    auto const& ring = client.world.chat.messages;
    std::vector<std::string> lines;
    for (std::size_t age = ring.size(); age-- > 0;) {
        auto const& message = ring.newest(age);
        lines.push_back(std::to_string(message.type) + " " + message.sender + ": " + message.text);
    }
    return lines;
}

TEST(SharedChat, APublicLineReachesEveryOtherPlayerAndAPrivateOneOnlyItsAddressee)
{
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "appdata").string());
    test::ZonePlayer const alpha_record { 1, "Alpha", 1, 0 };
    test::ZonePlayer const bravo_record { 2, "Bravo", 1, 0 };
    // A third player of the arena with no client here: the relay's packets for it are only counted.
    test::ZonePlayer const charlie_record { 3, "Charlie", 1, 1 };
    Pilot alpha(5'000'000.0, test::ZoneArena { alpha_record, { bravo_record, charlie_record } });
    Pilot bravo(5'000'000.0, test::ZoneArena { bravo_record, { alpha_record, charlie_record } });
    auto const both = [&] { return alpha.step() && bravo.step(); };
    ASSERT_TRUE(test::step_until(
        both, [&] { return alpha.playing() && bravo.playing(); }, 3000));

    // What the zone passes on of Alpha's chat packets, to Bravo's link; for Charlie it only keeps count.
    std::size_t seen = alpha.zone.client_packets().size();
    std::vector<uint16_t> recipients;
    auto const relay = [&] {
        auto const& packets = alpha.zone.client_packets();
        std::vector<test::ChatMember> const others { { 2, 0 }, { 3, 1 } };
        for (; seen < packets.size(); ++seen) {
            for (auto const& relayed : test::relay_chat(packets[seen].bytes, { 1, 0 }, others)) {
                recipients.push_back(relayed.to);
                if (relayed.to == 2)
                    bravo.zone.send_game(relayed.packet);
            }
        }
    };
    auto const say = [&](std::string const& line) {
        auto& client = *alpha.client;
        chat::chat_type_text(client.world.chat, line, 0);
        (void)chat::submit_chat_line(
            client.world.chat, client.sink, player::NO_PLAYER, client.world.players, chat::ChatMacroContext {}, 0);
        for (int i = 0; i < 30; ++i) {
            ASSERT_TRUE(both());
            relay();
        }
    };

    say("hello all");
    EXPECT_EQ(recipients, (std::vector<uint16_t> { 2, 3 }));
    say(":bravo:psst");
    EXPECT_EQ(recipients, (std::vector<uint16_t> { 2, 3, 2 }));
    say(":Charlie:not for Bravo");
    EXPECT_EQ(recipients, (std::vector<uint16_t> { 2, 3, 2, 3 }));
    EXPECT_EQ(chat_lines(*bravo.client), (std::vector<std::string> { "2 Alpha: hello all", "5 Alpha: psst" }));
    EXPECT_EQ(bravo.client->world.chat.recent_partners, std::vector<std::string> { "Alpha" });
    EXPECT_EQ(chat_lines(*alpha.client),
        (std::vector<std::string> { "2 Alpha: hello all", "5 Alpha: psst", "5 Alpha: not for Bravo" }))
        << "the sender's own echoes, and nothing back from the zone";
}

}
}
