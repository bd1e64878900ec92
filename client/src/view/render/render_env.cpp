// Parsers of the renderer's environment switches.
#include "render/render_env.h"

#include "base/env.h"
#include "base/log.h"
#include "base/parse_int.h"

namespace quellix::render {

namespace {

constexpr base::LogTarget LOG { "quellix::render::render_state" };

std::optional<std::string_view> view_of(std::optional<std::string> const& value)
{
    if (!value)
        return std::nullopt;
    return std::string_view { *value };
}

}

std::string_view backend_name(Backend backend) { return backend == Backend::Vulkan ? "Vulkan" : "Dx12"; }

Backend parse_backend(std::optional<std::string_view> value)
{
    if (!value || *value == "dx12")
        return Backend::Dx12;
    if (*value == "vulkan")
        return Backend::Vulkan;
    LOG.warn("QUELLIX_BACKEND={} is not vulkan|dx12; using the default", *value);
    return Backend::Dx12;
}

PresentMode parse_present_mode(std::optional<std::string_view> present, std::optional<std::string_view> unlock_fps)
{
    if (unlock_fps == "1")
        return PresentMode::AutoNoVsync;
    return present == "immediate" ? PresentMode::Immediate : PresentMode::Fifo;
}

uint32_t parse_frame_latency(std::optional<std::string_view> value)
{
    if (!value)
        return DEFAULT_FRAME_LATENCY;
    auto const parsed = base::parse_decimal<uint32_t>(*value);
    if (!parsed || *parsed < 1 || *parsed > 3)
        return DEFAULT_FRAME_LATENCY;
    return *parsed;
}

std::optional<bool> parse_motion_smoothing(std::optional<std::string_view> value)
{
    if (value == "0")
        return false;
    if (value == "1")
        return true;
    return std::nullopt;
}

RenderEnv read_render_env()
{
    RenderEnv env;
    auto const backend = base::env_var("QUELLIX_BACKEND");
    env.backend = parse_backend(view_of(backend));
    env.backend_asked = backend.has_value();
    env.present_mode
        = parse_present_mode(view_of(base::env_var("QUELLIX_PRESENT")), view_of(base::env_var("QUELLIX_UNLOCK_FPS")));
    env.frame_latency = parse_frame_latency(view_of(base::env_var("QUELLIX_FRAME_LATENCY")));
    // Present at all, whatever the value and whether or not it is valid text.
    env.frame_trace = base::env_var_present("QUELLIX_FRAME_TRACE");
    return env;
}

}
