// The renderer's environment switches, each a pure parser of the variable's value (none when unset or not
// valid UTF-8) plus the warnings they log. The launch environment reads the variables once, at start, and each
// render state is built with the RenderEnv it made.
#pragma once

#include "render/surface.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quellix::render {

enum class Backend : uint8_t {
    Dx12,
    Vulkan,
};

/// "Dx12" or "Vulkan".
std::string_view backend_name(Backend backend);

/// QUELLIX_BACKEND: exactly "dx12" or "vulkan"; unset gives the default (Direct3D 12); any other value (compared
/// exactly, the empty text included) warns and gives the default.
Backend parse_backend(std::optional<std::string_view> value);

/// QUELLIX_PRESENT exactly "immediate" selects immediate presentation, anything else first-in-first-out; then
/// the QUELLIX_UNLOCK_FPS switch selects the automatic unsynchronised mode over either.
PresentMode parse_present_mode(std::optional<std::string_view> present, bool unlock_fps);

inline constexpr uint32_t DEFAULT_FRAME_LATENCY = 2;

/// QUELLIX_FRAME_LATENCY: an unsigned 32-bit decimal number (a leading "+" allowed); 1 to 3 is taken, anything
/// else gives 2.
uint32_t parse_frame_latency(std::optional<std::string_view> value);

/// QUELLIX_MOTION_SMOOTHING: exactly "0" turns the setting off, exactly "1" on; anything else leaves it.
std::optional<bool> parse_motion_smoothing(std::optional<std::string_view> value);

/// The renderer's switches; the defaults are those of an environment that sets none of them.
struct RenderEnv {
    Backend backend { Backend::Dx12 };
    /// QUELLIX_BACKEND named a back end (any valid value, wrong ones included): only then is the fall-back to
    /// Vulkan worth a log line.
    bool backend_asked { false };
    PresentMode present_mode { PresentMode::Fifo };
    uint32_t frame_latency { DEFAULT_FRAME_LATENCY };
    /// QUELLIX_FRAME_TRACE set at all (any value): the acquisition worker stamps its times.
    bool frame_trace { false };
};

}
