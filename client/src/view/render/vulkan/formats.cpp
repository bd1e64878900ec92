// Format and present mode choices.
#include "render/vulkan/formats.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <utility>

namespace quellix::render::vulkan {

namespace {

// Each pair is a plain format and its sRGB twin. is_srgb searches the second column and srgb_twin
// the first. A format in neither column, such as A2B10G10R10_UNORM_PACK32, counts as not sRGB and
// has no twin.
constexpr std::array<std::pair<VkFormat, VkFormat>, 24> SRGB_TWINS { {
    { VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB },
    { VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB },
    { VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_BC1_RGB_SRGB_BLOCK },
    { VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK },
    { VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK },
    { VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK },
    { VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK },
    { VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK },
    { VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK },
    { VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK },
    { VK_FORMAT_ASTC_4x4_UNORM_BLOCK, VK_FORMAT_ASTC_4x4_SRGB_BLOCK },
    { VK_FORMAT_ASTC_5x4_UNORM_BLOCK, VK_FORMAT_ASTC_5x4_SRGB_BLOCK },
    { VK_FORMAT_ASTC_5x5_UNORM_BLOCK, VK_FORMAT_ASTC_5x5_SRGB_BLOCK },
    { VK_FORMAT_ASTC_6x5_UNORM_BLOCK, VK_FORMAT_ASTC_6x5_SRGB_BLOCK },
    { VK_FORMAT_ASTC_6x6_UNORM_BLOCK, VK_FORMAT_ASTC_6x6_SRGB_BLOCK },
    { VK_FORMAT_ASTC_8x5_UNORM_BLOCK, VK_FORMAT_ASTC_8x5_SRGB_BLOCK },
    { VK_FORMAT_ASTC_8x6_UNORM_BLOCK, VK_FORMAT_ASTC_8x6_SRGB_BLOCK },
    { VK_FORMAT_ASTC_8x8_UNORM_BLOCK, VK_FORMAT_ASTC_8x8_SRGB_BLOCK },
    { VK_FORMAT_ASTC_10x5_UNORM_BLOCK, VK_FORMAT_ASTC_10x5_SRGB_BLOCK },
    { VK_FORMAT_ASTC_10x6_UNORM_BLOCK, VK_FORMAT_ASTC_10x6_SRGB_BLOCK },
    { VK_FORMAT_ASTC_10x8_UNORM_BLOCK, VK_FORMAT_ASTC_10x8_SRGB_BLOCK },
    { VK_FORMAT_ASTC_10x10_UNORM_BLOCK, VK_FORMAT_ASTC_10x10_SRGB_BLOCK },
    { VK_FORMAT_ASTC_12x10_UNORM_BLOCK, VK_FORMAT_ASTC_12x10_SRGB_BLOCK },
    { VK_FORMAT_ASTC_12x12_UNORM_BLOCK, VK_FORMAT_ASTC_12x12_SRGB_BLOCK },
} };

}

bool is_srgb(VkFormat format)
{
    return std::any_of(SRGB_TWINS.begin(), SRGB_TWINS.end(), [&](auto const& twin) { return twin.second == format; });
}

VkFormat srgb_twin(VkFormat format)
{
    // A linear scan. For example, B8G8R8A8_UNORM gives B8G8R8A8_SRGB, while B8G8R8A8_SRGB or
    // R16G16B16A16_SFLOAT come back unchanged.
    for (auto const& [plain, srgb] : SRGB_TWINS) {
        if (plain == format)
            return srgb;
    }
    return format;
}

std::string format_name(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
        return "R8G8B8A8_UNORM";
    case VK_FORMAT_R8G8B8A8_SRGB:
        return "R8G8B8A8_SRGB";
    case VK_FORMAT_B8G8R8A8_UNORM:
        return "B8G8R8A8_UNORM";
    case VK_FORMAT_B8G8R8A8_SRGB:
        return "B8G8R8A8_SRGB";
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
        return "A2B10G10R10_UNORM_PACK32";
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32:
        return "A2R10G10B10_UNORM_PACK32";
    case VK_FORMAT_R16G16B16A16_SFLOAT:
        return "R16G16B16A16_SFLOAT";
    case VK_FORMAT_D32_SFLOAT:
        return "D32_SFLOAT";
    default:
        break;
    }
    // Any format without a named case prints as its enum number, as "VkFormat(n)".
    return fmt::format("VkFormat({})", static_cast<int>(format));
}

std::optional<FormatChoice> choose_surface_format(std::span<VkSurfaceFormatKHR const> offered)
{
    if (offered.empty())
        return std::nullopt;
    // The surface's own order is kept, so the first sRGB entry wins even when a plain format is
    // listed before it.
    auto const srgb
        = std::find_if(offered.begin(), offered.end(), [](VkSurfaceFormatKHR const& f) { return is_srgb(f.format); });
    VkSurfaceFormatKHR const chosen = srgb != offered.end() ? *srgb : offered.front();
    // For example, offered [B8G8R8A8_UNORM, R16G16B16A16_SFLOAT] gives surface B8G8R8A8_UNORM and
    // render B8G8R8A8_SRGB. Drawing such a plain swapchain through an sRGB view is what the
    // device's mutable-format extension is for. With [A2B10G10R10_UNORM_PACK32], both formats are
    // the same.
    return FormatChoice { chosen.format, srgb_twin(chosen.format), chosen.colorSpace };
}

VkPresentModeKHR resolve_present_mode(PresentMode wanted, std::span<VkPresentModeKHR const> offered)
{
    // Returns the first preference, in listed order, that the surface offers; otherwise it returns
    // first-in-first-out.
    auto const first_offered = [&](std::initializer_list<VkPresentModeKHR> preferences) {
        for (auto const mode : preferences) {
            if (std::find(offered.begin(), offered.end(), mode) != offered.end())
                return mode;
        }
        return VK_PRESENT_MODE_FIFO_KHR;
    };
    switch (wanted) {
    case PresentMode::AutoVsync:
        return first_offered({ VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR });
    case PresentMode::AutoNoVsync:
        return first_offered({ VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR });
    case PresentMode::Fifo:
        // Returned without looking at offered, since the header relies on every surface offering
        // it.
        return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::FifoRelaxed:
        return first_offered({ VK_PRESENT_MODE_FIFO_RELAXED_KHR });
    case PresentMode::Immediate:
        return first_offered({ VK_PRESENT_MODE_IMMEDIATE_KHR });
    case PresentMode::Mailbox:
        return first_offered({ VK_PRESENT_MODE_MAILBOX_KHR });
    }
    // Reached only for a value outside the enumerators.
    return VK_PRESENT_MODE_FIFO_KHR;
}

}
