/*
 * Exercises Colors, the set of small textures behind panel fills, outlines, gradients and solid
 * units. The set is built through a RecordingMaker that keeps every image it is asked to make, and
 * it draws into a SpriteRenderer whose sprites the tests read back. The fixture registers a 4 by
 * 32 sheet with the renderer and builds the set against it with the panel colour Rgb { 1, 2, 3 }.
 * Opaque pieces come from that sheet and translucent ones from ramps the set builds, so each test
 * checks which texture and which texel a draw picked.
 */
#include "render/colors.h"
#include "render/image_texels.h"
#include "render/recording_maker.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::render {
namespace {

using test::RecordingMaker;

using Drawn = test::DrawnSprite;

class ColorsTest : public testing::Test {
protected:
    // maker is built from sprites, so sprites must stay declared before it.
    ColorsTest()
        : maker(sprites)
    {
        camera.projection = Mat4::identity();
        sheet = sprites.register_texture(4, 32, false);
        colors = Colors::build(maker, sheet, 4, 32, Rgb { 1, 2, 3 });
    }

    // The loops expect one sprite or none per draw call, so each call sees only the sprites drawn
    // since the previous one.
    std::vector<Drawn> drawn() { return test::drawn_sprites(sprites); }

    SpriteRenderer sprites;
    RecordingMaker maker;
    Camera camera = Camera::interface();
    uint32_t sheet { 0 };
    Colors colors;
};

TEST_F(ColorsTest, BuildsNineTexturesWithTheirColours)
{
    // The order of the nine images is fixed: later tests find the gradient at index 5 and, after a
    // second build, the next set's panel ramp at 9 + 4.
    ASSERT_EQ(maker.images.size(), 9u);
    EXPECT_EQ(maker.images[0].texel(0, 0), (std::array<uint8_t, 4> { 255, 255, 255, 255 }));
    EXPECT_EQ(maker.images[1].texel(0, 0), (std::array<uint8_t, 4> { 86, 132, 220, 140 }));
    EXPECT_EQ(maker.images[2].texel(0, 0), (std::array<uint8_t, 4> { 120, 176, 255, 255 }));
    // Index 3 is a ramp 256 rows tall; its texel at row 200 carries alpha 200.
    EXPECT_EQ(maker.images[3].height, 256u);
    EXPECT_EQ(maker.images[3].texel(0, 200), (std::array<uint8_t, 4> { 176, 196, 208, 200 }));
    // The panel ramp: the panel colour passed to build, with an alpha equal to the row.
    EXPECT_EQ(maker.images[4].texel(0, 17), (std::array<uint8_t, 4> { 1, 2, 3, 17 }));
    EXPECT_EQ(maker.images[5].width, 64u);
    EXPECT_EQ(maker.images[6].texel(0, 0), (std::array<uint8_t, 4> { 5, 13, 5, 255 }));
    EXPECT_EQ(maker.images[7].texel(0, 0), (std::array<uint8_t, 4> { 14, 14, 20, 255 }));
    // The shade: the darkest colour that is not the colour key.
    EXPECT_EQ(maker.images[8].texel(0, 0), (std::array<uint8_t, 4> { 1, 1, 1, 255 }));

    // release hands all nine made textures back to the maker and clears the ramp handles.
    colors.release(maker);
    EXPECT_EQ(maker.released.size(), 9u);
    EXPECT_EQ(colors.panel_ramp, NO_TEXTURE);
    EXPECT_EQ(colors.sheet_texture, sheet) << "the sheet belongs to its sheet table";
}

TEST_F(ColorsTest, GradientInterpolatesBetweenControlPoints)
{
    // colour_gradient needs no set. Each of its two rows runs from its first control point at
    // texel 0 to its last at texel 63.
    RgbaImage const gradient = colour_gradient();
    EXPECT_EQ(gradient.texel(0, 0), (std::array<uint8_t, 4> { 70, 8, 4, 255 }));
    EXPECT_EQ(gradient.texel(63, 0), (std::array<uint8_t, 4> { 255, 248, 214, 255 }));
    EXPECT_EQ(gradient.texel(0, 1), (std::array<uint8_t, 4> { 6, 14, 70, 255 }));
    EXPECT_EQ(gradient.texel(63, 1), (std::array<uint8_t, 4> { 222, 242, 255, 255 }));
    // Texel 8: t = 8/63 = 0.127, between (70, 8, 4) and (190, 36, 12) at f = 0.508.
    EXPECT_EQ(gradient.texel(8, 0), (std::array<uint8_t, 4> { 131, 22, 8, 255 }));
}

TEST_F(ColorsTest, PanelColourComesFromTheSheetWhenItHasTheTexel)
{
    // Only texel (0, 16) is set, so a match shows that this exact texel is read.
    RgbaImage sheet_image = RgbaImage::filled(2, 17, { 0, 0, 0, 255 });
    test::set_texel(sheet_image, 0, 16, { 30, 60, 90, 255 });
    EXPECT_EQ(panel_colour_of(sheet_image), (Rgb { 30, 60, 90 }));
    // No colour in these cases: a sheet of 16 rows has no row 16, one of width 0 has no column 0,
    // and a 1 by 17 image with three bytes lacks the pixel data its size claims.
    EXPECT_FALSE(panel_colour_of(RgbaImage::filled(2, 16, { 1, 1, 1, 255 })));
    EXPECT_FALSE(panel_colour_of(RgbaImage { 0, 20, {} }));
    EXPECT_FALSE(panel_colour_of(RgbaImage { 1, 17, { 1, 2, 3 } })) << "pixels missing";
}

TEST_F(ColorsTest, FillsAreOpaqueFromTheSheetAndTranslucentFromTheRamp)
{
    struct Case {
        float opacity;
        bool drawn;
        bool from_sheet;
        float v;
    };
    // An opacity of 0.999 or more, 2.0 included, counts as opaque and samples the sheet's row 16
    // at its texel centre (16.5 / 32). Below that the 256-row panel ramp is used, and the expected
    // rows match opacity × 255 rounded to nearest: 0.998 gives 254.49, so row 254; 0.5 gives
    // 127.5, so row 128; 0.001 gives 0.26, so row 0, which draws nothing, as does −1.
    Case const cases[] = {
        { 1.0f, true, true, 16.5f / 32.0f },
        { 0.999f, true, true, 16.5f / 32.0f },
        { 0.998f, true, false, 254.5f / 256.0f },
        { 0.5f, true, false, 128.5f / 256.0f },
        { 0.001f, false, false, 0.0f },
        { -1.0f, false, false, 0.0f },
        { 2.0f, true, true, 16.5f / 32.0f },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.opacity);
        colors.draw(sprites, camera, base::Layer::Top, 3, 4, 5, 6, c.opacity);
        auto const result = drawn();
        ASSERT_EQ(result.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        EXPECT_EQ(result[0].texture, c.from_sheet ? sheet : colors.panel_ramp);
        EXPECT_FLOAT_EQ(result[0].v, c.v);
        EXPECT_EQ(result[0].alpha, 1.0f) << "opacity comes from the ramp, not the sprite";
        EXPECT_EQ(result[0].x, 3.0f);
        EXPECT_EQ(result[0].width, 5.0f);
        EXPECT_EQ(result[0].height, 6.0f);
    }
    // A zero width draws nothing even at full opacity.
    colors.draw(sprites, camera, base::Layer::Top, 0, 0, 0, 5, 1.0f);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(ColorsTest, TheCycleTickPicksTheSheetColumn)
{
    // On this 4-column sheet, tick 6 selects the column at u 0.5.
    colors.set_cycle_tick(6);
    EXPECT_EQ(colors.column_u, 0.5f);
    colors.draw(sprites, camera, base::Layer::Top, 0, 0, 1, 1, 1.0f);
    EXPECT_EQ(drawn()[0].u, 0.5f);
    // A set built without a sheet keeps its column unchanged but still records the tick.
    Colors sheetless;
    sheetless.column_u = 0.25f;
    sheetless.set_cycle_tick(7);
    EXPECT_EQ(sheetless.column_u, 0.25f);
    EXPECT_EQ(sheetless.cycle_tick, 7u);
}

TEST_F(ColorsTest, DashedAndShortOutlines)
{
    struct Case {
        char const* name;
        int32_t w;
        int32_t h;
        bool solid;
        std::vector<std::array<float, 4>> rects; // x, y, width, height
    };
    // Dashes run two units on and two off from the left edge, and the last dash is cut at the
    // edge, so width 5 ends in a one-unit piece. Solid outlines draw the top, then the bottom,
    // then the left and right sides between them. At height 2 the sides would have no rows, so
    // only two lines are drawn.
    Case const cases[] = {
        { "dashed width 7", 7, 1, false, { { 0, 0, 2, 1 }, { 4, 0, 2, 1 } } },
        { "dashed width 5 ends in one unit", 5, 1, false, { { 0, 0, 2, 1 }, { 4, 0, 1, 1 } } },
        { "height 2: top and bottom only", 3, 2, true, { { 0, 0, 3, 1 }, { 0, 1, 3, 1 } } },
        { "solid box", 4, 3, true, { { 0, 0, 4, 1 }, { 0, 2, 4, 1 }, { 0, 1, 1, 1 }, { 3, 1, 1, 1 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        colors.draw_outline(sprites, camera, base::Layer::Top, 0, 0, c.w, c.h, 1.0f, c.solid);
        auto const result = drawn();
        ASSERT_EQ(result.size(), c.rects.size());
        for (std::size_t i = 0; i < result.size(); ++i) {
            SCOPED_TRACE(i);
            // Every piece, dashed or solid, comes from the outline ramp.
            EXPECT_EQ(result[i].texture, colors.outline_ramp);
            EXPECT_EQ(result[i].x, c.rects[i][0]);
            EXPECT_EQ(result[i].y, c.rects[i][1]);
            EXPECT_EQ(result[i].width, c.rects[i][2]);
            EXPECT_EQ(result[i].height, c.rects[i][3]);
        }
    }
}

TEST_F(ColorsTest, PanelBorderIsOpaqueAndOnlyTheFillFollowsTheOpacity)
{
    colors.draw_panel(sprites, camera, base::Layer::Top, 10, 10, 10, 20, 0.5f);
    auto const result = drawn();
    // Twelve border lines (the row-3 ones of zero length draw nothing) and no fill: W - 1 is below 1.
    ASSERT_EQ(result.size(), 12u);
    for (auto const& line : result)
        EXPECT_EQ(line.texture, sheet);
    EXPECT_EQ(result[2].width, 0.0f);

    // With x running from 10 to 20, the fill starts one unit inside the left edge, at 11, and runs
    // 9 units to the right edge.
    colors.draw_panel(sprites, camera, base::Layer::Top, 10, 10, 20, 20, 0.5f);
    auto const with_fill = drawn();
    ASSERT_EQ(with_fill.size(), 13u);
    EXPECT_EQ(with_fill.back().texture, colors.panel_ramp);
    EXPECT_EQ(with_fill.back().x, 11.0f);
    EXPECT_EQ(with_fill.back().width, 9.0f);

    // A panel drawn inside out draws no line of negative size.
    colors.draw_panel(sprites, camera, base::Layer::Top, 20, 20, 10, 10, 1.0f);
    for (auto const& line : drawn()) {
        EXPECT_GE(line.width, 0.0f);
        EXPECT_GE(line.height, 0.0f);
    }
}

TEST_F(ColorsTest, WithoutASheetOnlyTranslucentFillsDraw)
{
    // Built with no sheet, no size and no panel colour, the set falls back to a default panel
    // colour, and its last image is one texel wide.
    Colors sheetless = Colors::build(maker, NO_TEXTURE, 0, 0, std::nullopt);
    EXPECT_EQ(maker.images.back().width, 1u);
    // The second set's panel ramp, after the nine textures of the first.
    EXPECT_EQ(maker.images[13].texel(0, 3), (std::array<uint8_t, 4> { 10, 25, 10, 3 })) << "the default panel colour";
    // With no sheet for the border or an opaque fill, half opacity draws the ramp fill alone and
    // full opacity draws nothing.
    sheetless.draw_panel(sprites, camera, base::Layer::Top, 0, 0, 10, 10, 0.5f);
    auto const result = drawn();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].texture, sheetless.panel_ramp);
    sheetless.draw_panel(sprites, camera, base::Layer::Top, 0, 0, 10, 10, 1.0f);
    EXPECT_TRUE(drawn().empty());
}

TEST_F(ColorsTest, RampTexelsAndSolidUnits)
{
    // After the position come the gradient row (true gives the second row, v 0.75), a place along
    // it and an alpha. A place of 0.5 lands on texel 32 of 64 and −4 is held at texel 0. An alpha
    // of 3 is held at 1, and an alpha of 0 draws nothing, for a ramp texel and for a solid unit
    // alike.
    colors.draw_ramp_texel(sprites, camera, base::Layer::Top, 1, 2, true, 0.5f, 3.0f);
    colors.draw_ramp_texel(sprites, camera, base::Layer::Top, 1, 2, false, -4.0f, 0.5f);
    colors.draw_solid(sprites, camera, base::Layer::Top, 5, 6, 0.25f);
    colors.draw_ramp_texel(sprites, camera, base::Layer::Top, 1, 2, true, 0.5f, 0.0f);
    colors.draw_solid(sprites, camera, base::Layer::Top, 5, 6, 0.0f);
    auto const result = drawn();
    ASSERT_EQ(result.size(), 3u);
    // Sorted by texture: the gradient (made sixth) before the slate texel (made last).
    EXPECT_EQ(result[0].texture, colors.gradient);
    EXPECT_FLOAT_EQ(result[0].u, 32.5f / 64.0f);
    EXPECT_EQ(result[0].v, 0.75f);
    EXPECT_EQ(result[0].alpha, 1.0f);
    EXPECT_FLOAT_EQ(result[1].u, 0.5f / 64.0f);
    EXPECT_EQ(result[1].v, 0.25f);
    EXPECT_EQ(result[1].alpha, 0.5f);
    EXPECT_EQ(result[2].texture, colors.slate_texel);
    EXPECT_EQ(result[2].alpha, 0.25f);
    EXPECT_EQ(result[2].width, 1.0f);
}

}
}
