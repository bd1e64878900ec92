// Glyphs rendered into cells with a three-band shade: a light top, the row's ink colour, a darker foot.
#include "fonts.h"

#include <algorithm>

namespace quellix::asset_gen {

namespace {

constexpr std::array<FontFace, 4> FACES { {
    { "5x8.pcf.gz", 8, 8, 1, 0 },
    { "6x12.pcf.gz", 8, 12, 1, 0 },
    { "9x18B.pcf.gz", 12, 18, 1, 0 },
    { "12x24.pcf.gz", 16, 24, 1, 1 },
} };

constexpr std::array<Rgb8, 8> ROW_COLORS { {
    { 189, 181, 181 },
    { 115, 255, 99 },
    { 181, 181, 255 },
    { 206, 41, 33 },
    { 239, 173, 33 },
    { 156, 82, 222 },
    { 239, 107, 24 },
    { 255, 140, 156 },
} };

std::array<std::uint8_t, 67> make_accented()
{
    std::array<std::uint8_t, 67> out {};
    std::size_t i = 0;
    for (int b : { 0x8A, 0x8E, 0x9A, 0x9E, 0x9F })
        out[i++] = static_cast<std::uint8_t>(b);
    for (int b = 0xC0; b <= 0xFF; ++b)
        if (b != 0xD7 && b != 0xF7)
            out[i++] = static_cast<std::uint8_t>(b);
    return out;
}

std::uint8_t blend(std::uint8_t a, std::uint8_t b, float t)
{
    return static_cast<std::uint8_t>(std::lround(static_cast<float>(a) + (static_cast<float>(b) - a) * t));
}

// A letter the font lacks is put together from its base letter and the accent of a Latin-1 letter: the
// caron is the circumflex turned upside down, the diaeresis is taken as it is.
std::vector<bool> glyph_or_composed(PcfFont const& font, FontFace const& face, std::uint32_t code_point, int baseline)
{
    auto cell = [&](std::uint32_t c) {
        return glyph_cell(font, c, face.cell_width, face.cell_height, face.pen_x, baseline, face.bold);
    };
    if (font.glyphs.contains(code_point))
        return cell(code_point);
    struct Recipe {
        std::uint32_t letter, base, donor, donor_base;
        bool flip;
    };
    static constexpr Recipe RECIPES[] = {
        { 0x160, 'S', 0xC2, 'A', true },
        { 0x17D, 'Z', 0xC2, 'A', true },
        { 0x161, 's', 0xE2, 'a', true },
        { 0x17E, 'z', 0xE2, 'a', true },
        { 0x178, 'Y', 0xC4, 'A', false },
    };
    for (Recipe const& r : RECIPES) {
        if (r.letter != code_point)
            continue;
        std::vector<bool> out = cell(r.base);
        std::vector<bool> donor = cell(r.donor);
        std::vector<bool> plain = cell(r.donor_base);
        int top = face.cell_height;
        int bottom = -1;
        for (int y = 0; y < face.cell_height; ++y)
            for (int x = 0; x < face.cell_width; ++x) {
                auto at = static_cast<std::size_t>(y * face.cell_width + x);
                if (donor[at] && !plain[at]) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < face.cell_width; ++x) {
                auto at = static_cast<std::size_t>(y * face.cell_width + x);
                if (donor[at] && !plain[at]) {
                    int ty = r.flip ? top + bottom - y : y;
                    out[static_cast<std::size_t>(ty * face.cell_width + x)] = true;
                }
            }
        return out;
    }
    return cell(code_point);
}

void draw_glyph(SheetImage& image, PcfFont const& font, FontFace const& face, std::uint32_t code_point, int cell_x,
    int cell_y, Rgb8 ink)
{
    int baseline = font.ascent;
    auto cell = glyph_or_composed(font, face, code_point, baseline);
    Rgb8 light { blend(ink.r, 255, 0.4f), blend(ink.g, 255, 0.4f), blend(ink.b, 255, 0.4f) };
    Rgb8 dark { blend(ink.r, 0, 0.3f), blend(ink.g, 0, 0.3f), blend(ink.b, 0, 0.3f) };
    int light_rows = static_cast<int>(static_cast<float>(baseline) * 0.4f);
    for (int y = 0; y < face.cell_height; ++y) {
        Rgb8 shade = y < light_rows ? light : (y < baseline ? ink : dark);
        for (int x = 0; x < face.cell_width; ++x)
            if (cell[static_cast<std::size_t>(y * face.cell_width + x)])
                image.set(cell_x + x, cell_y + y, shade);
    }
}

}

std::array<FontFace, 4> const& font_faces() { return FACES; }

std::array<std::uint8_t, 67> const& accented_bytes()
{
    static std::array<std::uint8_t, 67> const BYTES = make_accented();
    return BYTES;
}

std::uint32_t code_point_of(std::uint8_t byte)
{
    switch (byte) {
    case 0x8A:
        return 0x160;
    case 0x8E:
        return 0x17D;
    case 0x9A:
        return 0x161;
    case 0x9E:
        return 0x17E;
    case 0x9F:
        return 0x178;
    default:
        return byte;
    }
}

std::array<Rgb8, 8> const& font_row_colors() { return ROW_COLORS; }

SheetImage paint_ascii_sheet(PcfFont const& font, FontFace const& face)
{
    SheetImage image(48 * face.cell_width, 16 * face.cell_height);
    for (int c = 0; c < 8; ++c)
        for (int byte = 32; byte < 128; ++byte) {
            int index = byte - 32;
            int row = 2 * c + index / 48;
            int col = index % 48;
            draw_glyph(image, font, face, static_cast<std::uint32_t>(byte), col * face.cell_width,
                row * face.cell_height, ROW_COLORS[static_cast<std::size_t>(c)]);
        }
    return image;
}

SheetImage paint_accented_sheet(PcfFont const& font, FontFace const& face)
{
    SheetImage image(24 * face.cell_width, 24 * face.cell_height);
    auto const& bytes = accented_bytes();
    for (int c = 0; c < 8; ++c)
        for (int g = 0; g < 67; ++g) {
            int row = 3 * c + g / 24;
            int col = g % 24;
            draw_glyph(image, font, face, code_point_of(bytes[static_cast<std::size_t>(g)]), col * face.cell_width,
                row * face.cell_height, ROW_COLORS[static_cast<std::size_t>(c)]);
        }
    return image;
}

}
