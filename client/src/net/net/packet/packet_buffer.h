// The fixed 520-byte body that every zone datagram travels in, and the append operations of packet builders.
#pragma once

#include "base/byte_writer.h"
#include "base/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quellix::net::packet {

/// The largest datagram that is sent, received or parsed.
inline constexpr std::size_t MAX_PACKET_BYTES = 520;
/// Bytes of the reliable wrapper: 00 03 and the u32 id.
inline constexpr std::size_t RELIABLE_HEADER_BYTES = 6;
/// The largest payload a reliable packet carries, so that the wrapped packet still fits one datagram.
inline constexpr std::size_t MAX_RELIABLE_PAYLOAD_BYTES = MAX_PACKET_BYTES - RELIABLE_HEADER_BYTES;

/// A packet body of exactly 520 bytes and its used length. A new buffer is all zeros, and the used length only
/// grows, so the bytes past it stay zero. Appending past 520 bytes
/// is a broken invariant of the builder that does it, never a consequence of peer input: code that copies peer
/// bytes in checks their length first.
class PacketBuffer {
public:
    PacketBuffer() = default;

    /// A buffer holding a copy of `bytes`, which must be at most 520 long; the rest stays zero.
    static PacketBuffer copy_of(std::span<uint8_t const> bytes);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t remaining() const { return MAX_PACKET_BYTES - m_size; }

    /// The used bytes.
    std::span<uint8_t const> bytes() const { return std::span(m_body).first(m_size); }
    std::span<uint8_t> mutable_bytes() { return std::span(m_body).first(m_size); }

    uint8_t operator[](std::size_t index) const { return m_body[index]; }

    void push_u8(uint8_t value);
    void push_u16(uint16_t value);
    void push_u32(uint32_t value);
    void push_bytes(std::span<uint8_t const> bytes);

    /// Equal when the used bytes are equal: the bytes past the used length are always zero.
    bool operator==(PacketBuffer const&) const = default;

private:
    std::array<uint8_t, MAX_PACKET_BYTES> m_body {};
    std::size_t m_size { 0 };
};

/// A packet ready to be sent: the builders fill it, the send operations consume it.
using OutgoingPacket = PacketBuffer;

/// Appends text already converted to the zone's encoding and one NUL byte. When the text and its NUL do not fit
/// in the space left, nothing is written and the result is the overflow error.
Result<void, base::WriteError> push_nul_str(OutgoingPacket& packet, std::span<uint8_t const> encoded_text);

/// Appends UTF-8 text converted to the zone's encoding (`encode_zone_text`) and one NUL byte, with the same
/// refusal when it does not fit.
Result<void, base::WriteError> push_nul_str(OutgoingPacket& packet, std::string_view text);

}
