/*
 * Tests the aim-line uniform that the renderer arms for one draw, and the background layers with
 * their packed push data. The AimLine fixture gives a world camera an 800 x 600 projection. Each
 * test then fills the uniform from heading samples and reads it back with take_armed, which the
 * tests expect to yield a value once and then nothing until the next successful fill. The
 * background tests check star seeds derived from a clock value, the colours, speeds and grid
 * parameters from frame_layers, and how background_push folds two layers into one draw. The last
 * test samples star_at over a grid of world pixels to bound star density.
 */
#include "render/aim_line.h"
#include "render/background.h"
#include "support/star_rule.h"

#include <gtest/gtest.h>

#include <bit>

namespace quellix::render {
namespace {

class AimLine : public testing::Test {
protected:
    // Gives the world camera a valid projection before any fill. The interface camera is only
    // needed as the second argument, and the update result is discarded.
    AimLine()
    {
        Camera ui = Camera::interface();
        (void)update_projection(camera, ui, 800, 600, {});
    }

    // The defaults give a visible line: full opacity, a span from 22 to 564 pixels, and the ship
    // at (100, 50) pixels. The samples are paired with 1000.0, the time that sample ages in the
    // second test are measured from.
    void fill(std::vector<HeadingSample> const& samples, float opacity = 1.0f, float start = 22.0f, float end = 564.0f)
    {
        aim.fill_aim_uniform(camera, { 100.0f, 50.0f, start, end, opacity }, { samples, 1000.0 });
    }

