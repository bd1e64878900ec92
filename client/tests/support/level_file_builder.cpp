// Level files for tests.
#include "support/level_file_builder.h"

#include "base/verify.h"
#include "support/wire_bytes.h"

namespace quellix::test {

LevelFileBuilder& LevelFileBuilder::tileset(uint32_t total_bytes) { return bitmap_header(total_bytes, total_bytes); }

LevelFileBuilder& LevelFileBuilder::bitmap_header(uint32_t size_field, std::size_t actual_bytes)
{
    QX_VERIFY(m_bytes.empty() && actual_bytes >= 6);
    m_bytes.push_back('B');
    m_bytes.push_back('M');
    append_u32(m_bytes, size_field);
    // Filler that is not a valid record pattern on purpose: the reader must not look at it.
    m_bytes.resize(actual_bytes, 0xAB);
    return *this;
}

LevelFileBuilder& LevelFileBuilder::tile(uint32_t x, uint32_t y, uint8_t tile)
{
    append_u32(m_bytes, (x & 0xFFF) | ((y & 0xFFF) << 12) | (uint32_t { tile } << 24));
    return *this;
}

LevelFileBuilder& LevelFileBuilder::wall_rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    for (uint32_t y = y0; y <= y1; ++y) {
        for (uint32_t x = x0; x <= x1; ++x)
            wall(x, y);
    }
    return *this;
}

LevelFileBuilder& LevelFileBuilder::door(uint32_t x, uint32_t y, uint8_t k)
{
    QX_VERIFY(k < 8);
    return tile(x, y, static_cast<uint8_t>(162 + k));
}

LevelFileBuilder& LevelFileBuilder::out_of_range(uint32_t x, uint32_t y)
{
    QX_VERIFY((x >= 1024 || y >= 1024) && x < 4096 && y < 4096);
    return tile(x, y, 1);
}

LevelFileBuilder& LevelFileBuilder::raw(std::span<uint8_t const> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

}
