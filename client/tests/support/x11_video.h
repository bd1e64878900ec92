// SDL's video for a test that needs the X11 driver: the clipboard and the monitor list. The offscreen driver that a
// machine without a display falls back to has neither, so such a test skips with the reason this gives.
#pragma once

#include <SDL.h>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::test {

/// Starts SDL's video subsystem and quits it when it goes; `missing()` says why X11 is not there, if it is not.
class X11Video {
public:
    X11Video()
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            m_missing = std::string("no video: ") + SDL_GetError();
            return;
        }
        m_started = true;
        char const* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::string_view(driver) != "x11")
            m_missing = std::string("no X11 on the ") + (driver ? driver : "unknown") + " video driver";
    }
    ~X11Video()
    {
        if (m_started)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    X11Video(X11Video const&) = delete;
    X11Video& operator=(X11Video const&) = delete;

    std::optional<std::string> const& missing() const { return m_missing; }

private:
    bool m_started { false };
    std::optional<std::string> m_missing;
};

}
