/*
 * Checks parse_core_packet, which turns a datagram starting with 00 into one IncomingPacket
 * alternative chosen by its kind byte, and the builders for outgoing core packets. Each kind has
 * size bounds: a packet outside them becomes Error with invalid_core_size, and an unlisted kind
 * becomes unknown_core_kind. parse_packet sends datagrams that do not start with 00 to the game
 * parser it is given. One test also fixes the order of the variant's alternatives.
 */
#include "net/packet/core_packet.h"

#include "net/packet/s2c.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::net::packet {
namespace {

using Bytes = std::vector<uint8_t>;
using P = IncomingPacket;

// A core packet of `length` bytes: 00, the kind, then the bytes 2, 3, 4, ... (low byte of the offset).
Bytes core(uint8_t kind, std::size_t length)
{
    // Each byte holds its own offset, so a field read at offset k shows where it came from: a
    // 32-bit read at 2 gives 02 03 04 05 = 0x05040302.
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    bytes[0] = 0;
    if (length > 1)
        bytes[1] = kind;
    return bytes;
}

PacketBuffer tail_of(Bytes const& bytes, std::size_t offset)
{
    // Copies the bytes from offset onward to build the payload the parser is expected to return.
    return PacketBuffer::copy_of(std::span(bytes).subspan(offset));
}

// The cases show the size bounds. A reliable packet carries 1 to 520 payload bytes after its
// 6-byte header, and chunk bodies and clusters carry up to 520 after 2 bytes, with clusters
// needing at least one. A sync request of 14 bytes keeps bytes 6 to 13 as its extra. A kind-06
// packet of 34 bytes with "TMS1" at offset 10 becomes a precise sync reply, with its word at 14
// and 16 bytes from 18.
TEST(CorePacket, ParsesEveryKindAtItsLengthBounds)
{
    auto const key = core(0x02, 10);
    auto const reliable_short = core(0x03, 7);
    auto const reliable_long = core(0x03, 526);
    auto const sync_request_short = core(0x05, 13);
    auto const sync_request_long = core(0x05, 14);
    auto precise = core(0x06, 34);
    // Copies only the four characters, not the string literal's terminating NUL.
    std::copy_n("TMS1", 4, precise.begin() + 10);
    auto const chunk_empty = core(0x08, 2);
    auto const chunk_full = core(0x08, 522);
    auto const tail = core(0x09, 100);
    auto const stream = core(0x0A, 526);
    auto const cluster = core(0x0E, 3);
    auto const cluster_full = core(0x0E, 522);

    struct Case {
        char const* name;
        Bytes bytes;
        IncomingPacket expected;
    };
    Case const cases[] = {
        { "key response of 6 bytes", core(0x02, 6), P::EncryptionResponse { 0x0504'0302 } },
        { "key response ignores bytes after offset 6", key, P::EncryptionResponse { 0x0504'0302 } },
        { "reliable with one payload byte", reliable_short, P::Reliable { 0x0504'0302, tail_of(reliable_short, 6) } },
        { "reliable of 526 bytes", reliable_long, P::Reliable { 0x0504'0302, tail_of(reliable_long, 6) } },
        { "acknowledgement", core(0x04, 6), P::Ack { 0x0504'0302 } },
        { "sync request of 13 bytes has no extra", sync_request_short, P::SyncRequest { 0x0504'0302, {} } },
        { "sync request of 14 bytes keeps 8 extra bytes", sync_request_long,
            P::SyncRequest { 0x0504'0302, { 6, 7, 8, 9, 10, 11, 12, 13 } } },
        { "sync reply", core(0x06, 10), P::SyncReply { 0x0504'0302, 0x0908'0706 } },
        { "precise sync reply", precise,
            P::PreciseSyncReply { 0x1110'0F0E, { 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33 } } },
        { "disconnect", core(0x07, 2), P::Disconnect {} },
        { "disconnect with trailing bytes", core(0x07, 9), P::Disconnect {} },
        { "empty chunk body", chunk_empty, P::ChunkBody { PacketBuffer {} } },
        { "chunk body of 522 bytes", chunk_full, P::ChunkBody { tail_of(chunk_full, 2) } },
        { "chunk tail", tail, P::ChunkTail { tail_of(tail, 2) } },
        { "stream chunk of 526 bytes", stream, P::StreamChunk { 0x0504'0302, tail_of(stream, 6) } },
        { "stream chunk of 6 bytes", core(0x0A, 6), P::StreamChunk { 0x0504'0302, PacketBuffer {} } },
        { "cancel stream", core(0x0B, 2), P::CancelStream {} },
        { "cancel acknowledged", core(0x0C, 2), P::CancelStreamAck {} },
        { "cluster with one byte", cluster, P::Cluster { tail_of(cluster, 2) } },
        { "cluster of 522 bytes", cluster_full, P::Cluster { tail_of(cluster_full, 2) } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_core_packet(c.bytes);
        // Comparing alternative indices first gives a clear failure when the wrong kind is parsed,
        // before the full equality check.
        EXPECT_EQ(parsed.value.index(), c.expected.value.index());
        EXPECT_TRUE(parsed == c.expected);
    }
}

// An empty input and a lone 00 both give a size error for kind 0, while a full-length kind 0 is an
// unknown kind. Kind 1, which the client sends as its key request, is refused when received. The
// 34-byte kind-06 packet without "TMS1" fails on size.
TEST(CorePacket, RefusesBadKindsAndSizes)
{
    auto no_tms = core(0x06, 34);
    struct Case {
        char const* name;
        Bytes bytes;
        PacketError error;
        char const* text;
    };
    Case const cases[] = {
        { "one byte", { 0x00 }, PacketError::invalid_core_size(0), "invalid core packet size for kind 0" },
        { "no bytes", {}, PacketError::invalid_core_size(0), "invalid core packet size for kind 0" },
        { "kind 0", core(0x00, 8), PacketError::unknown_core_kind(0), "invalid core packet kind 0" },
        { "key request from the zone", core(0x01, 8), PacketError::unknown_core_kind(1), "invalid core packet kind 1" },
        { "kind 13", core(0x0D, 2), PacketError::unknown_core_kind(13), "invalid core packet kind 13" },
        { "kind 15", core(0x0F, 2), PacketError::unknown_core_kind(15), "invalid core packet kind 15" },
        { "kind 255", core(0xFF, 2), PacketError::unknown_core_kind(255), "invalid core packet kind 255" },
        { "key response of 5 bytes", core(0x02, 5), PacketError::invalid_core_size(2),
            "invalid core packet size for kind 2" },
        { "reliable without payload", core(0x03, 6), PacketError::invalid_core_size(3),
            "invalid core packet size for kind 3" },
        { "reliable of 527 bytes", core(0x03, 527), PacketError::invalid_core_size(3),
            "invalid core packet size for kind 3" },
        { "acknowledgement of 5 bytes", core(0x04, 5), PacketError::invalid_core_size(4),
            "invalid core packet size for kind 4" },
        { "sync request of 5 bytes", core(0x05, 5), PacketError::invalid_core_size(5),
            "invalid core packet size for kind 5" },
        { "sync reply of 11 bytes", core(0x06, 11), PacketError::invalid_core_size(6),
            "invalid core packet size for kind 6" },
        { "sync reply of 34 bytes without TMS1", no_tms, PacketError::invalid_core_size(6),
            "invalid core packet size for kind 6" },
        { "chunk body of 523 bytes", core(0x08, 523), PacketError::invalid_core_size(8),
            "invalid core packet size for kind 8" },
        { "chunk tail of 523 bytes", core(0x09, 523), PacketError::invalid_core_size(9),
            "invalid core packet size for kind 9" },
        { "stream chunk of 5 bytes", core(0x0A, 5), PacketError::invalid_core_size(10),
            "invalid core packet size for kind 10" },
        { "stream chunk of 527 bytes", core(0x0A, 527), PacketError::invalid_core_size(10),
            "invalid core packet size for kind 10" },
        { "cluster of 2 bytes", core(0x0E, 2), PacketError::invalid_core_size(14),
            "invalid core packet size for kind 14" },
        { "cluster of 523 bytes", core(0x0E, 523), PacketError::invalid_core_size(14),
            "invalid core packet size for kind 14" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_core_packet(c.bytes);
        // get_if returns null unless the parse produced Error, so ASSERT_NE stops before the null
        // would be read.
        auto const* error = parsed.get_if<P::Error>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->error, c.error);
        EXPECT_EQ(to_string(error->error), c.text);
    }
}

// Ignores its input, so any result other than Ignored must come from parse_packet itself.
IncomingPacket parse_as_ignored(std::span<uint8_t const>) { return P::Ignored {}; }

TEST(CorePacket, ParsePacketSendsGamePacketsToTheGameParser)
{
    Bytes const game { 0x0D, 1, 2, 3, 4 };
    // A first byte of 0D is not a core packet, so it goes to the game parser, which here reads
    // 0x0201 and 0x0403. Core packets do not pass through the given parser, and empty input fails
    // before any parser runs.
    EXPECT_TRUE((parse_packet(game, parse_s2c_packet) == P::Game { ServerPacket::FrequencyChange { 0x0201, 0x0403 } }));
    EXPECT_TRUE(parse_packet(game, parse_as_ignored) == P::Ignored {});
    EXPECT_TRUE(parse_packet(core(0x07, 2), parse_as_ignored) == P::Disconnect {});
    EXPECT_TRUE(parse_packet({}, parse_s2c_packet) == P::Error { PacketError::invalid_core_size(0) });
}

// Fixes the alternatives' indices: EncryptionResponse at 0, Cluster at 12, then Game, Ignored and
// Error at 13 to 15. Reordering the variant fails this test.
TEST(CorePacket, TheVariantKeepsTheProtocolLayersOrder)
{
    EXPECT_EQ(IncomingPacket(P::EncryptionResponse {}).value.index(), 0u);
    EXPECT_EQ(IncomingPacket(P::Cluster {}).value.index(), 12u);
    EXPECT_EQ(IncomingPacket(P::Game { ServerPacket::EmptyPacket<2> {} }).value.index(), 13u);
    EXPECT_EQ(IncomingPacket(P::Ignored {}).value.index(), 14u);
    EXPECT_EQ(IncomingPacket(P::Error {}).value.index(), 15u);
}

// A key request is 00 01, the key little-endian, then 01 00. A reliable packet puts its sequence
// number as a 32-bit word before the payload. A disconnect is just its two header bytes.
TEST(CorePacket, Builders)
{
    Bytes const payload { 9, 8, 7 };
    struct Case {
        char const* name;
        OutgoingPacket packet;
        Bytes bytes;
    };
    Case const cases[] = {
        { "key request", build_encryption_request(0xFEDC'BA98), { 0x00, 0x01, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x00 } },
        { "acknowledgement", build_ack(0x0102'0304), { 0x00, 0x04, 0x04, 0x03, 0x02, 0x01 } },
        { "reliable", build_reliable(5, payload), { 0x00, 0x03, 0x05, 0x00, 0x00, 0x00, 9, 8, 7 } },
        { "disconnect", build_core_packet(CoreKind::Disconnect), { 0x00, 0x07 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bytes(c.packet.bytes().begin(), c.packet.bytes().end()), c.bytes);
    }
}

}
}
