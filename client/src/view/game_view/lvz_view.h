// Drawing the visible lvz objects: map objects in the arena through the world camera, screen objects on the
// interface placed against the screen's edges or the points the HUD recorded. The input is a plain list of what
// to draw, which the session's lvz model fills; the textures are looked up by image name through the sink.
#pragma once

#include "game_view/view_sink.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quellix::game_view {

/// The horizontal anchor of a map object.
inline constexpr uint8_t LVZ_MAP_ANCHOR = 12;

/// One visible lvz object as it is drawn. Every value comes from a zone's archive or packets: the anchors and the
/// layer are clamped where they are used.
struct LvzDrawObject {
    /// The image's file name, as the archive's texture map holds it.
    std::string_view image_name;
    /// Index of the object's archive in load order.
    uint16_t archive { 0 };
    int16_t x { 0 };
    int16_t y { 0 };
    uint8_t horizontal_anchor { 0 };
    uint8_t vertical_anchor { 0 };
    uint16_t frames_across { 0 };
    uint16_t frames_down { 0 };
    uint16_t animation_time { 0 };
    /// The lvz clock when the object was last shown.
    uint32_t start_tick { 0 };
    Layer layer { Layer::Bottom };
    /// The frame the session's model already chose, when it did: it wins over the animation at the view's clock.
    std::optional<uint32_t> frame;
};

struct LvzView {
    /// The lvz clock.
    uint32_t clock { 0 };
    std::span<LvzDrawObject const> map_objects;
    std::span<LvzDrawObject const> screen_objects;
};

/// The frame of an object at lvz clock `clock` (or the one it was given), 0 to across x down - 1.
uint32_t lvz_frame(LvzDrawObject const& object, uint32_t clock);

/// Draws the visible objects. `anchors` are the HUD's twelve recorded points (interface units).
void draw_lvz(LvzView const& view, render::HudAnchors const& anchors, ViewSink& sink);

}
