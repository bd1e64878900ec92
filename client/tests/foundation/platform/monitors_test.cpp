/*
 * Checks that the monitor list has the primary screen first, at the desktop's corner, with SDL's
 * desktop size for display 0 and a positive scale, and that focus_window accepts both a hidden
 * window and null; the test is skipped when X11 video is missing.
 */
#include "platform/monitors.h"
#include "support/x11_video.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace quellix::platform {
namespace {

TEST(Monitors, TheDisplaysScreensAreListedWithTheirOriginAndPixelSize)
{
    test::X11Video const video;
    if (video.missing())
        GTEST_SKIP() << *video.missing();
    auto const monitors = available_monitors();
    ASSERT_FALSE(monitors.empty());
    // The first is the primary screen, whose corner is the desktop's.
    EXPECT_EQ(monitors.front().origin, std::make_pair(0, 0));
    SDL_DisplayMode mode {};
    // Display 0 is SDL's first display, compared with the list's first entry.
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
    EXPECT_EQ(monitors.front().width, static_cast<uint32_t>(mode.w));
    EXPECT_EQ(monitors.front().height, static_cast<uint32_t>(mode.h));
    EXPECT_GT(monitors.front().scale, 0.0);

    auto* window = SDL_CreateWindow("focus", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    focus_window(window);
    focus_window(nullptr);
    SDL_DestroyWindow(window);
}

}
}
