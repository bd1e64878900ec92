// Little-endian reads at fixed offsets, for packet parsers that have checked the packet's length first. A read
// past the end is a broken invariant of the parser, never a fault of the packet.
#pragma once

#include "base/game_time.h"
#include "base/verify.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quellix::net::packet::wire {

inline bool fits(std::span<uint8_t const> bytes, std::size_t offset, std::size_t width)
{
    return offset <= bytes.size() && bytes.size() - offset >= width;
}

inline uint8_t u8_at(std::span<uint8_t const> bytes, std::size_t offset)
{
    QX_VERIFY(fits(bytes, offset, 1));
    return bytes[offset];
}

inline uint16_t u16_at(std::span<uint8_t const> bytes, std::size_t offset)
{
    QX_VERIFY(fits(bytes, offset, 2));
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline int16_t i16_at(std::span<uint8_t const> bytes, std::size_t offset)
{
    return static_cast<int16_t>(u16_at(bytes, offset));
}

inline uint32_t u32_at(std::span<uint8_t const> bytes, std::size_t offset)
{
    QX_VERIFY(fits(bytes, offset, 4));
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8)
        | (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

/// A server time in hundredths of a second: the u32 with bit 31 cleared.
inline uint32_t time31_at(std::span<uint8_t const> bytes, std::size_t offset)
{
    return u32_at(bytes, offset) & base::TICK_MASK;
}

}
