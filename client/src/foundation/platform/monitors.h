// The monitors the window system knows of, and giving a window the keyboard focus. Needs the window library's
// video part running.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;

namespace quellix::platform {

struct Monitor {
    /// The system's name for the display, when it gives one.
    std::optional<std::string> name;
    /// The top-left corner in screen coordinates; none when the system cannot tell.
    std::optional<std::pair<int32_t, int32_t>> origin;
    /// The full size in physical pixels.
    uint32_t width { 0 };
    uint32_t height { 0 };
    /// The display's DPI over 96; 1 when it reports none.
    double scale { 1.0 };
};

/// Every monitor, in the system's order (the primary one first); empty without a display.
std::vector<Monitor> available_monitors();

/// Raises the window and gives it the keyboard focus, as far as the window manager allows.
void focus_window(SDL_Window* window);

}
