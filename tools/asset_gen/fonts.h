// The text fonts' sheets: for each of the four cell sizes an ASCII sheet and an accented-letter sheet, each
// with eight colour rows.
#pragma once

#include "bmp.h"
#include "pcf_font.h"

#include <array>

namespace quellix::asset_gen {

struct FontFace {
    char const* file; ///< PCF file in the font folder
    int cell_width;
    int cell_height;
    int pen_x; ///< where the pen starts inside a cell
    int bold; ///< extra stroke width
};

/// Fonts 0 to 3: cells 8 x 8, 8 x 12, 12 x 18 and 16 x 24.
std::array<FontFace, 4> const& font_faces();

/// The Windows-1252 bytes of the accented sheet, in glyph order.
std::array<std::uint8_t, 67> const& accented_bytes();
/// The Unicode code point of a Windows-1252 byte of the accented set or of ASCII.
std::uint32_t code_point_of(std::uint8_t byte);

/// The eight colour rows' ink colours.
std::array<Rgb8, 8> const& font_row_colors();

SheetImage paint_ascii_sheet(PcfFont const& font, FontFace const& face);
SheetImage paint_accented_sheet(PcfFont const& font, FontFace const& face);

}
