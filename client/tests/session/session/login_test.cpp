// The login through the test zone: the login packet on the key answer, every login answer, the registration
// path, the one arena login with its view size and arena, the login that ends for a name too long, and the
// doors a simulation host uses (promotion of a background client, the socket reader).
#include "session/login.h"

#include "session/client.h"
#include "support/log_capture.h"
#include "support/session_harness.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellix::session {
namespace {

using Bytes = std::vector<uint8_t>;
using net::packet::ConnectError;

// Type codes of the client's packets, which sent_of_type uses to filter the packets the harness
// recorded.
constexpr uint8_t ARENA_LOGIN = 0x01;
constexpr uint8_t LOGIN = 0x09;
constexpr uint8_t REGISTRATION_FORM = 0x17;

// Reads a little-endian 16-bit word: the low byte at offset, the high byte next, so {0x80, 0x07}
// gives 0x0780 = 1920. It does not check bounds, so callers check the packet's size first.
uint16_t u16_at(Bytes const& bytes, std::size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Reads a zero-padded text field. It stops at the first zero byte or after width bytes, so a
// 32-byte field holding "Ace" and then zeros gives "Ace", and a field filled to its width gives
// all of its bytes.
std::string text_at(Bytes const& bytes, std::size_t offset, std::size_t width)
{
    std::string text;
    for (std::size_t i = offset; i < offset + width && bytes[i] != 0; ++i)
        text.push_back(static_cast<char>(bytes[i]));
    return text;
}

// The login packet's layout as read here: byte 1 is the new-user flag, the name fills bytes 2 to
// 33 and the credential bytes 34 to 65, each in a 32-byte field.
TEST(Login, TheKeyAnswerSendsTheLoginAndAClockSyncRequest)
{
    test::SessionOptions options;
    options.user_name = "Ace";
    options.credential = "token-1234";
    test::SessionHarness session(options);
    ASSERT_TRUE(session.connect());

    auto const logins = session.sent_of_type(LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    auto const& login = logins[0];
    ASSERT_EQ(login.size(), net::packet::LOGIN_PACKET_BYTES);
    EXPECT_EQ(login[1], 0) << "not a new user";
    EXPECT_EQ(text_at(login, 2, 32), "Ace");
    EXPECT_EQ(text_at(login, 34, 32), "token-1234");
    // The very first packet the session sent at all must have gone out reliably.
    EXPECT_TRUE(session.sent()[0].reliable);
    // The clock sync request shows only through its answer: the test waits until the estimator
    // holds a sample, which only the zone's reply can give.
    ASSERT_TRUE(
        session.run_until([&] { return session.client().connection.clock_sync().estimator().sample_count() > 0; }));
}

TEST(Login, ANameOrTokenTooLongForItsFieldEndsTheSessionInsteadOfBeingCut)
{
    struct Case {
        std::string name;
        std::string credential;
        std::string error;
    };
    // One byte over the 32-byte field (33) and well over it (40): each ends the session with its
    // own message.
    Case const cases[] = {
        { std::string(33, 'n'), "secret", "Cannot log in: name is longer than 32 bytes" },
        { "Ace", std::string(40, 't'), "Cannot log in: password is longer than 32 bytes" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        test::SessionOptions options;
        options.user_name = c.name;
        options.credential = c.credential;
        test::SessionHarness session(options);
        test::LogCapture log;
        // The predicate never holds, so run_until spends its whole 2000 ms budget and returns
        // false. The session has to end by itself within that time.
        EXPECT_FALSE(session.run_until([] { return false; }, 2000.0));
        ASSERT_TRUE(session.last_error().has_value());
        EXPECT_EQ(net::packet::to_string(*session.last_error()), c.error);
        EXPECT_TRUE(session.sent_of_type(LOGIN).empty());
        EXPECT_TRUE(session.zone().client_disconnected());
        EXPECT_EQ(session.client().connection.phase(), net::ConnectionPhase::Disconnected);
        // Exactly one log line per failure: the error is not logged again on later steps.
        EXPECT_EQ(log.count("quellix::client", c.error), 1u);
    }
}

TEST(LoginAnswer, EveryWireCode)
{
    enum class Outcome { Enters, NewUserLogin, Registration, Refused };
    struct Case {
        uint8_t wire_code;
        bool registration_wanted;
        Outcome outcome;
        std::string name;
    };
    // Code 1 splits on registration_wanted. Without it the client sends the login again as a new
    // user; with it the client sends the registration form.
    std::vector<Case> cases {
        { 0, false, Outcome::Enters, "Ok" },
        { 6, false, Outcome::Enters, "SpectateOnly" },
        { 1, false, Outcome::NewUserLogin, "Unregistered" },
        { 1, true, Outcome::Registration, "Unregistered" },
    };
    // Indexed by code - 2, so code 2 gives "BadPassword" and code 19 gives "DemoDisabled". The
    // empty entry at index 4 is code 6's slot, which the loop skips because code 6 enters as
    // spectate-only.
    char const* const refused[] = { "BadPassword", "ArenaFull", "LockedOut", "PermissionOnly", "", "HighPoints",
        "ConnectionSlow", "PermissionOnly", "ServerFull", "InvalidName", "OffensiveName", "NoBiller", "ServerBusy",
        "UsageLow", "Restricted", "Demo", "TooManyDemo", "DemoDisabled" };
    for (uint8_t code = 2; code <= 19; ++code) {
        if (code != 6)
            cases.push_back({ code, false, Outcome::Refused, refused[code - 2] });
    }
    // Code 25 also counts as a refusal, with the name "Restricted", outside the run from 2 to 19.
    cases.push_back({ 25, false, Outcome::Refused, "Restricted" });

    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "wire code " << int { c.wire_code } << " " << c.name);
        test::SessionHarness session;
        ASSERT_TRUE(session.connect());
        // The count of packets sent before the answer. Passing it to sent_of_type limits the check
        // to what the answer caused.
        std::size_t const mark = session.sent().size();
        test::LogCapture log;
        session.answer_login(c.wire_code, c.registration_wanted);
        // Waits up to 1000 ms for any new packet. A refusal sends nothing, so in that case the
        // wait just times out and its result is ignored.
        session.run_until([&] { return session.sent().size() > mark; }, 1000.0);
        // Up to five more steps, stopping once an error is recorded, so that a refusal can finish
        // disconnecting before the checks.
        for (int i = 0; i < 5 && !session.last_error(); ++i)
            (void)session.step();

        auto& client = session.client();
        EXPECT_EQ(log.count("quellix::client", "Login response: " + c.name), 1u);
        switch (c.outcome) {
        case Outcome::Enters:
            EXPECT_FALSE(session.last_error());
            EXPECT_TRUE(client.connection.logged_in());
            EXPECT_EQ(client.world.spectate_only, c.wire_code == 6);
            EXPECT_EQ(session.sent_of_type(ARENA_LOGIN, mark).size(), 1u);
            break;
        case Outcome::NewUserLogin: {
            EXPECT_FALSE(session.last_error());
            EXPECT_FALSE(client.connection.logged_in());
            auto const logins = session.sent_of_type(LOGIN, mark);
            ASSERT_EQ(logins.size(), 1u);
            EXPECT_EQ(logins[0][1], 1) << "a new user";
            // The new-user login carries "Pilot", the name that comes with the harness's default
            // options used here.
            EXPECT_EQ(text_at(logins[0], 2, 32), "Pilot");
            EXPECT_TRUE(session.sent_of_type(ARENA_LOGIN, mark).empty());
            break;
        }
        case Outcome::Registration: {
            EXPECT_FALSE(session.last_error());
            auto const forms = session.sent_of_type(REGISTRATION_FORM, mark);
            ASSERT_EQ(forms.size(), 1u);
            EXPECT_EQ(forms[0].size(), net::packet::REGISTRATION_FORM_BYTES);
            // Builds the expected form from the client's own registration data with the same
            // builder. It is compared byte for byte over the expected buffer's length.
            auto expected = net::packet::new_registration_buffer();
            net::packet::build_registration_form(client.login.registration, expected);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), forms[0].begin()));
            break;
        }
        case Outcome::Refused:
            ASSERT_TRUE(session.last_error().has_value());
            EXPECT_EQ(net::packet::to_string(*session.last_error()), "Login failure: " + c.name);
            EXPECT_EQ(log.count("quellix::client", "Failed to login: " + c.name), 1u);
            EXPECT_TRUE(session.zone().client_disconnected());
            EXPECT_EQ(client.connection.phase(), net::ConnectionPhase::Disconnected);
            EXPECT_FALSE(client.connection.logged_in());
            EXPECT_TRUE(session.sent_of_type(ARENA_LOGIN, mark).empty());
            break;
        }
    }
}

