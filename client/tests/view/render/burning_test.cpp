/*
 * Tests the burning-text effect: a noise table, a burn mask built from text glyphs, and the cells
 * update_burning produces. build_burn_mask lays each byte's glyph rows into a padded mask and
 * derives per-pixel heat and glow distances, plus the glyph-top pixels that emit sparks.
 * update_burning turns a mask, a time, a seed and an intensity into flame, glow and spark cells,
 * written into the caller's vector. A block glyph with known ink lets the tests check exact
 * positions and distances, and the small-font test checks which bytes have ink.
 */
#include "render/burning.h"
#include "render/font_glyphs.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace quellix::render {
namespace {

// A glyph that is one solid 2 x 2 block at rows 5 and 6, columns 3 and 4, for every byte.
GlyphRows block(uint8_t)
{
    GlyphRows rows {};
    rows[5] = rows[6] = 0b11000;
    return rows;
}

TEST(BurningNoise, TablesAreAPermutationAndValuesInTheUnitRange)
{
    auto const& noise = burning_noise();
    std::array<int, 256> seen {};
    for (std::size_t i = 0; i < 256; ++i) {
        // Each value 0 to 255 must appear exactly once in the first half, and the second half
        // repeats the first.
        ++seen[noise.permutation[i]];
        EXPECT_EQ(noise.permutation[i + 256], noise.permutation[i]);
        EXPECT_GE(noise.values[i], 0.0f);
        EXPECT_LT(noise.values[i], 1.0f);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
    // At lattice points the noise is the lattice value; between them it stays in range.
    for (double x = -3.0; x < 3.0; x += 0.37) {
        float const value = value_noise(x, 1.5, 7);
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
}

TEST(BurningMask, HeatGlowAndSparksFollowTheGlyphs)
{
    auto const mask = build_burn_mask("a", block);
    // One glyph gives a 24-wide mask, while the empty text below gives 16, so each glyph adds 8
    // columns to the padding.
    EXPECT_EQ(mask.width, 24);
    EXPECT_EQ(mask.height, 44);
    // The block lies at rows 33 and 34, columns 11 and 12.
    EXPECT_TRUE(mask.is_glyph(11, 33));
    EXPECT_TRUE(mask.is_glyph(12, 34));
    EXPECT_FALSE(mask.is_glyph(13, 33));
    auto const at = [&](std::vector<float> const& values, int x, int y) {
        return values[static_cast<std::size_t>(y * mask.width + x)];
    };
    EXPECT_EQ(at(mask.heat_distance, 11, 33), 0.0f);
    EXPECT_EQ(at(mask.heat_distance, 11, 30), 3.0f) << "three rows above";
    // From (14, 30), ink is 3 rows down and 2 columns aside, which gives 3 + 2 * 3 = 9.
    EXPECT_EQ(at(mask.heat_distance, 14, 30), 9.0f) << "two columns aside cost 6 more";
    // Heat is only measured from ink below a pixel, so rows under the block get the sentinel.
    EXPECT_EQ(at(mask.heat_distance, 11, 40), BURN_NO_GLYPH_BELOW) << "nothing below";
    EXPECT_EQ(at(mask.glow_distance, 11, 33), 0.0f);
    // (14, 35) is 2 columns and 1 row from the ink pixel (12, 34), and glow distance is Euclidean:
    // sqrt(4 + 1).
    EXPECT_FLOAT_EQ(at(mask.glow_distance, 14, 35), std::sqrt(5.0f));
    // The true distance from (20, 20) to the block is over 15, yet the value is 5, so glow
    // distance stops at 5.
    EXPECT_EQ(at(mask.glow_distance, 20, 20), 5.0f);
    // Spark sources are linear indices y * width + x, and only the block's top row, row 33, is
    // listed.
    EXPECT_EQ(mask.spark_sources, (std::vector<int32_t> { 33 * 24 + 11, 33 * 24 + 12 })) << "the block's top";
}

TEST(Burning, TheSameInputsGiveTheSameCellsAndNoneOnTheGlyphs)
{
    auto const mask = build_burn_mask("Fire", glyph_for_byte);
    ASSERT_FALSE(mask.spark_sources.empty()) << "the small font has ink";
    std::vector<BurnCell> first;
    std::vector<BurnCell> again;
    // The same mask, time, seed and intensity, run twice, must give identical cells.
    update_burning(mask, 12.25, 1234, 1.0f, first);
    update_burning(mask, 12.25, 1234, 1.0f, again);
    EXPECT_EQ(first, again);
    int flames = 0;
    int glows = 0;
    for (auto const& cell : first) {
        // Cell coordinates are relative to the text, so the offsets move them back into mask space
        // before the ink check.
        int32_t const x = cell.x + BURN_TEXT_LEFT;
        int32_t const y = cell.y + BURN_TEXT_TOP;
        bool const inside = x >= 0 && y >= 0 && x < mask.width && y < mask.height;
        if (inside) {
            ASSERT_FALSE(mask.is_glyph(x, y)) << "glyph pixels never produce cells";
        }
        (cell.kind == BurnKind::Flame ? flames : glows) += 1;
        EXPECT_GT(cell.a, 0.0f);
        EXPECT_LE(cell.a, 1.0f);
    }
    EXPECT_GT(flames, 0);
    EXPECT_GT(glows, 0);

    std::vector<BurnCell> other_seed;
    // Changing only the seed by one must change the output.
    update_burning(mask, 12.25, 1235, 1.0f, other_seed);
    EXPECT_NE(other_seed, first);
}

TEST(Burning, IntensityZeroKeepsFlamesAndGlowAndDropsTheSparks)
{
    auto const mask = build_burn_mask("ab", glyph_for_byte);
    std::vector<BurnCell> with_sparks;
    std::vector<BurnCell> without;
    update_burning(mask, 3.0, 7, 1.0f, with_sparks);
    // With intensity 0 the list must be a strict prefix of the full list.
    update_burning(mask, 3.0, 7, 0.0f, without);
    ASSERT_LT(without.size(), with_sparks.size());
    EXPECT_TRUE(std::equal(without.begin(), without.end(), with_sparks.begin())) << "sparks come last";
}

TEST(Burning, AnEmptyTextBurnsNothing)
{
    auto const mask = build_burn_mask("", glyph_for_byte);
    // 16 columns is the padding alone, with no glyphs.
    EXPECT_EQ(mask.width, 16);
    EXPECT_TRUE(mask.spark_sources.empty());
    std::vector<BurnCell> cells;
    // Even at intensity 2, an empty mask gives no cells.
    update_burning(mask, 1.0, 1, 2.0f, cells);
    EXPECT_TRUE(cells.empty());
}

TEST(Burning, SmallFontGlyphsAreTheSheetsInk)
{
    auto const space = glyph_for_byte(' ');
    EXPECT_EQ(space, GlyphRows {});
    auto const letter = glyph_for_byte('H');
    EXPECT_NE(letter, GlyphRows {});
    EXPECT_NE(glyph_for_byte(0xC4), GlyphRows {}) << "an accented letter";
    EXPECT_EQ(glyph_for_byte(0x80), GlyphRows {}) << "no glyph";
    // Byte 10 has no ink either.
    EXPECT_EQ(glyph_for_byte(10), GlyphRows {});
}

}
}
