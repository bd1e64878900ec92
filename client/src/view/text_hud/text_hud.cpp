// The text HUD on the game view's seam: each drawer takes its model from the World snapshot.
#include "text_hud/text_hud.h"

#include "base/clock.h"

namespace quellix::text_hud {

namespace {

uint32_t centiseconds(double now_ms) { return base::ticks_from_ms(now_ms, 0); }

}

std::optional<uint32_t> TextHud::draw_chat(
    session::World const& world, game_view::HudInputs const& inputs, game_view::ViewSink& sink)
{
    auto const drawn = text_hud::draw_chat(world.chat, inputs.settings, centiseconds(inputs.now_ms), sink, m_lines);
    if (!drawn.top)
        return std::nullopt;
    return static_cast<uint32_t>(std::max(*drawn.top, 0));
}

void TextHud::draw_select_box(session::World const& world, game_view::HudInputs const&, game_view::ViewSink& sink)
{
    if (world.statbox.select_box)
        text_hud::draw_select_box(*world.statbox.select_box, sink);
}

std::optional<std::pair<uint32_t, uint32_t>> TextHud::draw_statbox(session::World const& world,
    game_view::HudInputs const& inputs, game_view::ViewSink& sink, std::size_t first_row, std::size_t page)
{
    return text_hud::draw_statbox(
        world, inputs.sprites, sink, first_row, page, inputs.settings.statbox_opacity, centiseconds(inputs.now_ms));
}

}
