// The radar's layout: the key fields and the generation, visibility, and the window arithmetic, at low and at very
// high zoom; and the session's step that lays it out each tick in play.
#include "session/radar_layout.h"

#include "session/client.h"
#include "simulation/ship_control_test_support.h"
#include "support/session_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quellix::test {
namespace {

// The view is given in pixels and stored times 1000.
session::RadarInputs radar_inputs(uint32_t width, uint32_t height, int32_t zoom, int32_t x_pixels, int32_t y_pixels)
{
    session::RadarInputs inputs;
    inputs.screen_width = width;
    inputs.screen_height = height;
    inputs.arena_zoom = zoom;
    inputs.view_x = x_pixels * 1000;
    inputs.view_y = y_pixels * 1000;
    return inputs;
}

TEST(RadarLayout, TheWindowArithmetic)
{
    struct Case {
        char const* name;
        session::RadarInputs inputs;
        uint32_t width;
        uint32_t size;
        uint32_t window;
        uint32_t image;
        int64_t origin_x;
        int64_t origin_y;
    };
    // The cases fit image = 8 * size / zoom, with zoom 0 or below counted as 1, and a window side
    // of 320. In the middle case 8192 * 1920 / 16384 - 160 = 800. The origin is clamped to between
    // 0 and image - window (1600 here).
    Case const cases[] = {
        { "1920 x 1080 zoom 8, middle", radar_inputs(1920, 1080, 8, 8192, 8192), 1919, 1920, 320, 1920, 800, 800 },
        { "top-left corner", radar_inputs(1920, 1080, 8, 0, 0), 1919, 1920, 320, 1920, 0, 0 },
        { "bottom-right corner", radar_inputs(1920, 1080, 8, 16383, 16383), 1919, 1920, 320, 1920, 1600, 1600 },
        { "zoom 0 counts as 1", radar_inputs(1920, 1080, 0, 8192, 100), 1919, 1920, 320, 15360, 7520, 0 },
        // Past zoom 48 the picture is smaller than the window: the window stays at the picture's corner.
        { "zoom 60", radar_inputs(1920, 1080, 60, 16383, 16383), 1919, 1920, 320, 256, 0, 0 },
        { "negative zoom", radar_inputs(1920, 1080, -5, 0, 0), 1919, 1920, 320, 15360, 0, 0 },
        { "a view left of the map", radar_inputs(1920, 1080, 8, -50, 20000), 1919, 1920, 320, 1920, 0, 1600 },
    };
    persistence::GameSettings const settings;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        session::RadarLayout layout;
        session::layout_radar(layout, c.inputs, settings);
        EXPECT_TRUE(layout.visible);
        EXPECT_EQ(layout.key.width, c.width);
        EXPECT_EQ(layout.key.size, c.size);
        EXPECT_EQ(layout.window_side, c.window);
        EXPECT_EQ(layout.image_side, c.image);
        EXPECT_EQ(layout.window_x, c.origin_x);
        EXPECT_EQ(layout.window_y, c.origin_y);
        EXPECT_GE(layout.window_x, 0);
        auto const image = static_cast<float>(c.image);
        EXPECT_FLOAT_EQ(layout.window_uv[0], static_cast<float>(c.origin_x) / image);
        // UV coordinates are pixel positions divided by the image side; slot 3 is the window's far
        // edge in y.
        EXPECT_FLOAT_EQ(layout.window_uv[3], static_cast<float>(c.origin_y + c.window) / image);
        // The world rect's left edge maps the UV back onto the 16384-pixel map, times 1000.
        EXPECT_EQ(layout.world_rect.left, static_cast<int32_t>(layout.window_uv[0] * 16384.0f) * 1000);
    }
}

