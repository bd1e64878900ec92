// The error box through SDL, which can show one before (and without) its own initialisation.
#include "platform/message_box.h"
#include "base/env.h"

#include <SDL.h>
#include <string>

namespace quellix::platform {

namespace {

bool display_available()
{
#if defined(__linux__)
    return base::env_var_non_empty("DISPLAY") || base::env_var_non_empty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

}

void show_error_box(std::string_view caption, std::string_view text)
{
    if (!display_available())
        return;
    std::string const caption_text { caption };
    std::string const body { text };
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption_text.c_str(), body.c_str(), nullptr);
}

}
