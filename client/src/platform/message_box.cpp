// The error box through SDL, which can show one before (and without) its own initialisation.
#include "platform/message_box.h"

#include <SDL.h>
#include <cstdlib>
#include <string>

namespace quellix::platform {

namespace {

bool display_available()
{
#if defined(__linux__)
    auto const set = [](char const* name) {
        char const* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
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
