/*
 * Tests the world and interface cameras. It covers how update_projection sizes their viewports and
 * projections for a window and its scale inputs, and how view_matrix maps drawing positions to
 * clip space, caching the result by generation. It also covers the interface scale rule and the
 * scaling of the star-free rectangle. clip_of converts a drawing position to camera units via
 * units_per_pixel and then applies view_matrix, so each test can reason in pixels.
 */
#include "render/camera.h"
#include "render/star_free_rect.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace quellix::render {
namespace {

// Feeds invalid scale inputs and an invalid camera centre.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Clip coordinates of a drawing position through a camera's view.
Vec4 clip_of(Camera& camera, float x, float y, float depth = 0.0f)
{
    return transform(view_matrix(camera), { x * camera.units_per_pixel, y * camera.units_per_pixel, depth, 1.0f });
}

TEST(Camera, ViewportsAreEvenAndOneWorldPixelIsOneScreenPixel)
{
    Camera world = Camera::world();
    Camera ui = Camera::interface();
    // 1921 x 1081 is reduced to the even size 1920 x 1080 for both cameras.
    auto const update = update_projection(world, ui, 1921, 1081, {});
    ASSERT_TRUE(update.rebuilt);
    EXPECT_EQ(world.viewport[0], 1920.0f);
    EXPECT_EQ(world.viewport[1], 1080.0f);
    EXPECT_EQ(ui.viewport[0], 1920.0f);

    // At render scale 1 and DPI 1 the window shows 1920/16 tiles across: a tile is 16 pixels wide in clip units
    // of 2/1920 per pixel.
    world.centre = { 100.0f, 50.0f };
    // Centre (100, 50) tiles at 16 pixels per tile is drawing position (1600, 800), which must map
    // to clip (0, 0).
    auto const centre = clip_of(world, 1600.0f, 800.0f);
    EXPECT_FLOAT_EQ(centre.x, 0.0f);
    EXPECT_FLOAT_EQ(centre.y, 0.0f);
    auto const one_pixel_right_and_down = clip_of(world, 1601.0f, 801.0f);
    EXPECT_NEAR(one_pixel_right_and_down.x, 2.0f / 1920.0f, 1e-6f);
    // Drawing y runs down; clip y runs up.
    EXPECT_NEAR(one_pixel_right_and_down.y, -2.0f / 1080.0f, 1e-6f);
    // 960 pixels is half of 1920, so this point lands on the right clip edge.
    auto const right_edge = clip_of(world, 1600.0f + 960.0f, 800.0f);
    EXPECT_NEAR(right_edge.x, 1.0f, 1e-6f);
}

TEST(Camera, InterfaceUnitsRunFromTheTopLeftCorner)
{
    struct Case {
        float dpi;
        float override_scale;
        float expected_scale;
        bool coverage;
    };
    // The scale is the override if positive, otherwise the DPI scale, kept within 1 to 4. The
    // fractional results 1.5 and 1.25 are the only cases that expect a coverage matrix.
    Case const cases[] = {
        { 1.0f, 0.0f, 1.0f, false },
        { 1.5f, 0.0f, 1.5f, true },
        { 2.0f, 0.0f, 2.0f, false },
        { 0.5f, 0.0f, 1.0f, false },
        { 1.0f, 6.0f, 4.0f, false },
        { 3.0f, 1.25f, 1.25f, true },
        { NaN, 0.0f, 1.0f, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "dpi " << c.dpi << " override " << c.override_scale);
        Camera world = Camera::world();
        Camera ui = Camera::interface();
        ScaleInputs scales;
        scales.dpi_scale = c.dpi;
        scales.classic_hud_scale = c.override_scale;
        auto const update = update_projection(world, ui, 800, 600, scales);
        EXPECT_EQ(ui.scale, c.expected_scale);
        EXPECT_EQ(update.ui_coverage.has_value(), c.coverage);
        // A fractional scale computes the interface view at once (and hands it over for coverage); a whole one
        // leaves it to the first use.
        EXPECT_EQ(ui.cached_generation == 1, c.coverage);
        if (c.coverage) {
            EXPECT_TRUE(*update.ui_coverage == view_matrix(ui));
        }

        auto const top_left = clip_of(ui, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(top_left.x, -1.0f);
        EXPECT_FLOAT_EQ(top_left.y, 1.0f);
        // The bottom-right corner is the window size divided by the scale: at 1.5, 800 / 1.5 and
        // 600 / 1.5 interface units.
        auto const bottom_right = clip_of(ui, 800.0f / c.expected_scale, 600.0f / c.expected_scale);
        EXPECT_NEAR(bottom_right.x, 1.0f, 1e-5f);
        EXPECT_NEAR(bottom_right.y, -1.0f, 1e-5f);
    }
}

TEST(Camera, LayerDepthsMapToClipDepthWithHigherLayersNearer)
{
    Camera world = Camera::world();
    Camera ui = Camera::interface();
    (void)update_projection(world, ui, 640, 480, {});
    struct Case {
        float depth;
        float clip;
    };
    Case const cases[]
        = { { 0.0f, 0.5f }, { 1.0f, 0.5f - 1.0f / 38.0f }, { 18.0f, 0.5f - 18.0f / 38.0f }, { 19.0f, 0.0f } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_NEAR(clip_of(world, 3.0f, 4.0f, c.depth).z, c.clip, 1e-6f);
        EXPECT_NEAR(clip_of(ui, 3.0f, 4.0f, c.depth).z, c.clip, 1e-6f);
    }
}

TEST(Camera, TinySurfacesKeepThePreviousProjection)
{
    Camera world = Camera::world();
    Camera ui = Camera::interface();
    ASSERT_TRUE(update_projection(world, ui, 800, 600, {}).rebuilt);
    Mat4 const world_before = world.projection;
    Mat4 const ui_before = ui.projection;
    uint32_t const generation_before = world.generation;

    // A width or height of 0 or 1 is too small, while the 2 x 2 below is accepted.
    std::array<std::array<uint32_t, 2>, 4> const tiny { { { 0, 0 }, { 1, 1 }, { 800, 1 }, { 1, 600 } } };
    for (auto const& [width, height] : tiny) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        EXPECT_FALSE(update_projection(world, ui, width, height, {}).rebuilt);
        EXPECT_TRUE(world.projection == world_before);
        EXPECT_TRUE(ui.projection == ui_before);
        EXPECT_EQ(world.generation, generation_before);
        // Even after a refused update, the view must stay finite.
        for (float const value : view_matrix(world).m)
            EXPECT_TRUE(std::isfinite(value));
    }
    EXPECT_TRUE(update_projection(world, ui, 2, 2, {}).rebuilt);
}

TEST(Camera, RenderScaleZeroGivesTheSmallestWorldScale)
{
    Camera world = Camera::world();
    Camera ui = Camera::interface();
    ScaleInputs scales;
    scales.render_scale = 0.0f;
    (void)update_projection(world, ui, 800, 600, scales);
    // A render scale of 0 is raised to 0.0001 so that the projection stays finite.
    EXPECT_EQ(world.scale, 0.0001f);
    for (float const value : world.projection.m)
        EXPECT_TRUE(std::isfinite(value));
}

TEST(Camera, ViewIsCachedUntilTheCameraMovesOrIsRebuilt)
{
    Camera world = Camera::world();
    Camera ui = Camera::interface();
    (void)update_projection(world, ui, 800, 600, {});
    world.centre = { 10.0f, 20.0f };
    Mat4 const first = view_matrix(world);
    EXPECT_EQ(world.cached_generation, world.generation);
    // The cache is trusted while nothing moved: a tampered cache shows it is returned as it is.
    world.cached_view.m[0] = 42.0f;
    EXPECT_EQ(view_matrix(world).m[0], 42.0f);

    world.centre = { 10.5f, 20.0f };
    Mat4 const moved = view_matrix(world);
    EXPECT_NE(moved.m[0], 42.0f);
    // Moving the centre 0.5 units right shifts the x translation by -0.5 times the x scale term.
    EXPECT_NEAR(moved.m[12] - first.m[12], -0.5f * first.m[0], 1e-6f);

    uint32_t const generation = world.generation;
    (void)update_projection(world, ui, 800, 600, {});
    // One rebuild advances the generation by 2. The cache still holds the old generation, so the
    // next view_matrix call recomputes.
    EXPECT_EQ(world.generation, generation + 2);
    EXPECT_EQ(world.cached_generation, generation);

    // A NaN centre never hits the cache.
    world.centre = { NaN, 0.0f };
    (void)view_matrix(world);
    world.cached_view.m[0] = 42.0f;
    // The tampered entry is ignored on the next call too, so a NaN centre recomputes the view
    // every time.
    EXPECT_NE(view_matrix(world).m[0], 42.0f);
}

TEST(Camera, StarFreeRectangleScalesItsEdges)
{
    // Each edge is multiplied by 1.5: 10 to 15, 20 to 30, 110 to 165 and 140 to 210.
    auto const pixels = star_free_pixels({ 10, 20, 110, 140 }, 1.5f);
    EXPECT_EQ(pixels.left, 15.0f);
    EXPECT_EQ(pixels.top, 30.0f);
    EXPECT_EQ(pixels.right, 165.0f);
    EXPECT_EQ(pixels.bottom, 210.0f);
}

TEST(Camera, InterfaceScaleIsTheOverrideOrTheDpiScaleWithinOneToFour)
{
    struct Case {
        char const* name;
        float classic_hud_scale;
        float dpi_scale;
        float scale;
    };
    Case const cases[] = {
        { "the override", 2.0f, 1.5f, 2.0f },
        { "no override: the DPI scale", 0.0f, 1.5f, 1.5f },
        { "a negative override is none", -3.0f, 3.0f, 3.0f },
        { "above four", 0.0f, 6.0f, 4.0f },
        { "below one", 0.5f, 2.0f, 1.0f },
        { "a DPI scale of zero", 0.0f, 0.0f, 1.0f },
        { "a negative DPI scale", 0.0f, -2.0f, 1.0f },
        { "a NaN override is none", NaN, 2.0f, 2.0f },
        { "a NaN DPI scale", 0.0f, NaN, 1.0f },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-positive or NaN override is ignored. A non-positive or NaN DPI scale falls back to
        // 1, and any result is clamped to 1 to 4.
        EXPECT_EQ(interface_scale(c.classic_hud_scale, c.dpi_scale), c.scale);
    }
}

}
}
