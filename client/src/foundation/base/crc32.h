// The standard CRC-32 (as zlib, zip and PNG compute it), over bytes that come a piece at a time: what a zone lists
// its files with, and what the client checks their copies against.
#pragma once

#include <cstdint>
#include <span>

namespace quellix::base {

/// The CRC-32 of bytes taken in pieces, in order: after the pieces of a file, the file's CRC-32.
class Crc32 {
public:
    void add(std::span<uint8_t const> bytes);
    uint32_t value() const { return m_value; }

private:
    uint32_t m_value { 0 };
};

}
