// Glyph bit rows read from the decoded small font.
#include "render/font_glyphs.h"

#include "assets/embedded_assets.h"
#include "render/image_decode.h"
#include "render/text_renderer.h"

namespace quellix::render {

namespace {

// Reads 8-pixel cells from the small font's two embedded BMP sheets into one bitmask per pixel
// row. Both sheets are decoded together on the first call to small_font_sheets and kept only if
// both decode. glyph_for_byte sends printable ASCII to the first sheet and bytes that
// accented_glyph maps to the second. It finds a cell at column index % columns and row index /
// columns.
constexpr uint32_t SMALL_FONT = 1;
constexpr uint32_t CELL_WIDTH = 8;
constexpr uint32_t CELL_HEIGHT = GLYPH_ROWS;

// Rows or columns past the image's edge stay zero. Any non-zero red, green or blue counts as set
// and alpha is ignored. Column x of the cell becomes bit x, so 8 columns fill the uint8_t exactly.
GlyphRows read_cell(RgbaImage const& image, uint32_t column, uint32_t row)
{
    GlyphRows rows {};
    for (uint32_t y = 0; y < CELL_HEIGHT; ++y) {
        uint32_t const texel_y = row * CELL_HEIGHT + y;
        if (texel_y >= image.height)
            break;
        uint8_t bits = 0;
        for (uint32_t x = 0; x < CELL_WIDTH; ++x) {
            uint32_t const texel_x = column * CELL_WIDTH + x;
            if (texel_x >= image.width)
                break;
            auto const texel = image.texel(texel_x, texel_y);
            if (texel[0] != 0 || texel[1] != 0 || texel[2] != 0)
                bits = static_cast<uint8_t>(bits | (1u << x));
        }
        rows[y] = bits;
    }
    return rows;
}

}

std::optional<EmbeddedSheet> decode_embedded_sheet(std::span<uint8_t const> bytes, uint32_t columns)
{
    auto image = decode_image(bytes, OUTSIDE_IMAGE_LIMITS);
    if (!image)
        return std::nullopt;
    return EmbeddedSheet { std::move(*image), columns };
}

std::optional<std::pair<EmbeddedSheet, EmbeddedSheet>> const& small_font_sheets()
{
    // A function-local static is initialised once, and C++ makes that first initialisation
    // thread-safe. A decode failure is kept as nullopt and is never retried.
    static std::optional<std::pair<EmbeddedSheet, EmbeddedSheet>> const sheets
        = []() -> std::optional<std::pair<EmbeddedSheet, EmbeddedSheet>> {
        auto ascii
            = decode_embedded_sheet(assets::font_sheet_bmp(SMALL_FONT, assets::FontSheet::Ascii), ASCII_SHEET_COLUMNS);
        auto accented = decode_embedded_sheet(
            assets::font_sheet_bmp(SMALL_FONT, assets::FontSheet::Accented), ACCENTED_SHEET_COLUMNS);
        if (!ascii || !accented)
            return std::nullopt;
        return std::pair { std::move(*ascii), std::move(*accented) };
    }();
    return sheets;
}

GlyphRows glyph_for_byte(uint8_t byte)
{
    auto const& sheets = small_font_sheets();
    if (!sheets)
        return {};
    // Bytes 32 to 127 index the ASCII sheet from its first cell; with 48 columns, byte 100 gives
    // index 68, so column 20 and row 1, which reads texel rows 12 to 23.
    if (byte >= 32 && byte < 128) {
        uint32_t const index = byte - 32u;
        auto const& sheet = sheets->first;
        return read_cell(sheet.image, index % sheet.columns, index / sheet.columns);
    }
    if (auto const glyph = accented_glyph(byte)) {
        auto const& sheet = sheets->second;
        return read_cell(sheet.image, *glyph % sheet.columns, *glyph / sheet.columns);
    }
    return {};
}

}
