// The spectator's HUD on the interface.
#include "game_view/spectate_view.h"

namespace quellix::game_view {

void draw_spectate_hud(ViewContext& context, SpectateHud const& hud)
{
    auto const [width, height] = ui_size(context.screen);
    for (auto const& point : hud.anchors)
        context.sink.set_hud_anchor(point.anchor, point.at.x, point.at.y);
    // The shade under the figures, laid first on their level as under the chat's lines: a map line or a ship that
    // passes the top of the screen never runs through them.
    if (auto const area = spectate_figures_area(hud, context.sink.font_cell(SPECTATE_HUD_FONT).first)) {
        context.sink.rect(RectCommand { .swatch = Swatch::Shade,
            .x = static_cast<int32_t>(area->x),
            .y = static_cast<int32_t>(area->y),
            .width = static_cast<int32_t>(area->width),
            .height = static_cast<int32_t>(area->height),
            .layer = SPECTATE_HUD_LAYER,
            .opacity = 1.0f });
    }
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
