// What the source written by tools/asset_gen defines: the eight font sheets (ASCII then accented, font by
// font), the default tileset and the program icon, each a whole BMP file; and the title picture, a JPEG file.
#pragma once

#include <cstdint>
#include <span>

namespace quellix::assets::generated {

extern std::span<std::uint8_t const> const FONT_SHEETS[8];
extern std::span<std::uint8_t const> const DEFAULT_TILESET;
extern std::span<std::uint8_t const> const TITLE_PICTURE_JPEG;
extern std::span<std::uint8_t const> const PROGRAM_ICON_BMP;

}
