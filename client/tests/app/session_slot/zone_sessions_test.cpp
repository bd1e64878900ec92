// Connecting for a session start: the zone's address from the launch configuration, the transport (a socket to
// the test zone on 127.0.0.1, none for the tutorial), and the login and identity the client is built with.
#include "session_slot/zone_sessions.h"

#include "app/app_fakes.h"

#include "map/map.h"
#include "net/session_diagnostics.h"
#include "persistence/data_dir.h"
#include "platform/desktop_notifications.h"
#include "platform/zone_files.h"
#include "session/client_tick.h"

#include "support/env_guard.h"
#include "support/file_written.h"
#include "support/held_name_lookup.h"
#include "support/log_capture.h"
#include "support/lvz_builder.h"
#include "support/manual_clock.h"
#include "support/socket_address_text.h"
#include "support/temp_dir.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quellix::test {
namespace {

using app::LaunchConfig;

TEST(ZoneSessions, AddressTakesTheLaunchHostTrimmedAndTheDefaults)
{
    struct Case {
        char const* name;
        std::optional<std::string> host;
        std::optional<uint16_t> port;
        app::ZoneAddress expected;
    };
    Case const cases[] = {
        { "neither", std::nullopt, std::nullopt, { "127.0.0.1", 5000 } },
        { "blanks around the host", std::string(" \tzone.example\n "), std::nullopt, { "zone.example", 5000 } },
        { "port alone", std::nullopt, uint16_t { 7022 }, { "127.0.0.1", 7022 } },
        { "both", std::string("10.0.0.2"), uint16_t { 1 }, { "10.0.0.2", 1 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchConfig launch;
        launch.host = c.host;
        launch.port = c.port;
        EXPECT_EQ(app::zone_address(launch), c.expected);
    }
}

persistence::Identity sample_identity()
{
    persistence::Identity identity;
    identity.banner = std::vector<uint8_t>(96, 0x5A);
    identity.chats = { "pilots", "squad" };
    identity.macros = { "gg", "", "on my way" };
    identity.ignored = { "spammer" };
    return identity;
}

TEST(ZoneSessions, ConnectOpensASocketToTheZoneAndBuildsTheClientWithTheLoginAndIdentity)
{
    UdpZone zone(UdpZoneOptions {});
    ManualClock clock { 5000.0 };
    LaunchConfig launch;
    launch.host = "  127.0.0.1 ";
    launch.port = zone.port();
    launch.username = "Pilot One";
    launch.password = "hunter2";

    auto client = app::ZoneSessions(sim_host::system_name_lookup(), &clock).connect_zone(launch, sample_identity());
    ASSERT_TRUE(client) << client.error();
    auto& made = **client;
    auto const* socket = made.connection.transport().udp_socket();
    ASSERT_NE(socket, nullptr);
    auto const peer = socket->peer_address();
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(test::socket_address_text(*peer), "127.0.0.1:" + std::to_string(zone.port()));
    EXPECT_EQ(made.login.user_name, "Pilot One");
    EXPECT_EQ(made.login.credential, "hunter2");
    EXPECT_EQ(made.login.zone_name, platform::zone_folder_name("127.0.0.1", zone.port()));
    EXPECT_EQ(made.world.identity, sample_identity());
}

/// Four bytes that, added to `bytes`, give the whole the CRC-32 `wanted`: what a zone needs to pass its file off as
/// another zone's, the register walked back from the wanted value through the table's unique top bytes.
std::array<uint8_t, 4> crc32_forgery(std::span<uint8_t const> bytes, uint32_t wanted)
{
    std::array<uint32_t, 256> table {};
    std::array<uint8_t, 256> by_top_byte {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB8'8320u : c >> 1;
        table[i] = c;
        by_top_byte[c >> 24] = static_cast<uint8_t>(i);
    }
    uint32_t register_value = ~wanted;
    for (int step = 0; step < 4; ++step) {
        uint8_t const index = by_top_byte[register_value >> 24];
        register_value = ((register_value ^ table[index]) << 8) | index;
    }
    uint32_t const forged = register_value ^ ~test::zone_crc32(bytes);
    return { static_cast<uint8_t>(forged), static_cast<uint8_t>(forged >> 8), static_cast<uint8_t>(forged >> 16),
        static_cast<uint8_t>(forged >> 24) };
}

/// A client of the program's own making played against a test zone on the test's clock, 10 ms a step: one client
/// tick, then the zone hears what the client sent and answers.
class ZoneVisit {
public:
    ZoneVisit(test::UdpZone& zone, ManualClock& clock)
        : m_zone(zone)
        , m_clock(clock)
    {
        zone.set_login_answer(0);
        zone.set_arena(test::ZoneArena { { 11, "Pilot", 9, 0 }, {} });
        LaunchConfig launch;
        launch.host = "127.0.0.1";
        launch.port = zone.port();
        launch.username = "Pilot";
        launch.password = "secret";
        auto made = app::ZoneSessions(sim_host::system_name_lookup(), &clock).connect_zone(launch, {});
        EXPECT_TRUE(made) << made.error();
        if (made)
            client = std::move(*made);
    }

    bool run_until(std::function<bool()> const& done)
    {
        for (int step = 0; step < 3000 && client; ++step) {
            if (done())
                return true;
            m_clock.advance_ms(10.0);
            if (auto ran = session::client_tick(*client, m_settings, m_input); !ran) {
                ADD_FAILURE() << net::packet::to_string(ran.error());
                return false;
            }
            if (!m_zone.receive_until(client->connection.link().packets_sent(), m_clock.now_ms())) {
                ADD_FAILURE() << "the client's datagrams did not arrive";
                return false;
            }
            m_zone.tick(m_clock.now_ms());
        }
        return client && done();
    }

    bool play()
    {
        return run_until([this] { return client->connection.phase() == net::ConnectionPhase::Playing; });
    }

    std::unique_ptr<session::Client> client;

private:
    test::UdpZone& m_zone;
    ManualClock& m_clock;
    persistence::GameSettings m_settings;
    session::SimInput m_input;
};

TEST(ZoneSessions, AZoneNeverFindsAnotherZonesFileInTheCache)
{
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "appdata").string());
    ManualClock clock { 5'000'000.0 };
    auto const zones = root.path() / "appdata" / persistence::DATA_FOLDER_NAME / "zones";

    // The honest zone's map, and the hostile zone's walls under the same name, four bytes added to carry the
    // honest map's CRC-32.
    test::UdpZoneOptions deflating;
    deflating.deflate_map = true;
    test::UdpZone honest(deflating);
    std::vector<test::ZoneTile> const honest_walls { { 500, 500, 1 }, { 501, 500, 1 } };
    honest.set_map("arena.lvl", honest_walls);
    uint32_t const honest_crc = test::zone_crc32(honest.level_file());
    test::UdpZone hostile(deflating);
    std::vector<test::ZoneTile> const hostile_walls { { 510, 510, 1 }, { 20, 30, 1 } };
    hostile.set_map("arena.lvl", hostile_walls);
    auto const forgery = crc32_forgery(hostile.level_file(), honest_crc);
    hostile.append_to_map_file(forgery);
    ASSERT_EQ(test::zone_crc32(hostile.level_file()), honest_crc);

    {
        ZoneVisit visit(hostile, clock);
        ASSERT_TRUE(visit.play());
        EXPECT_EQ(hostile.files_sent(), 1u);
    }
    // The folder all zones shared in earlier versions holds the forgery too; no zone trusts it.
    std::filesystem::create_directories(zones / "zone_name");
    std::ofstream(zones / "zone_name" / "arena.lvl", std::ios::binary)
        .write(reinterpret_cast<char const*>(hostile.level_file().data()),
            static_cast<std::streamsize>(hostile.level_file().size()));

    ZoneVisit visit(honest, clock);
    ASSERT_TRUE(visit.play());
    EXPECT_EQ(honest.files_sent(), 1u) << "the map is asked of the zone that lists it";
    auto const& map = visit.client->world.map;
    EXPECT_EQ(map.grid.at(500, 500), 1);
    EXPECT_EQ(map.grid.at(510, 510), 0);
    honest.send_security_request(0x1357'9BDF, 1, 2, honest.clock().zone_tick(clock.now_ms()));
    ASSERT_TRUE(visit.run_until([&] { return honest.security_verdict().answered; }));
    EXPECT_TRUE(honest.security_verdict().map_ok);

    // Each zone's copy lies in the folder of its own address and port.
    auto const read = [](std::filesystem::path const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(
        read(zones / platform::zone_folder_name("127.0.0.1", hostile.port()) / "arena.lvl"), hostile.level_file());
    // The session still plays: its copy is written on the cache's thread.
    EXPECT_TRUE(test::file_written(
        zones / platform::zone_folder_name("127.0.0.1", honest.port()) / "arena.lvl", honest.level_file()));
}

TEST(ZoneSessions, TheTutorialOpensNoSocket)
{
    LaunchConfig launch;
    launch.tutorial = true;
    // A host that could never be reached shows that none is tried.
    launch.host = "zone.invalid";
    auto client = app::ZoneSessions().connect_zone(launch, {});
    ASSERT_TRUE(client) << client.error();
    EXPECT_TRUE((*client)->connection.transport().is_offline());
}

TEST(ZoneSessions, AFailedSocketIsTheStartsErrorText)
{
    LaunchConfig launch;
    // A socket without the broadcast option is refused the broadcast address at once, with no name lookup.
    launch.host.emplace("255.255.255.255");
    app::ZoneSessions sessions;
    auto client = sessions.connect_zone(launch, {});
    ASSERT_FALSE(client);
    EXPECT_FALSE(client.error().empty());

    // A host with a NUL inside names nothing: cut short, it would reach another host.
    launch.host = std::string("127.0.0.1\0.example", 17);
    client = sessions.connect_zone(launch, {});
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().starts_with("no address found for 127.0.0.1")) << client.error();
}

// A name or password the zone's login record cannot hold ends the start before any address is looked up or any
// socket opened: the host below, with a NUL inside, would otherwise give its own error at once.
TEST(ZoneSessions, ALoginThatDoesNotFitTheZonesRecordIsRefusedBeforeTheZone)
{
    struct Case {
        char const* name;
        std::string username;
        std::string password;
        std::string_view error_start;
    };
    std::string accented;
    for (int i = 0; i < 17; ++i)
        accented += "\u00e9";
    Case const cases[] = {
        { "a name of 33 bytes", std::string(33, 'n'), "secret", "Cannot log in: name is longer than 32 bytes" },
        { "17 letters of 2 bytes each", accented, "secret", "Cannot log in: name is longer than 32 bytes" },
        { "a token of 40 bytes", "Pilot", std::string(40, 't'), "Cannot log in: password is longer than 32 bytes" },
        { "both of 32 bytes", std::string(32, 'n'), std::string(32, 't'), "no address found for 127.0.0.1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchConfig launch;
        launch.host = std::string("127.0.0.1\0.example", 17);
        launch.username = c.username;
        launch.password = c.password;
        auto const client = app::ZoneSessions().connect_zone(launch, {});
        ASSERT_FALSE(client);
        EXPECT_TRUE(client.error().starts_with(c.error_start)) << client.error();
    }
}

/// The toasts shown, as "tag|title|body", as the notification worker hands them over; while the gate is shut, a
/// service that does not answer.
struct ToastRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> shown;
    bool gate_open { true };
    bool at_gate { false };

    template <typename Done>
    bool wait_until(Done done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(); });
    }
    std::vector<std::string> shown_now()
    {
        std::lock_guard lock(mutex);
        return shown;
    }
    void set_gate(bool open)
    {
        std::lock_guard lock(mutex);
        gate_open = open;
        changed.notify_all();
    }
};

