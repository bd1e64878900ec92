// The small classic font (8 x 12 cells) as bit rows, for effects that work on font pixels rather than sprites
// (the burning name). Decoded once per process from the embedded sheets.
#pragma once

#include "render/image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace quellix::render {

/// A decoded embedded sheet and its number of glyph columns.
struct EmbeddedSheet {
    RgbaImage image;
    uint32_t columns { 0 };
};

/// Decodes an embedded BMP sheet; none when it does not decode.
std::optional<EmbeddedSheet> decode_embedded_sheet(std::span<uint8_t const> bytes, uint32_t columns);

/// The small font's ASCII sheet (384 x 192, 48 columns) and accented sheet (192 x 288, 24 columns), decoded
/// on first use; none when either does not decode.
std::optional<std::pair<EmbeddedSheet, EmbeddedSheet>> const& small_font_sheets();

inline constexpr int GLYPH_ROWS = 12;
/// Row r of a glyph: bit k set where the font's pixel in column k is not black.
using GlyphRows = std::array<uint8_t, GLYPH_ROWS>;

/// The small font's glyph (colour row 0) of a Windows-1252 byte; 12 empty rows for a byte without one.
GlyphRows glyph_for_byte(uint8_t byte);

}
