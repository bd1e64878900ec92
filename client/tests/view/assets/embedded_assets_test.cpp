// The fonts and the default tileset built into the program, decoded through SDL as the renderer will.
#include "assets/bmp_image.h"
#include "assets/embedded_assets.h"

#include <gtest/gtest.h>

#include <map>

namespace quellix::test {

namespace {

using assets::FontSheet;

// A rectangle of a decoded image, used for a font glyph cell or a 16 by 16 tile.
struct Cell {
    BmpImage const* image;
    int x0;
    int y0;
    int width;
    int height;

    // Non-black texels count as ink, so a fully opaque cell gives width times height.
    int ink() const
    {
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                count += image->at(x0 + x, y0 + y).is_black() ? 0 : 1;
        return count;
    }
    // Compares using this cell's size, so other must be at least as large.
    bool same_as(Cell const& other) const
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!(image->at(x0 + x, y0 + y) == other.image->at(other.x0 + x, other.y0 + y)))
                    return false;
        return true;
    }
};

BmpImage const& font_image(std::size_t font, FontSheet kind)
{
    // Decodes each font and sheet kind once, on first request; std::map keeps its elements in
    // place when more are inserted, so returned references stay valid.
    static std::map<std::pair<std::size_t, int>, BmpImage> cache;
    auto key = std::pair { font, static_cast<int>(kind) };
    if (!cache.contains(key))
        cache[key] = decode_bmp(assets::font_sheet_bmp(font, kind));
    return cache[key];
}

// The cell of byte `byte` in colour row `row`, as the text renderer numbers them.
Cell ascii_cell(std::size_t font, int row, int byte)
{
    auto [w, h] = assets::FONT_CELLS[font];
    // A colour row holds the 96 bytes 32 to 127 and a sheet row holds 48 cells, so each colour row
    // spans two sheet rows; for row 1 and 'A' (65), frame 129 lands at column 33 of sheet row 2.
    int frame = 96 * row + (byte - 32);
    return { &font_image(font, FontSheet::Ascii), frame % 48 * w, frame / 48 * h, w, h };
}

Cell accented_cell(std::size_t font, int row, int glyph)
{
    auto [w, h] = assets::FONT_CELLS[font];
    // A colour row holds 72 accented glyphs over three 24-cell sheet rows; row 0's glyph 5 is at
    // column 5 of sheet row 0.
    int frame = 72 * row + glyph;
    return { &font_image(font, FontSheet::Accented), frame % 24 * w, frame / 24 * h, w, h };
}

// The expected ink of each of the 8 colour rows, indexed by row.
constexpr Texel ROW_INK[8] = { { 189, 181, 181 }, { 115, 255, 99 }, { 181, 181, 255 }, { 206, 41, 33 },
    { 239, 173, 33 }, { 156, 82, 222 }, { 239, 107, 24 }, { 255, 140, 156 } };

Texel dominant_ink(std::vector<Cell> const& cells)
{
    std::map<std::tuple<int, int, int>, int> counts;
    for (Cell const& cell : cells)
        for (int y = 0; y < cell.height; ++y)
            for (int x = 0; x < cell.width; ++x)
                if (Texel t = cell.image->at(cell.x0 + x, cell.y0 + y); !t.is_black())
                    ++counts[{ t.r, t.g, t.b }];
    // Keeps the most frequent colour; on a tie the strict comparison keeps the one that sorts
    // first.
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;
    auto [r, g, b] = best->first;
    return { static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b) };
}

BmpImage const& tileset()
{
    static BmpImage const IMAGE = decode_bmp(assets::default_tileset_bmp());
    return IMAGE;
}

Cell tile(int number)
{
    int index = number - 1;
    // Tiles are numbered from 1 and laid out 19 to a row; tile 20 is index 19, at x0 0, y0 16.
    return { &tileset(), index % 19 * 16, index / 19 * 16, 16, 16 };
}

}

TEST(EmbeddedFonts, EverySheetIsARunLengthBitmapOfItsCellGrid)
{
    for (std::size_t font = 0; font < assets::FONT_COUNT; ++font) {
        for (FontSheet kind : { FontSheet::Ascii, FontSheet::Accented }) {
            SCOPED_TRACE(testing::Message() << "font " << font << (kind == FontSheet::Ascii ? " ascii" : " accented"));
            BmpImage const& image = font_image(font, kind);
            auto [w, h] = assets::FONT_CELLS[font];
            // The ASCII sheet is 48 cells by 16 and the accented one 24 by 24, which matches 8
            // colour rows of two and three sheet rows; both must be run-length encoded.
            ASSERT_EQ(image.width, w * (kind == FontSheet::Ascii ? 48 : 24));
            EXPECT_EQ(image.height, h * (kind == FontSheet::Ascii ? 16 : 24));
            EXPECT_EQ(image.bits_per_pixel, 8);
            EXPECT_EQ(image.compression, 1u);
            EXPECT_EQ(image.pixel_offset, 1078u);
            EXPECT_GT(image.header_height, 0);
        }
    }
    // The test expects no bytes for font index 4's ASCII sheet.
    EXPECT_TRUE(assets::font_sheet_bmp(4, FontSheet::Ascii).empty());
}

