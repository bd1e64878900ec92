// The frames in flight: one command buffer, fence and list of held resources per frame, used in turn. A slot
// is reused only after its previous frame has finished; then what that frame held is let go and the releases
// retired up to it run.
#pragma once

#include "base/result.h"
#include "render/deferred_release.h"
#include "render/vulkan/device.h"
#include "render/vulkan/gpu_surface.h"
#include "render/vulkan/vk_error.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

class FrameSlots {
public:
    static Result<std::unique_ptr<FrameSlots>, VulkanError> create(std::shared_ptr<Device> device, uint32_t count);
    /// Waits for every frame, then runs every pending release.
    ~FrameSlots();
    FrameSlots(FrameSlots const&) = delete;
    FrameSlots& operator=(FrameSlots const&) = delete;

    struct Slot {
        VkCommandPool pool { VK_NULL_HANDLE };
        VkCommandBuffer commands { VK_NULL_HANDLE };
        VkFence fence { VK_NULL_HANDLE };
        uint64_t serial { 0 };
        /// Acquisition semaphores the frame waited on, given back to their surfaces once it has finished.
        std::vector<std::pair<std::shared_ptr<GpuSurface>, VkSemaphore>> semaphores;
        std::vector<std::shared_ptr<void>> keep_alive;
    };

    /// The next slot, once its previous frame has finished, with its command buffer begun.
    Result<uint32_t, VulkanError> begin();
    Slot& slot(uint32_t index) { return m_slots[index]; }
    /// Ends and submits the slot's commands, waiting on `wait` and signalling `signal` (either may be none).
    Result<void, VulkanError> submit(uint32_t index, VkSemaphore wait, VkSemaphore signal);
    /// Waits until every submitted frame has finished.
    Result<void, VulkanError> wait_all();

    /// The serial of the last submission; resources released now were used by it at the latest.
    uint64_t last_submitted() const { return m_last_submitted; }
    DeferredReleases& releases() { return m_releases; }

private:
    FrameSlots() = default;
    void finished(Slot& slot);

    std::shared_ptr<Device> m_device;
    std::vector<Slot> m_slots;
    DeferredReleases m_releases;
    uint32_t m_next { 0 };
    uint64_t m_last_submitted { 0 };
    uint64_t m_completed { 0 };
};

}
