// Links through SDL's opener, which starts the desktop's handler with the link as one argument, not a command line.
#include "platform/open_url.h"

#include "base/neutralise.h"
#include "base/unicode.h"
#include "platform/platform_log_targets.h"

#include <SDL.h>
#include <algorithm>
#include <string>

namespace quellix::platform {

namespace {

/// The link as it may appear in a log line: neutralised and cut (a link comes from the chat, which other players
/// write).
base::Neutralised printable(std::string_view url) { return { url }; }

}

bool is_openable_url(std::string_view url)
{
    auto const lowered = base::ascii_lowercase(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    std::size_t scheme_length = 0;
    if (lowered.starts_with("https://"))
        scheme_length = 8;
    else if (lowered.starts_with("http://"))
        scheme_length = 7;
    else
        return false;
    if (url.size() == scheme_length)
        return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

void open_url(std::string_view url)
{
    if (!is_openable_url(url)) {
        PLATFORM_LOG.warn("failed to open url {}: only http and https links are opened", printable(url));
        return;
    }
    std::string const copy(url);
    if (SDL_OpenURL(copy.c_str()) != 0)
        PLATFORM_LOG.warn("failed to open url {}: {}", printable(copy), SDL_GetError());
}

}
