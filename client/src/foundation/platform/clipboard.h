// The system clipboard, for copying and pasting chat text. Needs the window library's video part running.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellix::platform {

/// The text on the clipboard; none when there is no text or it cannot be read.
std::optional<std::string> clipboard_get();

/// Puts a copy of the text on the clipboard; a failure is dropped without a word.
void clipboard_set(std::string_view text);

}