TEST(LoginAnswer, ArrivesInAnyFramingAndAMalformedPacketIsPassedOver)
{
    test::Framing const framings[] = { test::Framing::Plain, test::Framing::Reliable, test::Framing::Cluster,
        test::Framing::ReliableCluster, test::Framing::Chunked };
    for (auto const framing : framings) {
        SCOPED_TRACE(static_cast<int>(framing));
        test::SessionHarness session;
        ASSERT_TRUE(session.connect());
        // Too short for a login answer: the parser refuses it and the session goes on.
        session.send({ 10, 0, 0 }, test::Framing::Plain);
        // The step must still succeed, which shows the malformed packet did not end the session.
        ASSERT_TRUE(session.step());
        session.send(test::login_reply_packet(0), framing);
        // The arena login going out is the sign that the wrapped answer was read, whatever its
        // framing.
        EXPECT_TRUE(session.run_until([&] { return !session.sent_of_type(ARENA_LOGIN).empty(); }, 1000.0));
    }
}

TEST(ArenaEntry, WaitsForAClockSampleAndGoesOutOnce)
{
    test::SessionOptions options;
    // With zone_clock off, the zone does not answer clock sync requests, so no clock sample can
    // arrive.
    options.zone_clock = false;
    test::SessionHarness session(options);
    ASSERT_TRUE(session.connect());
    session.answer_login(0);
    // Fifty steps with no sample: the client is logged in, but arena entry stays pending and
    // nothing goes out.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(session.step());
    EXPECT_TRUE(session.client().login.arena_entry_pending);
    EXPECT_TRUE(session.client().connection.logged_in());
    EXPECT_TRUE(session.sent_of_type(ARENA_LOGIN).empty());

    // Once the zone answers, the first sample releases the arena login. The next 100 steps show
    // that it is never sent a second time.
    session.set_zone_clock(true);
    ASSERT_TRUE(session.run_until([&] { return !session.sent_of_type(ARENA_LOGIN).empty(); }, 2000.0));
    EXPECT_FALSE(session.client().login.arena_entry_pending);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(session.step());
    EXPECT_EQ(session.sent_of_type(ARENA_LOGIN).size(), 1u);
}

