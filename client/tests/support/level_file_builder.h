// Builds .lvl level files for tests: an optional tileset bitmap header, then tile records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quellix::test {

class LevelFileBuilder {
public:
    /// A tileset prefix of `total_bytes` bytes ("BM", that size as the size field, then filler); call first.
    LevelFileBuilder& tileset(uint32_t total_bytes);
    /// A bitmap prefix whose size field says `size_field` while `actual_bytes` bytes are written (at least 6).
    LevelFileBuilder& bitmap_header(uint32_t size_field, std::size_t actual_bytes);

    /// One tile record; x and y are kept to their 12 bits, so values from 1024 to 4095 lie outside the map.
    LevelFileBuilder& tile(uint32_t x, uint32_t y, uint8_t tile);
    LevelFileBuilder& wall(uint32_t x, uint32_t y) { return tile(x, y, 1); }
    /// Walls on every tile of the rectangle from (x0, y0) to (x1, y1), both included.
    LevelFileBuilder& wall_rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    /// Door k (0 to 7), tile 162 + k.
    LevelFileBuilder& door(uint32_t x, uint32_t y, uint8_t k);
    LevelFileBuilder& brick_tile(uint32_t x, uint32_t y) { return tile(x, y, 250); }
    LevelFileBuilder& safe_zone(uint32_t x, uint32_t y) { return tile(x, y, 171); }
    LevelFileBuilder& goal(uint32_t x, uint32_t y) { return tile(x, y, 172); }
    /// A record outside the map: x or y must be 1024 or more.
    LevelFileBuilder& out_of_range(uint32_t x, uint32_t y);
    /// Bytes appended as they are (a partial record, for instance).
    LevelFileBuilder& raw(std::span<uint8_t const> bytes);

    std::vector<uint8_t> const& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}
