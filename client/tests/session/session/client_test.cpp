// The client object: how it is built on each transport, and the setters the simulation host calls for the
// application (own banner, chat channels, channel subscriptions).
#include "session/client.h"

#include "net/session_diagnostics.h"
#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/session_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellix::session {
namespace {

using Bytes = std::vector<uint8_t>;

// This is the chat packet type byte; the output of send_channel_subscriptions is found among the
// sent packets by it.
constexpr uint8_t CHAT_PACKET = 0x06;

// A chat packet's text (after type, chat type, sound and target, before the NUL).
std::string chat_text(Bytes const& packet)
{
    EXPECT_GE(packet.size(), 6u);
    EXPECT_EQ(packet.back(), 0);
    // The five header bytes and the final NUL are left out, so ?chat=x,y sits in a 15-byte packet
    // as 9 text bytes.
    return std::string(packet.begin() + 5, packet.end() - 1);
}

TEST(ClientNew, TheOfflineTransportAloneStartsOffline)
{
    auto offline = client_new(net::Transport::offline(), ClientOptions {});
    EXPECT_TRUE(offline->offline_start_pending);

    test::SessionHarness session;
    // A harness client is not offline-started: it begins in the Initialization phase with no own
    // player, and its catch-up base is the harness clock's tick.
    EXPECT_FALSE(session.client().offline_start_pending);
    EXPECT_EQ(session.client().connection.phase(), net::ConnectionPhase::Initialization);
    EXPECT_EQ(session.client().world.players.own_id(), player::NO_PLAYER);
    EXPECT_EQ(session.client().catch_up_base, session.clock().tick());
}

TEST(ClientNew, StartsANewSessionInTheDiagnostics)
{
    // A stall recorded before the client exists must be gone from the record afterwards, so
    // creating a client starts a fresh diagnostics session.
    net::record_update_stall(700);
    test::SessionHarness session;
    net::SessionDiagnostics const record = **net::lock_session_diagnostics();
    EXPECT_TRUE(record.stalls.empty());
    EXPECT_TRUE(record.session_start.has_value());
}

TEST(ClientNew, DemonstrationSwitchesAreOnWhenSetAtAll)
{
    {
        test::EnvGuard env;
        // An empty value and 0 still switch the demonstrations on; only an unset variable turns
        // them off.
        env.set("RICH_HUD_DEMO", "");
        env.set("NOTIFY_DEMO", "0");
        env.set("COSMETICS_DEMO", "");
        auto client = client_new(net::Transport::offline(), ClientOptions {});
        EXPECT_TRUE(client->rich_hud_demo);
        EXPECT_TRUE(client->notify_demo);
        EXPECT_TRUE(client->cosmetics_demo);
    }
    test::EnvGuard env;
    env.unset("RICH_HUD_DEMO");
    env.unset("NOTIFY_DEMO");
    env.unset("COSMETICS_DEMO");
    auto client = client_new(net::Transport::offline(), ClientOptions {});
    EXPECT_FALSE(client->rich_hud_demo || client->notify_demo || client->cosmetics_demo);
}

TEST(OwnBanner, NoneOwesZerosAndAWrongLengthChangesNothing)
{
    auto client = client_new(net::Transport::offline(), ClientOptions {});
    // No banner sets the owed banner to 96 zero bytes but leaves the shown identity without a
    // banner.
    EXPECT_TRUE(set_own_banner(*client, std::nullopt));
    EXPECT_EQ(client->owed_banner, Bytes(96, 0));
    EXPECT_FALSE(client->world.identity.banner.has_value());

    Bytes const banner(96, 7);
    EXPECT_TRUE(set_own_banner(*client, banner));
    EXPECT_EQ(client->owed_banner, banner);
    EXPECT_EQ(client->world.identity.banner, banner);

    // Lengths one short of 96 and one over are refused and logged once, and they leave both the
    // owed and the shown banner as before.
    for (std::size_t length : { 95u, 97u }) {
        SCOPED_TRACE(length);
        test::LogCapture log;
        EXPECT_FALSE(set_own_banner(*client, Bytes(length, 1)));
        EXPECT_EQ(log.count("quellix::client", "Refusing a " + std::to_string(length) + "-byte banner (want 96)"), 1u);
        EXPECT_EQ(client->owed_banner, banner);
        EXPECT_EQ(client->world.identity.banner, banner);
    }
}

TEST(ChatChannels, TheShownListLosesOnlyItsTrailingEmptyNames)
{
    auto client = client_new(net::Transport::offline(), ClientOptions {});
    // The two trailing empty names are dropped, while the empty name between a and b stays.
    set_chat_channels(*client, { "a", "", "b", "", "" });
    EXPECT_EQ(client->world.identity.chats, (std::vector<std::string> { "a", "", "b" }));
}

TEST(ChatChannels, SubscriptionsGoOutAsOnePublicChatLine)
{
    test::SessionHarness session;
    ASSERT_TRUE(session.connect());
    auto& client = session.client();

    struct Case {
        std::vector<std::string> names;
        std::string line;
    };
    // No names go out as ?chat=-, and names are joined by commas. Either way, the line is sent as
    // public chat with no sound or target, and the subscribed list takes the new names.
    Case const cases[] = { { {}, "?chat=-" }, { { "x", "y" }, "?chat=x,y" } };
    for (auto const& c : cases) {
        std::size_t const mark = session.sent().size();
        send_channel_subscriptions(client, c.names);
        ASSERT_TRUE(session.step());
        auto const sent = session.sent_of_type(CHAT_PACKET, mark);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][1], 2) << "public";
        EXPECT_EQ(sent[0][2], 0) << "no sound";
        EXPECT_EQ(sent[0][3] | (sent[0][4] << 8), 0) << "no target";
        EXPECT_EQ(chat_text(sent[0]), c.line);
        EXPECT_EQ(client.world.subscribed_channels, c.names);
    }
}

TEST(ChatChannels, ALineTooLongForOnePacketIsNotCut)
{
    test::SessionHarness session;
    ASSERT_TRUE(session.connect());
    auto& client = session.client();
    std::size_t const mark = session.sent().size();
    test::LogCapture log;

    // Sixty 10-character names make ?chat= plus 600 characters plus 59 commas, 665 characters in
    // all, which the test expects not to fit in one packet. Nothing is sent, one log line is
    // written, and a timed message is shown with a running timer.
    send_channel_subscriptions(client, std::vector<std::string>(60, std::string(10, 'c')));
    ASSERT_TRUE(session.step());

    EXPECT_TRUE(session.sent_of_type(CHAT_PACKET, mark).empty());
    EXPECT_EQ(
        log.count("quellix::client", "Failed to send channel subscriptions: text does not fit in one packet"), 1u);
    EXPECT_EQ(client.world.timed_messages.slots[0].text, CHANNEL_LIST_TOO_LONG_MESSAGE);
    EXPECT_NE(client.world.timed_messages.slots[0].timer, 0u);
}

}
}
