// The text HUD on the game view's seam: each drawer takes its model from the World snapshot; what it laid out is
// kept and replayed until its inputs change.
#include "text_hud/text_hud.h"

#include "base/clock.h"

namespace quellix::text_hud {

namespace {

uint32_t centiseconds(double now_ms) { return base::ticks_from_ms(now_ms, 0); }

/// Replays `part`, laid out again through `lay_out(recorder)` first when what it shows `changed` (or it never was).
template <typename Part, typename LayOut>
void draw_kept(Part& part, bool changed, game_view::ViewSink& sink, LayOut&& lay_out)
{
    if (changed || !part.valid) {
        part.list.clear();
        game_view::DrawListRecorder recorder(sink, part.list);
        lay_out(recorder);
        part.valid = true;
    }
    part.list.draw(sink);
}

}

std::optional<uint32_t> TextHud::draw_chat(
    session::World const& world, game_view::HudInputs const& inputs, game_view::ViewSink& sink)
{
    auto& cache = m_chat;
    draw_kept(cache, cache.inputs.refresh(world.chat, inputs.settings, sink), sink, [&](game_view::ViewSink& recorder) {
        cache.layout = lay_out_chat(world.chat, inputs.settings, recorder, cache.lines);
    });
    draw_chat_overlays(world.chat.selection, cache.layout, cache.lines, centiseconds(inputs.now_ms), sink);
    if (!cache.layout.top)
        return std::nullopt;
    return static_cast<uint32_t>(std::max(*cache.layout.top, 0));
}

void TextHud::draw_select_box(
    session::World const& world, game_view::HudInputs const& inputs, game_view::ViewSink& sink)
{
    if (!world.statbox.select_box)
        return;
    auto const& box = *world.statbox.select_box;
    auto const& clear_of = inputs.spectator_figures;
    draw_kept(m_select_box, m_select_box.inputs.refresh(box, sink, clear_of), sink,
        [&](game_view::ViewSink& recorder) { text_hud::draw_select_box(box, recorder, clear_of); });
}

std::optional<std::pair<uint32_t, uint32_t>> TextHud::draw_statbox(session::World const& world,
    game_view::HudInputs const& inputs, game_view::ViewSink& sink, std::size_t first_row, std::size_t page)
{
    auto& cache = m_statbox;
    float const opacity = inputs.settings.statbox_opacity;
    uint32_t const now_cs = centiseconds(inputs.now_ms);
    draw_kept(cache,
        cache.inputs.refresh(world, inputs.sprites, sink, first_row, page, opacity, now_cs, inputs.energy_bar), sink,
        [&](game_view::ViewSink& recorder) {
            cache.size = text_hud::draw_statbox(
                world, inputs.sprites, recorder, first_row, page, opacity, now_cs, inputs.energy_bar);
        });
    return cache.size;
}

}
