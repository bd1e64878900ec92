// Builds packet bytes for tests: little-endian fields appended in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quellix::test {

class WireBuilder {
public:
    WireBuilder() = default;
    /// Starts with a type byte.
    explicit WireBuilder(uint8_t type) { m_bytes.push_back(type); }

    WireBuilder& u8(uint8_t value)
    {
        m_bytes.push_back(value);
        return *this;
    }
    WireBuilder& u16(uint16_t value)
    {
        u8(static_cast<uint8_t>(value));
        return u8(static_cast<uint8_t>(value >> 8));
    }
    WireBuilder& i16(int16_t value) { return u16(static_cast<uint16_t>(value)); }
    WireBuilder& u32(uint32_t value)
    {
        u16(static_cast<uint16_t>(value));
        return u16(static_cast<uint16_t>(value >> 16));
    }
    WireBuilder& bytes(std::span<uint8_t const> values)
    {
        m_bytes.insert(m_bytes.end(), values.begin(), values.end());
        return *this;
    }
    /// The text's bytes as they are, without a terminator.
    WireBuilder& text(std::string_view value)
    {
        for (char const c : value)
            m_bytes.push_back(static_cast<uint8_t>(c));
        return *this;
    }
    /// The text followed by a NUL.
    WireBuilder& nul_text(std::string_view value) { return text(value).u8(0); }
    /// The text NUL-padded (or cut) to `width` bytes.
    WireBuilder& fixed_text(std::string_view value, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i)
            m_bytes.push_back(i < value.size() ? static_cast<uint8_t>(value[i]) : uint8_t { 0 });
        return *this;
    }
    WireBuilder& fill(std::size_t count, uint8_t value = 0)
    {
        m_bytes.insert(m_bytes.end(), count, value);
        return *this;
    }
    /// Pads with `value` up to `length` bytes in all.
    WireBuilder& pad_to(std::size_t length, uint8_t value = 0)
    {
        if (m_bytes.size() < length)
            fill(length - m_bytes.size(), value);
        return *this;
    }

    std::size_t size() const { return m_bytes.size(); }
    std::vector<uint8_t> const& build() const { return m_bytes; }
    operator std::vector<uint8_t>() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}
