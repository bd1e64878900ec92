// The own ship's aim line and its afterimage arch: a thin line from just outside the ship to beyond the screen
// edge in the facing direction, and while the ship turns a faint arch over the angle swept in the last 200 ms.
// It is drawn as one square around the ship whose fragment shader works in polar coordinates; this is the CPU
// side that fills the square's uniform block once per frame, the GPU side is render/vulkan/world_passes.
#pragma once

#include "render/camera.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quellix::render {

inline constexpr std::size_t AIM_SAMPLES = 32;
/// The afterimage window: a sample this old contributes nothing.
inline constexpr double AIM_AFTERIMAGE_MS = 200.0;

/// The aim line's uniform block, 608 bytes: six vectors, then 32 samples (newest first).
struct AimUniform {
    /// Clip-space corners of the square (x0, y0, x1, y1).
    std::array<float, 4> rect {};
    /// Clip depth, the square's half size in world pixels, the sample count, the opacity.
    std::array<float, 4> frame {};
    /// Where the line starts and ends, in world pixels from the ship.
    std::array<float, 4> reach {};
    /// The line colour in the target's encoding, and the arch's strength.
    std::array<float, 4> color {};
    /// The distance by which the line has dimmed, the dimmed brightness, the largest stray of a sample from
    /// the newest heading in facings.
    std::array<float, 4> fade {};
    /// The unit direction (y down), the half-width in pixels, the line's strength.
    std::array<float, 4> line {};
    /// Heading in facings and age as a share of the afterimage window.
    std::array<std::array<float, 4>, AIM_SAMPLES> samples {};
};
static_assert(sizeof(AimUniform) == 608);

/// One displayed heading (facings, 40 to a turn, 0 up, clockwise) at a time in milliseconds.
struct HeadingSample {
    double time_ms { 0.0 };
    float heading { 0.0f };
};

/// Recent headings, newest first, and the time now.
struct AimLineSweep {
    std::span<HeadingSample const> samples;
    double now_ms { 0.0 };
};

struct AimParameters {
    /// The ship's centre in world pixels.
    float x { 0.0f };
    float y { 0.0f };
    /// Where the line starts and ends, in world pixels from the centre.
    float start { 0.0f };
    float end { 0.0f };
    float opacity { 0.0f };
};

class AimLineRenderer {
public:
    /// The line colour, light blue, is stored linearised on an sRGB target so that the encoding gives it back.
    explicit AimLineRenderer(bool srgb);

    /// Fills the block for this frame and arms the line; nothing is armed without samples, at opacity 0 (after
    /// clamping to 0 to 1), or when the line would start at or past its end.
    void fill_aim_uniform(Camera& camera, AimParameters const& parameters, AimLineSweep const& sweep);

    /// The armed block for the frame's pass, which disarms it; none when not armed.
    std::optional<AimUniform> take_armed();
    /// A frame that was not drawn forgets the line.
    void disarm() { m_armed = false; }

private:
    AimUniform m_uniform;
    std::array<float, 3> m_colour;
    bool m_armed { false };
};

}
