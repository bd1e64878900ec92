// Two clients in the test zone's shared arena over UDP, each run by an inline simulation host as the application
// runs one, on one clock: a pilot who leaves while the arena's prize seed is in force and comes back before the
// next one, by changing arena there and back, by reconnecting, or by the host's reconnection after the zone
// ordered it off, after its network failed for a while (the zone letting it go, its order lost on the way) or after
// its program was frozen, lays the same prizes as the pilot who stayed, from its first step back, and a pilot who
// came back asks for the ship it flew; and one ordered off in another arena comes back to that arena.
#include "session/client.h"
#include "sim_fixture.h"
#include "sim_host/sim_host.h"
#include "sim_host/sim_state.h"
#include "sim_host/zone_connect.h"
#include "simulation/prize/prizes.h"
#include "support/env_guard.h"
#include "support/manual_clock.h"
#include "support/step_until.h"
#include "support/temp_dir.h"
#include "support/test_zone/shared_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quellix::sim_host {
namespace {

using simulation::prize::PrizeRecord;

constexpr double START_MS = 7'000'000.0;
constexpr int STAGE_LIMIT_STEPS = 1000;
/// A pilot leaves and comes back this many ticks after a generation of prizes, halfway to the next: the arena
/// hears of it a tick after it left, which then counts for no draw.
constexpr uint32_t MID_GENERATION_TICKS = 40;
/// How long a pilot's network fails, or its program stands frozen: past the gap a client catches up in chunks.
constexpr double ABSENCE_MS = 6000.0;
/// The ship the pilot who leaves flies (a ship request's number, 1 to 8).
constexpr uint8_t FLOWN_SHIP = 3;

// What a client shows of the arena's prizes: the prizes, in an order that does not depend on how ageing shuffled
// them, and the generator.
struct PrizeView {
    std::vector<PrizeRecord> prizes;
    std::optional<uint32_t> generator;

    bool operator==(PrizeView const&) const = default;
};

PrizeView prize_view(session::World const& world)
{
    PrizeView view { world.prizes.prizes, world.prizes.seed };
    std::sort(view.prizes.begin(), view.prizes.end(), [](PrizeRecord const& a, PrizeRecord const& b) {
        return std::tie(a.tile_x, a.tile_y, a.kind, a.lifetime) < std::tie(b.tile_x, b.tile_y, b.kind, b.lifetime);
    });
    return view;
}

std::string describe(std::vector<PrizeRecord> const& prizes)
{
    std::string text;
    for (auto const& p : prizes)
        text += "(" + std::to_string(p.tile_x) + "," + std::to_string(p.tile_y) + " kind " + std::to_string(p.kind)
            + " life " + std::to_string(p.lifetime) + ") ";
    return text;
}

// One player: its seat's address, and its session's simulation run inline, as the application's inline host runs it.
struct Player {
    net::ResolvedZone zone;
    session::ClientOptions options;
    std::optional<test::InlineSim> host;

    // A new client of this player on its seat, as the application builds one for a session or a reconnection.
    ClientFactory factory() const { return zone_client_factory(zone, options); }
    session::Client const& client() { return *host->state().client; }
    session::World const& world() { return client().world; }
    bool playing() { return world().connection.phase == net::ConnectionPhase::Playing; }
    bool seeded() { return playing() && world().prizes.seed.has_value(); }
    uint32_t tick() { return client().connection.tick_counter(); }
    // A chat line typed and sent, as the keyboard gives it.
    void type(std::string const& line)
    {
        for (char const c : line)
            host->send(op::TextInput { std::string(1, c) });
        host->send(op::TextInput { "\r" });
    }
};

struct Rig {
    test::SharedArena arena;
    test::ManualClock clock { START_MS };
    std::vector<Player*> players;
    std::vector<std::string> lines;
    /// The player whose connection the zone may end: its losses are kept rather than failing the test.
    Player const* may_lose { nullptr };
    std::vector<sim_event::ConnectionLost> lost;
    /// A player whose program stands frozen until then: it is not stepped, and its socket keeps what comes.
    Player const* frozen { nullptr };
    double frozen_until_ms { 0.0 };

    bool join(Player& player, std::size_t seat, std::string name)
    {
        player.zone = net::ResolvedZone { "127.0.0.1", arena.port(seat) };
        player.options.user_name = std::move(name);
        player.options.credential = "secret";
        player.options.clock = &clock;
        auto made = player.factory()();
        if (!made) {
            ADD_FAILURE() << net::packet::to_string(made.error());
            return false;
        }
        player.host.emplace(std::move(*made), sim_input::new_sim_input({}));
        players.push_back(&player);
        return true;
    }

