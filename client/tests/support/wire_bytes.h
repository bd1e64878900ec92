// Little-endian fields read from and appended to packet bytes, for the test zone and the tests that read what the
// client sent. Reads take bytes whose length the caller has checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quellix::test {

inline uint16_t read_u16(std::span<uint8_t const> bytes, std::size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline uint32_t read_u32(std::span<uint8_t const> bytes, std::size_t offset)
{
    return uint32_t { read_u16(bytes, offset) } | (uint32_t { read_u16(bytes, offset + 2) } << 16);
}

/// The low `width` bytes of `value`, least significant first.
inline void append_le(std::vector<uint8_t>& bytes, uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void append_u16(std::vector<uint8_t>& bytes, uint16_t value) { append_le(bytes, value, 2); }
inline void append_u32(std::vector<uint8_t>& bytes, uint32_t value) { append_le(bytes, value, 4); }

}
