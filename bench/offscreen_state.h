// An offscreen render state on the software driver for the benchmarks that draw real frames.
#pragma once

#include "base/clock.h"
#include "render/vulkan/render_state.h"
#include "render/vulkan/target_window.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace quellix::bench {

/// A state sized `width` x `height`, or none with the benchmark marked as skipped.
inline std::unique_ptr<render::RenderState> offscreen_state(
    benchmark::State& bench, base::Clock const& clock, uint32_t width, uint32_t height)
{
    auto created = render::RenderState::create(std::make_shared<render::vulkan::OffscreenWindow>(width, height), clock);
    if (!created) {
        bench.SkipWithError(render::to_string(created.error()).c_str());
        return nullptr;
    }
    auto state = std::move(*created);
    state->resize(width, height);
    return state;
}

}
