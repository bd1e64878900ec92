// Adapter choice and the device.
#include "render/vulkan/device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>
#include <vector>

namespace quellix::render::vulkan {

namespace {

// Any device type not listed, such as VK_PHYSICAL_DEVICE_TYPE_OTHER, becomes AdapterKind::Other,
// which choose_adapter ranks below Virtual but above Cpu.
AdapterKind kind_of(VkPhysicalDeviceType type)
{
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return AdapterKind::Discrete;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return AdapterKind::Integrated;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return AdapterKind::Virtual;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return AdapterKind::Cpu;
    default:
        return AdapterKind::Other;
    }
}

bool has_extension(VkPhysicalDevice device, char const* name)
{
    // The usual two-call enumeration: the first call only reports the count, and the second fills
    // a vector of that size. The name must then match exactly.
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
    return std::any_of(extensions.begin(), extensions.end(),
        [&](VkExtensionProperties const& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// The first queue family that draws (and presents to `surface` when there is one).
std::optional<uint32_t> drawing_queue(VkPhysicalDevice device, VkSurfaceKHR surface)
{
    // Same two-call pattern as has_extension, here for the device's queue families.
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    // Families are tried in index order. For example, with family 0 able to draw but not present
    // and family 1 able to do both, a surface gives 1 and no surface gives 0. A failed support
    // query skips the family rather than failing the whole search.
    for (uint32_t i = 0; i < count; ++i) {
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0)
            continue;
        if (surface != VK_NULL_HANDLE) {
            VkBool32 presents = VK_FALSE;
            if (vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &presents) != VK_SUCCESS || !presents)
                continue;
        }
        return i;
    }
    return std::nullopt;
}

// Both present extensions with their features: presents then carry ids that can be waited for until shown.
bool offers_present_wait(VkPhysicalDevice device)
{
    // Both extensions are checked first, and the feature bits are queried only when both exist.
    if (!has_extension(device, VK_KHR_PRESENT_ID_EXTENSION_NAME)
        || !has_extension(device, VK_KHR_PRESENT_WAIT_EXTENSION_NAME))
        return false;
    // The id struct is chained to the wait struct, so one vkGetPhysicalDeviceFeatures2 call fills
    // both. The result is true only when both bits are set.
    VkPhysicalDevicePresentWaitFeaturesKHR wait {};
    wait.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR;
    VkPhysicalDevicePresentIdFeaturesKHR id {};
    id.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR;
    id.pNext = &wait;
    VkPhysicalDeviceFeatures2 features {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &id;
    vkGetPhysicalDeviceFeatures2(device, &features);
    return id.presentId && wait.presentWait;
}

bool has_required_features(VkPhysicalDevice device)
{
    // These two features are the ones create enables without condition, so a device lacking either
    // is never marked usable.
    VkPhysicalDeviceVulkan13Features features13 {};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    VkPhysicalDeviceFeatures2 features {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &features13;
    vkGetPhysicalDeviceFeatures2(device, &features);
    return features13.dynamicRendering && features13.synchronization2;
}

}

std::optional<std::size_t> choose_adapter(std::span<AdapterCandidate const> candidates)
{
    // The kind loop is the outer one, so kind outranks list position. For example, [Integrated
    // usable, Discrete unusable, Discrete usable] gives index 2. An empty list, or one with no
    // usable entry, gives nullopt.
    constexpr std::array ORDER { AdapterKind::Discrete, AdapterKind::Integrated, AdapterKind::Virtual,
        AdapterKind::Other, AdapterKind::Cpu };
    for (auto const kind : ORDER) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].usable && candidates[i].kind == kind)
                return i;
        }
    }
    return std::nullopt;
}

