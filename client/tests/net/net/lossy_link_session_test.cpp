// The client's link layer and the test zone over a link that loses, duplicates and reorders datagrams.
#include "net/link.h"

#include "support/opaque_game_packet.h"
#include "support/test_zone/lossy_link.h"
#include "support/test_zone/test_zone.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using P = IncomingPacket;
using test::LinkDirection;

// Stands in for the connection over the link layer, in the order its poll takes things: due resends, then what
// the sequencer holds, then one datagram from the link; a repeated key answer is dropped unread.
class ClientEnd final : public DatagramSink {
public:
    // The link sends through this object. Every datagram therefore goes onto the wire toward the
    // zone, stamped with the time of the current call.
    ClientEnd(test::LossyLink& wire, packet::SequencerLimits limits = {})
        : m_wire(wire)
        , m_link(*this, limits, test::keep_game_bytes)
    {
    }

    // This write never fails: loss, duplication and reordering all happen inside the LossyLink.
    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        m_wire.send(LinkDirection::ToZone, datagram, m_now_ms);
        return {};
    }

    // The client key is drawn from the time in 10 ms ticks plus 12345, so a start at 0 ms uses
    // tick 12345. The fresh state has to be in place first, because the key request carries its
    // client_key.
    void start(double now_ms)
    {
        m_now_ms = now_ms;
        m_link.crypt() = crypt_fresh_state(crypt_client_key(static_cast<uint32_t>(now_ms / 10) + 12345));
        send_key_request();
    }

    // The key request is repeated every 1000 ms until an answer arrives. m_last_resend_pass_ms
    // starts at -1000, so the first poll runs a resend pass, and later passes are at least 10 ms
    // apart. Each poll handles at most 512 items. The wire is read only when the sequencer returns
    // Ignored, and an empty wire ends the poll.
    void poll(double now_ms)
    {
        m_now_ms = now_ms;
        if (!m_key_seen && now_ms - m_key_request_ms >= 1000)
            send_key_request();
        if (now_ms - m_last_resend_pass_ms >= 10) {
            m_last_resend_pass_ms = now_ms;
            ASSERT_TRUE(m_link.resend_due(now_ms).has_value());
        }
        for (int i = 0; i < 512; ++i) {
            auto packet = m_link.sequencer().next_ordered_packet();
            if (packet.is<P::Ignored>()) {
                auto datagram = m_wire.receive(LinkDirection::ToClient, now_ms);
                if (!datagram)
                    return;
                // The key answer, 0x00 0x02, is recognised from the raw bytes before
                // decrypt_received. Only the first copy is taken. Skipping a copy still uses one
                // of the 512 turns.
                if (datagram->size() >= 2 && (*datagram)[0] == 0 && (*datagram)[1] == 2) {
                    if (m_key_seen)
                        continue;
                    m_key_seen = true;
                }
                m_link.decrypt_received(*datagram);
                // The bytes are parsed only after decryption, so the header checks above are the
                // only reads of ciphertext.
                packet = packet::parse_packet(*datagram, test::keep_game_bytes);
            }
            handle(packet);
        }
    }

    Link& link() { return m_link; }
    bool key_seen() const { return m_key_seen; }
    std::vector<Bytes> const& game_packets() const { return m_game_packets; }
    std::vector<std::string> const& errors() const { return m_errors; }

