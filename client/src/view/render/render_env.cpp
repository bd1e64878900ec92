// Parsers of the renderer's environment switches.
#include "render/render_env.h"

#include "base/parse_int.h"
#include "render/render_log_targets.h"

namespace quellix::render {

std::string_view backend_name(Backend backend) { return backend == Backend::Vulkan ? "Vulkan" : "Dx12"; }

Backend parse_backend(std::optional<std::string_view> value)
{
    // The comparison is exact, so an unset variable and "dx12" both give Direct3D 12, while "DX12"
    // or the empty text falls through to the warning.
    if (!value || *value == "dx12")
        return Backend::Dx12;
    if (*value == "vulkan")
        return Backend::Vulkan;
    RENDER_STATE_LOG.warn("QUELLIX_BACKEND={} is not vulkan|dx12; using the default", *value);
    return Backend::Dx12;
}

PresentMode parse_present_mode(std::optional<std::string_view> present, bool unlock_fps)
{
    if (unlock_fps)
        return PresentMode::AutoNoVsync;
    // An empty optional never equals the literal, so an unset QUELLIX_PRESENT gives Fifo.
    return present == "immediate" ? PresentMode::Immediate : PresentMode::Fifo;
}

uint32_t parse_frame_latency(std::optional<std::string_view> value)
{
    if (!value)
        return DEFAULT_FRAME_LATENCY;
    auto const parsed = base::parse_decimal<uint32_t>(*value);
    // A value that fails to parse, or lies outside 1 to 3 such as "0" or "4", falls back to 2.
    if (!parsed || *parsed < 1 || *parsed > 3)
        return DEFAULT_FRAME_LATENCY;
    return *parsed;
}

std::optional<bool> parse_motion_smoothing(std::optional<std::string_view> value)
{
    // An unset variable equals neither literal and so leaves the setting as it was.
    if (value == "0")
        return false;
    if (value == "1")
        return true;
    return std::nullopt;
}

}
