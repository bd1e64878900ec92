// A whole session without a picture: the threaded host over UDP against the test zone, with the test acting as
// the application (frames that take the snapshot and the outputs, commands and key events) and as the zone's
// operator. The same test plays against another zone when a developer names one in QUELLIX_TEST_ZONE.
#include "arena_settings/arena_settings.h"
#include "base/env.h"
#include "base/log.h"
#include "net/packet/c2s.h"
#include "net/packet/sequencer.h"
#include "platform/zone_files.h"
#include "session/client.h"
#include "sim_host/sim_host.h"
#include "sim_host/zone_connect.h"
#include "support/arena_settings_builder.h"
#include "support/env_guard.h"
#include "support/lvz_builder.h"
#include "support/session_harness.h"
#include "support/temp_dir.h"
#include "support/test_zone/udp_zone.h"
#include "support/wire_bytes.h"

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <thread>

namespace quellix::sim_host {
namespace {

using input::InputAction;
using input::KeyCode;

constexpr uint8_t ARENA_LOGIN_TYPE = 0x01;
constexpr uint8_t POSITION_TYPE = 0x03;
constexpr uint8_t CHAT_TYPE = 0x06;
constexpr uint16_t OWN_ID = 7;
constexpr double STAGE_LIMIT_MS = 5000.0;

std::vector<input::Keybind> scripted_bindings()
{
    return {
        { InputAction::MoveForward, KeyCode::ArrowUp, 0 },
        { InputAction::MoveRight, KeyCode::ArrowRight, 0 },
        { InputAction::Bullet, KeyCode::ControlLeft, 0 },
        { InputAction::FullRadar, KeyCode::Tab, 0 },
    };
}

// What the application does once per frame: take the newest snapshot and every output.
struct Application {
    std::optional<SimHost> host;
    std::vector<SimEvent> events;
    uint64_t view_events { 0 };
    uint64_t map_installs { 0 };
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    SimWake waker()
    {
        SimWake wake;
        wake.post = [wakes = wakes] {
            ++*wakes;
            return true;
        };
        return wake;
    }

    void frame()
    {
        host->step(0.0f);
        // The application clears the flag when it handles the wake-up.
        auto more = host->take_events();
        events.insert(events.end(), more.begin(), more.end());
        for (auto const& event : host->take_client_events()) {
            ++view_events;
            if (event.get_if<session::MapData>() != nullptr)
                ++map_installs;
        }
        (void)host->take_sounds();
    }

