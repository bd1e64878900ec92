// The GPU device: the adapter choice (real GPUs first, the software driver after them), the logical device, and
// its one queue, which every thread reaches through the device so that submissions and presents never overlap.
#pragma once

#include "base/result.h"
#include "render/vulkan/instance.h"
#include "render/vulkan/vk_error.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

enum class AdapterKind : uint8_t {
    Discrete,
    Integrated,
    Virtual,
    Other,
    /// A software driver: accepted, but only when no real GPU can draw.
    Cpu,
};

struct AdapterCandidate {
    AdapterKind kind { AdapterKind::Other };
    /// Vulkan 1.3 with dynamic rendering and synchronization2, and a queue that draws (and presents to the
    /// window's surface when there is one).
    bool usable { false };
};

/// The adapter to use: the first usable one of the best kind (discrete, integrated, virtual, other, software),
/// in the order the system lists them; none when no adapter is usable.
std::optional<std::size_t> choose_adapter(std::span<AdapterCandidate const> candidates);

class Device {
public:
    /// Chooses the adapter for `surface` (VK_NULL_HANDLE for offscreen drawing) and creates the device.
    /// Errors say whether no adapter was usable (`adapter_error` true) or the device request failed.
    struct CreateError {
        bool adapter_error;
        std::string text;
    };
    static Result<std::shared_ptr<Device>, CreateError> create(
        std::shared_ptr<Instance> instance, VkSurfaceKHR surface);
    ~Device();
    Device(Device const&) = delete;
    Device& operator=(Device const&) = delete;

    VkDevice handle() const { return m_device; }
    VkPhysicalDevice physical() const { return m_physical; }
    VkInstance instance() const { return m_instance->handle(); }
    uint32_t queue_family() const { return m_queue_family; }
    std::string const& adapter_name() const { return m_adapter_name; }
    std::string const& driver_info() const { return m_driver_info; }
    bool mutable_swapchain_format() const { return m_mutable_swapchain_format; }
    /// The longest side of a 2-D image the device makes.
    uint32_t max_image_side() const { return m_max_image_side; }
    /// Whether presents can carry ids and be waited for until shown (VK_KHR_present_id with
    /// VK_KHR_present_wait, both enabled); only for a device made for a window's surface.
    bool present_wait() const { return m_wait_for_present != nullptr; }
    /// vkWaitForPresentKHR; only when `present_wait()`.
    VkResult wait_for_present(VkSwapchainKHR swapchain, uint64_t present_id, uint64_t timeout_ns) const;

    /// A memory type among `type_bits` with `properties`; none when the device has none.
    std::optional<uint32_t> memory_type(uint32_t type_bits, VkMemoryPropertyFlags properties) const;

    /// Queue operations, serialised across threads.
    VkResult submit(VkSubmitInfo2 const& submit, VkFence fence);
    VkResult present(VkPresentInfoKHR const& present);
    VkResult wait_idle();

    /// Names an object for debugging tools (only with the validation layer on).
    void set_name(VkObjectType type, uint64_t handle, char const* name) const;

private:
    Device() = default;

    std::shared_ptr<Instance> m_instance;
    VkPhysicalDevice m_physical { VK_NULL_HANDLE };
    VkDevice m_device { VK_NULL_HANDLE };
    VkQueue m_queue { VK_NULL_HANDLE };
    uint32_t m_queue_family { 0 };
    uint32_t m_max_image_side { 0 };
    VkPhysicalDeviceMemoryProperties m_memory {};
    std::string m_adapter_name;
    std::string m_driver_info;
    bool m_mutable_swapchain_format { false };
    PFN_vkWaitForPresentKHR m_wait_for_present { nullptr };
    PFN_vkSetDebugUtilsObjectNameEXT m_set_name { nullptr };
    std::mutex m_queue_mutex;
};

}
