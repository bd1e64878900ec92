// Errors of the GPU layer: a Vulkan result with what was being done.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

/// "VK_ERROR_DEVICE_LOST" and so on; "VkResult(n)" for a number this build does not name.
std::string result_name(VkResult result);

struct VulkanError {
    VkResult result { VK_ERROR_UNKNOWN };
    std::string what;
};

/// "<what>: <result name>".
std::string to_string(VulkanError const& error);

inline Result<void, VulkanError> check(VkResult result, std::string_view what)
{
    if (result == VK_SUCCESS)
        return {};
    return Unexpected(VulkanError { result, std::string(what) });
}

}