TEST(ArenaEntry, ReportsTheViewSizeWithinItsBoundsAndTheArenaAskedFor)
{
    struct Case {
        uint32_t view_width, view_height;
        std::optional<std::string> arena;
        uint16_t width, height, arena_word;
        std::string arena_field;
    };
    // Expected results. A view of 800 x 600 is reported as 1920 x 1080, and 70000 is capped at
    // 0xFFFF. With no arena name the word is 0xFFFF and the field is empty. A number such as "7"
    // or "+12" goes into the word. A name such as "duel", or "65536" (too big for 16 bits), gives
    // 0xFFFD with the text in the field. A 17-byte name, too long for the 16-byte field, falls
    // back to 0xFFFF.
    Case const cases[] = {
        { 800, 600, std::nullopt, 1920, 1080, 0xFFFF, "" },
        { 2560, 1440, "7", 2560, 1440, 7, "" },
        { 70000, 70000, "duel", 0xFFFF, 0xFFFF, 0xFFFD, "duel" },
        { 1920, 1080, "+12", 1920, 1080, 12, "" },
        { 1920, 1080, "65536", 1920, 1080, 0xFFFD, "65536" },
        { 1920, 1080, std::string(17, 'a'), 1920, 1080, 0xFFFF, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view_width << "x" << c.view_height << " " << c.arena.value_or("-"));
        test::SessionHarness session;
        session.client().hud_layout.view_width = c.view_width;
        session.client().hud_layout.view_height = c.view_height;
        session.client().login.arena_name = c.arena;
        ASSERT_TRUE(session.log_in());
        auto const logins = session.sent_of_type(ARENA_LOGIN);
        ASSERT_EQ(logins.size(), 1u);
        auto const& login = logins[0];
        // A 27-byte arena login: byte 1 is the ship, bytes 4, 6 and 8 hold words, and a 16-byte
        // name field starts at byte 10.
        ASSERT_EQ(login.size(), 27u);
        EXPECT_EQ(login[1], 8) << "enters as a spectator";
        EXPECT_EQ(u16_at(login, 4), c.width);
        EXPECT_EQ(u16_at(login, 6), c.height);
        EXPECT_EQ(u16_at(login, 8), c.arena_word);
        EXPECT_EQ(text_at(login, 10, 16), c.arena_field);
    }
}

