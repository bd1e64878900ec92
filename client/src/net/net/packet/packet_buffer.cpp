// Bounded appends into the fixed packet body.
#include "net/packet/packet_buffer.h"

#include "base/verify.h"
#include "net/packet/zone_text.h"

#include <cstring>

namespace quellix::net::packet {

PacketBuffer PacketBuffer::copy_of(std::span<uint8_t const> bytes)
{
    PacketBuffer buffer;
    // `push_bytes` enforces the 520-byte cap, so a longer span stops at its check.
    buffer.push_bytes(bytes);
    return buffer;
}

void PacketBuffer::push_u8(uint8_t value)
{
    QX_VERIFY_MSG(m_size < MAX_PACKET_BYTES, "packet write past 520 bytes");
    m_body[m_size++] = value;
}

void PacketBuffer::push_u16(uint16_t value)
{
    // Low byte first: 0x1234 becomes 34 12.
    push_u8(static_cast<uint8_t>(value));
    push_u8(static_cast<uint8_t>(value >> 8));
}

void PacketBuffer::push_u32(uint32_t value)
{
    // Low half first, so 0x11223344 is written 44 33 22 11.
    push_u16(static_cast<uint16_t>(value));
    push_u16(static_cast<uint16_t>(value >> 16));
}

void PacketBuffer::push_bytes(std::span<uint8_t const> bytes)
{
    QX_VERIFY_MSG(bytes.size() <= remaining(), "packet write past 520 bytes");
    // The copy is skipped for an empty span, whose data pointer may be null, and the size then
    // grows by zero.
    if (!bytes.empty())
        std::memcpy(m_body.data() + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
}

Result<void, base::WriteError> push_nul_str(OutgoingPacket& packet, std::span<uint8_t const> encoded_text)
{
    // `>=` rather than `>` keeps room for the NUL: with 10 bytes left, 9 bytes of text fit and 10
    // are refused before anything is written.
    if (encoded_text.size() >= packet.remaining())
        return Unexpected(base::WriteError::Overflow);
    packet.push_bytes(encoded_text);
    packet.push_u8(0);
    return {};
}

Result<void, base::WriteError> push_nul_str(OutgoingPacket& packet, std::string_view text)
{
    return push_nul_str(packet, encode_zone_text(text));
}

}
