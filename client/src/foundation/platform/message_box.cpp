// The error box through SDL, which can show one before (and without) its own initialisation.
#include "platform/message_box.h"
#include "base/env.h"

#include <SDL.h>
#include <string>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace quellix::platform {

bool error_box_can_show()
{
#if defined(__linux__)
    if (base::env_var_non_empty("WAYLAND_DISPLAY"))
        return true;
    if (!base::env_var_non_empty("DISPLAY"))
        return false;
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL shows the box from a forked child. With no X server to show it on that child can only fail, and a child
    // forked while another thread holds a lock it needs (the allocator's, the locale's) never ends: the program
    // would wait for it forever after its error.
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
#endif
    return true;
#else
    return true;
#endif
}

void show_error_box(std::string_view caption, std::string_view text)
{
    if (!error_box_can_show())
        return;
    std::string const caption_text { caption };
    std::string const body { text };
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption_text.c_str(), body.c_str(), nullptr);
}

}
