// The window's Vulkan render state behind the frame loop's interface (FrameRenderer): the one place of the
// application, with the --bench harness, that holds the render state itself.
#pragma once

#include "base/result.h"
#include "drawing/frame_renderer.h"
#include "render/render_env.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quellix::render {
class RenderState;
}

namespace quellix::app {

class AppWindow;
class StartupPrefetch;

/// True when a marker of `expiry_tick` is gone at `now_tick`: (now - expiry) on 31 bits has bit 30 clear.
bool marker_expired(uint32_t now_tick, uint32_t expiry_tick);

/// The frame loop's interface over an existing render state (the window's, or an offscreen one in tests).
std::unique_ptr<FrameRenderer> make_frame_renderer(std::unique_ptr<render::RenderState> state);

/// The render state of a window that was created for Vulkan, with the environment's switches `render_env`, the
/// process's frame diagnostics and the font sheets of `prefetch` when given. The error is the render state's own
/// text.
Result<std::unique_ptr<render::RenderState>, std::string> make_window_render_state(
    AppWindow& window, render::RenderEnv const& render_env, std::shared_ptr<StartupPrefetch> const& prefetch = nullptr);

/// The renderer of a window that was created for Vulkan: make_frame_renderer over make_window_render_state.
Result<std::unique_ptr<FrameRenderer>, std::string> make_vulkan_renderer(
    AppWindow& window, render::RenderEnv const& render_env, std::shared_ptr<StartupPrefetch> const& prefetch = nullptr);

}
