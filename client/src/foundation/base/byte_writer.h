// ByteWriter: bounds-checked little-endian writes into a fixed buffer, and an appending form for bytes of
// unbounded length.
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
#include <vector>

namespace quellix::base {

enum class WriteError {
    /// The buffer has no room for the write.
    Overflow,
};

namespace detail {

template <typename T>
std::array<uint8_t, sizeof(T)> little_endian_bytes(T value)
{
    auto bytes = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

}

/// Writes little-endian values into a fixed span. A write that does not fit fails and writes nothing.
class ByteWriter {
public:
    explicit constexpr ByteWriter(std::span<uint8_t> buffer)
        : m_buffer(buffer)
    {
    }

    constexpr std::size_t position() const { return m_position; }
    constexpr std::size_t remaining() const { return m_buffer.size() - m_position; }
    constexpr std::size_t capacity() const { return m_buffer.size(); }

    /// The bytes written so far.
    constexpr std::span<uint8_t const> written() const { return m_buffer.first(m_position); }

    Result<void, WriteError> write_u8(uint8_t value) { return write_le(value); }
    Result<void, WriteError> write_u16(uint16_t value) { return write_le(value); }
    Result<void, WriteError> write_u32(uint32_t value) { return write_le(value); }
    Result<void, WriteError> write_i16(int16_t value) { return write_le(value); }
    Result<void, WriteError> write_i32(int32_t value) { return write_le(value); }
    Result<void, WriteError> write_i64(int64_t value) { return write_le(value); }
    Result<void, WriteError> write_f64(double value) { return write_le(std::bit_cast<uint64_t>(value)); }

    Result<void, WriteError> write_bytes(std::span<uint8_t const> bytes)
    {
        if (remaining() < bytes.size())
            return Unexpected(WriteError::Overflow);
        if (!bytes.empty())
            std::memcpy(m_buffer.data() + m_position, bytes.data(), bytes.size());
        m_position += bytes.size();
        return {};
    }

    /// `count` zero bytes.
    Result<void, WriteError> write_zeros(std::size_t count)
    {
        if (remaining() < count)
            return Unexpected(WriteError::Overflow);
        std::fill_n(m_buffer.data() + m_position, count, uint8_t { 0 });
        m_position += count;
        return {};
    }

private:
    template <typename T>
    Result<void, WriteError> write_le(T value)
    {
        auto const bytes = detail::little_endian_bytes(value);
        return write_bytes(bytes);
    }

    std::span<uint8_t> m_buffer;
    std::size_t m_position { 0 };
};

/// Appends little-endian values to a growing byte vector; it never fails.
class ByteAppender {
public:
    explicit ByteAppender(std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }

    std::size_t size() const { return m_bytes.size(); }

    void write_u8(uint8_t value) { write_le(value); }
    void write_u16(uint16_t value) { write_le(value); }
    void write_u32(uint32_t value) { write_le(value); }
    void write_i16(int16_t value) { write_le(value); }
    void write_i32(int32_t value) { write_le(value); }
    void write_i64(int64_t value) { write_le(value); }
    void write_f64(double value) { write_le(std::bit_cast<uint64_t>(value)); }
    void write_bytes(std::span<uint8_t const> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void write_zeros(std::size_t count) { m_bytes.insert(m_bytes.end(), count, uint8_t { 0 }); }

private:
    template <typename T>
    void write_le(T value)
    {
        auto const bytes = detail::little_endian_bytes(value);
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }

    std::vector<uint8_t>& m_bytes;
};

}
