// Access to the generated arrays.
#include "assets/embedded_assets.h"

namespace quellix::assets {

namespace generated {
// Defined in the source that tools/asset_gen writes: the eight font sheets (ASCII then accented, font by
// font) and the tileset.
extern std::span<std::uint8_t const> const FONT_SHEETS[8];
extern std::span<std::uint8_t const> const DEFAULT_TILESET;
}

std::span<std::uint8_t const> font_sheet_bmp(std::size_t font, FontSheet sheet)
{
    if (font >= FONT_COUNT)
        return {};
    return generated::FONT_SHEETS[font * 2 + (sheet == FontSheet::Accented ? 1 : 0)];
}

std::span<std::uint8_t const> default_tileset_bmp() { return generated::DEFAULT_TILESET; }

}
