// The window a render state draws into, as the GPU layer needs it: the instance extensions and surfaces of its
// window system, and the few window facts the frame code asks for. The SDL window and the offscreen stand-in
// used by tests implement it.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

class TargetWindow {
public:
    virtual ~TargetWindow() = default;
    /// Instance extensions the window system needs; none for offscreen drawing.
    virtual std::vector<std::string> instance_extensions() const = 0;
    /// Whether frames go to an offscreen target instead of a window surface.
    virtual bool offscreen() const = 0;
    /// A new surface of the window for `instance` (offscreen windows have none).
    virtual Result<VkSurfaceKHR, std::string> create_surface(VkInstance instance) = 0;
    /// The client area in physical pixels; none when the window cannot tell.
    virtual std::optional<std::pair<uint32_t, uint32_t>> client_size() const = 0;
    /// Physical pixels per logical pixel.
    virtual float dpi_scale() const = 0;
    virtual std::optional<uint32_t> display_frequency_millihertz() const = 0;
    /// Minimised or hidden.
    virtual bool occluded() const = 0;
};

/// A window that exists only in memory: its size and state are whatever the caller sets.
class OffscreenWindow final : public TargetWindow {
public:
    OffscreenWindow(uint32_t width, uint32_t height, float dpi_scale = 1.0f)
        : m_width(width)
        , m_height(height)
        , m_dpi_scale(dpi_scale)
    {
    }
    std::vector<std::string> instance_extensions() const override { return {}; }
    bool offscreen() const override { return true; }
    Result<VkSurfaceKHR, std::string> create_surface(VkInstance) override { return VkSurfaceKHR { VK_NULL_HANDLE }; }
    std::optional<std::pair<uint32_t, uint32_t>> client_size() const override
    {
        return std::pair { m_width, m_height };
    }
    float dpi_scale() const override { return m_dpi_scale; }
    std::optional<uint32_t> display_frequency_millihertz() const override { return 60'000; }
    bool occluded() const override { return m_occluded; }

    void set_size(uint32_t width, uint32_t height)
    {
        m_width = width;
        m_height = height;
    }
    void set_dpi_scale(float scale) { m_dpi_scale = scale; }
    void set_occluded(bool occluded) { m_occluded = occluded; }

private:
    uint32_t m_width;
    uint32_t m_height;
    float m_dpi_scale;
    bool m_occluded { false };
};

}
