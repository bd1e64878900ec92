/*
 * Checks that, before SDL's video part is started, reading the clipboard gives nothing and writing
 * to it is harmless, and that with a display, UTF-8 text round-trips while empty text reads back
 * as nothing.
 */
#include "platform/clipboard.h"
#include "support/x11_video.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace quellix::platform {
namespace {

TEST(Clipboard, WithoutTheVideoPartThereIsNothingToRead)
{
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(clipboard_get(), std::nullopt);
    clipboard_set("dropped");
}

TEST(Clipboard, TextGoesOnAndComesBack)
{
    test::X11Video const video;
    // Without a reachable display, the test is skipped with the reason X11Video reports.
    if (video.missing())
        GTEST_SKIP() << *video.missing();
    clipboard_set("copied chat line \xc3\xa9");
    EXPECT_EQ(clipboard_get(), "copied chat line \xc3\xa9");
    clipboard_set("");
    EXPECT_EQ(clipboard_get(), std::nullopt);
}

}
}
