// Opening a link from the chat in the system's browser.
#pragma once

#include <string_view>

namespace quellix::platform {

/// True for the links the client opens: an http or https address (scheme in any case) with something after
/// "//", holding no blank and no control character. The text comes from other players' chat lines.
bool is_openable_url(std::string_view url);

/// Hands an openable link to the system's opener (never through a shell); anything else, or a failure of the
/// opener, is logged and dropped.
void open_url(std::string_view url);

}
