// What the simulation's models ask the renderer to draw: radar markers and sprites, as plain records. The
// renderer picks the sheets and lays them out; nothing here touches a GPU.
#pragma once

#include <cstdint>

namespace quellix::simulation {

/// One mark on the radar.
struct RadarMarker {
    /// Thousandths of a pixel.
    int32_t x { 0 };
    int32_t y { 0 };
    /// The tick the marker belongs to.
    uint32_t stamp { 0 };
    /// Bits 0 and 1 select the radar passes that draw it.
    uint8_t flags { 0 };
    uint8_t colour { 0 };

    bool operator==(RadarMarker const&) const = default;
};

/// One sprite of a sheet that the caller names, at a world position in pixels.
struct WorldSprite {
    uint32_t frame { 0 };
    int32_t x_pixels { 0 };
    int32_t y_pixels { 0 };
    float layer { 0.0f };
    float opacity { 1.0f };

    bool operator==(WorldSprite const&) const = default;
};

}
