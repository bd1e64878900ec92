// SDL's side of the window target.
#include "render/vulkan/sdl_window.h"

#include "base/arith.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <fmt/format.h>

namespace quellix::render::vulkan {

// SDL is asked twice: first for the count, then for the names. If either call fails the list comes
// back empty. Only the first `count` entries are copied, since the second call sets `count` again.
std::vector<std::string> SdlWindow::instance_extensions() const
{
    unsigned int count = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(m_window, &count, nullptr))
        return {};
    std::vector<char const*> names(count);
    if (!SDL_Vulkan_GetInstanceExtensions(m_window, &count, names.data()))
        return {};
    return { names.begin(), names.begin() + count };
}

Result<VkSurfaceKHR, std::string> SdlWindow::create_surface(VkInstance instance)
{
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(m_window, instance, &surface))
        return Unexpected(fmt::format("SDL_Vulkan_CreateSurface failed: {}", SDL_GetError()));
    return surface;
}

// The drawable size is in physical pixels, which differ from the window's logical size on high-DPI
// displays. A negative dimension is treated as unknown, and each value is saturated into uint32_t.
std::optional<std::pair<uint32_t, uint32_t>> SdlWindow::client_size() const
{
    int width = 0;
    int height = 0;
    SDL_Vulkan_GetDrawableSize(m_window, &width, &height);
    if (width < 0 || height < 0)
        return std::nullopt;
    return std::pair { base::sat_cast<uint32_t>(width), base::sat_cast<uint32_t>(height) };
}

// The scale is the physical width over the logical width. For example, a 2560-pixel drawable in a
// 1280-wide window gives 2.0. It falls back to 1.0 whenever either width is unknown or zero, so
// there is never a division by zero.
float SdlWindow::dpi_scale() const
{
    int logical_width = 0;
    int logical_height = 0;
    SDL_GetWindowSize(m_window, &logical_width, &logical_height);
    auto const physical = client_size();
    if (!physical || logical_width <= 0 || physical->first == 0)
        return 1.0f;
    return static_cast<float>(physical->first) / static_cast<float>(logical_width);
}

// The refresh rate in hertz is widened to 64 bits before it is multiplied by 1000, so 60 Hz gives
// 60000. An unknown display, a failed query or a non-positive rate all give nullopt.
std::optional<uint32_t> SdlWindow::display_frequency_millihertz() const
{
    int const display = SDL_GetWindowDisplayIndex(m_window);
    SDL_DisplayMode mode {};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0)
        return std::nullopt;
    return base::sat_cast<uint32_t>(int64_t { mode.refresh_rate } * 1000);
}

// Only minimised or hidden counts as occluded; a window covered by other windows does not.
bool SdlWindow::occluded() const
{
    auto const flags = SDL_GetWindowFlags(m_window);
    return (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

}
