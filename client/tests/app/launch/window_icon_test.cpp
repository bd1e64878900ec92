// The program's icon: built into the program, given to the window the application opens, and shown by the window
// system (read back from the X server under the test command's Xvfb).
#include "launch/window_icon.h"

#include "app/app_fakes.h"
#include "assets/embedded_assets.h"
#include "base/verify.h"
#include "window/sdl_event_loop.h"

#include "window/x_window_icon.h"

#include <gtest/gtest.h>

namespace quellix::app {
namespace {

std::array<uint8_t, 4> texel(WindowIcon const& icon, uint32_t x, uint32_t y)
{
    auto const at = (std::size_t { y } * icon.width + x) * 4;
    return { icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3] };
}

TEST(WindowIcon, TheShipOnItsDiscWithASeeThroughSurround)
{
    auto const icon = program_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, assets::PROGRAM_ICON_SIZE);
    EXPECT_EQ(icon->height, assets::PROGRAM_ICON_SIZE);
    ASSERT_EQ(icon->rgba.size(), std::size_t { icon->width } * icon->height * 4);
    // The corners lie outside the disc.
    for (auto const& [x, y] : { std::pair { 0u, 0u }, { 63u, 0u }, { 0u, 63u }, { 63u, 63u } })
        EXPECT_EQ(texel(*icon, x, y)[3], 0) << x << "," << y;
    // The middle is the ship, and the disc around it is opaque.
    EXPECT_EQ(texel(*icon, 32, 32)[3], 255);
    EXPECT_EQ(texel(*icon, 32, 4)[3], 255);
    uint32_t opaque = 0;
    for (std::size_t at = 3; at < icon->rgba.size(); at += 4)
        opaque += icon->rgba[at] == 255 ? 1 : 0;
    // A disc fills about three quarters of its square.
    EXPECT_GT(opaque, 64u * 64u * 65 / 100);
    EXPECT_LT(opaque, 64u * 64u * 90 / 100);
}

TEST(WindowIcon, TheApplicationOpensItsWindowWithIt)
{
    test::AppRig rig;
    rig.resume();
    ASSERT_TRUE(rig.loop.created);
    ASSERT_TRUE(rig.loop.created->icon);
    auto const expected = program_icon();
    ASSERT_TRUE(expected);
    EXPECT_EQ(rig.loop.created->icon->width, expected->width);
    EXPECT_EQ(rig.loop.created->icon->rgba, expected->rgba);
}

TEST(WindowIcon, TheWindowSystemShowsIt)
{
    base::mark_main_thread();
    auto loop = SdlEventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    WindowAttributes attributes;
    attributes.title = "icon";
    attributes.visible = false;
    attributes.icon = program_icon();
    ASSERT_TRUE(attributes.icon);
    auto window = (*loop)->create_window(attributes);
    ASSERT_TRUE(window) << window.error();

    auto const shown = test::x11_window_icon((*window)->native());
    if (!shown)
        GTEST_SKIP() << "not an X11 window";
    auto const& values = *shown;
    ASSERT_EQ(values.size(), 2u + 64u * 64u) << "the window has its icon";
    EXPECT_EQ(values[0], 64u);
    EXPECT_EQ(values[1], 64u);
    EXPECT_EQ(values[2] >> 24, 0u) << "a see-through corner";
    auto const centre = texel(*attributes.icon, 32, 32);
    EXPECT_EQ(values[2 + 32 * 64 + 32],
        (0xFFu << 24) | (unsigned { centre[0] } << 16) | (unsigned { centre[1] } << 8) | centre[2]);
}

}
}
