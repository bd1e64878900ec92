// The game view's frame on the application's renderer.
#include "app/game_view_drawing.h"

#include "app/frame_diagnostics.h"
#include "game_view/render_sink.h"
#include "native_latency/probe_csv.h"
#include "render/frame_resources.h"
#include "render/frame_trace.h"
#include "render/vulkan/render_state.h"
#include "sim_trace/sim_trace.h"

#include <algorithm>
#include <cmath>

namespace quellix::app {

namespace {

// The clock used when the constructor is given none.
base::ProcessClock const g_process_clock;

}

GameViewDrawing::GameViewDrawing(base::Clock const* clock, std::optional<render::ClassicLoad> probe_load)
    : RendererDrawing(probe_load)
    , m_clock(clock ? *clock : g_process_clock)
{
}

void GameViewDrawing::draw_game_view(FrameRenderer& renderer, session::World const& world,
    persistence::GameSettings const& settings, input::KeyMap const& keys, SpriteSet& sprites, bool ui_holds_input)
{
    auto* frame = renderer.frame();
    auto* resources = renderer.resources();
    auto* game = sprites.game_sprites();
    // With a frame, resources or sprites missing, nothing is drawn, and the previous frame's link
    // rows stay in place.
    if (!frame || !resources || !game)
        return;
    native_latency::write_probe_sample_rows(world.probe_ticked);
    game_view::ViewFrame extras;
    extras.key_map = &keys;
    extras.local_input_prediction = sim_trace::local_input_prediction();
    game_view::draw_game_view(world, settings, { *frame, *resources }, *game, ui_holds_input, m_clock.now_ms(),
        renderer.display_target_ms(), m_view, m_hud, std::move(extras));
    // The early pass of the probe's late dispatch is not a frame of its own.
    if (!frame->inputs().early_request) {
        auto* state = renderer.render_state();
        trace_game_view_frame(world, m_view, state ? &state->acquisition() : nullptr);
    }
    // Link rows are rebuilt from the chat lines just laid out. Only lines that have links get a
    // row, with their position and cell size in floats for hit tests.
    m_link_rows.clear();
    for (auto const& line : m_hud.chat_lines()) {
        if (line.links.empty())
            continue;
        LinkRow row { static_cast<float>(line.x), static_cast<float>(line.y), static_cast<float>(line.glyph_width),
            static_cast<float>(line.line_height), {} };
        for (auto const& link : line.links) {
            row.spans.push_back({ static_cast<uint32_t>(link.start), static_cast<uint32_t>(link.end), link.text });
        }
        m_link_rows.push_back(std::move(row));
    }
}

std::optional<ChatPos> GameViewDrawing::row_at(float x, float y) const
{
    for (auto const& line : m_hud.chat_lines()) {
        auto const top = static_cast<float>(line.y);
        auto const width = static_cast<float>(line.glyph_width);
        if (!(y >= top && y < top + static_cast<float>(line.line_height)) || width <= 0.0f)
            continue;
        // Example: x 10, glyph width 8, text of 5 bytes. A pointer at 58 gives 6 cells, which
        // equals length plus one, so it is accepted and clamped to column 5. A pointer at 34 gives
        // column 3.
        float const cells = (x - static_cast<float>(line.x)) / width;
        auto const length = static_cast<float>(line.text.size());
        // Near its text: from the line's start to one cell past its end.
        if (!(cells >= 0.0f && cells <= length + 1.0f))
            continue;
        auto column = static_cast<std::size_t>(std::lround(std::min(cells, length)));
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so the column falls on the start of
        // a character; a column at the text's end is left as it is.
        while (column > 0 && column < line.text.size() && (static_cast<uint8_t>(line.text[column]) & 0xC0) == 0x80)
            --column;
        // The line's y stands for the line, as chat_selection_text expects.
        return ChatPos { static_cast<uint32_t>(line.y), static_cast<uint32_t>(column) };
    }
    return std::nullopt;
}

std::string GameViewDrawing::chat_selection_text(ChatPos anchor, ChatPos end) const
{
    auto const point = [](ChatPos pos) {
        // The column goes through unchanged, and the line's y is converted to a signed row.
        return chat::ChatSelectionPoint { pos.column, static_cast<int32_t>(pos.line) };
    };
    return chat::chat_selection_text(m_hud.chat_lines(), chat::ChatSelection { point(anchor), point(end) });
}

void GameViewDrawing::update_radar(
    FrameRenderer& renderer, session::World const& world, persistence::GameSettings const& settings)
{
    if (auto* resources = renderer.resources())
        m_hud.update_radar(world, settings, *resources);
}

void GameViewDrawing::flush_traces()
{
    render::process_frame_trace().flush();
    // Else the rows of the frames since the last 32nd would be missing from the draw trace.
    render::process_draw_trace().flush();
}

ViewLayout GameViewDrawing::layout_source() const
{
    ViewLayout layout;
    // Only the feedback rectangles are filled here; sync_view_layout adds the sizes and the view
    // delay.
    layout.rects = m_view.feedback;
    return layout;
}

}
