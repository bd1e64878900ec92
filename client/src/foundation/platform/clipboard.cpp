// The clipboard through SDL.
#include "platform/clipboard.h"

#include <SDL.h>

namespace quellix::platform {

std::optional<std::string> clipboard_get()
{
    if (!SDL_HasClipboardText())
        return std::nullopt;
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::nullopt;
    std::string copy(text);
    SDL_free(text);
    // SDL reports a failure as an empty text.
    if (copy.empty())
        return std::nullopt;
    return copy;
}

void clipboard_set(std::string_view text)
{
    std::string const copy(text);
    (void)SDL_SetClipboardText(copy.c_str());
}

}