private:
    void send_key_request()
    {
        m_key_request_ms = m_now_ms;
        ASSERT_TRUE(m_link.send_unreliable(packet::build_encryption_request(m_link.crypt().client_key)).has_value());
    }

    // A key answer goes to crypt_init, and a refused key is recorded as an error. Game packets are
    // kept in arrival order. Parse errors, and failures from handle_link_packet, are stored as
    // strings that the tests expect to stay empty.
    void handle(IncomingPacket const& packet)
    {
        if (auto const* key = packet.get_if<P::EncryptionResponse>()) {
            if (!crypt_init(m_link.crypt(), key->server_key))
                m_errors.push_back("key refused");
        } else if (auto const* game = packet.get_if<P::Game>()) {
            m_game_packets.push_back(test::kept_game_bytes(game->packet));
        } else if (auto const* error = packet.get_if<P::Error>()) {
            m_errors.push_back(packet::to_string(error->error));
        } else if (auto handled = m_link.handle_link_packet(packet, m_now_ms); !handled) {
            m_errors.emplace_back(packet::to_string(handled.error()));
        }
    }

    test::LossyLink& m_wire;
    Link m_link;
    double m_now_ms { 0 };
    double m_key_request_ms { 0 };
    double m_last_resend_pass_ms { -1000 };
    bool m_key_seen { false };
    std::vector<Bytes> m_game_packets;
    std::vector<std::string> m_errors;
};

// Carries the zone's datagrams onto the wire toward the client.
class ZoneEnd final : public test::ZoneDatagramOut {
public:
    explicit ZoneEnd(test::LossyLink& wire, double const& now_ms)
        : m_wire(wire)
        , m_now_ms(now_ms)
    {
    }
    void send_to_client(std::span<uint8_t const> datagram) override
    {
        m_wire.send(LinkDirection::ToClient, datagram, m_now_ms);
    }

private:
    test::LossyLink& m_wire;
    // Refers to Session::now_ms, so each datagram gets the current time without it being passed
    // in. The clock must outlive this object.
    double const& m_now_ms;
};

// A numbered game packet of a few to a few hundred bytes.
Bytes numbered(uint8_t type, uint32_t number, std::size_t length)
{
    // Bytes 0 to 2 are overwritten with the type and the number as 16 bits, low byte first, so
    // length must be at least 3. numbered(5, 1, 4) is {5, 1, 0, 34}.
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(number * 31 + i);
    bytes[0] = type;
    bytes[1] = static_cast<uint8_t>(number);
    bytes[2] = static_cast<uint8_t>(number >> 8);
    return bytes;
}

// Members are built in the order they are declared. now_ms and wire therefore exist before client,
// zone_out and zone take references to them.
struct Session {
    explicit Session(test::LossyLinkOptions link_options, bool encrypt)
        : wire(link_options)
        , client(wire)
        , zone_out(wire, now_ms)
        , zone(zone_out, test::TestZoneOptions { encrypt, 32, 250.0 })
    {
    }

    // One 10 ms step: the zone hears and ticks, then the client polls.
    void step()
    {
        // Simulated time moves only here, 10 ms per step. Everything that reached the zone by now
        // is delivered before the zone ticks.
        now_ms += 10;
        while (auto datagram = wire.receive(LinkDirection::ToZone, now_ms))
            zone.receive_datagram(*datagram, now_ms);
        zone.tick(now_ms);
        client.poll(now_ms);
    }

    template <typename Done>
    bool run_until(Done done, double limit_ms)
    {
        // done is checked after each step, and false is returned once the simulated limit passes.
        // A 30'000 ms limit allows 3000 steps.
        double const end = now_ms + limit_ms;
        while (now_ms < end) {
            step();
            if (done())
                return true;
        }
        return false;
    }

    double now_ms { 0 };
    test::LossyLink wire;
    ClientEnd client;
    ZoneEnd zone_out;
    test::TestZone zone;
};

class LossyLinkSession : public testing::TestWithParam<bool> { };

