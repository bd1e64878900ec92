// A window's size from the X server. Xlib's macros (None, Status, Bool) stay in this file.
#include "platform/window_size.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace quellix::platform {

std::optional<std::pair<uint32_t, uint32_t>> system_window_size(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (window == nullptr)
        return std::nullopt;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fills the native handles only after the caller's compiled SDL version is
    // set in the struct.
    SDL_VERSION(&info.version);
    // Under any other backend the x11 handles are not filled in, so only an X11 subsystem goes on
    // to ask the server.
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    ::Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    // XGetGeometry returns zero on failure; the position, border and depth are fetched only
    // because the call needs somewhere to put them.
    if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return std::nullopt;
    return std::pair { static_cast<uint32_t>(width), static_cast<uint32_t>(height) };
#else
    (void)window;
    // Without X11 support in SDL there is no system to ask.
    return std::nullopt;
#endif
}

}
