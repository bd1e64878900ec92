#include "platform/clipboard.h"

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
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "no video: " << SDL_GetError();
    // The offscreen driver a machine without a display falls back to has no clipboard.
    char const* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string_view(driver) != "x11") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "no clipboard on the " << (driver ? driver : "unknown") << " video driver";
    }
    clipboard_set("copied chat line \xc3\xa9");
    EXPECT_EQ(clipboard_get(), "copied chat line \xc3\xa9");
    clipboard_set("");
    EXPECT_EQ(clipboard_get(), std::nullopt);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}
}
