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
#include <string_view>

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

    constexpr std::size_t position() const { return m_position; }
    constexpr std::size_t remaining() const { return m_bytes.size() - m_position; }
    constexpr bool at_end() const { return m_position == m_bytes.size(); }
    constexpr std::size_t size() const { return m_bytes.size(); }

    /// The bytes not yet read.
    constexpr std::span<uint8_t const> rest() const { return m_bytes.subspan(m_position); }

    Result<uint8_t, ReadError> read_u8() { return read_le<uint8_t>(); }
    Result<uint16_t, ReadError> read_u16() { return read_le<uint16_t>(); }
    Result<uint32_t, ReadError> read_u32() { return read_le<uint32_t>(); }
    Result<int16_t, ReadError> read_i16() { return read_le<int16_t>(); }
    Result<int32_t, ReadError> read_i32() { return read_le<int32_t>(); }
    Result<int64_t, ReadError> read_i64() { return read_le<int64_t>(); }
    Result<float, ReadError> read_f32() { return std::bit_cast<float>(TRY(read_le<uint32_t>())); }
    Result<double, ReadError> read_f64() { return std::bit_cast<double>(TRY(read_le<uint64_t>())); }

    Result<uint8_t, ReadError> peek_u8() const
    {
        if (remaining() < 1)
            return Unexpected(ReadError::ShortInput);
        return m_bytes[m_position];
    }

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

    /// Everything that remains, leaving the reader at its end.
    std::span<uint8_t const> read_rest()
    {
        auto const bytes = rest();
        m_position = m_bytes.size();
        return bytes;
    }

private:
    template <typename T>
    Result<T, ReadError> read_le()
    {
        if (remaining() < sizeof(T))
            return Unexpected(ReadError::ShortInput);
        T value {};
        std::memcpy(&value, m_bytes.data() + m_position, sizeof(T));
        if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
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
