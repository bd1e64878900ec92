// ByteWriter: bounds-checked little-endian writes into a fixed buffer.
#pragma once

#include "base/result.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quellix::base {

enum class WriteError {
    /// The buffer has no room for the write.
    Overflow,
};

/// Writes little-endian values into a fixed span. A write that does not fit fails and writes nothing.
class ByteWriter {
public:
    explicit constexpr ByteWriter(std::span<uint8_t> buffer)
        : m_buffer(buffer)
    {
    }

    constexpr std::size_t remaining() const { return m_buffer.size() - m_position; }

    Result<void, WriteError> write_u16(uint16_t value) { return write_le(value); }
    Result<void, WriteError> write_u32(uint32_t value) { return write_le(value); }

    Result<void, WriteError> write_bytes(std::span<uint8_t const> bytes)
    {
        if (remaining() < bytes.size())
            return Unexpected(WriteError::Overflow);
        if (!bytes.empty())
            std::memcpy(m_buffer.data() + m_position, bytes.data(), bytes.size());
        m_position += bytes.size();
        return {};
    }

private:
    template <typename T>
    Result<void, WriteError> write_le(T value)
    {
        auto bytes = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
        if constexpr (std::endian::native == std::endian::big)
            std::reverse(bytes.begin(), bytes.end());
        return write_bytes(bytes);
    }

    std::span<uint8_t> m_buffer;
    std::size_t m_position { 0 };
};

}