    template <typename T>
    std::size_t count() const
    {
        std::size_t n = 0;
        for (auto const& event : events)
            n += std::holds_alternative<T>(event) ? 1 : 0;
        return n;
    }
    bool saw_status(SessionStatus status) const
    {
        for (auto const& event : events) {
            if (auto const* changed = std::get_if<sim_event::StatusChanged>(&event);
                changed && changed->status == status)
                return true;
        }
        return false;
    }
};

// Runs frames (and the zone's pump) until `done` holds, in real time, for at most `limit_ms`.
bool play_until(Application& app, std::function<void(double)> const& pump, std::function<bool()> const& done,
    double limit_ms = STAGE_LIMIT_MS)
{
    double const end = base::monotonic_ms() + limit_ms;
    while (base::monotonic_ms() < end) {
        if (pump)
            pump(base::monotonic_ms());
        app.frame();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool zone_got(test::UdpZone& zone, uint8_t type, std::function<bool(std::vector<uint8_t> const&)> const& match)
{
    for (auto const& packet : zone.link().received_in_order()) {
        if (!packet.bytes.empty() && packet.bytes[0] == type && (!match || match(packet.bytes)))
            return true;
    }
    return false;
}

// Why the session ended, when it did: for a failing stage's message.
std::string lost_text(Application const& app)
{
    for (auto const& event : app.events) {
        if (auto const* lost = std::get_if<sim_event::ConnectionLost>(&event))
            return "connection lost: " + lost->error;
    }
    return "the session still runs";
}

bool contains_text(std::vector<uint8_t> const& bytes, std::string_view text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

session::ClientOptions pilot(std::string name, std::string password)
{
    session::ClientOptions options;
    options.user_name = std::move(name);
    options.credential = std::move(password);
    options.zone_name = "e2e";
    return options;
}

std::vector<uint8_t> zone_archive()
{
    auto const block
        = test::lvz_definition_block({ test::LvzObjectWords::map_object(1, 100, 100, 0) }, { { 1, 1, 0, "pic.png" } });
    return test::LvzBuilder().definitions(block).bytes();
}

test::UdpZoneOptions zone_options()
{
    test::UdpZoneOptions options;
    // The map goes out deflated, as a zone sends it: the client inflates a downloaded map and refuses one that
    // does not inflate (the session then ends with a map error).
    options.deflate_map = true;
    return options;
}

// One zone of the test: the link and a small arena with a map and an lvz archive to download.
struct Zone {
    test::UdpZone udp;

    explicit Zone(test::UdpZoneOptions options = zone_options())
        : udp(options)
    {
        udp.set_arena_settings(test::ArenaSettingsBuilder::from_default().bytes());
        std::vector<test::ZoneTile> tiles { { 500, 500, 1 }, { 501, 500, 2 }, { 512, 520, 171 } };
        udp.set_map("e2e.lvl", tiles);
        udp.add_lvz("e2e.lvz", zone_archive());
        // The zone answers the login and the arena login itself: the own player spectates first.
        udp.set_login_answer(0);
        udp.set_arena(
            test::ZoneArena { { OWN_ID, "Pilot", arena_settings::SPECTATOR_SHIP, 0 }, { { 12, "Rover", 1, 0 } } });
    }

    void pump(double now_ms) { udp.pump(now_ms); }
};

TEST(SessionEndToEnd, ThreadedHostAgainstTheTestZone)
{
    if (base::env_var("QUELLIX_TEST_ZONE"))
        GTEST_SKIP() << "QUELLIX_TEST_ZONE names another zone: the external run plays instead";
    // The downloaded map is cached in the data folder: a scratch one.
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "appdata").string());
    env.set("XDG_DATA_HOME", (root.path() / "data").string());
    Zone zone;
    auto const pumping = [&zone](double now) { zone.pump(now); };

    // The application resolves the zone's name off the simulation thread, then builds the client.
    auto resolved = net::resolve_zone("127.0.0.1", zone.udp.port());
    ASSERT_TRUE(resolved.has_value());
    auto first = zone_client_factory(*resolved, pilot("Pilot", "secret"))();
    ASSERT_TRUE(first.has_value());
    // Its files are cached under the address and port reached, whatever folder the options named.
    EXPECT_EQ((*first)->login.zone_name, platform::zone_folder_name("127.0.0.1", zone.udp.port()));
    Application app;
    auto spawned = SimHost::spawn(std::move(*first), sim_input::new_sim_input(scripted_bindings()), {}, app.waker());
    ASSERT_TRUE(spawned.has_value());
    app.host.emplace(std::move(*spawned));

    // Key exchange, login, arena entry, the map downloaded and installed, the playing phase: all over the
    // packet reader, with the status following.
    ASSERT_TRUE(play_until(app, pumping, [&] { return app.saw_status(SessionStatus::Playing); })) << lost_text(app);
    EXPECT_TRUE(app.saw_status(SessionStatus::Connecting));
    EXPECT_TRUE(app.saw_status(SessionStatus::Downloading));
    EXPECT_TRUE(zone.udp.link().encryption_on());
    EXPECT_TRUE(zone_got(zone.udp, ARENA_LOGIN_TYPE, {}));
    ASSERT_TRUE(play_until(app, pumping, [&] { return app.map_installs > 0; }));
    EXPECT_EQ(app.map_installs, 1u);
    EXPECT_EQ(app.host->world().map.name, "e2e.lvl");
    EXPECT_EQ(app.host->world().map.grid.at(512, 520), 171);
    EXPECT_EQ(app.host->world().lvz.archives.size(), 1u);
    EXPECT_EQ(app.host->world().lvz.objects.size(), 1u);
    EXPECT_EQ(zone.udp.files_sent(), 1u);
    EXPECT_EQ(zone.udp.lvz_sent(), 1u);
    EXPECT_EQ(app.host->world().players.size(), 2u);
    EXPECT_EQ(app.host->world().connection.own_id, OWN_ID);

    // The zone checks the installed map and settings through its security request.
    zone.udp.send_security_request(0x2468'ACE1u, 5, 6, 7);
    ASSERT_TRUE(play_until(app, pumping, [&] { return zone.udp.security_verdict().answered; }));
    EXPECT_TRUE(zone.udp.security_verdict().accepted());

    // The zone makes the own player a pilot; scripted keys fly and fire, and positions go out.
    zone.udp.send_game(test::zone_ship_change_packet(OWN_ID, 1, 0));
    ASSERT_TRUE(play_until(app, pumping, [&] { return session::own_ship_controller(app.host->world()) != nullptr; }));
    std::size_t const mark = zone.udp.client_packets().size();
    app.host->send(op::KeyEvent { KeyCode::ArrowUp, true, false, base::monotonic_ms(), std::nullopt, std::nullopt });
    app.host->send(
        op::KeyEvent { KeyCode::ControlLeft, true, false, base::monotonic_ms(), std::nullopt, std::nullopt });
    auto const positions = [&] {
        std::size_t n = 0;
        auto const& packets = zone.udp.client_packets();
        for (std::size_t k = mark; k < packets.size(); ++k)
            n += !packets[k].bytes.empty() && packets[k].bytes[0] == POSITION_TYPE ? 1 : 0;
        return n;
    };
    // A couple of seconds of play: thrust and fire, then turn.
    ASSERT_TRUE(play_until(app, pumping, [&] { return positions() >= 10; }));
    app.host->send(op::KeyEvent { KeyCode::ArrowUp, false, false, base::monotonic_ms(), std::nullopt, std::nullopt });
    app.host->send(op::KeyEvent { KeyCode::ArrowRight, true, false, base::monotonic_ms(), std::nullopt, std::nullopt });
    ASSERT_TRUE(play_until(app, pumping, [&] { return positions() >= 20; }));
    app.host->send(
        op::KeyEvent { KeyCode::ArrowRight, false, false, base::monotonic_ms(), std::nullopt, std::nullopt });
    app.host->send(
        op::KeyEvent { KeyCode::ControlLeft, false, false, base::monotonic_ms(), std::nullopt, std::nullopt });
    // The ship moved and turned, and shots went out in its position reports (the weapon word).
    std::set<std::pair<uint16_t, uint16_t>> places;
    std::set<uint8_t> headings;
    bool fired = false;
    auto const& packets = zone.udp.client_packets();
    for (std::size_t k = mark; k < packets.size(); ++k) {
        auto const& p = packets[k].bytes;
        if (p.size() < 22 || p[0] != POSITION_TYPE)
            continue;
        places.insert({ test::read_u16(p, 12), test::read_u16(p, 8) });
        headings.insert(p[1]);
        fired = fired || test::read_u16(p, 20) != 0;
    }
    EXPECT_GT(places.size(), 1u);
    EXPECT_GT(headings.size(), 1u);
    EXPECT_TRUE(fired);

    // The held full radar shows in the snapshot and is reported.
    app.host->send(op::KeyEvent { KeyCode::Tab, true, false, base::monotonic_ms(), std::nullopt, std::nullopt });
    ASSERT_TRUE(play_until(app, pumping, [&] { return app.host->world().radar.full_radar; }));
    app.host->send(op::KeyEvent { KeyCode::Tab, false, false, base::monotonic_ms(), std::nullopt, std::nullopt });
    ASSERT_TRUE(play_until(app, pumping, [&] { return !app.host->world().radar.full_radar; }));

    // Chat both ways: typed text and Enter to the zone, a line from another player to the chat history.
    for (char c : std::string("hello zone"))
        app.host->send(op::TextInput { std::string(1, c) });
    app.host->send(op::TextInput { "\r" });
    ASSERT_TRUE(play_until(app, pumping,
        [&] { return zone_got(zone.udp, CHAT_TYPE, [](auto const& p) { return contains_text(p, "hello zone"); }); }));
    zone.udp.send_game(test::zone_chat_packet(2, 12, "hello pilot"));
    ASSERT_TRUE(play_until(app, pumping, [&] {
        auto const& ring = app.host->world().chat.messages;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            if (ring.newest(k).text.find("hello pilot") != std::string::npos)
                return true;
        }
        return false;
    }));
    EXPECT_GT(app.wakes->load(), 0);
    EXPECT_EQ(app.count<sim_event::ConnectionLost>(), 0u);

    // The zone drops the client: the application hears of the lost session (the disconnect order leaves the
    // connection disconnected; a failed connection reports itself as lost).
    zone.udp.send_disconnect();
    ASSERT_TRUE(play_until(app, pumping,
        [&] { return app.count<sim_event::ConnectionLost>() > 0 || app.saw_status(SessionStatus::Disconnected); }));
    EXPECT_EQ(app.host->world().connection.phase, net::ConnectionPhase::Disconnected);

    // Acting as the application: Reconnect, with the zone's address resolved on a worker. The zone came back on
    // a new port (the old one keeps hearing only its first client).
    Zone again;
    auto const both = [&](double now) {
        zone.pump(now);
        again.pump(now);
    };
    ZoneLookups const lookups(system_name_lookup());
    ASSERT_NE(lookups.resolve_then_send(
                  app.host->command_sender(), "127.0.0.1", again.udp.port(), pilot("Pilot", "secret"), false),
        nullptr);
    app.events.clear();
    // The new client logs in, enters and plays; it is promoted and the session is back.
    ASSERT_TRUE(play_until(app, both, [&] { return app.saw_status(SessionStatus::Playing); }));
    ASSERT_TRUE(play_until(app, both, [&] {
        return app.host->world().connection.phase == net::ConnectionPhase::Playing
            && app.host->world().connection.own_id == OWN_ID;
    }));
    EXPECT_TRUE(zone_got(again.udp, ARENA_LOGIN_TYPE, {}));
    EXPECT_EQ(app.count<sim_event::ReconnectFailed>(), 0u);
    // The player's chat history came along.
    bool kept = false;
    auto const& ring = app.host->world().chat.messages;
    for (std::size_t k = 0; k < ring.size(); ++k)
        kept = kept || ring.newest(k).text.find("hello pilot") != std::string::npos;
    EXPECT_TRUE(kept);

    app.host->send(command::Shutdown {});
    app.host.reset();
}

// A zone that never acknowledges and asks for security answers 1,000 times a second: the application hears that
// the session was lost, with the reason, and the zone is told; nothing is resent from then on.
TEST(SessionEndToEnd, AZoneThatNeverAcknowledgesEndsTheSessionWithItsReason)
{
    if (base::env_var("QUELLIX_TEST_ZONE"))
        GTEST_SKIP() << "QUELLIX_TEST_ZONE names another zone: the external run plays instead";
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "appdata").string());
    env.set("XDG_DATA_HOME", (root.path() / "data").string());
    auto options = zone_options();
    options.link.acknowledge = false;
    Zone zone(options);
    bool flooding = false;
    double last_ms = 0.0;
    uint32_t key = 1;
    auto const pumping = [&](double now) {
        // As many requests as a thousand a second asks for since the last pump.
        if (flooding) {
            for (double at = std::max(last_ms, now - 50.0); at < now; at += 1.0)
                zone.udp.send_security_request(key++, 5, 6, 7);
        }
        last_ms = now;
        zone.pump(now);
    };