TEST(PendingEvents, ThePromotedClientsViewComesFirst)
{
    auto client = client_new(net::Transport::offline(), ClientOptions {});
    client->background = true;
    auto const map = std::make_shared<std::vector<uint8_t> const>(std::vector<uint8_t> { 1, 2, 3 });
    Banner banner {};
    banner[0] = 9;
    // Records view-resource events into the mirror: a map, banners for players 5 and 6, and then
    // 6's removal. The warp flash does not appear in the events expected after promotion.
    mirror_view_events(client->banner_map,
        { { MapData { map } }, { PlayerBanner { 5, banner } }, { PlayerBanner { 6, banner } }, { BannerGone { 6 } },
            { WarpFlash { 1, 2, 3 } } });

    // Promotion clears background and rebuilds the events from the mirror: two clears first, then
    // the map, then the banners still standing. Afterwards the mirror is empty.
    take_pending_events(*client);
    EXPECT_FALSE(client->background);
    std::vector<ClientEvent> const leading { { ClearAnimations {} }, { ClearBanners {} }, { MapData { map } },
        { PlayerBanner { 5, banner } } };
    EXPECT_EQ(client->events, leading);
    EXPECT_EQ(client->banner_map, ViewResourceMirror {});

    // Second round, with a banner placed straight into the mirror and a flash already queued. The
    // mirror's events come first and the queued flash keeps its place after them.
    client->banner_map.banners[4] = banner;
    client->events = { { WarpFlash { 1, 2, 3 } } };
    take_pending_events(*client);
    std::vector<ClientEvent> const with_queued { { ClearAnimations {} }, { ClearBanners {} },
        { PlayerBanner { 4, banner } }, { WarpFlash { 1, 2, 3 } } };
    EXPECT_EQ(client->events, with_queued);
}

// Whether the connection reads what the reader hands over rather than its socket: an own id packet put in its
// received-packet queue is read by the next poll only in reader mode.
bool reads_what_the_reader_hands_over(Client& client)
{
    double const now = client.clock.now_ms();
    // A type 0x01 packet whose little-endian word 0x05 0x00 is the id 5 checked below.
    Bytes const own_id { 0x01, 0x05, 0x00 };
    // The packet is delivered to the received queue stamped with now and then polled at the same
    // now. The id changes only if poll reads from that queue.
    client.connection.received_packets().deliver(
        net::ReceivedPacket::data(now, net::packet::PacketBuffer::copy_of(own_id)));
    (void)client.connection.poll(now);
    return client.connection.own_player_id() == 5;
}

TEST(SocketReader, StartsOnlyOnAUdpTransport)
{
    auto offline = client_new(net::Transport::offline(), ClientOptions {});
    auto queue = std::make_shared<net::ReaderQueue>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // An offline transport starts no reader. The connection keeps reading its own transport, so
    // the queued packet is never read.
    EXPECT_FALSE(start_socket_reader(*offline, {}, queue, stop).has_value());
    EXPECT_FALSE(reads_what_the_reader_hands_over(*offline));

    // A local UDP test zone provides a real socket. The same queue and stop flag are used again
    // for this second client.
    test::UdpZone zone(test::UdpZoneOptions {});
    auto transport = net::open_udp_socket("127.0.0.1", zone.port());
    ASSERT_TRUE(transport.has_value());
    auto udp = client_new(std::move(*transport), ClientOptions {});
    auto reader = start_socket_reader(*udp, {}, queue, stop);
    EXPECT_TRUE(reader.has_value());
    EXPECT_TRUE(reads_what_the_reader_hands_over(*udp));
}

}
}
