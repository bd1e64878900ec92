// The PCF reader on the fonts the sheets use, and on damaged copies of them.
#include "pcf_font.h"

#include <gtest/gtest.h>

#include <random>

namespace quellix::asset_gen {

namespace {

// Fonts are looked up under the directory the build passes in as QUELLIX_FONT_DIR, so a name with
// no such file gives a path that cannot be read.
std::filesystem::path font_path(char const* name) { return std::filesystem::path(QUELLIX_FONT_DIR) / name; }

}

TEST(PcfFont, ReadsTheFontsOfTheFourCellSizes)
{
    struct Case {
        char const* file;
        int line_height;
    };
    // Each case pairs a font file with the cell height that its ascent plus descent must add up
    // to.
    constexpr Case CASES[]
        = { { "5x8.pcf.gz", 8 }, { "6x12.pcf.gz", 12 }, { "9x18B.pcf.gz", 18 }, { "12x24.pcf.gz", 24 } };
    for (auto const& c : CASES) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto font = read_pcf_font(font_path(c.file), error);
        ASSERT_TRUE(font) << error;
        EXPECT_EQ(font->ascent + font->descent, c.line_height);
        ASSERT_TRUE(font->glyphs.contains('A'));
        Glyph const& a = font->glyphs.at('A');
        // More than four inked texels in 'A' shows that the glyph bitmap was decoded, not just its
        // metrics.
        EXPECT_GT(std::count(a.ink.begin(), a.ink.end(), true), 4);
        EXPECT_LE(a.ascent, font->ascent);
        EXPECT_TRUE(font->glyphs.contains(0xE9)) << "Latin-1 letters are read";
        for (auto const& [code_point, glyph] : font->glyphs)
            EXPECT_LE(code_point, 0x17Fu) << "only the letters the sheets draw are kept";
    }
}

TEST(PcfFont, RefusesWhatIsNotAFont)
{
    std::string error;
    // Empty input is refused with "not a PCF font"; the error string is reused, so each check sees
    // the latest message.
    EXPECT_FALSE(parse_pcf_font({}, error));
    EXPECT_EQ(error, "not a PCF font");
    // Eight bytes that get past the magic check but whose table count is refused.
    std::vector<std::uint8_t> many_tables { 0x01, 'f', 'c', 'p', 0xE8, 0x03, 0, 0 };
    EXPECT_FALSE(parse_pcf_font(many_tables, error));
    EXPECT_EQ(error, "too many tables");
    EXPECT_FALSE(read_pcf_font(font_path("no-such-font.pcf.gz"), error));
}

TEST(PcfFont, DamagedCopiesGiveAnErrorOrAFontButNeverReadOutOfBounds)
{
    auto bytes = read_gzip_file(font_path("6x12.pcf.gz"));
    ASSERT_TRUE(bytes);
    std::string error;
    // Truncated copies at every 61st length, from empty up to short of the whole file; the result
    // is discarded, since any outcome other than a crash passes.
    for (std::size_t length = 0; length < bytes->size(); length += 61) {
        std::vector<std::uint8_t> cut(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(length));
        (void)parse_pcf_font(cut, error);
    }
    // The fixed seed of 17 makes the damaged copies the same on every run.
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> damaged = *bytes;
        // Four random bytes per round are overwritten; even rounds confine them to the first 512
        // bytes, or the whole file if it is shorter.
        for (int flips = 0; flips < 4; ++flips) {
            // Damage the table of contents and the table headers most: that is where the offsets are.
            std::size_t at
                = round % 2 == 0 ? random() % std::min<std::size_t>(damaged.size(), 512) : random() % damaged.size();
            damaged[at] = static_cast<std::uint8_t>(random());
        }
        auto font = parse_pcf_font(damaged, error);
        if (!font)
            continue;
        // A font that does parse must give every glyph an ink bitmap of exactly width times
        // height, because readers index it as gy * width + gx.
        for (auto const& [code_point, glyph] : font->glyphs)
            ASSERT_EQ(glyph.ink.size(), static_cast<std::size_t>(glyph.width * glyph.height));
    }
}

}