    Camera camera = Camera::world();
    // Built with true. The colour check below expects linearised values, which is what this flag
    // yields here.
    AimLineRenderer aim { true };
};

TEST_F(AimLine, OneSampleDrawsTheLineWithoutAnArch)
{
    fill({ { 1000.0, 10.0f } });
    auto const armed = aim.take_armed();
    ASSERT_TRUE(armed);
    auto const& u = *armed;
    EXPECT_EQ(u.frame[1], 567.0f) << "half the square: the end plus 3";
    EXPECT_EQ(u.frame[2], 1.0f);
    EXPECT_EQ(u.fade[2], 0.0f) << "no stray, no arch";
    EXPECT_EQ(u.fade[0], 500.0f);
    EXPECT_NEAR(u.line[0], 1.0f, 1e-6f) << "facing 10 points right";
    EXPECT_NEAR(u.line[1], 0.0f, 1e-6f);
    EXPECT_EQ(u.color[0], 0.26225f) << "linearised for an sRGB target";
    // The square's corners in clip space: the ship at (100, 50) pixels with the camera at the origin.
    Vec4 const corner
        = transform(view_matrix(camera), { (100.0f - 567.0f) / 16.0f, (50.0f - 567.0f) / 16.0f, 4.0f, 1.0f });
    // The corner is the ship position less the half-size, divided by 16 pixels per world unit, at
    // depth 4. For example, x = (100 - 567) / 16 = -29.1875 before the view transform.
    EXPECT_FLOAT_EQ(u.rect[0], corner.x);
    EXPECT_FLOAT_EQ(u.rect[1], corner.y);
    EXPECT_FLOAT_EQ(u.frame[0], corner.z);
    EXPECT_FALSE(aim.take_armed()) << "drawn once, then disarmed";
}

TEST_F(AimLine, SamplesAcrossTheTopStrayTheShortWay)
{
    // Three samples 100 ms apart with headings 39, 1 and 0. The newest sits across the top from
    // the other two. fade[2] becomes 2 here, against 0 for the single sample above.
    fill({ { 1000.0, 39.0f }, { 900.0, 1.0f }, { 800.0, 0.0f } });
    auto const armed = aim.take_armed();
    ASSERT_TRUE(armed);
    auto const& u = *armed;
    EXPECT_EQ(u.fade[2], 2.0f);
    EXPECT_EQ(u.samples[1][1], 0.5f) << "100 ms of a 200 ms window";
    EXPECT_EQ(u.samples[2][1], 1.0f) << "200 ms old: age 1, nothing left of it in the arch";
    EXPECT_EQ(u.samples[3][0], 0.0f) << "unused slots are zero";
}

TEST_F(AimLine, NothingIsArmedWithoutSamplesOpacityOrLength)
{
    struct Case {
        char const* name;
        std::vector<HeadingSample> samples;
        float opacity;
        float start;
        float end;
        bool armed;
        float drawn_opacity;
    };
    // Opacity is clamped to [0, 1] before the check. So -0.5 becomes 0 and arms nothing, while 3
    // becomes 1 and draws at full opacity. A start equal to the end leaves the line no length.
    Case const cases[] = {
        { "no samples", {}, 1.0f, 22.0f, 500.0f, false, 0.0f },
        { "negative opacity is 0", { { 0.0, 0.0f } }, -0.5f, 22.0f, 500.0f, false, 0.0f },
        { "opacity above 1 is 1", { { 0.0, 0.0f } }, 3.0f, 22.0f, 500.0f, true, 1.0f },
        { "start equal to end", { { 0.0, 0.0f } }, 1.0f, 500.0f, 500.0f, false, 0.0f },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Arms a known uniform first, so an unarmed result can only mean that the failing fill
        // cleared it.
        fill({ { 1000.0, 5.0f } });
        fill(c.samples, c.opacity, c.start, c.end);
        auto const armed = aim.take_armed();
        EXPECT_EQ(armed.has_value(), c.armed) << "a failed fill also disarms the last one";
        if (armed) {
            // frame[3] holds the opacity after clamping.
            EXPECT_EQ(armed->frame[3], c.drawn_opacity);
        }
    }
}

TEST(Background, SeedsFollowTheClockAndTheLayersTheirTable)
{
    auto const [first, second] = star_seeds(1);
    // For seed 1 the first value is 16807 * 1 + 123 = 16930. The second applies the same multiply,
    // add and modulo 2147483647 step to the first.
    EXPECT_EQ(first, 16807u + 123u);
    EXPECT_EQ(second, static_cast<uint32_t>((16807ull * first % 2147483647ull + 123) % 2147483647ull));
    EXPECT_NE(star_seeds(170000000000ull), star_seeds(170000000003ull)) << "starts 3 hundredths apart differ";
    // 0x1'0000'0005 truncated to 32 bits is 5, so both calls must give the same pair.
    EXPECT_EQ(star_seeds(0x1'0000'0005ull), star_seeds(5)) << "the low 32 bits, then 31";

    // The layers as a frame draws them.
    Camera camera = Camera::world();
    // Both renderers get the fixed seeds 11 and 22, so layer seeds can be compared directly. The
    // first argument switches to the sRGB colours.
    BackgroundRenderer plain(false, { 11, 22 });
    BackgroundRenderer srgb(true, { 11, 22 });
    // frame_layers returns two layers. The bool picks the grid over the star field, and nullopt
    // passes no star-free rectangle.
    auto const plain_stars = plain.frame_layers(camera, false, 1.0f, std::nullopt);
    auto const srgb_stars = srgb.frame_layers(camera, false, 1.0f, std::nullopt);
    auto const plain_grid = plain.frame_layers(camera, true, 1.0f, std::nullopt);
    auto const srgb_grid = srgb.frame_layers(camera, true, 1.0f, std::nullopt);
    EXPECT_EQ(plain_stars[0].seed, 11u);
    EXPECT_EQ(plain_stars[1].seed, 22u);
    EXPECT_EQ(plain_stars[0].color, 184.0f / 255.0f);
    EXPECT_EQ(srgb_stars[1].color, 28.0f / 255.0f);
    EXPECT_EQ(plain_grid[1].speed, 0.85f);
    EXPECT_EQ(srgb_grid[0].dot_period, 0.55f);
    EXPECT_EQ(plain_grid[0].mode, BACKGROUND_MODE_GRID);
}

TEST(Background, TheStarFieldKeepsItsScreenSizeAndTheGridFollowsTheZoom)
{
    Camera world = Camera::world();
    Camera ui = Camera::interface();
    (void)update_projection(world, ui, 800, 600, { 1.0f, 2.0f, 0.0f });
    world.centre = { 10.0f, 5.0f };
    BackgroundRenderer background(false, { 1, 2 });

    auto const stars = background.frame_layers(world, false, 1.0f, StarFreePixels { 1, 2, 3, 4 });
    // At DPI scale 1 one star pixel is one screen pixel whatever the render scale: 50 tiles across 800 pixels.
    Vec4 const right_edge = transform(stars[0].mvp, { 10.0f + 25.0f, 5.0f, 1.0f, 1.0f });
    // A point 25 tiles right of the centre (10, 5) is half of those 50 tiles, so it lands exactly
    // on the right clip edge despite the scales passed above.
    EXPECT_NEAR(right_edge.x, 1.0f, 1e-6f);
    EXPECT_EQ(stars[0].exclude, (std::array<float, 4> { 1, 2, 3, 4 }));
    EXPECT_EQ(stars[1].camera_position, (std::array<float, 2> { 10.0f, 5.0f }));
    // The second star layer moves at 0.75, the first at 0.5, as the push check below confirms.
    EXPECT_EQ(stars[1].speed, 0.75f);

    auto const grid = background.frame_layers(world, true, 1.0f, StarFreePixels { 1, 2, 3, 4 });
    // The grid uses the world view unchanged, while the star layer gets its own matrix.
    EXPECT_EQ(grid[0].mvp, view_matrix(world)) << "the grid zooms with the world";
    EXPECT_EQ(grid[0].exclude, (std::array<float, 4> {})) << "the grid excludes nothing";
    EXPECT_EQ(grid[1].mode, BACKGROUND_MODE_GRID);

    // One draw carries both layers: the stars' seeds, the grid lines' thicknesses, each layer's colour and speed.
    auto const star_push = background_push(stars);
    EXPECT_EQ(star_push.mvp, stars[0].mvp);
    EXPECT_EQ(star_push.exclude, stars[0].exclude);
    EXPECT_EQ(star_push.mode, BACKGROUND_MODE_STARS);
    // For stars the two words are the layer seeds 1 and 2. For the grid the same words carry the
    // bit patterns of the two thicknesses, hence the bit_cast below.
    EXPECT_EQ((std::array { star_push.word1, star_push.word2 }), (std::array { 1u, 2u }));
    EXPECT_EQ((std::array { star_push.color1, star_push.color2 }), (std::array { stars[0].color, stars[1].color }));
    EXPECT_EQ((std::array { star_push.speed1, star_push.speed2 }), (std::array { 0.5f, 0.75f }));
    auto const grid_push = background_push(grid);
    EXPECT_EQ(grid_push.mode, BACKGROUND_MODE_GRID);
    EXPECT_EQ(std::bit_cast<float>(grid_push.word1), grid[0].thickness);
    EXPECT_EQ(std::bit_cast<float>(grid_push.word2), grid[1].thickness);
    // Spacing and dot period come from the first grid layer only.
    EXPECT_EQ(grid_push.spacing, grid[0].spacing);
    EXPECT_EQ(grid_push.dot_period, grid[0].dot_period);
}

TEST(Background, AboutOneWorldPixelInTenThousandIsAStar)
{
    // Samples 400 x 400 = 160000 world-pixel centres, adding 0.5 before dividing by 16. One in ten
    // thousand gives about 16, and the bounds 4 to 40 allow for chance.
    int stars = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x)
            stars += test::star_at((static_cast<float>(x) + 0.5f) / 16.0f, (static_cast<float>(y) + 0.5f) / 16.0f, 99)
                ? 1
                : 0;
    }
    EXPECT_GT(stars, 4);
    EXPECT_LT(stars, 40);
    // A star covers exactly its world pixel.
    EXPECT_EQ(test::star_at(0.01f, 0.01f, 99), test::star_at(0.06f, 0.06f, 99));
}

}
}