class ChatToastBackend final : public platform::NotificationBackend {
public:
    explicit ChatToastBackend(std::shared_ptr<ToastRecord> record)
        : m_record(std::move(record))
    {
    }
    void show(std::string const& tag, std::string const& title, std::string const& body) override
    {
        std::unique_lock lock(m_record->mutex);
        m_record->at_gate = !m_record->gate_open;
        m_record->changed.notify_all();
        m_record->changed.wait(lock, [&] { return m_record->gate_open; });
        m_record->at_gate = false;
        m_record->shown.push_back(tag + "|" + title + "|" + body);
        m_record->changed.notify_all();
    }
    void close_all() override { }

private:
    std::shared_ptr<ToastRecord> m_record;
};

TEST(ZoneSessions, TheSessionsChatNotificationsReachTheDesktopWhileUnfocused)
{
    auto const record = std::make_shared<ToastRecord>();
    std::vector<bool> attention;
    platform::install_notification_backend(std::make_unique<ChatToastBackend>(record), std::chrono::milliseconds(0));
    platform::set_attention_handler([&attention](bool critical) { attention.push_back(critical); });
    platform::set_notifications_enabled(true);
    platform::set_window_focused(false);
    LaunchConfig launch;
    launch.tutorial = true;
    auto client = app::ZoneSessions().connect_zone(launch, {});
    ASSERT_TRUE(client);
    auto& handler = (*client)->chat_notification_handler;
    ASSERT_TRUE(handler);
    using Kind = chat::ChatNotification::Kind;
    handler(chat::ChatNotification { Kind::PrivateMessage, "Bob", "hi" });
    handler(chat::ChatNotification { Kind::MatchPrompt, "", "ready?" });
    platform::set_window_focused(true);
    handler(chat::ChatNotification { Kind::PrivateMessage, "Bob", "unseen" });
    ASSERT_TRUE(record->wait_until([&] { return record->shown.size() >= 2; }));
    platform::install_notification_backend(nullptr);
    EXPECT_EQ(record->shown_now(),
        (std::vector<std::string> { "dm:bob|Message from Bob|hi", "prompt|Match waiting on you|ready?" }));
    EXPECT_EQ(attention, (std::vector<bool> { false, true }));
    platform::set_attention_handler({});
    platform::set_notifications_enabled(false);
}