    // 10 ms: each host's step, then the zone's pass over what the clients sent.
    bool step()
    {
        clock.advance_ms(10.0);
        for (auto* player : players) {
            if (player == frozen && clock.now_ms() < frozen_until_ms)
                continue;
            player->host->step();
            for (auto const& event : player->host->take_events()) {
                if (auto const* loss = std::get_if<sim_event::ConnectionLost>(&event)) {
                    if (player == may_lose) {
                        lost.push_back(*loss);
                        continue;
                    }
                    ADD_FAILURE() << "connection lost: " << loss->error;
                    return false;
                }
            }
        }
        arena.serve(clock.now_ms());
        auto said = arena.take_lines();
        lines.insert(lines.end(), said.begin(), said.end());
        return true;
    }

    bool run(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            if (!step())
                return false;
        }
        return true;
    }

    std::size_t said(std::string_view start) const
    {
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](std::string const& line) { return line.starts_with(start); }));
    }
};

TEST(SharedArenaPrizes, APilotBackWithinASeedPeriodLaysThePrizesOfThePilotWhoStayed)
{
    enum class Way : uint8_t { ArenaChange, Reconnection, OrderedOff, NetworkCut, Frozen };
    struct Case {
        char const* name;
        Way way;
    };
    Case const cases[] = {
        { "to another arena and back", Way::ArenaChange },
        { "a reconnection", Way::Reconnection },
        { "ordered off by the zone, then the host's reconnection", Way::OrderedOff },
        // Its client runs on and, hearing nothing, counted itself in the arena; the zone let it go when the network
        // failed, and says so when it hears the old connection again.
        { "its network cut, then the host's reconnection", Way::NetworkCut },
        // Its program stopped as the zone let it go, the order waiting for it; it goes on a gap later.
        { "its program frozen, then the host's reconnection", Way::Frozen },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The zone's map is cached in the data folder: a scratch one.
        test::TempDir root;
        test::EnvGuard env;
        env.set("APPDATA", (root.path() / "appdata").string());
        env.set("XDG_DATA_HOME", (root.path() / "data").string());
        Rig rig;

        // Alpha comes first, and the zone draws the arena's seed; Bravo comes a second later, is handed the seed
        // in force with the tick it was drawn at, and plays beside Alpha for two seconds, counted in the arena's
        // prize area and cap.
        Player alpha;
        ASSERT_TRUE(rig.join(alpha, 0, "Pilot"));
        ASSERT_TRUE(test::step_until([&] { return rig.step(); }, [&] { return alpha.seeded(); }, STAGE_LIMIT_STEPS));
        ASSERT_TRUE(rig.run(100));
        Player bravo;
        ASSERT_TRUE(rig.join(bravo, 1, "Copilot"));
        ASSERT_TRUE(test::step_until([&] { return rig.step(); }, [&] { return bravo.seeded(); }, STAGE_LIMIT_STEPS));
        bravo.host->send(op::RequestShipChange { FLOWN_SHIP });
        ASSERT_TRUE(rig.run(200));
        std::string const flown = "player 2 ship " + std::to_string(FLOWN_SHIP);
        ASSERT_EQ(rig.said(flown), 1u);
        ASSERT_EQ(bravo.world().players.size(), alpha.world().players.size());
        ASSERT_EQ(rig.said("player 2 seed "), 1u);

        // Bravo leaves halfway between two generations, and is away for more than one.
        auto const mid_generation = [&] { return alpha.world().prizes.ticks_since_generation == MID_GENERATION_TICKS; };
        ASSERT_TRUE(test::step_until([&] { return rig.step(); }, mid_generation, STAGE_LIMIT_STEPS));
        session::Client const* const first_client = &bravo.client();
        bool away = false;
        if (c.way == Way::ArenaChange) {
            bravo.type("?go elsewhere");
            ASSERT_TRUE(test::step_until(
                [&] { return rig.step(); }, [&] { return bravo.world().players.size() == 1; }, STAGE_LIMIT_STEPS));
            away = true;
            ASSERT_TRUE(rig.run(150));
            ASSERT_TRUE(test::step_until([&] { return rig.step(); }, mid_generation, STAGE_LIMIT_STEPS));
            bravo.type("?go");
        } else if (c.way == Way::Reconnection) {
            bravo.host->send(command::Reconnect { bravo.factory() });
        } else if (c.way == Way::NetworkCut || c.way == Way::Frozen) {
            rig.may_lose = &bravo;
            if (c.way == Way::NetworkCut) {
                rig.arena.seat(1).cut(rig.clock.now_ms() + ABSENCE_MS);
            } else {
                rig.arena.seat(1).drop([&] {
                    rig.frozen = &bravo;
                    rig.frozen_until_ms = rig.clock.now_ms() + ABSENCE_MS;
                });
            }
            ASSERT_TRUE(test::step_until([&] { return rig.step(); }, [&] { return !rig.lost.empty(); },
                static_cast<int>(ABSENCE_MS / 10.0) + STAGE_LIMIT_STEPS));
            EXPECT_EQ(rig.lost.front().error, "The zone closed the connection");
            EXPECT_EQ(rig.said("player 2 cut") + rig.said("player 2 dropped"), 1u);
            bravo.host->send(command::Reconnect { bravo.factory() });
        } else {
            // The zone orders Bravo off; its session stops where it was, lost at every step, until the application
            // (after its pause) has the host connect again, with the launch's own zone and pilot.
            rig.may_lose = &bravo;
            rig.arena.seat(1).drop();
            ASSERT_TRUE(test::step_until([&] { return rig.step(); }, [&] { return !rig.lost.empty(); }, 100));
            EXPECT_EQ(rig.lost.front().error, "The zone closed the connection");
            EXPECT_TRUE(rig.lost.front().mid_session);
            ASSERT_TRUE(rig.run(100));
            EXPECT_EQ(rig.lost.size(), 101u) << "lost at every step";
            EXPECT_EQ(bravo.world().players.size(), alpha.world().players.size() + 1) << "Bravo's arena stopped";
            bravo.host->send(command::Reconnect { bravo.factory() });
        }
        auto const back = [&] {
            away = away || &bravo.client() != first_client;
            return away && bravo.seeded();
        };

        // From its first step back, Bravo lays the prizes Alpha lays at the same tick. Each client's tick is its own
        // reading of the zone's clock, and the two may lie a tick apart: what each shows is kept by its tick.
        std::map<uint32_t, PrizeView> alpha_seen;
        std::map<uint32_t, PrizeView> bravo_seen;
        auto const both = [&] {
            if (!rig.step())
                return false;
            alpha_seen[alpha.tick()] = prize_view(alpha.world());
            if (back())
                bravo_seen[bravo.tick()] = prize_view(bravo.world());
            return true;
        };
        ASSERT_TRUE(test::step_until(
            both, [&] { return !bravo_seen.empty(); }, STAGE_LIMIT_STEPS));
        EXPECT_EQ(rig.said("player 2 seed "), 2u) << "the zone handed the returning pilot the seed in force";
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(both());
        EXPECT_EQ(rig.said("seed "), 1u) << "the arena kept its first seed throughout";

        uint32_t const first = bravo_seen.begin()->first;
        ASSERT_TRUE(alpha_seen.contains(first));
        std::size_t compared = 0;
        for (auto const& [tick, b] : bravo_seen) {
            auto const found = alpha_seen.find(tick);
            if (found == alpha_seen.end())
                continue;
            SCOPED_TRACE(testing::Message() << "tick " << tick << ", " << tick - first << " after Bravo's first back");
            auto const& a = found->second;
            ASSERT_EQ(a, b) << "Alpha: " << describe(a.prizes) << "\nBravo: " << describe(b.prizes);
            ++compared;
        }
        EXPECT_GE(compared, 290u);
        EXPECT_FALSE(bravo_seen.rbegin()->second.prizes.empty());
        // A new connection asks for the ship the pilot flew, which the zone grants; another arena's entry is as any.
        EXPECT_EQ(rig.said(flown), c.way == Way::ArenaChange ? 1u : 2u);
    }
}

