// The window's surface and its swapchain. Acquisitions may come from the "drawable-acquire" worker while the
// main thread presents, so one mutex guards the swapchain and the acquisition records; the device's queue has
// its own (always taken after this one). A swapchain replaced by a new configuration lives on until the last
// texture or frame that uses it lets go.
//
// A texture given back unpresented cannot be returned to the swapchain (that needs an extension this system
// lacks), so it is kept and handed out again by the next acquisition while the swapchain is the same.
//
// On a device that can wait for presents, each swapchain numbers its presents and has a "present-wait" worker
// (render/present_wait.h) that times them; the worker is stopped and joined before its swapchain is retired or
// destroyed, since a retired swapchain must not be waited on.
#pragma once

#include "base/clock.h"
#include "render/present_wait.h"
#include "render/vulkan/device.h"
#include "render/vulkan/gpu_surface.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

/// What a surface offers on a device.
struct SurfaceOffer {
    std::vector<VkSurfaceFormatKHR> formats;
    std::vector<VkPresentModeKHR> present_modes;
    /// The supported composite alpha modes, lowest bit first.
    std::vector<VkCompositeAlphaFlagBitsKHR> alpha_modes;
};

SurfaceOffer query_surface_offer(VkPhysicalDevice physical, VkSurfaceKHR surface);

/// How long one acquisition may wait for an image before it reports a time-out.
inline constexpr uint64_t ACQUIRE_TIMEOUT_NS = 1'000'000'000;

class WindowSurface final : public GpuSurface {
public:
    /// Takes ownership of `surface`. Present times are stamped on `clock`, which must outlive the surface.
    static std::shared_ptr<WindowSurface> create(
        std::shared_ptr<Device> device, VkSurfaceKHR surface, base::Clock const& clock);
    ~WindowSurface() override;

    Result<void, std::string> configure(SurfaceConfig const& config) override;
    RawAcquire acquire() override;
    void set_window_occluded(bool occluded) override { m_occluded.store(occluded, std::memory_order_relaxed); }
    SurfaceImage image_of(SurfaceTexture const& texture) override;
    void acquired_semaphore_taken(SurfaceTexture const& texture) override;
    void recycle_semaphore(VkSemaphore semaphore) override;
    VkResult present(SurfaceTexture&& texture) override;
    /// The timing of the swapchain that took the last present; none before a present, or on a device that
    /// cannot wait for presents.
    std::shared_ptr<PresentStatistics> present_statistics() override;

protected:
    void release(uint32_t image_index, uint64_t token) override;

private:
    struct Swapchain;
    struct Acquisition {
        uint32_t image { 0 };
        VkSemaphore semaphore { VK_NULL_HANDLE };
        std::shared_ptr<Swapchain> chain;
    };

    WindowSurface(std::shared_ptr<Device> device, VkSurfaceKHR surface, base::Clock const& clock);
    VkSemaphore take_semaphore_locked();
    void unsignal_locked(std::vector<VkSemaphore> const& semaphores);

    std::shared_ptr<Device> m_device;
    VkSurfaceKHR m_surface;
    std::mutex m_mutex;
    std::shared_ptr<Swapchain> m_chain;
    std::map<uint64_t, Acquisition> m_outstanding;
    std::vector<Acquisition> m_returned;
    std::vector<VkSemaphore> m_free_semaphores;
    std::vector<VkSemaphore> m_all_semaphores;
    uint64_t m_next_token { 1 };
    std::atomic<bool> m_occluded { false };
    base::Clock const& m_clock;
    /// A failing present wait is logged once for the window, however many swapchains follow.
    std::shared_ptr<std::atomic<bool>> m_wait_failure_logged { std::make_shared<std::atomic<bool>>(false) };
    std::shared_ptr<PresentWaitTiming> m_last_timing;
};

}
