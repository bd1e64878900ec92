// Core packets (first byte 00): their kinds, the parsed form of every received packet, the parser, and the
// builders of the core packets the client sends.
#pragma once

#include "net/packet/errors.h"
#include "net/packet/packet_buffer.h"
#include "net/packet/server_packet.h"

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quellix::net::packet {

/// Byte 1 of a core packet. 0x0D does not exist.
enum class CoreKind : uint8_t {
    EncryptionRequest = 0x01,
    EncryptionResponse = 0x02,
    Reliable = 0x03,
    Ack = 0x04,
    SyncRequest = 0x05,
    SyncReply = 0x06,
    Disconnect = 0x07,
    ChunkBody = 0x08,
    ChunkTail = 0x09,
    StreamChunk = 0x0A,
    CancelStream = 0x0B,
    CancelStreamAck = 0x0C,
    Cluster = 0x0E,
};

/// The result of parsing one datagram or one reassembled packet. The alternatives keep the protocol layer's
/// order.
struct IncomingPacket {
    struct EncryptionResponse {
        uint32_t server_key;
        bool operator==(EncryptionResponse const&) const = default;
    };
    struct Reliable {
        uint32_t id;
        PacketBuffer payload;
        bool operator==(Reliable const&) const = default;
    };
    struct Ack {
        uint32_t id;
        bool operator==(Ack const&) const = default;
    };
    struct SyncRequest {
        uint32_t server_stamp;
        /// The 8 bytes after the stamp, zeros when the request is shorter than 14 bytes.
        std::array<uint8_t, 8> extra;
        bool operator==(SyncRequest const&) const = default;
    };
    struct SyncReply {
        uint32_t echoed_stamp;
        uint32_t server_tick;
        bool operator==(SyncReply const&) const = default;
    };
    struct PreciseSyncReply {
        uint32_t sequence;
        std::array<uint8_t, 16> timing;
        bool operator==(PreciseSyncReply const&) const = default;
    };
    struct Disconnect {
        bool operator==(Disconnect const&) const = default;
    };
    struct ChunkBody {
        PacketBuffer piece;
        bool operator==(ChunkBody const&) const = default;
    };
    struct ChunkTail {
        PacketBuffer piece;
        bool operator==(ChunkTail const&) const = default;
    };
    struct StreamChunk {
        uint32_t total_length;
        PacketBuffer piece;
        bool operator==(StreamChunk const&) const = default;
    };
    struct CancelStream {
        bool operator==(CancelStream const&) const = default;
    };
    struct CancelStreamAck {
        bool operator==(CancelStreamAck const&) const = default;
    };
    struct Cluster {
        PacketBuffer body;
        bool operator==(Cluster const&) const = default;
    };
    struct Game {
        ServerPacket packet;
        bool operator==(Game const&) const = default;
    };
    /// Nothing to handle, or nothing to deliver.
    struct Ignored {
        bool operator==(Ignored const&) const = default;
    };
    struct Error {
        PacketError error;
        bool operator==(Error const&) const = default;
    };

    using Variant = std::variant<EncryptionResponse, Reliable, Ack, SyncRequest, SyncReply, PreciseSyncReply,
        Disconnect, ChunkBody, ChunkTail, StreamChunk, CancelStream, CancelStreamAck, Cluster, Game, Ignored, Error>;

    Variant value;

    template <typename T>
    requires std::is_constructible_v<Variant, T&&> IncomingPacket(T&& alternative)
        : value(std::forward<T>(alternative))
    {
    }

    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(value);
    }
    template <typename T>
    T const* get_if() const
    {
        return std::get_if<T>(&value);
    }

    bool operator==(IncomingPacket const&) const = default;
};

/// Parses a game packet (first byte not 0, never empty) into `Game`, `Ignored` or `Error`. The link layer takes
/// one so that its tests can look at game packets as opaque bytes; the client's is `parse_s2c_packet`.
using GamePacketParser = IncomingPacket (*)(std::span<uint8_t const> bytes);

/// Parses one packet whose byte 0 is 0. `bytes` may be longer than 520 only for reassembled packets. Never
/// fails otherwise: every malformed packet gives `Error`.
IncomingPacket parse_core_packet(std::span<uint8_t const> bytes);

/// Parses any packet: an empty one is the size error for kind 0, byte 0 of 0 a core packet, anything else a game
/// packet handed to `parse_game`.
IncomingPacket parse_packet(std::span<uint8_t const> bytes, GamePacketParser parse_game);

/// 00 kind, two bytes: disconnect, cancel stream, cancel acknowledged.
OutgoingPacket build_core_packet(CoreKind kind);
/// 00 01, the client key, u16 1 (8 bytes).
OutgoingPacket build_encryption_request(uint32_t client_key);
/// 00 04 and the acknowledged id (6 bytes).
OutgoingPacket build_ack(uint32_t id);
/// 00 03, the id and the payload, which must be 1 to 514 bytes.
OutgoingPacket build_reliable(uint32_t id, std::span<uint8_t const> payload);

}
