// The start-up prefetch: the font sheets it decodes ahead on its own thread are the embedded ones.
#include "vulkan_renderer/startup_prefetch.h"

#include <gtest/gtest.h>

namespace quellix::app {
namespace {

// Sizes are compared first. EXPECT_TRUE on the pixel vectors' == reports a mismatch without
// printing both whole buffers, which EXPECT_EQ would do.
void expect_same(render::RgbaImage const& got, render::RgbaImage const& expected)
{
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_TRUE(got.pixels == expected.pixels);
}

TEST(StartupPrefetch, TheFontSheetsDecodedAheadAreTheEmbeddedOnesAndASecondTakeDecodesThemAgain)
{
    // The prefetch starts before the reference decode, so its thread may still be decoding when
    // the first take asks for the sheets.
    auto const prefetch = StartupPrefetch::start();
    auto const expected = render::decode_font_sheets();
    ASSERT_EQ(expected.fonts.size(), 4u);
    // There are two takes. The second comes after the first has handed out the prefetched sheets,
    // and it must still give sheets equal to a fresh decode.
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        auto const sheets = prefetch->take_font_sheets();
        ASSERT_EQ(sheets.fonts.size(), expected.fonts.size());
        for (std::size_t font = 0; font < sheets.fonts.size(); ++font) {
            expect_same(sheets.fonts[font].first, expected.fonts[font].first);
            expect_same(sheets.fonts[font].second, expected.fonts[font].second);
        }
    }
}

}
}
