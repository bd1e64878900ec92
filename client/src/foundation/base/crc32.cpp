// The CRC-32 through zlib.
#include "base/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>

namespace quellix::base {

void Crc32::add(std::span<uint8_t const> bytes)
{
    uLong crc = m_value;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // zlib's crc32 takes its length as a uInt, so longer spans go in pieces of at most
        // UINT_MAX bytes, each continuing from the running value.
        std::size_t const chunk = std::min<std::size_t>(bytes.size() - done, UINT_MAX);
        crc = crc32(crc, bytes.data() + done, static_cast<uInt>(chunk));
        done += chunk;
    }
    m_value = static_cast<uint32_t>(crc);
}

}
