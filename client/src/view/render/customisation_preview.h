// The customisation screen's demonstration ship, which flies by itself in a fixed ten-second cycle (turning
// slowly, coasting, thrusting, firing its rocket, leaving exhaust points) so that the player sees their
// cosmetics, and the own banner kept uploaded at the banner cache's reserved slot.
#pragma once

#include "render/banner.h"
#include "render/image.h"
#include "simulation/ship_stats.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quellix::render {

/// Steps are 10 ms; a long pause replays at most this many.
inline constexpr uint32_t PREVIEW_MAX_CATCH_UP_STEPS = 25;
inline constexpr uint32_t PREVIEW_CYCLE_STEPS = 1000;
inline constexpr int32_t PREVIEW_CENTRE = 512000;

/// The preview as the customisation screen opens it (a fresh value each time).
struct PreviewState {
    bool started { false };
    /// Milliseconds up to which steps have been taken.
    double anchor_ms { 0.0 };
    std::vector<simulation::ExhaustPoint> exhaust_points;
    uint32_t emit_countdown { 0 };
    /// Thousandths of a pixel, and those per step.
    std::array<int32_t, 2> position { PREVIEW_CENTRE, PREVIEW_CENTRE };
    std::array<int32_t, 2> velocity { 0, 0 };
    /// Pixels travelled, modulo 100000.
    std::array<float, 2> travel { 0.0f, 0.0f };
    /// 0 to 999.
    uint32_t step { 0 };
    /// Facings, 0 to 40.
    float heading { 0.0f };
    /// The banner last made visible; the outer level is empty until the first call.
    std::optional<std::optional<std::vector<uint8_t>>> last_banner;
};

/// One 10 ms step of the demonstration ship.
void step_preview(PreviewState& state);

/// Takes the steps due at `now_ms` (at most 25), then keeps the own banner preview in step with
/// `own_banner`: uploaded at the reserved slot when it holds a non-zero byte, released otherwise.
void advance_preview(PreviewState& state, TextureMaker& maker, BannerCache& banners,
    std::optional<std::span<uint8_t const>> own_banner, double now_ms);

}
