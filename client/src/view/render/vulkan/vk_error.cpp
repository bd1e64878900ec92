// Names of Vulkan results.
#include "render/vulkan/vk_error.h"

#include <fmt/format.h>

namespace quellix::render::vulkan {

// Each listed enumerator becomes a case that returns its own spelling. Any other value leaves the
// switch and prints as its number.
std::string result_name(VkResult result)
{
    switch (result) {
// Stringizing the macro argument makes each returned name the enumerator's own token, so a name
// and its case cannot disagree.
#define QX_RESULT(name)                                                                                                \
    case name:                                                                                                         \
        return #name;
        QX_RESULT(VK_SUCCESS)
        QX_RESULT(VK_NOT_READY)
        QX_RESULT(VK_TIMEOUT)
        QX_RESULT(VK_EVENT_SET)
        QX_RESULT(VK_EVENT_RESET)
        QX_RESULT(VK_INCOMPLETE)
        QX_RESULT(VK_SUBOPTIMAL_KHR)
        QX_RESULT(VK_ERROR_OUT_OF_HOST_MEMORY)
        QX_RESULT(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        QX_RESULT(VK_ERROR_INITIALIZATION_FAILED)
        QX_RESULT(VK_ERROR_DEVICE_LOST)
        QX_RESULT(VK_ERROR_MEMORY_MAP_FAILED)
        QX_RESULT(VK_ERROR_LAYER_NOT_PRESENT)
        QX_RESULT(VK_ERROR_EXTENSION_NOT_PRESENT)
        QX_RESULT(VK_ERROR_FEATURE_NOT_PRESENT)
        QX_RESULT(VK_ERROR_INCOMPATIBLE_DRIVER)
        QX_RESULT(VK_ERROR_TOO_MANY_OBJECTS)
        QX_RESULT(VK_ERROR_FORMAT_NOT_SUPPORTED)
        QX_RESULT(VK_ERROR_FRAGMENTED_POOL)
        QX_RESULT(VK_ERROR_OUT_OF_POOL_MEMORY)
        QX_RESULT(VK_ERROR_SURFACE_LOST_KHR)
        QX_RESULT(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
        QX_RESULT(VK_ERROR_OUT_OF_DATE_KHR)
        QX_RESULT(VK_ERROR_UNKNOWN)
#undef QX_RESULT
    default:
        // Unlisted values, such as codes from extensions not named here, fall through to the
        // numeric form below.
        break;
    }
    // The cast makes fmt print the enum as its signed integer, for example "VkResult(-7)".
    return fmt::format("VkResult({})", static_cast<int>(result));
}

// For example, { VK_ERROR_DEVICE_LOST, "submitting" } gives "submitting: VK_ERROR_DEVICE_LOST".
std::string to_string(VulkanError const& error) { return fmt::format("{}: {}", error.what, result_name(error.result)); }

}
