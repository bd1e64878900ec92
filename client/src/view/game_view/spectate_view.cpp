// The spectator's HUD on the interface.
#include "game_view/spectate_view.h"

namespace quellix::game_view {

void draw_spectate_hud(ViewContext& context, SpectateHud const& hud)
{
    auto const [width, height] = ui_size(context.screen);
    for (auto const& point : hud.anchors)
        context.sink.set_hud_anchor(point.anchor, point.at.x, point.at.y);
    int32_t y = 0;
    for (auto const& line : hud.lines) {
        context.sink.text(TextCommand { .font = SPECTATE_HUD_FONT,
            .text = line,
            .x = hud.text_x,
            .y = y,
            .layer = SPECTATE_HUD_LAYER,
            .colour = SPECTATE_HUD_COLOUR,
            .align = render::TextAlign::Left,
            .opacity = 1.0f });
        y += SPECTATE_HUD_ROW_HEIGHT;
    }
    if (hud.xradar_frame) {
        auto const& icons = sheet_of(context, render::SheetId::Icons);
        if (auto const* frame = icons.frame(*hud.xradar_frame)) {
            auto const at = xradar_icon_position(static_cast<int32_t>(width), static_cast<int32_t>(height),
                static_cast<int32_t>(frame->width), static_cast<int32_t>(frame->height));
            push_frame(context.sink, icons, render::SheetId::Icons, *hud.xradar_frame, Space::Interface,
                static_cast<float>(at.x), static_cast<float>(at.y), SPECTATE_HUD_LAYER);
        }
    }
}

}
