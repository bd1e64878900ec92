// ByteReader: bounds-checked little-endian reads over bytes that may come from a peer or a file.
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

enum class ReadError {
    /// Fewer bytes remain than the read needs.
    ShortInput,
};

/// Reads little-endian values from the front of a byte span. A read that would pass the end fails and
/// leaves the position where it was.
class ByteReader {
public:
    explicit constexpr ByteReader(std::span<uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }

    constexpr std::size_t remaining() const { return m_bytes.size() - m_position; }

    /// The bytes not yet read.
    constexpr std::span<uint8_t const> rest() const { return m_bytes.subspan(m_position); }

    Result<uint16_t, ReadError> read_u16() { return read_le<uint16_t>(); }
    Result<uint32_t, ReadError> read_u32() { return read_le<uint32_t>(); }

    /// The next `count` bytes, as a view into the reader's span.
    Result<std::span<uint8_t const>, ReadError> read_bytes(std::size_t count)
    {
        if (remaining() < count)
            return Unexpected(ReadError::ShortInput);
        auto const bytes = m_bytes.subspan(m_position, count);
        m_position += count;
        return bytes;
    }

    Result<void, ReadError> skip(std::size_t count)
    {
        if (remaining() < count)
            return Unexpected(ReadError::ShortInput);
        m_position += count;
        return {};
    }

private:
    template <typename T>
    Result<T, ReadError> read_le()
    {
        if (remaining() < sizeof(T))
            return Unexpected(ReadError::ShortInput);
        T value {};
        std::memcpy(&value, m_bytes.data() + m_position, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) {
            auto bytes = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
            std::reverse(bytes.begin(), bytes.end());
            value = std::bit_cast<T>(bytes);
        }
        m_position += sizeof(T);
        return value;
    }

    std::span<uint8_t const> m_bytes;
    std::size_t m_position { 0 };
};

}
