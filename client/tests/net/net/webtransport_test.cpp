// The WebTransport transport without a network: its datagram send and session slot, its one read over the
// stream and datagram queues, and a connection on it from the handshake to a file that arrives on the stream.
#include "net/connection.h"
#include "net/webtransport.h"

#include "support/log_capture.h"
#include "support/test_zone/zone_cipher.h"
#include "support/wire_builder.h"
#include "support/wire_bytes.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using test::WireBuilder;

// The platform's session as the transport sees it: it records datagrams, or fails with a set error.
class RecordingSession final : public WebTransportSession {
public:
    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        if (failure)
            return Unexpected(*failure);
        sent.emplace_back(datagram.begin(), datagram.end());
        return {};
    }
    std::vector<Bytes> sent;
    std::optional<std::error_code> failure;
};

Bytes bytes_of(packet::PacketBuffer const& packet) { return Bytes(packet.bytes().begin(), packet.bytes().end()); }

Bytes wt_data_frame(Bytes const& payload)
{
    return WireBuilder().u32(static_cast<uint32_t>(payload.size())).u8(0).bytes(payload);
}

TEST(WebTransportTransport, DatagramsNeedAnEstablishedSession)
{
    WebTransportShared shared;
    RecordingSession session;
    Bytes const datagram { 0x00, 0x01, 0x02 };

    auto const before = send_datagram(shared, datagram);
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error().message(), "WebTransport is not connected");
    EXPECT_EQ(before.error(), std::errc::not_connected);
    EXPECT_FALSE(shared.ready());

    shared.establish(&session);
    EXPECT_TRUE(shared.ready());
    ASSERT_TRUE(send_datagram(shared, datagram).has_value());
    EXPECT_EQ(session.sent, std::vector<Bytes> { datagram });

    // A platform failure comes back with its own text.
    session.failure = make_error_code(WebTransportErrc::DatagramTooLarge);
    auto const refused = send_datagram(shared, datagram);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "the datagram is larger than the WebTransport session accepts");

    shared.clear_session();
    EXPECT_EQ(send_datagram(shared, datagram).error(), std::errc::not_connected);
}

TEST(WebTransportTransport, FileRequestsQueueAsFramesUntilTheQueueCloses)
{
    int wakes = 0;
    WebTransportShared shared([&wakes] { ++wakes; });
    Bytes const request { 0x0C, 0x02, 0x00 };
    send_control_frame(shared, "arena.lvz", 0x1234, 2, request);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(shared.outgoing.take_all(), std::vector<Bytes> { build_control_frame("arena.lvz", 0x1234, 2, request) });
    EXPECT_TRUE(shared.outgoing.take_all().empty());

    shared.outgoing.close();
    send_control_frame(shared, "arena.lvz", 0x1234, 2, request);
    EXPECT_EQ(wakes, 1) << "a closed queue drops the frame without waking anyone";
    EXPECT_TRUE(shared.outgoing.take_all().empty());
}

// One read at a time, in the order: a chunk of a buffered frame, then one stream item, then datagrams.
TEST(WebTransportTransport, AReadTakesStreamChunksBeforeDatagramsAndSkipsStaleDatagrams)
{
    std::vector<std::size_t> taken;
    WebTransportShared shared({}, [&taken](std::size_t count) { taken.push_back(count); });
    StreamFrameBuffer frames;
    auto const datagram = [](double received_ms, uint8_t tag) {
        return ReceivedPacket::data(received_ms, packet::PacketBuffer::copy_of(Bytes { 0x00, 0x05, tag }));
    };
    shared.datagrams.push(datagram(100.0, 1)); // 1500 ms old at the read: stale
    shared.datagrams.push(datagram(1000.0, 2)); // exactly 1000 ms old: fresh
    shared.datagrams.push(datagram(1900.0, 3));
    Bytes const payload(600, 0x77);
    shared.stream.push_bytes(wt_data_frame(payload));

    constexpr double NOW = 2000.0;
    std::vector<std::pair<Bytes, bool>> reads;
    for (int i = 0; i < 5; ++i) {
        auto read = receive_webtransport(shared, frames, NOW);
        ASSERT_TRUE(read.has_value());
        if (!*read)
            break;
        EXPECT_DOUBLE_EQ((*read)->received_ms, (*read)->encrypted ? (*read)->received_ms : NOW);
        reads.emplace_back(bytes_of((*read)->packet), (*read)->encrypted);
    }
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].first.size(), 520u);
    EXPECT_FALSE(reads[0].second) << "stream chunks are plain";
    EXPECT_EQ(reads[1].first.size(), 6u + 86u);
    EXPECT_EQ(reads[2], std::make_pair(Bytes { 0x00, 0x05, 2 }, true));
    EXPECT_EQ(reads[3], std::make_pair(Bytes { 0x00, 0x05, 3 }, true));
    EXPECT_EQ(taken, std::vector<std::size_t> { payload.size() + 5 }) << "the platform hears of the bytes taken";
    EXPECT_EQ(shared.datagrams.size(), 0u);
}