TEST(SharedArenaReconnection, APilotOrderedOffInAnotherArenaComesBackToIt)
{
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "appdata").string());
    env.set("XDG_DATA_HOME", (root.path() / "data").string());
    Rig rig;
    Player bravo;
    ASSERT_TRUE(rig.join(bravo, 1, "Copilot"));
    ASSERT_TRUE(test::step_until([&] { return rig.step(); }, [&] { return bravo.seeded(); }, STAGE_LIMIT_STEPS));
    ASSERT_TRUE(rig.run(100));
    bravo.type("?go elsewhere");
    ASSERT_TRUE(test::step_until([&] { return rig.step(); }, [&] { return rig.said("player 2 elsewhere") == 1; }, 100));

    rig.may_lose = &bravo;
    rig.arena.seat(1).drop();
    ASSERT_TRUE(test::step_until([&] { return rig.step(); }, [&] { return !rig.lost.empty(); }, 100));
    bravo.host->send(command::Reconnect { bravo.factory() });
    ASSERT_TRUE(test::step_until([&] { return rig.step(); },
        [&] { return rig.said("player 2 new connection") == 1 && bravo.playing(); }, STAGE_LIMIT_STEPS));
    EXPECT_EQ(rig.said("player 2 elsewhere"), 2u) << "the new connection asked for the arena Bravo was in";
    EXPECT_EQ(rig.said("player 2 arena"), 1u);
    EXPECT_EQ(bravo.world().players.size(), 1u);
}

}
}
