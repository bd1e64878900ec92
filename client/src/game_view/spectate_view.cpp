// The spectator's HUD on the interface.
#include "game_view/spectate_view.h"

#include "simulation/spectate_controller/spectate_hud.h"

namespace quellix::game_view {

void draw_spectate_hud(ViewContext& context, simulation::spectate_controller::SpectateController const& spectator)
{
    namespace spectate = simulation::spectate_controller;
    auto const [width, height] = ui_size(context.screen);
    auto const hud = spectate::spectate_hud(spectator, context.world.players, *context.world.settings, context.tick,
        static_cast<int32_t>(width), static_cast<int32_t>(height));
    for (std::size_t i = 0; i < SPECTATE_ANCHOR_SLOTS.size(); ++i)
        context.sink.set_hud_anchor(SPECTATE_ANCHOR_SLOTS[i], hud.anchors[i].x, hud.anchors[i].y);
    int32_t y = 0;
    for (auto const& line : hud.lines) {
        context.sink.text(TextCommand { spectate::SPECTATE_HUD_FONT, line, hud.text_x, y, spectate::SPECTATE_HUD_LAYER,
            spectate::SPECTATE_HUD_COLOUR, render::TextAlign::Left, 1.0f });
        y += spectate::SPECTATE_HUD_ROW_HEIGHT;
    }
    if (hud.xradar_frame) {
        auto const& icons = sheet_of(context, render::SheetId::Icons);
        if (auto const* frame = icons.frame(*hud.xradar_frame)) {
            auto const at = spectate::xradar_icon_position(static_cast<int32_t>(width), static_cast<int32_t>(height),
                static_cast<int32_t>(frame->width), static_cast<int32_t>(frame->height));
            push_frame(context.sink, icons, render::SheetId::Icons, *hud.xradar_frame, Space::Interface,
                static_cast<float>(at.x), static_cast<float>(at.y), spectate::SPECTATE_HUD_LAYER);
        }
    }
}

}
