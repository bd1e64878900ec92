// Filling the aim line's block.
#include "render/aim_line.h"

#include "base/arith.h"
#include "base/layer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quellix::render {

namespace {

constexpr float AIM_DEPTH = base::layer_depth(base::Layer::Items);
// One facing in radians: with 40 facings to a turn, each is 9 degrees.
constexpr float FACING_RADIANS = 9.0f * std::numbers::pi_v<float> / 180.0f;

}

AimLineRenderer::AimLineRenderer(bool srgb)
    : m_colour(srgb ? std::array { 0.26225f, 0.57758f, 1.0f } : std::array { 140.0f / 255.0f, 200.0f / 255.0f, 1.0f })
{
}

void AimLineRenderer::fill_aim_uniform(Camera& camera, AimParameters const& parameters, AimLineSweep const& sweep)
{
    // Disarm and zero the samples first, so that every early return below leaves no line armed and
    // no stale samples from an earlier frame in the block.
    m_armed = false;
    m_uniform.samples = {};
    // At most 32 samples are copied; older ones past that are dropped.
    std::size_t const count = std::min(sweep.samples.size(), AIM_SAMPLES);
    for (std::size_t i = 0; i < count; ++i) {
        auto const& sample = sweep.samples[i];
        // The age as a share of the 200 ms window, so a sample 50 ms old gives 0.25.
        m_uniform.samples[i]
            = { sample.heading, static_cast<float>((sweep.now_ms - sample.time_ms) / AIM_AFTERIMAGE_MS), 0.0f, 0.0f };
    }
    if (count == 0)
        return;
    // A NaN opacity counts as 0, so it disarms like an opacity of 0.
    float const opacity = std::isnan(parameters.opacity) ? 0.0f : std::clamp(parameters.opacity, 0.0f, 1.0f);
    // Written as a negated less-than so that a NaN start or end also disarms.
    if (opacity == 0.0f || !(parameters.start < parameters.end))
        return;

    float const newest = sweep.samples[0].heading;
    float stray = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        // The signed distance in facings, wrapped into -20 to 20; with the newest at 39 and a
        // sample at 1, this gives 1 - 39 + 20 = -18, which wraps to 22, then 2.
        float const apart = base::rem_euclid(sweep.samples[i].heading - newest + 20.0f, 40.0f) - 20.0f;
        stray = std::max(stray, std::fabs(apart));
    }
    float const theta = newest * FACING_RADIANS;
    float const dx = std::sin(theta);
    // Heading 0 points up with y down; heading 10 gives theta 90 degrees, so dx 1 and dy 0,
    // pointing right.
    float const dy = -std::cos(theta);

    // The square reaches 3 pixels past the line's end on every side.
    float const half = parameters.end + 3.0f;
    Mat4 const view = view_matrix(camera);
    float const scale = camera.units_per_pixel;
    Vec4 const first
        = transform(view, { (parameters.x - half) * scale, (parameters.y - half) * scale, AIM_DEPTH, 1.0f });
    Vec4 const second
        = transform(view, { (parameters.x + half) * scale, (parameters.y + half) * scale, AIM_DEPTH, 1.0f });

    m_uniform.rect = { first.x, first.y, second.x, second.y };
    m_uniform.frame = { first.z, half, static_cast<float>(count), opacity };
    m_uniform.reach = { parameters.start, parameters.end, 0.0f, 0.0f };
    m_uniform.color = { m_colour[0], m_colour[1], m_colour[2], 0.125f };
    m_uniform.fade = { std::max(parameters.start + 1.0f, 500.0f), 0.35f, stray, 0.0f };
    m_uniform.line = { dx, dy, 1.0f, 0.2f };
    m_armed = true;
}

std::optional<AimUniform> AimLineRenderer::take_armed()
{
    if (!m_armed)
        return std::nullopt;
    m_armed = false;
    return m_uniform;
}

}
