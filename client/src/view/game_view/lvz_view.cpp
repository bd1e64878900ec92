// Drawing the visible lvz objects.
#include "game_view/lvz_view.h"

#include "base/layer.h"

#include <algorithm>

namespace quellix::game_view {

uint32_t lvz_frame(LvzDrawObject const& object, uint32_t clock)
{
    uint32_t const across = std::max<uint32_t>(object.frames_across, 1);
    uint32_t const down = std::max<uint32_t>(object.frames_down, 1);
    uint32_t const cells = across * down;
    if (object.frame)
        return *object.frame % cells;
    if (object.animation_time == 0)
        return 0;
    uint32_t const period = std::max<uint32_t>(object.animation_time / cells, 1);
    return ((clock - object.start_tick) / period) % cells;
}

namespace {

// The frame's cell of the object's grid over the texture, in normalised coordinates.
std::optional<render::SpriteFrame> object_frame(LvzDrawObject const& object, uint32_t clock, ViewSink const& sink)
{
    auto const texture = sink.lvz_texture(object.archive, object.image_name);
    if (!texture || texture->texture_id == render::NO_TEXTURE || texture->width == 0 || texture->height == 0)
        return std::nullopt;
    uint32_t const across = std::max<uint32_t>(object.frames_across, 1);
    uint32_t const down = std::max<uint32_t>(object.frames_down, 1);
    uint32_t const frame = lvz_frame(object, clock);
    uint32_t const cell_width = texture->width / across;
    uint32_t const cell_height = texture->height / down;
    if (cell_width == 0 || cell_height == 0)
        return std::nullopt;
    float const width = static_cast<float>(texture->width);
    float const height = static_cast<float>(texture->height);
    return render::SpriteFrame { static_cast<float>((frame % across) * cell_width) / width,
        static_cast<float>((frame / across) * cell_height) / height, static_cast<float>(cell_width) / width,
        static_cast<float>(cell_height) / height, cell_width, cell_height, texture->texture_id };
}

// The anchor's coordinate: 0, the middle or the far edge, or a point the HUD recorded. A number past those is a
// zone's and counts as the screen's origin.
int32_t anchor_coordinate(uint8_t anchor, uint32_t extent, render::HudAnchors const& anchors, int axis)
{
    if (anchor >= render::HUD_ANCHOR_COUNT)
        return 0;
    switch (static_cast<render::ScreenAnchor>(anchor)) {
    case render::ScreenAnchor::Origin:
        return 0;
    case render::ScreenAnchor::Middle:
        return static_cast<int32_t>(extent / 2);
    case render::ScreenAnchor::FarEdge:
        return static_cast<int32_t>(extent);
    default:
        return anchors[anchor][static_cast<std::size_t>(axis)];
    }
}

}

void draw_lvz(LvzView const& view, render::HudAnchors const& anchors, ViewSink& sink)
{
    for (auto const& object : view.map_objects) {
        auto const frame = object_frame(object, view.clock, sink);
        if (!frame)
            continue;
        // A map object lies in the world: an archive's higher levels (over the gauges, over the chat, topmost) keep
        // it above the ships but never above the HUD.
        auto const level = std::min(object.layer, base::LAST_WORLD_LEVEL);
        SpriteCommand command { Space::World, SpriteSource::Lvz, render::SheetId::Ships, lvz_frame(object, view.clock),
            *frame, static_cast<float>(object.x), static_cast<float>(object.y), level, 1.0f };
        sink.sprite(command);
    }
    auto const [width, height] = ui_size(sink.screen());
    for (auto const& object : view.screen_objects) {
        if (object.horizontal_anchor == LVZ_MAP_ANCHOR)
            continue;
        auto const frame = object_frame(object, view.clock, sink);
        if (!frame)
            continue;
        int32_t const left = anchor_coordinate(object.horizontal_anchor, width, anchors, 0) + object.x;
        int32_t const top = anchor_coordinate(object.vertical_anchor, height, anchors, 1) + object.y;
        SpriteCommand command { Space::Interface, SpriteSource::Lvz, render::SheetId::Ships,
            lvz_frame(object, view.clock), *frame, static_cast<float>(left), static_cast<float>(top), object.layer,
            1.0f };
        sink.sprite(command);
    }
}

}
