// The window a render state draws into, as the GPU layer needs it: the instance extensions and surfaces of its
// window system, and the few window facts the frame code asks for. The SDL window and the offscreen stand-in
// used by tests implement it.
#pragma once

#include "base/result.h"
#include "render/surface.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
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

/// A window that exists only in memory: its size and state are whatever the caller sets. Frames go to an offscreen
/// target (render/vulkan/offscreen_target.h), which tells the window what reaches it and asks it what to report, as
/// a display would: the caller reads the one and scripts the other.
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

    /// The target's images made from the next configuration on take no copies into them, as some window
    /// surfaces' do not.
    void refuse_copies_in() { m_refuse_copies_in.store(true, std::memory_order_relaxed); }
    bool refuses_copies_in() const { return m_refuse_copies_in.load(std::memory_order_relaxed); }
    /// The next acquisition reports `status` instead of acquiring (queued, one per acquisition).
    void script_next(AcquireStatus status)
    {
        std::lock_guard lock(m_mutex);
        m_script.push_back(status);
    }
    /// What the next acquisition is to report instead of acquiring, if anything.
    std::optional<AcquireStatus> take_scripted()
    {
        std::lock_guard lock(m_mutex);
        if (m_script.empty())
            return std::nullopt;
        auto const status = m_script.front();
        m_script.pop_front();
        return status;
    }

    /// A frame reached the window.
    void frame_presented() { m_presented.fetch_add(1, std::memory_order_relaxed); }
    /// The window's target was configured.
    void target_configured() { m_configurations.fetch_add(1, std::memory_order_relaxed); }
    uint64_t presented_frames() const { return m_presented.load(std::memory_order_relaxed); }
    uint64_t configurations() const { return m_configurations.load(std::memory_order_relaxed); }

private:
    uint32_t m_width;
    uint32_t m_height;
    float m_dpi_scale;
    bool m_occluded { false };
    std::mutex m_mutex;
    std::deque<AcquireStatus> m_script;
    std::atomic<uint64_t> m_presented { 0 };
    std::atomic<uint64_t> m_configurations { 0 };
    std::atomic<bool> m_refuse_copies_in { false };
};

}
