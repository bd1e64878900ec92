// Reading a window's icon property from the X server.
#include "window/x_window_icon.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quellix::test {

std::optional<std::vector<uint32_t>> x11_window_icon(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    auto* display = info.info.x11.display;
    Atom const property = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Up to 128 x 128 texels and the two sizes.
    if (XGetWindowProperty(display, info.info.x11.window, property, 0, 2 + 128 * 128, False, XA_CARDINAL, &type,
            &format, &count, &after, &data)
        != Success)
        return std::nullopt;
    std::vector<uint32_t> values;
    if (data && format == 32) {
        // Format 32 comes as longs, whatever their width.
        auto const* longs = reinterpret_cast<unsigned long const*>(data);
        for (unsigned long i = 0; i < count; ++i)
            values.push_back(static_cast<uint32_t>(longs[i] & 0xFFFF'FFFFu));
    }
    if (data)
        XFree(data);
    return values;
}

}
