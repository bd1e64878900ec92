// The core packet parser: fixed offsets and length checks, straight from the core packet catalogue.
#include "net/packet/core_packet.h"

#include "base/byte_reader.h"
#include "base/verify.h"

#include <algorithm>
#include <cstring>

namespace quellix::net::packet {

namespace {

// Every read below stays inside `bytes`: the length is checked before each fixed offset is read. The bytes are
// attacker-controlled; a reassembled packet may be up to the reassembly cap long, so each copied payload is
// bounded by the length rule of its kind, which keeps it within 520 bytes.
uint32_t read_u32_at(std::span<uint8_t const> bytes, std::size_t offset)
{
    // Callers check that `bytes` holds at least offset + 4 bytes first, so the reader always finds
    // its four bytes and `value()` has a value to return.
    base::ByteReader reader(bytes.subspan(offset));
    return reader.read_u32().value();
}

PacketBuffer payload_from(std::span<uint8_t const> bytes, std::size_t offset)
{
    // Copies from `offset` to the end, and `copy_of` refuses more than 520 bytes, so each caller
    // caps the total length: kind 0x03 allows 526, leaving at most 520 after its 6-byte header.
    return PacketBuffer::copy_of(bytes.subspan(offset));
}

IncomingPacket size_error(uint8_t kind) { return IncomingPacket::Error { PacketError::invalid_core_size(kind) }; }

}

IncomingPacket parse_core_packet(std::span<uint8_t const> bytes)
{
    std::size_t const length = bytes.size();
    // Too short to hold a kind byte, so the error is reported as kind 0.
    if (length < 2)
        return size_error(0);
    uint8_t const kind = bytes[1];
    switch (kind) {
    case 0x02:
        if (length < 6)
            return size_error(kind);
        return IncomingPacket::EncryptionResponse { read_u32_at(bytes, 2) };
    case 0x03:
        // At least 7 bytes, so the payload after the 2-byte header and u32 id is never empty.
        if (length < 7 || length > MAX_PACKET_BYTES + RELIABLE_HEADER_BYTES)
            return size_error(kind);
        return IncomingPacket::Reliable { read_u32_at(bytes, 2), payload_from(bytes, 6) };
    case 0x04:
        if (length < 6)
            return size_error(kind);
        return IncomingPacket::Ack { read_u32_at(bytes, 2) };
    case 0x05: {
        if (length < 6)
            return size_error(kind);
        IncomingPacket::SyncRequest request { read_u32_at(bytes, 2), {} };
        // A request of 6 to 13 bytes keeps the zeroed `extra`; from 14 bytes the 8 bytes at
        // offsets 6 to 13 are copied and anything past them is ignored.
        if (length >= 14)
            std::copy_n(bytes.begin() + 6, request.extra.size(), request.extra.begin());
        return request;
    }
    case 0x06:
        if (length == 10)
            return IncomingPacket::SyncReply { read_u32_at(bytes, 2), read_u32_at(bytes, 6) };
        // Only two lengths are accepted: 10 for the plain reply, or 34 with the marker at offset
        // 10, the sequence at 14 and 16 timing bytes from 18 to 33.
        if (length == 34 && std::memcmp(bytes.data() + 10, "TMS1", 4) == 0) {
            IncomingPacket::PreciseSyncReply reply { read_u32_at(bytes, 14), {} };
            std::copy_n(bytes.begin() + 18, reply.timing.size(), reply.timing.begin());
            return reply;
        }
        return size_error(kind);
    case 0x07:
        // Any length is accepted and extra bytes are ignored, as for 0x0B and 0x0C.
        return IncomingPacket::Disconnect {};
    case 0x08:
    case 0x09: {
        // There is no lower bound, so a 2-byte packet gives an empty piece.
        if (length > MAX_PACKET_BYTES + 2)
            return size_error(kind);
        auto piece = payload_from(bytes, 2);
        if (kind == 0x08)
            return IncomingPacket::ChunkBody { piece };
        return IncomingPacket::ChunkTail { piece };
    }
    case 0x0A:
        if (length < 6 || length > MAX_PACKET_BYTES + 6)
            return size_error(kind);
        return IncomingPacket::StreamChunk { read_u32_at(bytes, 2), payload_from(bytes, 6) };
    case 0x0B:
        return IncomingPacket::CancelStream {};
    case 0x0C:
        return IncomingPacket::CancelStreamAck {};
    case 0x0E:
        // A cluster must carry at least one byte, and 522 at most keeps the body within 520.
        if (length == 2 || length > MAX_PACKET_BYTES + 2)
            return size_error(kind);
        return IncomingPacket::Cluster { payload_from(bytes, 2) };
    default:
        // Kind 0x01, which the client itself sends, and 0x0D land here, as does every value above
        // 0x0E.
        return IncomingPacket::Error { PacketError::unknown_core_kind(kind) };
    }
}

IncomingPacket parse_packet(std::span<uint8_t const> bytes, GamePacketParser parse_game)
{
    if (bytes.empty())
        return size_error(0);
    // A byte 0 of 0 marks a core packet, and the game parser only ever gets a non-empty span.
    if (bytes[0] == 0)
        return parse_core_packet(bytes);
    return parse_game(bytes);
}

OutgoingPacket build_core_packet(CoreKind kind)
{
    OutgoingPacket packet;
    packet.push_u8(0);
    packet.push_u8(static_cast<uint8_t>(kind));
    return packet;
}

OutgoingPacket build_encryption_request(uint32_t client_key)
{
    auto packet = build_core_packet(CoreKind::EncryptionRequest);
    packet.push_u32(client_key);
    packet.push_u16(1);
    return packet;
}

OutgoingPacket build_ack(uint32_t id)
{
    auto packet = build_core_packet(CoreKind::Ack);
    packet.push_u32(id);
    return packet;
}

OutgoingPacket build_reliable(uint32_t id, std::span<uint8_t const> payload)
{
    // A payload that is empty or longer than 514 bytes stops here as the caller's broken
    // invariant, since 6 header bytes plus 514 fill the 520-byte body.
    QX_VERIFY(!payload.empty() && payload.size() <= MAX_RELIABLE_PAYLOAD_BYTES);
    auto packet = build_core_packet(CoreKind::Reliable);
    packet.push_u32(id);
    packet.push_bytes(payload);
    return packet;
}

}
