// A window's size as the window system has it, which the window library's own idea of it can differ from.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

struct SDL_Window;

namespace quellix::platform {

/// The window's inner size in pixels, asked of the window system (a round trip to the X server), or none where
/// the system has no such question (not X) or cannot answer it. Under X without a window manager a fullscreen
/// request changes nothing but the window library's idea of the size: the window stays as it was.
std::optional<std::pair<uint32_t, uint32_t>> system_window_size(SDL_Window* window);

}
