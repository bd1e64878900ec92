// Monitors and window focus through SDL.
#include "platform/monitors.h"

#include <SDL.h>
#include <algorithm>

namespace quellix::platform {

// Each display index gets one Monitor; a field whose query fails keeps its default, and a negative
// count (SDL's error) leaves the list empty.
std::vector<Monitor> available_monitors()
{
    std::vector<Monitor> monitors;
    int const count = SDL_GetNumVideoDisplays();
    for (int index = 0; index < count; ++index) {
        Monitor monitor;
        if (char const* name = SDL_GetDisplayName(index))
            monitor.name = std::string(name);
        SDL_Rect bounds {};
        if (SDL_GetDisplayBounds(index, &bounds) == 0)
            monitor.origin = std::pair { static_cast<int32_t>(bounds.x), static_cast<int32_t>(bounds.y) };
        // The desktop mode is in pixels; the bounds are in screen coordinates, which differ on scaled displays.
        SDL_DisplayMode mode {};
        if (SDL_GetDesktopDisplayMode(index, &mode) == 0) {
            // Negative sizes are clamped to zero before the unsigned cast; if both queries fail
            // the zeroed bounds give a 0×0 monitor.
            monitor.width = static_cast<uint32_t>(std::max(mode.w, 0));
            monitor.height = static_cast<uint32_t>(std::max(mode.h, 0));
        } else {
            monitor.width = static_cast<uint32_t>(std::max(bounds.w, 0));
            monitor.height = static_cast<uint32_t>(std::max(bounds.h, 0));
        }
        float dpi = 0.0f;
        // A reported 144 DPI gives a scale of 1.5; a zero or failed reading keeps 1.
        if (SDL_GetDisplayDPI(index, &dpi, nullptr, nullptr) == 0 && dpi > 0.0f)
            monitor.scale = static_cast<double>(dpi) / 96.0;
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

void focus_window(SDL_Window* window)
{
    // A null window is ignored rather than passed to SDL.
    if (window != nullptr)
        SDL_RaiseWindow(window);
}

}
