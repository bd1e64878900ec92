// Structured reading of a fuzz input: small numbers and length-prefixed records taken from its front, the rest
// left for the target. Reading past the end gives zeros and empty spans, so that every input means something.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quellix::fuzz {

class FuzzInput {
public:
    explicit FuzzInput(std::span<uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }

    bool empty() const { return m_bytes.empty(); }
    std::size_t size() const { return m_bytes.size(); }

    uint8_t u8()
    {
        if (m_bytes.empty())
            return 0;
        uint8_t const value = m_bytes.front();
        m_bytes = m_bytes.subspan(1);
        return value;
    }
    uint16_t u16()
    {
        uint16_t const low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    }
    uint32_t u32()
    {
        uint32_t const low = u16();
        return low | uint32_t { u16() } << 16;
    }

    /// At most `count` bytes from the front.
    std::span<uint8_t const> bytes(std::size_t count)
    {
        auto const taken = m_bytes.first(std::min(count, m_bytes.size()));
        m_bytes = m_bytes.subspan(taken.size());
        return taken;
    }
    /// A record whose length is a 16-bit prefix, cut to `max` bytes and to what is left.
    std::span<uint8_t const> record(std::size_t max)
    {
        std::size_t const length = u16();
        return bytes(std::min(length, max));
    }
    std::span<uint8_t const> rest() { return bytes(m_bytes.size()); }

private:
    std::span<uint8_t const> m_bytes;
};

}