/// An archive of `objects` copies of one map object and its image.
std::vector<uint8_t> archive_of_objects(std::size_t objects)
{
    auto block = lvz_definition_block({}, { { 1, 1, 0, "pic.png" } }, "PXZ1", static_cast<uint32_t>(objects), 1);
    auto const image = std::vector<uint8_t>(block.begin() + 12, block.end());
    block.resize(12);
    auto const object = encode_lvz_object(LvzObjectWords::map_object(1, 100, 100, 0));
    for (std::size_t i = 0; i < objects; ++i)
        block.insert(block.end(), object.begin(), object.end());
    block.insert(block.end(), image.begin(), image.end());
    return LvzBuilder().definitions(block).bytes();
}

/// True when the text holds no C0 control but the line's end, and no DEL.
bool without_controls(std::string_view line)
{
    return std::none_of(line.begin(), line.end() - (line.ends_with('\n') ? 1 : 0), [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// What a hostile zone sends to freeze the client or grow its memory, at a size CI affords: a map of a million
// records of one door (4 MB, a few KB deflated), an archive defining a million objects (10 MB of definitions, about
// 10 KB deflated), a file that is no archive, a cached copy an earlier version kept of another, an own name with
// terminal controls, and a flood of private lines while the notification service does not answer. The map lists one
// door, the archives past the bounds are refused with their lines and never cached, the flood waits as one
// notification per sender, and no log line carries the name's controls.
TEST(ZoneSessions, AHostileZonesFilesNameAndPrivateLinesStayBounded)
{
    test::TempDir root;
    test::EnvGuard env;
    env.set("APPDATA", (root.path() / "appdata").string());
    test::LogCapture log;
    ManualClock clock { 5'000'000.0 };
    test::UdpZoneOptions deflating;
    deflating.deflate_map = true;
    test::UdpZone zone(deflating);
    std::vector<test::ZoneTile> doors(1'000'000, test::ZoneTile { 40, 40, 162 });
    doors.push_back({ 40, 40, 165 });
    zone.set_map("doors.lvl", doors);
    zone.add_lvz("huge.lvz", archive_of_objects(1'000'000));
    std::vector<uint8_t> junk(std::size_t { 1 } << 20);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    zone.add_lvz("junk.lvz", junk);
    auto stale = junk;
    stale[0] ^= 0xFF;
    zone.add_lvz("stale.lvz", stale);
    zone.add_lvz("good.lvz", archive_of_objects(3));
    auto const folder = root.path() / "appdata" / persistence::DATA_FOLDER_NAME / "zones"
        / platform::zone_folder_name("127.0.0.1", zone.port());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "stale.lvz", std::ios::binary)
        .write(reinterpret_cast<char const*>(stale.data()), static_cast<std::streamsize>(stale.size()));

    std::string const hostile_name = "Pi\x1b[2Jlot\r\x07";
    ZoneVisit visit(zone, clock);
    zone.set_arena(test::ZoneArena { { 11, hostile_name, 9, 0 }, { { 12, "Rover", 1, 0 }, { 13, "Drifter", 2, 0 } } });
    ASSERT_TRUE(visit.play());
    auto& client = *visit.client;
    EXPECT_EQ(client.world.map.doors, map::TileRecordList { map::make_tile_record(40, 40, 165) });
    EXPECT_EQ(client.world.lvz.archives.size(), 1u) << "good.lvz alone";
    EXPECT_EQ(client.world.lvz.objects.size(), 3u);
    EXPECT_TRUE(
        log.contains("Refusing the lvz file huge.lvz: it defines more than the 65536 objects one arena may hold"))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("LvzError: Invalid header"));
    // The cache's writer takes its files in the order asked: once the last archive is written, the rest is done.
    EXPECT_TRUE(test::file_written(folder / "doors.lvl"));
    EXPECT_TRUE(test::file_written(folder / "good.lvz"));
    EXPECT_FALSE(std::filesystem::exists(folder / "huge.lvz"));
    EXPECT_FALSE(std::filesystem::exists(folder / "junk.lvz")) << "a file is cached only once it reads";
    EXPECT_FALSE(std::filesystem::exists(folder / "stale.lvz")) << "a cached copy that does not read goes";

    // Private lines from two pilots while the service holds its first call: one notification waits for each.
    auto const toasts = std::make_shared<ToastRecord>();
    toasts->set_gate(false);
    platform::install_notification_backend(std::make_unique<ChatToastBackend>(toasts), std::chrono::milliseconds(0));
    platform::set_notifications_enabled(true);
    platform::set_window_focused(false);
    zone.send_game(test::zone_chat_packet(5, 12, "first"));
    ASSERT_TRUE(visit.run_until([&] {
        std::lock_guard lock(toasts->mutex);
        return toasts->at_gate;
    }));
    constexpr int LINES = 1000;
    for (int line = 0; line < LINES; ++line) {
        zone.send_game(test::zone_chat_packet(5, 12, "rover " + std::to_string(line)));
        zone.send_game(test::zone_chat_packet(5, 13, "drifter " + std::to_string(line)));
    }
    ASSERT_TRUE(visit.run_until([&] { return zone.link().idle(); }));
    toasts->set_gate(true);
    ASSERT_TRUE(toasts->wait_until([&] { return toasts->shown.size() >= 3; }));
    platform::install_notification_backend(nullptr);
    platform::set_notifications_enabled(false);
    platform::set_window_focused(true);
    EXPECT_EQ(toasts->shown_now(),
        (std::vector<std::string> { "dm:rover|Message from Rover|first",
            "dm:rover|Message from Rover|1000 new private lines, the last: rover 999",
            "dm:drifter|Message from Drifter|1000 new private lines, the last: drifter 999" }));
    EXPECT_LE(client.world.chat.messages.size(), 512u);

    // The zone's name for the own player reaches the log only with its controls shown.
    auto const summary = net::session_diagnostics_summary("the zone stopped answering", client.connection);
    EXPECT_NE(summary.find("as Pi\\x1b[2Jlot\\x0d\\x07 |"), std::string::npos) << summary;
    log.stop();
    for (auto const& line : log.lines())
        EXPECT_TRUE(without_controls(line)) << line;
}

/// The program's sessions in the application, on the application's clock, the zone's name looked up through `lookup`.
struct ZoneAppRig : AppRig {
    ZoneAppRig(LaunchConfig launch, std::shared_ptr<sim_host::NameLookup> lookup)
        : AppRig(std::move(launch), {}, std::make_shared<InlineZoneSessions>(clock, std::move(lookup)))
    {
        resume();
        for (int i = 0; i < 20 && std::holds_alternative<app::slot::Loading>(state().session); ++i)
            frame();
        if (state().launch.show_connect_form) {
            form->credentials = std::pair<std::string, std::string> { "Pilot", "token" };
            frame();
        }
    }
    bool in_session() { return app::active_session(state().session) != nullptr; }
    std::string ended_text()
    {
        auto const* ended = std::get_if<app::slot::Ended>(&state().session);
        return ended ? ended->message : "(not ended)";
    }
};

LaunchConfig zone_launch(std::string host, uint16_t port, bool form = false)
{
    LaunchConfig launch;
    launch.host = std::move(host);
    launch.port = port;
    launch.username = "Pilot";
    launch.password = "secret";
    launch.show_connect_form = form;
    return launch;
}

// The test zone takes the login and never answers the arena login, as a zone that never lets the pilot in: the first
// connection ends at the deadline a try of the way back has, on the frames' clock, as a connection that failed.
TEST(ZoneSessions, AZoneThatNeverLetsThePilotInEndsTheFirstConnectionWithTheReason)
{
    struct Case {
        char const* what;
        bool form;
    };
    Case const cases[] = {
        { "without a sign-in form: the ended screen says which zone, why and what to try", false },
        { "from the sign-in form: back to it, which says why", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        UdpZone zone(UdpZoneOptions {});
        zone.set_login_answer(0);
        ZoneAppRig rig(zone_launch("127.0.0.1", zone.port(), c.form), sim_host::system_name_lookup());
        double const began = rig.clock.now_ms();
        rig.finish_connecting();
        ASSERT_TRUE(rig.in_session()) << rig.ended_text();
        while (rig.in_session() && rig.clock.now_ms() - began < 2 * app::TRY_DEADLINE_MS) {
            rig.clock.advance_ms(50.0);
            rig.event(app::window_event::RedrawRequested {});
            zone.pump(rig.clock.now_ms(), 2);
        }
        EXPECT_FALSE(zone.login().empty()) << "the zone took the login";
        EXPECT_GE(rig.clock.now_ms() - began, app::TRY_DEADLINE_MS);
        EXPECT_LE(rig.clock.now_ms() - began, app::TRY_DEADLINE_MS + 100.0);
        std::string const reason = "The zone did not let the pilot into the arena within 30 s";
        if (c.form) {
            EXPECT_TRUE(std::holds_alternative<app::slot::AwaitingSignIn>(rig.state().session));
            EXPECT_EQ(rig.form->calls.back(), "failed " + reason);
        } else {
            EXPECT_EQ(rig.ended_text(),
                "Could not connect to the zone at 127.0.0.1:" + std::to_string(zone.port()) + "\n" + reason
                    + "\nIs the zone running? If not, start the client again once it is.");
        }
        EXPECT_EQ(log.count("quellix",
                      "Could not connect to the zone at 127.0.0.1:" + std::to_string(zone.port()) + ": " + reason),
            1u);
        // The zone held a place for the connection: it is told goodbye.
        for (int i = 0; i < 50 && !zone.link().client_disconnected(); ++i)
            zone.pump(rig.clock.now_ms(), 2);
        EXPECT_TRUE(zone.link().client_disconnected());
    }
}

// The session start's name lookup never answers: the start fails at the same deadline, and when the resolver answers
// at last, the client the connect worker builds from it is dropped before it has sent the zone anything.
TEST(ZoneSessions, AFirstConnectionWhoseNameLookupNeverAnswersEndsAtTheDeadline)
{
    UdpZone zone(UdpZoneOptions {});
    auto held = std::make_shared<HeldNameLookup>(net::ResolvedZone { "127.0.0.1", zone.port() });
    ZoneAppRig rig(zone_launch("zone.test", zone.port()), held);
    double const began = rig.clock.now_ms();
    ASSERT_TRUE(std::holds_alternative<app::slot::Connecting>(rig.state().session));
    ASSERT_TRUE(held->wait_for_asked(1));
    while (std::holds_alternative<app::slot::Connecting>(rig.state().session)
        && rig.clock.now_ms() - began < 2 * app::TRY_DEADLINE_MS) {
        rig.clock.advance_ms(250.0);
        rig.event(app::window_event::RedrawRequested {});
    }
    EXPECT_EQ(rig.ended_text(),
        "Could not connect to the zone at zone.test:" + std::to_string(zone.port())
            + "\nThe name lookup of zone.test did not answer within 30 s\nIs the zone running? If not, start the "
              "client again once it is.");
    EXPECT_LE(rig.clock.now_ms() - began, app::TRY_DEADLINE_MS + 250.0);

    held->release();
    // The worker says it is done once its answer has gone nowhere.
    bool posted = false;
    for (int i = 0; i < 5000 && !posted; ++i) {
        {
            std::lock_guard lock(rig.loop.sink->mutex);
            posted = !rig.loop.sink->events.empty();
        }
        if (!posted)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(posted);
    rig.loop.deliver(*rig.app);
    EXPECT_TRUE(std::holds_alternative<app::slot::Ended>(rig.state().session));
    zone.pump(rig.clock.now_ms(), 50);
    EXPECT_FALSE(zone.link().key_answered()) << "the late client spoke to the zone";
}

// The way back's tries through the program's session host: a try superseded by the next one, and the next given up
// at its deadline, leave nothing when their lookups answer late; a try under way when its answer comes connects.
TEST(ZoneSessions, ATryGivenUpOrSupersededConnectsNothingWhenItsLookupAnswersLate)
{
    UdpZone zone(UdpZoneOptions {});
    auto held = std::make_shared<HeldNameLookup>(net::ResolvedZone { "127.0.0.1", zone.port() });
    ManualClock clock { 5000.0 };
    app::ZoneSessions sessions(held, &clock);
    FakeLoop loop;
    auto host = sessions.start_host(session::client_new(net::Transport::offline(), {}), {}, {},
        app::SimWaker { loop.create_proxy(), std::make_shared<std::atomic<bool>>(false) }, false);
    ASSERT_NE(host, nullptr);
    auto const launch = zone_launch("zone.test", zone.port());
    auto const run_until = [&](std::function<bool()> const& done, std::chrono::milliseconds limit) {
        auto const end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            clock.advance_ms(10.0);
            host->step(0.01f);
            (void)host->take_output();
            zone.pump(clock.now_ms(), 2);
            if (done())
                return true;
        }
        return false;
    };

    ASSERT_TRUE(host->connect_again(launch, {}, false));
    ASSERT_TRUE(host->connect_again(launch, {}, false));
    ASSERT_TRUE(held->wait_for_asked(2));
    host->send(sim_host::command::Abandon {});
    held->release();
    // A lookup may start again only once the earlier ones' answers were sent or dropped.
    bool free = false;
    for (int i = 0; i < 5000 && !free; ++i) {
        free = sessions.connect_zone(launch, {}).has_value();
        if (!free)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(free);
    EXPECT_FALSE(run_until([&] { return zone.link().key_answered(); }, std::chrono::milliseconds(300)))
        << "a late answer connected to the zone";

    ASSERT_TRUE(host->connect_again(launch, {}, false));
    EXPECT_TRUE(run_until([&] { return zone.link().key_answered(); }, std::chrono::seconds(5)));
}

}
}