TEST_P(LossyLinkSession, EveryReliablePacketArrivesOnceAndInOrder)
{
    bool const encrypt = GetParam();
    Session session(test::LossyLinkOptions { 0.2, 0.1, 5.0, 90.0, 0x5EED'0001 }, encrypt);
    session.client.start(session.now_ms);
    ASSERT_TRUE(session.run_until([&] { return session.client.key_seen(); }, 30'000));
    // The session key is non-zero exactly when the zone was built to encrypt.
    EXPECT_EQ(session.client.link().crypt().session_key != 0, encrypt);

    // The client speaks first, as with its login.
    std::vector<Bytes> client_sent;
    for (uint32_t i = 0; i < 200; ++i) {
        // Lengths run 3 + (i * 37) % 500, so i = 1 gives 40. Every 50th round also sends a 766 + i
        // byte message, which is over 514 and therefore chunked.
        client_sent.push_back(numbered(0x06, i, 3 + (i * 37) % 500));
        ASSERT_TRUE(session.client.link()
                        .send_reliable(packet::PacketBuffer::copy_of(client_sent.back()), session.now_ms)
                        .has_value());
        if (i % 50 == 49) {
            client_sent.push_back(numbered(0x17, i, 766 + i));
            ASSERT_TRUE(session.client.link().send_large_reliable(client_sent.back(), session.now_ms).has_value());
        }
        // Stepping every 20 sends lets part of the traffic travel while the rest is still being
        // queued.
        if (i % 20 == 0)
            session.step();
    }

    // The zone answers with single packets, clusters, chunked messages and a 200 KB stream, all reliable.
    std::vector<Bytes> zone_sent;
    // One counter numbers every zone message, so zone_sent lists them in the order the zone queued
    // them.
    uint32_t number = 0;
    auto const single = [&](std::size_t length) {
        zone_sent.push_back(numbered(0x05, number++, length));
        session.zone.send_reliable(zone_sent.back());
    };
    // Each of the 12 rounds sends 20 single packets and a cluster of 8. Rounds 1, 5 and 9 add a
    // chunked message of about 3000 bytes, and round 6 adds the stream.
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 20; ++i)
            single(4 + static_cast<std::size_t>((round * 20 + i) * 53 % 500));
        std::vector<Bytes> cluster;
        for (int i = 0; i < 8; ++i)
            cluster.push_back(numbered(0x28, number++, 20 + static_cast<std::size_t>(i)));
        zone_sent.insert(zone_sent.end(), cluster.begin(), cluster.end());
        session.zone.send_cluster(cluster, true);
        if (round % 4 == 1) {
            zone_sent.push_back(numbered(0x2A, number++, 3000 + static_cast<std::size_t>(round)));
            session.zone.send_chunked(zone_sent.back());
        }
        if (round == 6) {
            zone_sent.push_back(numbered(0x2A, number++, 200 * 1024));
            session.zone.send_stream(zone_sent.back());
        }
    }

    bool const done = session.run_until(
        [&] {
            // Finished only when the zone has nothing left to send, the client's resend list is
            // empty, and both sides have delivered at least as many messages as were sent.
            return session.zone.idle() && session.client.link().sequencer().resend_list().empty()
                && session.client.game_packets().size() >= zone_sent.size()
                && session.zone.delivered().size() >= client_sent.size();
        },
        600'000);
    ASSERT_TRUE(done) << "zone idle " << session.zone.idle() << ", client delivered "
                      << session.client.game_packets().size() << "/" << zone_sent.size() << ", zone delivered "
                      << session.zone.delivered().size() << "/" << client_sent.size();

    EXPECT_TRUE(session.client.errors().empty()) << session.client.errors().front();
    ASSERT_EQ(session.client.game_packets().size(), zone_sent.size());
    // Compared one by one, so a failure names the first packet that is missing or out of order.
    for (std::size_t i = 0; i < zone_sent.size(); ++i)
        ASSERT_EQ(session.client.game_packets()[i], zone_sent[i]) << "packet " << i;
    EXPECT_EQ(session.zone.delivered(), client_sent);
    EXPECT_FALSE(session.client.link().sequencer().has_ordered_packet());
    EXPECT_EQ(session.client.link().sequencer().stream_bytes_received(), 0u);

    // The link really was hostile in both directions.
    auto const& stats = session.wire.stats();
    // The thresholds show that more than a tenth of the datagrams were dropped and more than a
    // twentieth duplicated, with at least one overtaken.
    EXPECT_GT(stats.dropped, stats.sent / 10);
    EXPECT_GT(stats.duplicated, stats.sent / 20);
    EXPECT_GT(stats.overtaken, 0u);
    EXPECT_GT(session.zone.duplicate_reliables(), 0u);
    EXPECT_GT(session.zone.resends(), 0u);
}

// The bool parameter selects whether the test zone encrypts. The names label each run.
INSTANTIATE_TEST_SUITE_P(KeyExchange, LossyLinkSession, testing::Values(true, false),
    [](testing::TestParamInfo<bool> const& param) { return param.param ? "Encrypted" : "Plain"; });

// The key exchange, then a packet from the client: the zone sends nothing reliable before the client spoke.
void start_talking(Session& session)
{
    session.client.start(session.now_ms);
    ASSERT_TRUE(session.run_until([&] { return session.client.key_seen(); }, 30'000));
    ASSERT_TRUE(session.client.link()
                    .send_reliable(packet::PacketBuffer::copy_of(Bytes { 0x09, 1 }), session.now_ms)
                    .has_value());
}

// Steps until the zone heard the client's cancel and has nothing left to send, and a game packet arrived. The zone
// answers the cancel reliably, so once it is idle the client has taken that answer, which ends the cancel.
bool run_until_the_cancel_is_over(Session& session)
{
    return session.run_until(
        [&] {
            // cancel_requests > 0 shows the zone heard the cancel.
            return session.zone.cancel_requests() > 0 && session.zone.idle() && !session.client.game_packets().empty();
        },
        120'000);
}

// The client cancels a 300 KB stream once more than 20'000 bytes have arrived. Only the packet
// queued after the stream reaches the game, and exactly one cancel reaches the zone despite loss
// and duplication.
TEST(LossyLinkStreamCancel, ACancelledStreamIsDroppedAndLaterPacketsStillArrive)
{
    Session session(test::LossyLinkOptions { 0.2, 0.1, 5.0, 90.0, 0x5EED'0002 }, true);
    ASSERT_NO_FATAL_FAILURE(start_talking(session));

    Bytes const map = numbered(0x2A, 1, 300 * 1024);
    session.zone.send_stream(map);
    ASSERT_TRUE(
        session.run_until([&] { return session.client.link().sequencer().stream_bytes_received() > 20'000; }, 60'000));
    ASSERT_TRUE(session.client.link().cancel_stream(session.now_ms).has_value());
    Bytes const after = numbered(0x05, 2, 40);
    session.zone.send_reliable(after);

    ASSERT_TRUE(run_until_the_cancel_is_over(session));
    EXPECT_EQ(session.zone.cancel_requests(), 1u);
    EXPECT_EQ(session.client.game_packets(), std::vector<Bytes> { after });
    EXPECT_EQ(session.client.link().sequencer().stream_bytes_received(), 0u);
    EXPECT_TRUE(session.client.errors().empty());
}

// A stream too large for its type is cancelled by the client on its own; what the zone sends after it arrives.
TEST(LossyLinkStreamCancel, AStreamPastItsCapIsCancelledAndLaterPacketsStillArrive)
{
    Session session(test::LossyLinkOptions { 0.2, 0.1, 5.0, 90.0, 0x5EED'0003 }, true);
    ASSERT_NO_FATAL_FAILURE(start_talking(session));

    // One byte over MESSAGE_CAP_BYTES. The client refuses the stream on its first piece and
    // cancels it unasked, and the expected error below names the 524288-byte cap for type 47.
    Bytes const list = numbered(0x2F, 1, packet::MESSAGE_CAP_BYTES + 1);
    session.zone.send_stream(list);
    Bytes const after = numbered(0x05, 2, 40);
    session.zone.send_reliable(after);

    ASSERT_TRUE(run_until_the_cancel_is_over(session));
    EXPECT_EQ(session.zone.cancel_requests(), 1u);
    EXPECT_EQ(session.client.game_packets(), std::vector<Bytes> { after });
    EXPECT_EQ(session.client.errors(),
        std::vector<std::string> { "Cancelling a stream of 524289 bytes: packet type 47 is capped at 524288 bytes" });
}

}
}
