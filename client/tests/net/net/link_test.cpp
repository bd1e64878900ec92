/*
 * Tests for Link, which writes datagrams through a DatagramSink, encrypts them with its crypt
 * state, keeps reliable packets in its sequencer's resend list, splits large messages into chunks,
 * acknowledges incoming reliable packets and handles stream cancels and caps. Each test builds a
 * Link over a new RecordingSink. That sink keeps every datagram it accepts and refuses chosen
 * attempts, so a test can read exactly what went on the wire and make one chosen send fail. Where
 * encryption matters, the test sets the crypt state with crypt_fresh_state and then crypt_init
 * before it sends anything.
 */
#include "net/link.h"

#include "support/opaque_game_packet.h"
#include "support/test_zone/zone_cipher.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using P = IncomingPacket;
using packet::PacketBuffer;
using packet::SendErrorKind;

// Records every datagram; refuses the sends listed in `failing_sends` (counted from 0).
class RecordingSink final : public DatagramSink {
public:
    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        // The attempt index rises on every call, refused ones included, so failing_sends counts
        // attempts, not recorded datagrams. The first call is index 0.
        std::size_t const index = m_attempts++;
        if (std::find(failing_sends.begin(), failing_sends.end(), index) != failing_sends.end())
            return Unexpected(std::make_error_code(std::errc::network_unreachable));
        sent.emplace_back(datagram.begin(), datagram.end());
        return {};
    }

    // Only accepted datagrams, copied, in the order they were sent.
    std::vector<Bytes> sent;
    std::vector<std::size_t> failing_sends;

private:
    std::size_t m_attempts { 0 };
};

// Copies the bytes into a PacketBuffer the packet owns, so the test's vector can be compared with
// it afterwards.
OutgoingPacket packet_of(Bytes const& bytes) { return PacketBuffer::copy_of(bytes); }

// Byte i is i * 3 + 1 taken mod 256, so message_of(3) is {1, 4, 7}. A piece that is lost, repeated
// or out of place changes the joined bytes.
Bytes message_of(std::size_t length)
{
    Bytes message(length);
    for (std::size_t i = 0; i < length; ++i)
        message[i] = static_cast<uint8_t>(i * 3 + 1);
    return message;
}

// An empty packet is refused before it reaches the sink and is not counted. A send the sink
// refuses is still counted, and it reports IoError with the message of the error_code. An
// unreliable packet with no session key goes out exactly as given, with no core header.
TEST(Link, SendUnreliableRefusesEmptyPacketsAndCountsEverySend)
{
    RecordingSink sink;
    Link link(sink);
    auto const empty = link.send_unreliable(PacketBuffer {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, SendErrorKind::InvalidPacketSize);
    EXPECT_EQ(link.packets_sent(), 0u);
    EXPECT_TRUE(sink.sent.empty());

    // Index 0 is this send, because the empty packet never reached the sink.
    sink.failing_sends = { 0 };
    auto const failed = link.send_unreliable(packet_of({ 0x2A, 1 }));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, SendErrorKind::IoError);
    EXPECT_EQ(packet::to_string(failed.error()), std::make_error_code(std::errc::network_unreachable).message());
    EXPECT_EQ(link.packets_sent(), 1u);

    ASSERT_TRUE(link.send_unreliable(packet_of({ 0x2A, 2 })).has_value());
    EXPECT_EQ(link.packets_sent(), 2u);
    EXPECT_EQ(sink.sent, (std::vector<Bytes> { { 0x2A, 2 } }));
}