Result<std::shared_ptr<Device>, Device::CreateError> Device::create(
    std::shared_ptr<Instance> instance, VkSurfaceKHR surface)
{
    // With no adapters the count stays 0 and the candidate list is empty, so create fails with "(0
    // found)".
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance->handle(), &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(instance->handle(), &count, physicals.data());

    std::vector<AdapterCandidate> candidates;
    for (auto const physical : physicals) {
        VkPhysicalDeviceProperties properties {};
        vkGetPhysicalDeviceProperties(physical, &properties);
        // The swapchain extension is demanded only when there is a surface, so offscreen drawing
        // accepts adapters without it. The cheaper checks run first and short-circuit the later
        // ones.
        bool const usable = properties.apiVersion >= VK_API_VERSION_1_3 && has_required_features(physical)
            && drawing_queue(physical, surface).has_value()
            && (surface == VK_NULL_HANDLE || has_extension(physical, VK_KHR_SWAPCHAIN_EXTENSION_NAME));
        // Candidates stay index-aligned with physicals, so the chosen index also selects the
        // physical device below.
        candidates.push_back({ kind_of(properties.deviceType), usable });
    }
    auto const chosen = choose_adapter(candidates);
    // adapter_error is true here and false for the vkCreateDevice failure, which lets callers tell
    // the two apart.
    if (!chosen)
        return Unexpected(CreateError { true,
            fmt::format("no Vulkan 1.3 adapter can draw{} ({} found)", surface ? " to this window" : "", count) });

    // Plain new is used because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<Device> device(new Device());
    device->m_instance = std::move(instance);
    device->m_physical = physicals[*chosen];
    // The dereference holds because the chosen adapter was usable, and usable required
    // drawing_queue to find a family for this same surface.
    device->m_queue_family = *drawing_queue(device->m_physical, surface);

    // The driver struct is chained onto Properties2, so one call gives the name, the limits and
    // the driver info.
    VkPhysicalDeviceDriverProperties driver {};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceProperties2 properties {};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    properties.pNext = &driver;
    vkGetPhysicalDeviceProperties2(device->m_physical, &properties);
    device->m_adapter_name = properties.properties.deviceName;
    device->m_max_image_side = properties.properties.limits.maxImageDimension2D;
    device->m_driver_info = driver.driverInfo;
    // The memory properties are cached here for memory_type lookups.
    vkGetPhysicalDeviceMemoryProperties(device->m_physical, &device->m_memory);

    // Without a surface the device enables no extensions at all.
    std::vector<char const*> extensions;
    bool present_wait = false;
    if (surface != VK_NULL_HANDLE) {
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        // Lets a swapchain that offers only a plain format be drawn through an sRGB view of it.
        if (has_extension(device->m_physical, VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME)) {
            extensions.push_back(VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);
            device->m_mutable_swapchain_format = true;
        }
        // Tells when each present reached the display, which frame pacing needs.
        present_wait = offers_present_wait(device->m_physical);
        if (present_wait) {
            extensions.push_back(VK_KHR_PRESENT_ID_EXTENSION_NAME);
            extensions.push_back(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
        }
    }

    // pQueuePriorities points at this local, so it must live until vkCreateDevice returns. Exactly
    // one queue is created, at priority 1.0.
    float const priority = 1.0f;
    VkDeviceQueueCreateInfo queue {};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = device->m_queue_family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;

    // These feature structs are filled always but reach vkCreateDevice only when present_wait is
    // true.
    VkPhysicalDevicePresentWaitFeaturesKHR wait_feature {};
    wait_feature.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR;
    wait_feature.presentWait = VK_TRUE;
    VkPhysicalDevicePresentIdFeaturesKHR id_feature {};
    id_feature.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR;
    id_feature.pNext = &wait_feature;
    id_feature.presentId = VK_TRUE;
    VkPhysicalDeviceVulkan13Features features13 {};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    features13.pNext = present_wait ? &id_feature : nullptr;
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    VkDeviceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.pNext = &features13;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    // On failure the new Device is dropped and the error is returned with adapter_error false.
    if (auto const result = vkCreateDevice(device->m_physical, &info, nullptr, &device->m_device); result != VK_SUCCESS)
        return Unexpected(CreateError { false, fmt::format("vkCreateDevice failed: {}", result_name(result)) });
    // Queue index 0, since exactly one queue of this family was requested.
    vkGetDeviceQueue(device->m_device, device->m_queue_family, 0, &device->m_queue);
    // The pointer is loaded only when the extensions were enabled, so present_wait() reports
    // exactly that case.
    if (present_wait)
        device->m_wait_for_present
            = reinterpret_cast<PFN_vkWaitForPresentKHR>(vkGetDeviceProcAddr(device->m_device, "vkWaitForPresentKHR"));
    // When the instance lacks debug utils, m_set_name stays null and set_name does nothing.
    if (device->m_instance->debug_utils())
        device->m_set_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(device->m_instance->handle(), "vkSetDebugUtilsObjectNameEXT"));
    return device;
}

Device::~Device()
{
    // The device is idled first so that no submitted work still uses it when it is destroyed. This
    // is skipped when no device was ever created. m_instance is released only after this body, so
    // the instance outlives the device.
    if (m_device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(m_device);
        vkDestroyDevice(m_device, nullptr);
    }
}

std::optional<uint32_t> Device::memory_type(uint32_t type_bits, VkMemoryPropertyFlags properties) const
{
    for (uint32_t i = 0; i < m_memory.memoryTypeCount; ++i) {
        // Bit i of type_bits allows memory type i, and every requested property flag must be
        // present. For example, type_bits 0b0110 skips type 0 and returns 1 if type 1 has all the
        // flags, else 2. The lowest matching index wins.
        if ((type_bits & (1u << i)) != 0 && (m_memory.memoryTypes[i].propertyFlags & properties) == properties)
            return i;
    }
    return std::nullopt;
}

VkResult Device::submit(VkSubmitInfo2 const& submit, VkFence fence)
{
    // The queue needs external synchronisation, and this mutex is shared with present and
    // wait_idle.
    std::lock_guard lock(m_queue_mutex);
    return vkQueueSubmit2(m_queue, 1, &submit, fence);
}

VkResult Device::present(VkPresentInfoKHR const& present)
{
    std::lock_guard lock(m_queue_mutex);
    return vkQueuePresentKHR(m_queue, &present);
}

VkResult Device::wait_for_present(VkSwapchainKHR swapchain, uint64_t present_id, uint64_t timeout_ns) const
{
    // Not serialised with the queue: a swapchain may be waited on while other threads present to it.
    return m_wait_for_present(m_device, swapchain, present_id, timeout_ns);
}

VkResult Device::wait_idle()
{
    // The lock is held so no submit or present from another thread lands while the queue drains.
    std::lock_guard lock(m_queue_mutex);
    return vkQueueWaitIdle(m_queue);
}

void Device::set_name(VkObjectType type, uint64_t handle, char const* name) const
{
    if (m_set_name == nullptr)
        return;
    VkDebugUtilsObjectNameInfoEXT info {};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name;
    m_set_name(m_device, &info);
}

}