    auto resolved = net::resolve_zone("127.0.0.1", zone.udp.port());
    ASSERT_TRUE(resolved.has_value());
    auto first = zone_client_factory(*resolved, pilot("Pilot", "secret"))();
    ASSERT_TRUE(first.has_value());
    Application app;
    auto spawned = SimHost::spawn(std::move(*first), sim_input::new_sim_input(scripted_bindings()), {}, app.waker());
    ASSERT_TRUE(spawned.has_value());
    app.host.emplace(std::move(*spawned));
    ASSERT_TRUE(play_until(app, pumping, [&] { return app.saw_status(SessionStatus::Playing); })) << lost_text(app);

    flooding = true;
    ASSERT_TRUE(play_until(app, pumping, [&] { return app.count<sim_event::ConnectionLost>() > 0; }))
        << "the session went on";
    std::optional<sim_event::ConnectionLost> lost;
    for (auto const& event : app.events) {
        if (auto const* found = std::get_if<sim_event::ConnectionLost>(&event))
            lost = *found;
    }
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->error,
        fmt::format("The zone stopped acknowledging: {} reliable packets went unanswered",
            net::packet::RESEND_LIST_MAX_PACKETS));
    EXPECT_TRUE(lost->mid_session);
    EXPECT_NE(lost->report.find("The zone stopped acknowledging"), std::string::npos) << lost->report;
    EXPECT_EQ(app.host->world().connection.phase, net::ConnectionPhase::Disconnected);
    EXPECT_TRUE(play_until(app, pumping, [&] { return zone.udp.link().client_disconnected(); }));
    app.host->send(command::Shutdown {});
    app.host.reset();
}

