// The surface format and present mode choices, as plain functions of what the surface offers.
#pragma once

#include "render/surface.h"

#include <optional>
#include <span>
#include <string>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

bool is_srgb(VkFormat format);

/// The sRGB form of a format: the format itself when it is sRGB, its twin for the 8-bit RGBA and BGRA, BC1,
/// BC2, BC3, BC7, ETC2 and ASTC formats, else the format unchanged.
VkFormat srgb_twin(VkFormat format);

/// "B8G8R8A8_SRGB" and so on.
std::string format_name(VkFormat format);

struct FormatChoice {
    /// The format the surface offers.
    VkFormat surface;
    /// The format frames are drawn in: the sRGB form of the surface format.
    VkFormat render;
    VkColorSpaceKHR colour_space;
};

/// The first sRGB format the surface offers, else its first format; none when it offers none.
std::optional<FormatChoice> choose_surface_format(std::span<VkSurfaceFormatKHR const> offered);

/// The Vulkan present mode for a requested one among those offered: the automatic modes pick the first
/// available of (relaxed first-in-first-out, first-in-first-out) and (immediate, mailbox, first-in-first-out);
/// a specific mode falls back to first-in-first-out, which every surface offers.
VkPresentModeKHR resolve_present_mode(PresentMode wanted, std::span<VkPresentModeKHR const> offered);

}
