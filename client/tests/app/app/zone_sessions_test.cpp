// Connecting for a session start: the zone's address from the launch configuration, the transport (a socket to
// the test zone on 127.0.0.1, none for the tutorial), and the login and identity the client is built with.
#include "app/zone_sessions.h"

#include "app/sim_session.h"
#include "platform/desktop_notifications.h"

#include "support/manual_clock.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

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

// Every field is filled, including an empty macro between two others, so the equality check after
// connecting covers each field and its order. Each call builds a new identity that compares equal
// by value.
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
    // The test zone listens on a local UDP port; launch.port takes that port so the client's
    // socket points at this zone.
    UdpZone zone(UdpZoneOptions {});
    ManualClock clock { 5000.0 };
    LaunchConfig launch;
    // Blanks around the host check that trimming reaches the socket's peer and not only
    // zone_address.
    launch.host = "  127.0.0.1 ";
    launch.port = zone.port();
    launch.username = "Pilot One";
    launch.password = "hunter2";

    // The result is either a client or error text. The error is streamed on failure, and a client
    // is dereferenced twice because it is held through a pointer.
    auto client = app::connect_zone(launch, sample_identity(), &clock);
    ASSERT_TRUE(client) << client.error();
    auto& made = **client;
    auto const* socket = made.connection.transport().udp_socket();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->peer(), "127.0.0.1:" + std::to_string(zone.port()));
    EXPECT_EQ(made.login.user_name, "Pilot One");
    EXPECT_EQ(made.login.credential, "hunter2");
    // The zone name comes from the constant and not from the launch configuration.
    EXPECT_EQ(made.login.zone_name, app::ZONE_FILES_NAME);
    EXPECT_EQ(made.world.identity, sample_identity());
}

TEST(ZoneSessions, TheTutorialOpensNoSocket)
{
    LaunchConfig launch;
    launch.tutorial = true;
    // A host that could never be reached shows that none is tried.
    launch.host = "zone.invalid";
    // No clock is passed here, and the identity is empty; the tutorial start is expected to
    // succeed with neither.
    auto client = app::connect_zone(launch, {});
    ASSERT_TRUE(client) << client.error();
    EXPECT_TRUE((*client)->connection.transport().is_offline());
}

TEST(ZoneSessions, AFailedSocketIsTheStartsErrorText)
{
    LaunchConfig launch;
    // A socket without the broadcast option is refused the broadcast address at once, with no name lookup.
    launch.host = "255.255.255.255";
    // The ZoneSessions member function is used here to show that a socket failure surfaces as
    // non-empty error text and not as a client.
    app::ZoneSessions sessions;
    auto client = sessions.connect_zone(launch, {});
    ASSERT_FALSE(client);
    EXPECT_FALSE(client.error().empty());
}

TEST(ZoneSessions, TheViewLayoutReachesTheClientWithItsWordsSaturated)
{
    app::ViewLayout layout;
    // Only rect 3 is set, so slot 0 must come through empty.
    layout.rects[3] = render::RectF { 1.0f, 2.0f, 30.0f, 40.0f };
    // The first anchor exceeds uint32_t by one and must saturate to 0xFFFFFFFF; 77 passes
    // unchanged.
    layout.anchors = { 0x1'0000'0000u, 77u };
    // The four sizes map in order to view width, view height, HUD width and HUD height.
    layout.sizes = { 800, 600, 400, 300 };
    auto const converted = app::client_view_layout(layout);
    EXPECT_EQ(converted.rects[3], (session::LayoutRect { 1.0f, 2.0f, 30.0f, 40.0f }));
    EXPECT_FALSE(converted.rects[0]);
    EXPECT_EQ(converted.view_anchor, (std::array<uint32_t, 2> { 0xFFFF'FFFFu, 77u }));
    EXPECT_EQ(converted.view_width, 800u);
    EXPECT_EQ(converted.view_height, 600u);
    EXPECT_EQ(converted.hud_width, 400u);
    EXPECT_EQ(converted.hud_height, 300u);
}

/// The toasts shown, as "tag|title|body".
class ChatToastBackend final : public platform::NotificationBackend {
public:
    // The backend keeps a reference to the caller's vector, so that vector must outlive the
    // backend's installation; the test uninstalls it before the vector goes out of scope.
    explicit ChatToastBackend(std::vector<std::string>& shown)
        : m_shown(shown)
    {
    }
    void show(std::string const& tag, std::string const& title, std::string const& body) override
    {
        m_shown.push_back(tag + "|" + title + "|" + body);
    }
    // Closing toasts is not observed here, so close_all records nothing.
    void close_all() override { }

private:
    std::vector<std::string>& m_shown;
};

TEST(ZoneSessions, TheSessionsChatNotificationsReachTheDesktopWhileUnfocused)
{
    std::vector<std::string> shown;
    std::vector<bool> attention;
    // The backend, attention handler, enabled flag and focus are process-wide platform state; the
    // test resets the first three at its end.
    platform::install_notification_backend(std::make_unique<ChatToastBackend>(shown));
    platform::set_attention_handler([&attention](bool critical) { attention.push_back(critical); });
    platform::set_notifications_enabled(true);
    platform::set_window_focused(false);
    LaunchConfig launch;
    launch.tutorial = true;
    auto client = app::connect_zone(launch, {});
    ASSERT_TRUE(client);
    auto& handler = (*client)->chat_notification_handler;
    ASSERT_TRUE(handler);
    using Kind = chat::ChatNotification::Kind;
    // While the window is unfocused, each notification becomes a toast. The tag is "dm:" plus the
    // lowercased sender for a private message and "prompt" for a match prompt.
    handler(chat::ChatNotification { Kind::PrivateMessage, "Bob", "hi" });
    handler(chat::ChatNotification { Kind::MatchPrompt, "", "ready?" });
    // Once the window is focused, the third notification produces neither a toast nor an attention
    // call, so both vectors keep two entries. The attention flags are false for the message and
    // true for the prompt.
    platform::set_window_focused(true);
    handler(chat::ChatNotification { Kind::PrivateMessage, "Bob", "unseen" });
    EXPECT_EQ(shown, (std::vector<std::string> { "dm:bob|Message from Bob|hi", "prompt|Match waiting on you|ready?" }));
    EXPECT_EQ(attention, (std::vector<bool> { false, true }));
    platform::install_notification_backend(nullptr);
    platform::set_attention_handler({});
    platform::set_notifications_enabled(false);
}

}
}
