// The rectangle of the window in which the starfield draws no stars (behind the radar or the sign-in picture).
// It has one form wherever it travels: left, top, right and bottom edges, half-open, in interface units from
// the code that sets it, in framebuffer pixels once the frame has scaled it for the background pass.
#pragma once

#include <cstdint>

namespace quellix::render {

/// Interface units, as the radar and the sign-in screen lay it out.
struct StarFreeRect {
    uint32_t left { 0 };
    uint32_t top { 0 };
    uint32_t right { 0 };
    uint32_t bottom { 0 };
};

/// Framebuffer pixels, as the background shader tests them: [left, right) x [top, bottom); all zero is none.
struct StarFreePixels {
    float left { 0.0f };
    float top { 0.0f };
    float right { 0.0f };
    float bottom { 0.0f };
};

/// The rectangle in framebuffer pixels at interface scale `scale`.
constexpr StarFreePixels star_free_pixels(StarFreeRect rect, float scale)
{
    return { static_cast<float>(rect.left) * scale, static_cast<float>(rect.top) * scale,
        static_cast<float>(rect.right) * scale, static_cast<float>(rect.bottom) * scale };
}

}
