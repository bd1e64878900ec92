/*
 * Tests the choices made while setting Vulkan up: the surface and render formats picked from those
 * a surface offers, the present mode resolved against those offered, the layers and extensions an
 * instance asks for, and the adapter picked from candidates. Each test feeds hand-built lists, so
 * no instance or device is created.
 */
#include "render/vulkan/device.h"
#include "render/vulkan/formats.h"
#include "render/vulkan/instance.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::render::vulkan {
namespace {

// The first sRGB format offered serves both surface and render, even behind other formats; with
// none, the surface keeps the first format and rendering uses its sRGB twin, or the same format
// when it has no twin.
TEST(SurfaceFormat, FirstSrgbFormatElseTheSrgbTwinOfTheFirst)
{
    struct Case {
        char const* name;
        std::vector<VkFormat> offered;
        VkFormat surface;
        VkFormat render;
    };
    Case const cases[] = {
        { "sRGB offered first", { VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_UNORM }, VK_FORMAT_B8G8R8A8_SRGB,
            VK_FORMAT_B8G8R8A8_SRGB },
        { "sRGB offered later",
            { VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB },
            VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB },
        { "only plain formats", { VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM }, VK_FORMAT_B8G8R8A8_UNORM,
            VK_FORMAT_B8G8R8A8_SRGB },
        { "no twin", { VK_FORMAT_R16G16B16A16_SFLOAT }, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VkSurfaceFormatKHR> offered;
        for (auto const format : c.offered)
            offered.push_back({ format, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR });
        auto const choice = choose_surface_format(offered);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->surface, c.surface);
        EXPECT_EQ(choice->render, c.render);
    }
    EXPECT_FALSE(choose_surface_format({}));
    // The twin mapping covers block-compressed formats as well as plain ones.
    EXPECT_EQ(srgb_twin(VK_FORMAT_BC7_UNORM_BLOCK), VK_FORMAT_BC7_SRGB_BLOCK);
    EXPECT_EQ(srgb_twin(VK_FORMAT_ASTC_12x12_UNORM_BLOCK), VK_FORMAT_ASTC_12x12_SRGB_BLOCK);
    // Names drop the VK_FORMAT_ prefix.
    EXPECT_EQ(format_name(VK_FORMAT_B8G8R8A8_UNORM), "B8G8R8A8_UNORM");
}

// With all four modes offered, each wish maps to its own mode, AutoNoVsync to immediate and
// AutoVsync to FIFO relaxed; with only FIFO offered, every wish falls back to FIFO.
TEST(SurfaceFormat, PresentModesResolveAmongThoseOffered)
{
    std::vector<VkPresentModeKHR> const all { VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
        VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR };
    std::vector<VkPresentModeKHR> const fifo_only { VK_PRESENT_MODE_FIFO_KHR };
    struct Case {
        PresentMode wanted;
        VkPresentModeKHR with_all;
        VkPresentModeKHR with_fifo_only;
    };
    Case const cases[] = {
        { PresentMode::Fifo, VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_KHR },
        { PresentMode::Immediate, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR },
        { PresentMode::AutoNoVsync, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR },
        { PresentMode::AutoVsync, VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR },
        { PresentMode::Mailbox, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(present_mode_name(c.wanted));
        EXPECT_EQ(resolve_present_mode(c.wanted, all), c.with_all);
        EXPECT_EQ(resolve_present_mode(c.wanted, fifo_only), c.with_fifo_only);
    }
}

// plan_instance takes available layers, available extensions, required window extensions and a
// validation flag. Window extensions come first, once each and in their given order; validation
// adds only its layer plus VK_EXT_debug_utils at the end and turns the debug messenger on. The
// overlay layer is never requested.
TEST(InstancePlan, WindowExtensionsFirstThenValidation)
{
    std::vector<std::string> const layers { "VK_LAYER_MESA_overlay", VALIDATION_LAYER };
    std::vector<std::string> const extensions { "VK_KHR_surface", "VK_KHR_xlib_surface", "VK_EXT_debug_utils" };
    std::vector<std::string> const window { "VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_surface" };

    auto const plain = plan_instance(layers, extensions, window, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->extensions, (std::vector<std::string> { "VK_KHR_surface", "VK_KHR_xlib_surface" }));
    EXPECT_TRUE(plain->layers.empty());
    EXPECT_FALSE(plain->debug_messenger);

    auto const validated = plan_instance(layers, extensions, window, true);
    ASSERT_TRUE(validated);
    EXPECT_EQ(validated->layers, (std::vector<std::string> { VALIDATION_LAYER }));
    EXPECT_EQ(validated->extensions.back(), "VK_EXT_debug_utils");
    EXPECT_TRUE(validated->debug_messenger);

    // With no window extensions, the plan holds only the debug extension.
    auto const offscreen = plan_instance(layers, extensions, {}, true);
    ASSERT_TRUE(offscreen);
    EXPECT_EQ(offscreen->extensions, (std::vector<std::string> { "VK_EXT_debug_utils" }));
}

// Missing items come back as error strings naming them. The second call also lacks
// VK_EXT_debug_utils, yet the absent layer is what is reported.
TEST(InstancePlan, MissingPiecesAreErrors)
{
    std::vector<std::string> const extensions { "VK_KHR_surface" };
    auto const no_window_extension
        = plan_instance({}, extensions, std::vector<std::string> { "VK_KHR_wayland_surface" }, false);
    ASSERT_FALSE(no_window_extension);
    EXPECT_EQ(no_window_extension.error(), "the Vulkan instance lacks the window extension VK_KHR_wayland_surface");
    auto const no_layer = plan_instance({}, extensions, {}, true);
    ASSERT_FALSE(no_layer);
    EXPECT_EQ(no_layer.error(), "the Vulkan layer VK_LAYER_KHRONOS_validation is not installed");
}

// choose_adapter returns the index of the best usable candidate: discrete before integrated,
// virtual before other, any of these before the CPU driver, and the first listed among equals.
// Unusable candidates are skipped; with none usable, or none at all, there is no index.
TEST(AdapterChoice, RealGpusFirstThenTheSoftwareDriver)
{
    using K = AdapterKind;
    struct Case {
        char const* name;
        std::vector<AdapterCandidate> candidates;
        std::optional<std::size_t> chosen;
    };
    Case const cases[] = {
        { "software driver alone", { { K::Cpu, true } }, 0 },
        { "software listed first", { { K::Cpu, true }, { K::Integrated, true } }, 1 },
        { "discrete over integrated", { { K::Integrated, true }, { K::Discrete, true } }, 1 },
        { "an unusable GPU leaves the software driver", { { K::Discrete, false }, { K::Cpu, true } }, 1 },
        { "first of the same kind", { { K::Integrated, true }, { K::Integrated, true } }, 0 },
        { "virtual and other before software", { { K::Cpu, true }, { K::Other, true }, { K::Virtual, true } }, 2 },
        { "nothing usable", { { K::Discrete, false } }, std::nullopt },
        { "nothing at all", {}, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_adapter(c.candidates), c.chosen);
    }
}

}
}
