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
    // 5 listed bytes plus the 64 bytes from 0xC0 to 0xFF, minus the 2 skipped ones, fill all 67
    // slots.
    std::array<std::uint8_t, 67> out {};
    std::size_t i = 0;
    for (int b : { 0x8A, 0x8E, 0x9A, 0x9E, 0x9F })
        out[i++] = static_cast<std::uint8_t>(b);
    for (int b = 0xC0; b <= 0xFF; ++b)
        if (b != 0xD7 && b != 0xF7)
            out[i++] = static_cast<std::uint8_t>(b);
    return out;
}

// A linear step from a toward b by t, rounded: blend(100, 255, 0.4) = 162.
std::uint8_t blend(std::uint8_t a, std::uint8_t b, float t)
{
    return static_cast<std::uint8_t>(std::lround(static_cast<float>(a) + (static_cast<float>(b) - a) * t));
}

// A letter the font lacks is drawn as its base letter with the accent added above it: a caron (a small v)
// or a diaeresis (two dots), centred over the letter's ink with one empty row between them.
std::vector<bool> glyph_or_composed(PcfFont const& font, FontFace const& face, std::uint32_t code_point, int baseline)
{
    auto cell = [&](std::uint32_t c) {
        return glyph_cell(font, c, face.cell_width, face.cell_height, face.pen_x, baseline, face.bold);
    };
    // Composition happens only for the five code points in the switch below; any other missing one
    // goes to glyph_cell unchanged.
    if (font.glyphs.contains(code_point))
        return cell(code_point);
    std::uint32_t base = 0;
    bool caron = true;
    switch (code_point) {
    case 0x160:
        base = 'S';
        break;
    case 0x17D:
        base = 'Z';
        break;
    case 0x161:
        base = 's';
        break;
    case 0x17E:
        base = 'z';
        break;
    case 0x178:
        base = 'Y';
        caron = false;
        break;
    default:
        return cell(code_point);
    }
    std::vector<bool> out = cell(base);
    int w = face.cell_width;
    int top = face.cell_height;
    // Finds the top row and the left and right columns of the base letter's ink. A base with no
    // ink is returned without an accent.
    int left = w;
    int right = -1;
    for (int y = 0; y < face.cell_height; ++y)
        for (int x = 0; x < w; ++x)
            if (out[static_cast<std::size_t>(y * w + x)]) {
                top = std::min(top, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (right < 0)
        return out;
    // plot draws bold + 1 pixels to the right, so subtracting bold keeps the mark centred over the
    // ink.
    int centre = (left + right - face.bold) / 2;
    // Capitals leave little room above them: the gap goes first, then the accent loses rows.
    int height = face.cell_height >= 18 ? 3 : 2;
    // Example in a 12-row cell: ink from row 4 gives height 2, gap 1 and mark_bottom 2, so the
    // mark sits on rows 1 and 2. Ink from row 2 gives gap 0 and rows 0 and 1. Ink from row 1
    // clamps height to 1. Ink from row 0 gives mark_bottom -1, and plot discards every point.
    int gap = top >= height + 1 ? 1 : 0;
    int mark_bottom = top - 1 - gap;
    height = std::clamp(mark_bottom + 1, 1, height);
    auto plot = [&](int x, int y) {
        for (int k = 0; k <= face.bold; ++k)
            if (x + k >= 0 && x + k < w && y >= 0 && y < face.cell_height)
                out[static_cast<std::size_t>(y * w + x + k)] = true;
    };
    for (int row = 0; row < height; ++row) {
        int y = mark_bottom - height + 1 + row;
        if (caron) {
            // The caron's two points start height - 1 apart on each side and close to one point on
            // the bottom row, forming a v.
            int spread = height - 1 - row;
            plot(centre - spread, y);
            plot(centre + spread, y);
        } else if (row >= height - 2) {
            plot(centre - 2, y);
            plot(centre + 2, y);
        }
    }
    return out;
}

void draw_glyph(SheetImage& image, PcfFont const& font, FontFace const& face, std::uint32_t code_point, int cell_x,
    int cell_y, Rgb8 ink)
{
    int baseline = font.ascent;
    auto cell = glyph_or_composed(font, face, code_point, baseline);
    Rgb8 light { blend(ink.r, 255, 0.4f), blend(ink.g, 255, 0.4f), blend(ink.b, 255, 0.4f) };
    Rgb8 dark { blend(ink.r, 0, 0.3f), blend(ink.g, 0, 0.3f), blend(ink.b, 0, 0.3f) };
    // Rows above 40% of the ascent use light (40% toward white), the rest above the baseline use
    // ink, and rows from the baseline down use dark (30% toward black). With an ascent of 10, rows
    // 0 to 3 are light.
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
    // Built once, on the first call.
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
        // Every other byte is its own code point.
        return byte;
    }
}

std::array<Rgb8, 8> const& font_row_colors() { return ROW_COLORS; }

SheetImage paint_ascii_sheet(PcfFont const& font, FontFace const& face)
{
    // 96 printable bytes at 48 per row take two rows per colour, so eight colours give 16 rows.
    // Example: 'A' (65) has index 33 and lands on row 2c, column 33.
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
            // 67 glyphs at 24 per row take three rows per colour (24, 24, 19), leaving five empty
            // cells at the end of each band. For example, g = 50 lands on row 3c + 2, column 2.
            int row = 3 * c + g / 24;
            int col = g % 24;
            draw_glyph(image, font, face, code_point_of(bytes[static_cast<std::size_t>(g)]), col * face.cell_width,
                row * face.cell_height, ROW_COLORS[static_cast<std::size_t>(c)]);
        }
    return image;
}

}