// The same session against a zone a developer names: QUELLIX_TEST_ZONE=host:port, with the pilot's name and
// password in QUELLIX_TEST_ZONE_USER and QUELLIX_TEST_ZONE_PASSWORD (never logged), for
// QUELLIX_TEST_ZONE_SECONDS of play (30 by default). It checks only what any zone must allow.
std::atomic<uint32_t> g_packets_sent { 0 };

TEST(SessionEndToEnd, ExternalZoneWhenAsked)
{
    auto const target = base::env_var("QUELLIX_TEST_ZONE");
    if (!target)
        GTEST_SKIP() << "set QUELLIX_TEST_ZONE=host:port to play against another zone";
    auto const colon = target->rfind(':');
    ASSERT_NE(colon, std::string::npos) << "QUELLIX_TEST_ZONE must be host:port";
    std::string const host = target->substr(0, colon);
    int const port = std::atoi(target->c_str() + colon + 1);
    ASSERT_TRUE(port > 0 && port < 65536) << "QUELLIX_TEST_ZONE must be host:port";
    double seconds = 30.0;
    if (auto text = base::env_var("QUELLIX_TEST_ZONE_SECONDS"))
        seconds = std::max(1.0, std::atof(text->c_str()));
    auto const user = base::env_var("QUELLIX_TEST_ZONE_USER").value_or("QuellixTest");
    auto const password = base::env_var("QUELLIX_TEST_ZONE_PASSWORD").value_or("");

    auto resolved = net::resolve_zone(host, static_cast<uint16_t>(port));
    ASSERT_TRUE(resolved.has_value()) << net::packet::to_string(resolved.error());
    auto client = zone_client_factory(*resolved, pilot(user, password))();
    ASSERT_TRUE(client.has_value()) << net::packet::to_string(client.error());
    Application app;
    HostOptions options;
    options.hooks.after_client_tick = [](session::Client& session, sim_input::SimInput const&) {
        g_packets_sent = session.connection.link().packets_sent();
    };
    auto spawned = SimHost::spawn(
        std::move(*client), sim_input::new_sim_input(scripted_bindings()), {}, app.waker(), std::move(options));
    ASSERT_TRUE(spawned.has_value());
    app.host.emplace(std::move(*spawned));

    bool logged_in = false;
    bool ship_asked = false;
    bool entered = false;
    bool in_ship = false;
    uint32_t positions_at_ship = 0;
    double const end = base::monotonic_ms() + seconds * 1000.0;
    int phase_of_flight = 0;
    while (base::monotonic_ms() < end && app.count<sim_event::ConnectionLost>() == 0) {
        app.frame();
        auto const& world = app.host->world();
        logged_in = logged_in || world.connection.logged_in;
        entered = entered || world.connection.phase >= net::ConnectionPhase::MapDownload;
        auto const* own = world.players.find_player(world.connection.own_id);
        if (world.connection.phase == net::ConnectionPhase::Playing && own != nullptr) {
            if (own->ship == arena_settings::SPECTATOR_SHIP && !ship_asked) {
                ship_asked = true;
                app.host->send(op::RequestShipChange { 1 });
            }
            if (own->ship != arena_settings::SPECTATOR_SHIP && !in_ship) {
                in_ship = true;
                positions_at_ship = 0;
            }
        }
        if (in_ship) {
            // Scripted flight: thrust and turn in turns of a second, firing now and then.
            int const second = static_cast<int>(base::monotonic_ms() / 1000.0) % 4;
            if (second != phase_of_flight) {
                phase_of_flight = second;
                bool const thrust = second < 2;
                app.host->send(
                    op::KeyEvent { KeyCode::ArrowUp, thrust, false, base::monotonic_ms(), std::nullopt, std::nullopt });
                app.host->send(op::KeyEvent {
                    KeyCode::ArrowRight, !thrust, false, base::monotonic_ms(), std::nullopt, std::nullopt });
                app.host->send(op::KeyEvent {
                    KeyCode::ControlLeft, second == 1, false, base::monotonic_ms(), std::nullopt, std::nullopt });
                ++positions_at_ship;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto const& world = app.host->world();
    auto const lost = app.count<sim_event::ConnectionLost>();
    std::printf("external zone: login %s, arena %s, map installs %llu, ship %s, flight turns %u, packets sent %u, "
                "disconnects %zu\n",
        logged_in ? "accepted" : "refused", entered ? "entered" : "not entered",
        static_cast<unsigned long long>(app.map_installs), in_ship ? "entered" : "not entered", positions_at_ship,
        g_packets_sent.load(), lost);
    EXPECT_TRUE(logged_in);
    EXPECT_TRUE(entered);
    EXPECT_GT(app.map_installs, 0u);
    EXPECT_TRUE(in_ship);
    EXPECT_EQ(lost, 0u);
    (void)world;
    app.host->send(command::Shutdown {});
    app.host.reset();
}

}
}
