// The log targets of the Vulkan backend, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::render::vulkan {

/// The instance, its validation messenger and the pipeline cache file.
inline constexpr base::LogTarget VULKAN_LOG { "quellix::render::vulkan" };
/// The background, map and aim-line passes.
inline constexpr base::LogTarget WORLD_PASSES_LOG { "quellix::render::vulkan::world_passes" };

}
