// Access to the generated arrays.
#include "assets/embedded_assets.h"

#include "assets/embedded_assets_data.h"

namespace quellix::assets {

std::span<std::uint8_t const> font_sheet_bmp(std::size_t font, FontSheet sheet)
{
    if (font >= FONT_COUNT)
        return {};
    return generated::FONT_SHEETS[font * 2 + (sheet == FontSheet::Accented ? 1 : 0)];
}

std::span<std::uint8_t const> default_tileset_bmp() { return generated::DEFAULT_TILESET; }

std::span<std::uint8_t const> title_picture_jpeg() { return generated::TITLE_PICTURE_JPEG; }

std::span<std::uint8_t const> program_icon_bmp() { return generated::PROGRAM_ICON_BMP; }

}