// A frame that arrives in many reads comes out as soon as its last read is queued, not one read per call, and
// while a frame is still incomplete the datagrams behind it are read.
TEST(WebTransportTransport, AFrameInManyReadsComesOutInOneReceiveAndDatagramsStillFlow)
{
    WebTransportShared shared;
    StreamFrameBuffer frames;
    Bytes const frame = wt_data_frame(Bytes(2000, 0x33));
    auto const piece = [&](std::size_t from, std::size_t to) {
        shared.stream.push_bytes(
            Bytes(frame.begin() + static_cast<std::ptrdiff_t>(from), frame.begin() + static_cast<std::ptrdiff_t>(to)));
    };
    piece(0, 700);
    shared.datagrams.push(ReceivedPacket::data(0.0, packet::PacketBuffer::copy_of(Bytes { 0x00, 0x05, 9 })));
    auto const datagram = receive_webtransport(shared, frames, 10.0);
    ASSERT_TRUE(datagram.has_value() && datagram->has_value());
    EXPECT_TRUE((*datagram)->encrypted) << "the incomplete frame waits; the datagram does not";

    piece(700, 1400);
    piece(1400, 1800);
    piece(1800, frame.size());
    auto const chunk = receive_webtransport(shared, frames, 10.0);
    ASSERT_TRUE(chunk.has_value() && chunk->has_value());
    EXPECT_FALSE((*chunk)->encrypted);
    EXPECT_EQ((*chunk)->packet.size(), 520u);
    EXPECT_EQ(shared.stream.queued_bytes(), 0u);
}

// Frames of an unknown kind are dropped as they are read; a zone sending nothing else in many reads (each taken
// read giving the zone room for more) must not have them pile up in the frame buffer.
TEST(WebTransportTransport, FramesOfUnknownKindsDoNotPileUp)
{
    test::LogCapture log;
    WebTransportShared shared;
    StreamFrameBuffer frames;
    Bytes unknown_kinds;
    for (int i = 0; i < 100; ++i) {
        Bytes const frame = WireBuilder().u32(0).u8(9);
        unknown_kinds.insert(unknown_kinds.end(), frame.begin(), frame.end());
    }
    for (int read = 0; read < 50; ++read)
        shared.stream.push_bytes(unknown_kinds);
    shared.stream.push_bytes(wt_data_frame({ 7 }));
    auto const chunk = receive_webtransport(shared, frames, 0.0);
    ASSERT_TRUE(chunk.has_value() && chunk->has_value());
    EXPECT_EQ(bytes_of((*chunk)->packet), Bytes(WireBuilder().u8(0).u8(0x0A).u32(1).u8(7)));
    EXPECT_EQ(frames.buffered(), 0u);
    // Each dropped frame is a record; after ten a second the log folds them.
    constexpr std::string_view UNKNOWN = "WebTransport: unknown control value 9 in stream data.";
    EXPECT_LE(log.count("quellix::net::stream_frames", UNKNOWN), 5000u / 10);

    // Also when nothing else follows: a read takes every piece and holds none of them.
    for (int read = 0; read < 50; ++read)
        shared.stream.push_bytes(unknown_kinds);
    auto const nothing = receive_webtransport(shared, frames, 0.0);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());
    EXPECT_EQ(frames.buffered(), 0u);
    EXPECT_EQ(shared.stream.queued_bytes(), 0u);
    log.stop();
    EXPECT_EQ(log.count_with_folds("quellix::net::stream_frames", UNKNOWN), 10'000u);
}

TEST(WebTransportTransport, TheStreamsEndIsTheReceiveError)
{
    struct Case {
        char const* name;
        std::optional<std::error_code> error;
        std::string text;
    };
    Case const cases[] = {
        { "a closed stream ends the session as the proxy's receive failure", std::nullopt,
            "Failed to receive data from proxy." },
        { "a read error is returned as it is", make_error_code(WebTransportErrc::StreamReset),
            "the zone cut off the WebTransport stream" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        WebTransportShared shared;
        StreamFrameBuffer frames;
        shared.stream.push_bytes(wt_data_frame({ 1, 2 }));
        if (c.error)
            shared.stream.push_error(*c.error);
        else
            shared.stream.close();
        shared.stream.push_bytes({ 9, 9 }); // nothing after the end is kept
        auto const first = receive_webtransport(shared, frames, 0.0);
        ASSERT_TRUE(first.has_value() && first->has_value()) << "bytes before the end are still delivered";
        auto const ended = receive_webtransport(shared, frames, 0.0);
        ASSERT_FALSE(ended.has_value());
        EXPECT_EQ(packet::to_string(ended.error()), c.text);
        EXPECT_EQ(
            packet::to_string(receive_webtransport(shared, frames, 0.0).error()), "Failed to receive data from proxy.")
            << "after the end the stream reads as closed";
    }
}

TEST(WebTransportTransport, TheDatagramQueueIsBounded)
{
    WebTransportShared shared;
    for (std::size_t i = 0; i < WEBTRANSPORT_DATAGRAM_QUEUE_CAPACITY + 10; ++i)
        shared.datagrams.push(ReceivedPacket::data(0.0, packet::PacketBuffer::copy_of(Bytes { 0, 5 })));
    EXPECT_EQ(shared.datagrams.size(), WEBTRANSPORT_DATAGRAM_QUEUE_CAPACITY);
    EXPECT_EQ(shared.datagrams.dropped_full(), 10u);
    // All of them stale: one read looks at no more than it may and returns nothing.
    StreamFrameBuffer frames;
    auto const read = receive_webtransport(shared, frames, 5000.0);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->has_value());
    EXPECT_EQ(shared.datagrams.size(), WEBTRANSPORT_DATAGRAM_QUEUE_CAPACITY - WEBTRANSPORT_DATAGRAMS_PER_RECEIVE);
}

