// The program's icon, as the window system shows it for the window.
#pragma once

#include "window/event_loop.h"

#include <optional>

namespace quellix::app {

/// The icon built into the program, with its transparent surround (pure black) made see-through; none when it
/// cannot be decoded (logged), and the window keeps the system's icon.
std::optional<WindowIcon> program_icon();

}
