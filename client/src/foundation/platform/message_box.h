// The modal error box of the crash report.
#pragma once

#include <string_view>

namespace quellix::platform {

/// Shows a modal error box with an OK button and no owner window, and returns when it is closed. Does
/// nothing when there is no display to show it on.
void show_error_box(std::string_view caption, std::string_view text);

/// True when an error box has a display to be shown on: a Wayland display is named, or the named X display answers.
bool error_box_can_show();

}