TEST(RadarLayout, TheSizeSettingIsClamped)
{
    struct Case {
        float radar_size;
        uint32_t size;
    };
    // The size is 1920 times the setting, clamped between 0.5 and 2 (960 to 3840). NaN and
    // infinity fall back to 1, giving 1920.
    Case const cases[] = { { 0.1f, 960 }, { 5.0f, 3840 }, { std::numeric_limits<float>::quiet_NaN(), 1920 },
        { std::numeric_limits<float>::infinity(), 1920 }, { 1.25f, 2400 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.radar_size);
        persistence::GameSettings settings;
        settings.radar_size = c.radar_size;
        session::RadarLayout layout;
        session::layout_radar(layout, radar_inputs(1920, 1080, 8, 0, 0), settings);
        EXPECT_EQ(layout.key.size, c.size);
    }
}

TEST(RadarLayout, TheGenerationFollowsTheKeyAndTheMap)
{
    persistence::GameSettings settings;
    session::RadarLayout layout;
    auto inputs = radar_inputs(1920, 1080, 8, 100, 100);
    session::layout_radar(layout, inputs, settings);
    uint32_t const first = layout.generation;
    // With default settings the opacity is 0.65.
    EXPECT_EQ(layout.key.alpha, static_cast<uint8_t>(0.65f * 255.0f));

    // Moving changes no key field.
    inputs.view_x = 9000'000;
    session::layout_radar(layout, inputs, settings);
    EXPECT_EQ(layout.generation, first);
    EXPECT_EQ(layout.x, 9000'000);

    // Each change to a key field raises the generation by exactly one: the opacity, the opacity
    // clamped at alpha 255, the map generation and the frequency. Repeating the same inputs leaves
    // it unchanged.
    settings.radar_opacity = 0.3f;
    session::layout_radar(layout, inputs, settings);
    EXPECT_EQ(layout.generation, first + 1);
    settings.radar_opacity = 7.0f;
    session::layout_radar(layout, inputs, settings);
    EXPECT_EQ(layout.key.alpha, 255);
    EXPECT_EQ(layout.generation, first + 2);

    inputs.map_generation = 1;
    session::layout_radar(layout, inputs, settings);
    EXPECT_EQ(layout.generation, first + 3);
    inputs.frequency = 3;
    session::layout_radar(layout, inputs, settings);
    EXPECT_EQ(layout.generation, first + 4);
    session::layout_radar(layout, inputs, settings);
    EXPECT_EQ(layout.generation, first + 4);
}

TEST(RadarLayout, SmallScreensShowNoRadar)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        bool visible;
    };
    // The radar shows only when both sides are over 128 pixels.
    Case const cases[] = { { 129, 129, true }, { 128, 1080, false }, { 1920, 128, false }, { 1920, 72, false },
        { 1920, 73, false }, { 0, 0, false } };
    persistence::GameSettings const settings;
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        session::RadarLayout layout;
        session::layout_radar(layout, radar_inputs(c.width, c.height, 8, 0, 0), settings);
        EXPECT_EQ(layout.visible, c.visible);
    }
}

TEST(RadarLayout, TheSessionLaysItOutAroundTheOwnShipInPlay)
{
    SessionHarness session;
    ASSERT_TRUE(session.log_in());
    session.enter_playing(1, simulation::testing_support::ship_settings(), simulation::testing_support::OWN_POSITION);
    session.client().hud_layout.hud_width = 1920;
    session.client().hud_layout.hud_height = 1080;
    ASSERT_TRUE(session.step());

    auto const& world = session.client().world;
    auto const& layout = world.radar.layout;
    auto const* own = world.players.player();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(layout.visible);
    // The session centres the layout on the own ship's position, using the 1920 x 1080 HUD set
    // above.
    EXPECT_EQ(layout.x, own->position.x);
    EXPECT_EQ(layout.y, own->position.y);
    EXPECT_EQ(layout.key.width, 1919u);
    EXPECT_EQ(layout.window_side, 320u);
    EXPECT_EQ(world.radar.view, layout.world_rect) << "an antiwarp ship counts inside the radar's part of the map";
    EXPECT_TRUE(layout.world_rect.contains_strictly(own->position.x, own->position.y));
    uint32_t const generation = layout.generation;
    // A second step with nothing changed keeps the generation.
    ASSERT_TRUE(session.step());
    EXPECT_EQ(world.radar.layout.generation, generation);
}

}
}
