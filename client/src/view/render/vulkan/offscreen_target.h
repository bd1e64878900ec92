// An offscreen target that stands in for the window's surface: a ring of colour images of the configured size
// and format, handed out in turn, each ready at once. Presenting only tells the offscreen window of the frame; the
// window's script can make the next acquisitions report a status of its caller's choice. Like a swapchain held
// within its surface's largest image extent, its images are no longer on a side than its largest side, whatever
// size is asked for.
#pragma once

#include "render/vulkan/buffer.h"
#include "render/vulkan/device.h"
#include "render/vulkan/gpu_surface.h"
#include "render/vulkan/target_window.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quellix::render::vulkan {

class OffscreenTarget final : public GpuSurface {
public:
    /// The target of `window`, its images at most `max_side` on a side (none: the device's largest).
    static std::shared_ptr<OffscreenTarget> create(std::shared_ptr<Device> device,
        std::shared_ptr<OffscreenWindow> window, std::optional<uint32_t> max_side = std::nullopt);
    ~OffscreenTarget() override;

    Result<void, std::string> configure(SurfaceConfig const& config) override;
    RawAcquire acquire() override;
    void set_window_occluded(bool occluded) override { m_occluded.store(occluded, std::memory_order_relaxed); }
    SurfaceImage image_of(SurfaceTexture const& texture) override;
    void acquired_semaphore_taken(SurfaceTexture const&) override { }
    void recycle_semaphore(VkSemaphore) override { }
    VkResult present(SurfaceTexture&& texture) override;
    /// An offscreen image is never shown, so no present of it is timed.
    std::shared_ptr<PresentStatistics> present_statistics() override { return nullptr; }

protected:
    void release(uint32_t, uint64_t) override { }

private:
    struct Images {
        std::vector<std::shared_ptr<Texture>> textures;
        bool transfer_dst { false };
    };

    OffscreenTarget(std::shared_ptr<Device> device, std::shared_ptr<OffscreenWindow> window, uint32_t max_side)
        : m_device(std::move(device))
        , m_window(std::move(window))
        , m_max_side(max_side)
    {
    }

    std::shared_ptr<Device> m_device;
    std::shared_ptr<OffscreenWindow> m_window;
    uint32_t m_max_side;
    mutable std::mutex m_mutex;
    std::shared_ptr<Images> m_images;
    SurfaceConfig m_config;
    uint32_t m_next_image { 0 };
    uint64_t m_next_token { 1 };
    std::atomic<bool> m_occluded { false };
};

}
