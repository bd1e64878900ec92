// The SDL window as a render target: Vulkan surfaces through SDL, sizes in physical pixels, the display's
// refresh rate, and whether it is minimised or hidden. The window must have been created for Vulkan.
#pragma once

#include "render/vulkan/target_window.h"

struct SDL_Window;

namespace quellix::render::vulkan {

class SdlWindow final : public TargetWindow {
public:
    /// Does not own the window, which must outlive the render state.
    explicit SdlWindow(SDL_Window* window)
        : m_window(window)
    {
    }
    std::vector<std::string> instance_extensions() const override;
    bool offscreen() const override { return false; }
    Result<VkSurfaceKHR, std::string> create_surface(VkInstance instance) override;
    std::optional<std::pair<uint32_t, uint32_t>> client_size() const override;
    float dpi_scale() const override;
    std::optional<uint32_t> display_frequency_millihertz() const override;
    bool occluded() const override;

private:
    SDL_Window* m_window;
};

}
