// The pictures built into the program: the text fonts' sheets, the default tileset, the sign-in screen's title
// picture and the program's icon. They are painted at build time by tools/asset_gen, which also writes the classic
// sheets into "www/graphics/classic/" beside the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quellix::assets {

constexpr std::size_t FONT_COUNT = 4;

enum class FontSheet {
    Ascii, ///< bytes 32 to 127: 48 x 16 cells, colour row c in cell rows 2c and 2c + 1
    Accented, ///< the 67 accented letters: 24 x 24 cells, colour row c in cell rows 3c to 3c + 2
};

struct CellSize {
    int width;
    int height;
};

/// Cell size of fonts 0 to 3.
constexpr std::array<CellSize, FONT_COUNT> FONT_CELLS { { { 8, 8 }, { 8, 12 }, { 12, 18 }, { 16, 24 } } };

/// The BMP file of one font sheet (8 bits per texel with a 256-colour palette, RLE8 compressed, rows
/// bottom-up, pixel data at offset 1078; pure black is transparent). An empty span for a font beyond 3.
std::span<std::uint8_t const> font_sheet_bmp(std::size_t font, FontSheet sheet);

/// The BMP file of the default tileset: 304 x 160 texels, 19 x 10 tiles of 16 x 16, tile number k at index
/// k - 1 counted row by row; same encoding as the font sheets.
std::span<std::uint8_t const> default_tileset_bmp();

/// The JPEG file of the sign-in screen's title picture: baseline, 1080 x 367 texels, three components.
std::span<std::uint8_t const> title_picture_jpeg();

/// The BMP file of the program's icon: PROGRAM_ICON_SIZE x PROGRAM_ICON_SIZE texels, 8 bits per texel with a
/// 256-colour palette, uncompressed; pure black around the picture is transparent.
std::span<std::uint8_t const> program_icon_bmp();

/// The side of the program's icon in texels.
constexpr std::uint32_t PROGRAM_ICON_SIZE = 64;

}