// The datagram is encrypted, but the caller's PacketBuffer is left unchanged. The check uses the
// zone's own cipher, so both sides must agree on the bytes.
TEST(Link, SendsEncryptedAndLeavesTheCallersPacketPlain)
{
    constexpr uint32_t client_key = 0u - 0x0BAD'CAFEu;
    RecordingSink sink;
    Link link(sink);
    // crypt() hands back the link's state for writing, so the test can install a new key in place.
    link.crypt() = crypt_fresh_state(client_key);
    ASSERT_TRUE(crypt_init(link.crypt(), 0x0BAD'CAFE));
    Bytes const plain = message_of(40);
    auto const packet = packet_of(plain);
    ASSERT_TRUE(link.send_unreliable(packet).has_value());
    EXPECT_EQ(Bytes(packet.bytes().begin(), packet.bytes().end()), plain);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(test::ZoneCipher(0x0BAD'CAFE).decrypt(sink.sent[0]), plain);

    // The zone answered with the client key: everything travels plain.
    link.crypt() = crypt_fresh_state(client_key);
    // A server key equal to the client key leaves the session key at 0, so the same packet now
    // goes out byte for byte.
    ASSERT_TRUE(crypt_init(link.crypt(), client_key));
    ASSERT_TRUE(link.send_unreliable(packet).has_value());
    EXPECT_EQ(sink.sent[1], plain);
}

// send_reliable reports the failed write, but the packet has already entered the resend list. At
// 601 ms it is resent with the reliable header 0x00 0x03 and a four-byte id, here 0, in front of
// the payload.
TEST(Link, AReliablePacketWhoseFirstSendFailsIsStillResent)
{
    RecordingSink sink;
    sink.failing_sends = { 0 };
    Link link(sink);
    auto const sent = link.send_reliable(packet_of({ 0x2A, 7 }), 0.0);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(link.sequencer().resend_list().size(), 1u);
    ASSERT_TRUE(link.resend_due(601.0).has_value());
    EXPECT_EQ(sink.sent, (std::vector<Bytes> { { 0x00, 0x03, 0, 0, 0, 0, 0x2A, 7 } }));
}

TEST(Link, AFailedResendEndsThePass)
{
    RecordingSink sink;
    Link link(sink);
    for (uint8_t i = 0; i < 3; ++i)
        ASSERT_TRUE(link.send_reliable(packet_of({ 0x2A, i }), 0.0).has_value());
    // Attempts 0 to 2 were the first sends, so the pass resends at 3, fails at 4 and does not try
    // the third packet.
    sink.failing_sends = { 4 };
    auto const pass = link.resend_due(700.0);
    ASSERT_FALSE(pass.has_value());
    EXPECT_EQ(pass.error().kind, SendErrorKind::IoError);
    // The first resend went, the second failed, the third waits; all three were re-stamped.
    EXPECT_EQ(sink.sent.size(), 4u);
    for (auto const& entry : link.sequencer().resend_list())
        EXPECT_EQ(entry.send_time_ms, 700.0);
}

// A message of up to 514 bytes goes as a single reliable packet. A longer one is cut into 512-byte
// pieces: each piece but the last carries the inner kind 0x08 and the last carries 0x09. For
// example, 1025 bytes become 512 + 512 + 1. Each piece is its own reliable packet, so datagram[2]
// holds ids 0, 1, 2.
TEST(Link, LargeMessagesGoInChunksOf512Bytes)
{
    struct Case {
        std::size_t length;
        std::vector<std::pair<uint8_t, std::size_t>> packets; // core kind (0 for a plain payload) and piece size
    };
    Case const cases[] = {
        { 1, { { 0, 1 } } },
        { 514, { { 0, 514 } } },
        { 515, { { 0x08, 512 }, { 0x09, 3 } } },
        { 766, { { 0x08, 512 }, { 0x09, 254 } } },
        { 1024, { { 0x08, 512 }, { 0x09, 512 } } },
        { 1025, { { 0x08, 512 }, { 0x08, 512 }, { 0x09, 1 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.length);
        RecordingSink sink;
        Link link(sink);
        Bytes const message = message_of(c.length);
        ASSERT_TRUE(link.send_large_reliable(message, 0.0).has_value());
        ASSERT_EQ(sink.sent.size(), c.packets.size());
        Bytes joined;
        for (std::size_t i = 0; i < c.packets.size(); ++i) {
            auto const& datagram = sink.sent[i];
            auto const [kind, piece] = c.packets[i];
            ASSERT_EQ(datagram[1], 0x03);
            EXPECT_EQ(datagram[2], static_cast<uint8_t>(i));
            // Six bytes are the reliable wrapper, 0x00 0x03 and the id. A chunk adds two more:
            // 0x00 and its kind.
            std::size_t header = 6;
            if (kind != 0) {
                EXPECT_EQ(datagram[6], 0x00);
                EXPECT_EQ(datagram[7], kind);
                header = 8;
            }
            EXPECT_EQ(datagram.size(), header + piece);
            joined.insert(joined.end(), datagram.begin() + static_cast<std::ptrdiff_t>(header), datagram.end());
        }
        EXPECT_EQ(joined, message);
    }

    RecordingSink sink;
    Link link(sink);
    // An empty message is refused as EmptyReliablePacket, not sent as an empty reliable packet.
    auto const empty = link.send_large_reliable({}, 0.0);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, SendErrorKind::EmptyReliablePacket);
}

// 1200 bytes split into pieces of 512, 512 and 176. The second write fails, yet the third is still
// sent, and all three stay queued for resending.
TEST(Link, AFailedChunkDoesNotStopTheOthers)
{
    RecordingSink sink;
    sink.failing_sends = { 1 };
    Link link(sink);
    ASSERT_TRUE(link.send_large_reliable(message_of(1200), 0.0).has_value());
    EXPECT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(link.sequencer().resend_list().size(), 3u);
}

// With the limits {4, 1 << 20}, id 4 is neither acknowledged nor kept. Each copy of id 2 is
// acknowledged. Packets are released only in id order, starting from 0.
TEST(Link, ReliablePacketsAreAcknowledgedUnlessBeyondTheWindow)
{
    RecordingSink sink;
    Link link(sink, packet::SequencerLimits { 4, 1 << 20 }, test::keep_game_bytes);
    auto const payload = [](uint32_t id) { return Bytes { 0x2A, static_cast<uint8_t>(id) }; };
    auto const reliable = [&](uint32_t id) { return P::Reliable { id, PacketBuffer::copy_of(payload(id)) }; };
    ASSERT_TRUE(link.handle_link_packet(reliable(2), 0.0).has_value());
    ASSERT_TRUE(link.handle_link_packet(reliable(2), 0.0).has_value());
    ASSERT_TRUE(link.handle_link_packet(reliable(4), 0.0).has_value());
    // An acknowledgement is 0x00 0x04 followed by the four-byte id. The duplicate gets its own
    // acknowledgement.
    std::vector<Bytes> const acks_of_2 { { 0x00, 0x04, 2, 0, 0, 0 }, { 0x00, 0x04, 2, 0, 0, 0 } };
    EXPECT_EQ(sink.sent, acks_of_2);
    EXPECT_FALSE(link.sequencer().has_ordered_packet()) << "id 2 waits for ids 0 and 1";

    // A failed acknowledgement is only logged; the payload is kept.
    sink.failing_sends = { 2 };
    ASSERT_TRUE(link.handle_link_packet(reliable(0), 0.0).has_value());
    ASSERT_TRUE(link.handle_link_packet(reliable(1), 0.0).has_value());
    std::vector<Bytes> released;
    while (link.sequencer().has_ordered_packet())
        released.push_back(test::kept_game_bytes(link.sequencer().next_ordered_packet().get_if<P::Game>()->packet));
    EXPECT_EQ(released, (std::vector<Bytes> { payload(0), payload(1), payload(2) })) << "id 4 was not kept";
}

TEST(Link, AcknowledgementsAndCancels)
{
    RecordingSink sink;
    Link link(sink);
    ASSERT_TRUE(link.send_reliable(packet_of({ 0x2A }), 0.0).has_value());
    ASSERT_TRUE(link.handle_link_packet(P::Ack { 0 }, 300.0).has_value());
    EXPECT_TRUE(link.sequencer().resend_list().empty());
    // The Ack for id 0, arriving at 300 ms, empties the resend list and changes the timeout to 612
    // ms.
    EXPECT_EQ(link.sequencer().resend_timeout_ms(), 212 + 4 * 100) << "the round trip of 300 ms was sampled";

    ASSERT_TRUE(link.handle_link_packet(P::StreamChunk { 100, PacketBuffer::copy_of(Bytes(50, 1)) }, 0.0).has_value());
    EXPECT_EQ(link.sequencer().stream_bytes_received(), 50u);
    ASSERT_TRUE(link.cancel_stream(10.0).has_value());
    // The cancel is the link's second reliable packet, id 1, and its payload is 0x00 0x0B.
    EXPECT_EQ(sink.sent.back(), (Bytes { 0x00, 0x03, 1, 0, 0, 0, 0x00, 0x0B }));
    // Pieces are dropped until the zone acknowledges the cancel, and taken again after.
    ASSERT_TRUE(link.handle_link_packet(P::StreamChunk { 100, PacketBuffer::copy_of(Bytes(50, 1)) }, 15.0).has_value());
    EXPECT_EQ(link.sequencer().stream_bytes_received(), 0u);
    ASSERT_TRUE(link.handle_link_packet(P::CancelStreamAck {}, 20.0).has_value());

    ASSERT_TRUE(link.handle_link_packet(P::StreamChunk { 100, PacketBuffer::copy_of(Bytes(50, 1)) }, 0.0).has_value());
    EXPECT_EQ(link.sequencer().stream_bytes_received(), 50u);
    // A cancel from the zone drops the bytes received so far and is answered at once, unreliably,
    // with 0x00 0x0C.
    ASSERT_TRUE(link.handle_link_packet(P::CancelStream {}, 30.0).has_value());
    EXPECT_EQ(link.sequencer().stream_bytes_received(), 0u);
    EXPECT_EQ(sink.sent.back(), (Bytes { 0x00, 0x0C }));
}

TEST(Link, MessagesPastTheirCapComeBackToTheCallerAndAStreamIsCancelled)
{
    RecordingSink sink;
    // Every message above 600 bytes is refused here. Two 400-byte pieces total 800, and a stream
    // announced at 601 bytes is too large on its first piece.
    Link link(sink, packet::SequencerLimits { 1024, 600, 600 });
    auto const piece = PacketBuffer::copy_of(Bytes(400, 1));
    ASSERT_TRUE(link.handle_link_packet(P::ChunkBody { piece }, 0.0).has_value());
    auto const over = link.handle_link_packet(P::ChunkTail { piece }, 0.0);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, ReassemblyError::Kind::ChunkedMessageTooLarge);
    EXPECT_TRUE(sink.sent.empty()) << "a chunked message is only dropped";

    auto const stream = link.handle_link_packet(P::StreamChunk { 601, piece }, 10.0);
    ASSERT_FALSE(stream.has_value());
    EXPECT_EQ(stream.error().kind, ReassemblyError::Kind::StreamTooLarge);
    ASSERT_EQ(sink.sent.size(), 1u);
    // The stream cancel is the link's first reliable packet, so its id is 0.
    EXPECT_EQ(sink.sent.back(), (Bytes { 0x00, 0x03, 0, 0, 0, 0, 0x00, 0x0B })) << "the cancel goes reliably";
    ASSERT_TRUE(link.handle_link_packet(P::StreamChunk { 601, piece }, 20.0).has_value());
    EXPECT_EQ(link.sequencer().stream_bytes_received(), 0u) << "the stream's further pieces are dropped";
}

TEST(Link, DecryptsAndCountsReceivedDatagrams)
{
    RecordingSink sink;
    Link link(sink);
    link.crypt() = crypt_fresh_state(0u - 77u);
    ASSERT_TRUE(crypt_init(link.crypt(), 77));
    Bytes const plain { 0x00, 0x04, 9, 0, 0, 0 };
    auto datagram = test::ZoneCipher(77).encrypt(plain);
    // The datagram is decrypted in place and counted as received.
    link.decrypt_received(datagram);
    EXPECT_EQ(datagram, plain);
    EXPECT_EQ(link.packets_received(), 1u);
}

TEST(Link, TheSendTraceNeverShowsALoginPassword)
{
    // A login packet is type 0x09, with the name at bytes 2 to 33 and the password at bytes 34 to
    // 65. Here the password bytes run from 200 to 231, so any of those numbers in the trace would
    // show it.
    Bytes login(101, 0);
    login[0] = 0x09;
    for (std::size_t i = 0; i < 32; ++i) {
        login[2 + i] = i < 4 ? static_cast<uint8_t>('a' + i) : 0; // name "abcd"
        login[34 + i] = static_cast<uint8_t>(200 + (i % 50)); // password bytes 200..
    }
    // The same login wrapped in a reliable packet with id 1, so the password sits 6 bytes further
    // in.
    Bytes wrapped(6 + login.size());
    wrapped[1] = 0x03;
    wrapped[2] = 1;
    std::copy(login.begin(), login.end(), wrapped.begin() + 6);
    // Cut off after 40 bytes, this packet holds only the first 6 password bytes. It must still be
    // hidden.
    Bytes const short_login(login.begin(), login.begin() + 40);

    struct Case {
        char const* name;
        Bytes bytes;
    };
    Case const cases[] = {
        { "login packet", login },
        { "login inside a reliable packet", wrapped },
        { "truncated login", short_login },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const line = format_sent_packet_trace(c.bytes);
        EXPECT_NE(line.find("<password hidden>"), std::string::npos) << line;
        for (int value = 200; value < 250; ++value)
            ASSERT_EQ(line.find(std::to_string(value)), std::string::npos) << line;
        // The name bytes 'a' to 'd' stay visible as 97, 98, 99, 100.
        EXPECT_NE(line.find("97, 98, 99, 100"), std::string::npos) << line;
    }
    // Any other packet is printed as its byte values in decimal. A 200 after type 0x2A is shown,
    // because that packet is not a login.
    EXPECT_EQ(format_sent_packet_trace(Bytes { 0x00, 0x04, 1, 0, 0, 0 }), "Send [0, 4, 1, 0, 0, 0]");
    EXPECT_EQ(format_sent_packet_trace(Bytes { 0x09 }), "Send [9]");
    EXPECT_EQ(format_sent_packet_trace(Bytes { 0x2A, 200 }), "Send [42, 200]");
}

}
}
