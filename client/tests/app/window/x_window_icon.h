// The icon the X server keeps for a window (its _NET_WM_ICON property), read back for tests. Apart from the tests
// themselves, so that the X headers' macros stay out of them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct SDL_Window;

namespace quellix::test {

/// The window's icon as the server has it: width, height, then one ARGB texel per value, rows top-down. None when
/// the window is not an X11 window; an empty list when it has no icon.
std::optional<std::vector<uint32_t>> x11_window_icon(SDL_Window* window);

}