TEST(EmbeddedFonts, GlyphsSitInTheirCellsAndSpaceIsEmpty)
{
    for (std::size_t font = 0; font < assets::FONT_COUNT; ++font) {
        for (int row = 0; row < 8; ++row) {
            SCOPED_TRACE(testing::Message() << "font " << font << " row " << row);
            EXPECT_EQ(ascii_cell(font, row, ' ').ink(), 0);
            for (int byte = 33; byte < 127; ++byte)
                EXPECT_GT(ascii_cell(font, row, byte).ink(), 0) << "byte " << byte;
            for (int glyph = 0; glyph < 67; ++glyph)
                EXPECT_GT(accented_cell(font, row, glyph).ink(), 0) << "glyph " << glyph;
            // Slots 67 to 71 of each accented row are expected to stay blank.
            for (int glyph = 67; glyph < 72; ++glyph)
                EXPECT_EQ(accented_cell(font, row, glyph).ink(), 0) << "unused slot " << glyph;
            // Glyph 5 is the byte 0xC0, an A with a grave accent: not the plain A.
            EXPECT_FALSE(accented_cell(font, row, 5).same_as(ascii_cell(font, row, 'A')));
            // The letter O and the digit 0 must not share one picture.
            EXPECT_FALSE(ascii_cell(font, row, 'O').same_as(ascii_cell(font, row, '0')));
        }
    }
}

TEST(EmbeddedFonts, EachColourRowIsInkedInItsColour)
{
    for (std::size_t font = 0; font < assets::FONT_COUNT; ++font)
        for (int row = 0; row < 8; ++row) {
            SCOPED_TRACE(testing::Message() << "font " << font << " row " << row);
            std::vector<Cell> ascii;
            // The range also takes in the space and byte 127; dominant_ink counts only inked
            // texels, so blank cells add nothing.
            for (int byte = 32; byte < 128; ++byte)
                ascii.push_back(ascii_cell(font, row, byte));
            EXPECT_EQ(dominant_ink(ascii), ROW_INK[row]);
            std::vector<Cell> accented;
            for (int glyph = 0; glyph < 67; ++glyph)
                accented.push_back(accented_cell(font, row, glyph));
            EXPECT_EQ(dominant_ink(accented), ROW_INK[row]);
        }
}

TEST(DefaultTileset, DecodesAsNineteenByTenTilesWithSolidWalls)
{
    BmpImage const& image = tileset();
    // 304 by 160 is 19 by 10 tiles of 16 texels, 190 tiles in all.
    ASSERT_EQ(image.width, 304);
    EXPECT_EQ(image.height, 160);
    EXPECT_EQ(image.compression, 1u);
    EXPECT_EQ(image.pixel_offset, 1078u);
    // 256 is every texel of a 16 by 16 tile, so walls 1 to 161 must be fully opaque.
    for (int number = 1; number <= 161; ++number)
        EXPECT_EQ(tile(number).ink(), 256) << "wall tile " << number << " has a see-through texel";
    // Safe zone and fly-under tiles let what lies under them show through their gaps.
    for (int number : { 171, 176, 180, 185, 190 }) {
        EXPECT_GT(tile(number).ink(), 0) << "tile " << number;
        EXPECT_LT(tile(number).ink(), 256) << "tile " << number;
    }
}

TEST(DefaultTileset, DoorsAnimateThroughFourFramesEach)
{
    // Two doors, tiles 162 to 165 and 166 to 169; each later frame must show ink and differ from
    // the one before.
    for (int first : { 162, 166 })
        for (int frame = 1; frame < 4; ++frame) {
            EXPECT_GT(tile(first + frame).ink(), 0);
            EXPECT_FALSE(tile(first + frame).same_as(tile(first + frame - 1))) << "door tile " << first + frame;
        }
    EXPECT_FALSE(tile(162).same_as(tile(166)));
}

TEST(DefaultTileset, JoinedWallSidesContinueWithoutASeam)
{
    // A side that joins a neighbour looks like the middle of a longer wall: its edge column or row is the same
    // as in the tile joined on both sides, whichever way the opposite side goes.
    auto column = [](int number, int x) {
        std::vector<Texel> out;
        for (int y = 0; y < 16; ++y)
            out.push_back(tileset().at(tile(number).x0 + x, tile(number).y0 + y));
        return out;
    };
    auto row = [](int number, int y) {
        std::vector<Texel> out;
        for (int x = 0; x < 16; ++x)
            out.push_back(tileset().at(tile(number).x0 + x, tile(number).y0 + y));
        return out;
    };
    constexpr int UP = 1, RIGHT = 2, DOWN = 4, LEFT = 8;
    for (int family = 0; family < 10; ++family)
        for (int mask = 0; mask < 16; ++mask) {
            SCOPED_TRACE(testing::Message() << "family " << family << " mask " << mask);
            // The 10 families of 16 masks cover tiles 1 to 160; family 0 with mask 2 (joined
            // right) is tile 3, and its right column is compared with tile 11, mask 10, joined
            // right and left.
            int number = family * 16 + mask + 1;
            if (mask & RIGHT) {
                EXPECT_EQ(column(number, 15), column(family * 16 + (mask | LEFT) + 1, 15));
            } else {
                // An open right side must differ from the same tile joined on the right, so that
                // edge is drawn as a rim.
                EXPECT_NE(column(number, 15), column(family * 16 + (mask | RIGHT) + 1, 15)) << "open side has a rim";
            }
            if (mask & LEFT) {
                EXPECT_EQ(column(number, 0), column(family * 16 + (mask | RIGHT) + 1, 0));
            }
            if (mask & DOWN) {
                EXPECT_EQ(row(number, 15), row(family * 16 + (mask | UP) + 1, 15));
            }
            if (mask & UP) {
                EXPECT_EQ(row(number, 0), row(family * 16 + (mask | DOWN) + 1, 0));
            }
        }
}

}