// A connection on a WebTransport transport whose session the test establishes, with the zone's side written
// from the rules: the key exchange waits for the session, and a file asked for arrives on the stream.
struct WebTransportRig {
    WebTransportRig()
    {
        auto shared_part = std::make_shared<WebTransportShared>();
        shared = shared_part.get();
        connection.emplace(Transport::webtransport(WebTransport(std::move(shared_part))), now);
    }

    double now { 1000.0 };
    WebTransportShared* shared { nullptr };
    RecordingSession session;
    std::optional<Connection> connection;
};

TEST(WebTransportConnection, TheHandshakeWaitsForTheSessionAndFilesComeOnTheStream)
{
    WebTransportRig rig;
    auto& connection = *rig.connection;
    connection.tick(rig.now);
    EXPECT_EQ(connection.phase(), ConnectionPhase::Initialization) << "no key request before the session";
    // Without a session a file request goes reliably, and the send fails as not connected.
    connection.request_file("map.lvl", 1, 0, rig.now);
    EXPECT_TRUE(rig.shared->outgoing.take_all().empty());

    rig.shared->establish(&rig.session);
    connection.tick(rig.now);
    ASSERT_EQ(connection.phase(), ConnectionPhase::EncryptionHandshake);
    ASSERT_EQ(rig.session.sent.size(), 1u);
    ASSERT_EQ(rig.session.sent[0].size(), 8u);
    uint32_t const client_key = test::read_u32(rig.session.sent[0], 2);
    EXPECT_EQ(rig.session.sent[0], Bytes(WireBuilder().u8(0).u8(1).u32(client_key).u16(1)));

    // The zone turns encryption on with the negated key; its answer comes as a datagram.
    uint32_t const server_key = 0u - client_key;
    rig.shared->datagrams.push(
        ReceivedPacket::data(rig.now, packet::PacketBuffer::copy_of(Bytes(WireBuilder().u8(0).u8(2).u32(server_key)))));
    auto const answer = connection.poll(rig.now);
    ASSERT_TRUE(answer.packet() && answer.packet()->is<packet::IncomingPacket::EncryptionResponse>());
    test::ZoneCipher const zone(server_key);

    // The lvz file's request goes on the stream, encrypted, not as a datagram.
    std::size_t const datagrams_before = rig.session.sent.size();
    connection.add_pending_file({ "zone.lvz", 0xABCD, 3 });
    connection.request_next_file(rig.now);
    auto const frames = rig.shared->outgoing.take_all();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(rig.session.sent.size(), datagrams_before);
    Bytes const sent_request(frames[0].begin() + 27, frames[0].end());
    EXPECT_EQ(frames[0], build_control_frame("zone.lvz", 0xABCD, 3, sent_request));
    EXPECT_EQ(zone.decrypt(sent_request), (Bytes { 0x0C, 0x03, 0x00 }));

    // The file (1200 bytes of data) arrives as one data frame, in two reads; the connection reassembles it from
    // its chunks into the server's file packet.
    Bytes const content(1200, 0x5A);
    Bytes const frame = wt_data_frame(WireBuilder(42).fixed_text("zone.lvz", 16).bytes(content));
    rig.shared->stream.push_bytes(Bytes(frame.begin(), frame.begin() + 700));
    rig.shared->stream.push_bytes(Bytes(frame.begin() + 700, frame.end()));
    std::optional<ConnectionEvent> file;
    for (int i = 0; i < 20 && !file; ++i) {
        auto event = connection.poll(rig.now);
        if (event.file)
            file = std::move(event);
    }
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->file->name, "zone.lvz");
    auto const* game = file->packet()->get_if<packet::IncomingPacket::Game>();
    ASSERT_NE(game, nullptr);
    auto const* map_file = game->packet.get_if<packet::ServerPacket::MapFile>();
    ASSERT_NE(map_file, nullptr);
    EXPECT_EQ(map_file->data.size(), content.size());
    EXPECT_TRUE(connection.pending_files().empty());

    // The zone ends the stream while the session plays: the connection is over with the proxy's failure.
    connection.set_phase(ConnectionPhase::Playing);
    rig.shared->stream.close();
    auto const lost = connection.poll(rig.now);
    ASSERT_NE(lost.error(), nullptr);
    EXPECT_EQ(packet::to_string(*lost.error()), "Failed to receive data from proxy.");
    EXPECT_EQ(connection.phase(), ConnectionPhase::Disconnected);
}

}
}
