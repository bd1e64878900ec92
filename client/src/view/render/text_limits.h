// The bounds of the bitmap fonts' tables. The text drawing treats an index past them as a broken invariant, so
// every caller that passes an index that came from outside (a zone's colour byte, a chat prefix) clamps it
// with these first.
#pragma once

#include <cstdint>

namespace quellix::render {

inline constexpr uint8_t FONT_COUNT = 4;
inline constexpr uint8_t FONT_COLOUR_ROWS = 8;

/// A font index from outside, clamped to the last font.
constexpr uint8_t clamp_font_index(uint8_t index) { return index < FONT_COUNT ? index : uint8_t { FONT_COUNT - 1 }; }

/// A font colour row from outside, clamped to the last row.
constexpr uint8_t clamp_colour_row(uint8_t row)
{
    return row < FONT_COLOUR_ROWS ? row : uint8_t { FONT_COLOUR_ROWS - 1 };
}

}
