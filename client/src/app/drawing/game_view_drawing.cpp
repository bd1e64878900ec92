// The game view's frame on the application's renderer.
#include "drawing/game_view_drawing.h"

#include "base/unicode.h"
#include "game_view/render_sink.h"
#include "render/frame_resources.h"
#include "render/frame_trace.h"
#include "render/render_frame.h"
#include "render/text_renderer.h"
#include "sim_trace/sim_trace.h"

#include <algorithm>
#include <cmath>

namespace quellix::app {

// m_clock is a reference bound once here: to *clock when one is given, otherwise to the process
// clock. Every frame's time comes from it.
GameViewDrawing::GameViewDrawing(base::Clock const* clock, std::optional<render::ClassicLoad> probe_load)
    : RendererDrawing(probe_load)
    , m_clock(clock ? *clock : base::process_clock())
{
}

bool GameViewDrawing::can_draw_game_view(FrameRenderer& renderer, SpriteSet& sprites) const
{
    // All three are needed. When any is missing, draw_game_view returns early, so the link rows
    // and HUD lines of the last frame drawn stay as they were.
    return renderer.frame() && renderer.resources() && sprites.game_sprites();
}

void GameViewDrawing::draw_game_view(FrameRenderer& renderer, session::World const& world,
    persistence::GameSettings const& settings, input::KeyMap const& keys, SpriteSet& sprites, bool ui_holds_input)
{
    if (!can_draw_game_view(renderer, sprites))
        return;
    game_view::ViewFrame extras;
    extras.key_map = &keys;
    extras.local_input_prediction = sim_trace::local_input_prediction();
    // The view writes its state into m_view and m_hud. The HUD's chat lines it leaves are what the
    // link rows, row_at and chat_selection_text read until the next frame is drawn.
    game_view::draw_game_view(world, settings, { *renderer.frame(), *renderer.resources() }, *sprites.game_sprites(),
        ui_holds_input, m_clock.now_ms(), renderer.display_target_ms(), m_view, m_hud, std::move(extras));
    // Rebuilt from the HUD's lines on every frame drawn. A line without links adds no row, so each
    // row holds at least one span, carrying the link's start and end offsets.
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
    auto const lines = m_hud.chat_lines();
    std::vector<render::TextRow> rows;
    std::vector<chat::DrawnChatLine const*> row_lines;
    rows.reserve(lines.size());
    row_lines.reserve(lines.size());
    for (auto const& line : lines) {
        // A line with no glyph width is skipped, so neither its text nor its head can be hit.
        if (line.glyph_width <= 0)
            continue;
        // The sender's name before a line belongs to it: a drag begun there selects from the line's first character.
        auto const top = static_cast<float>(line.y);
        // The head is the band [x - head_width, x) within the line's height. For example, x 100
        // with head width 40 catches x from 60 up to just under 100. The first line in order whose
        // head holds the point wins, before any text row is tested.
        if (top <= y && y < top + static_cast<float>(line.line_height) && x < static_cast<float>(line.x)
            && x >= static_cast<float>(line.x - line.head_width))
            return ChatPos { static_cast<uint32_t>(line.y), 0 };
        // rows and row_lines stay parallel, so an index into rows finds its drawn line below.
        rows.push_back({ line.text, {}, line.x, line.y, line.glyph_width, line.line_height });
        row_lines.push_back(&line);
    }
    auto const hit = render::row_at(rows, x, y, false);
    if (!hit)
        return std::nullopt;
    // The row the hit test took: the first one whose lines hold y.
    auto const taken = std::find_if(rows.begin(), rows.end(), [&](render::TextRow const& row) {
        auto const top = static_cast<float>(row.top);
        return row.top == hit->top && top <= y && y < top + static_cast<float>(row.row_height);
    });
    // The hit carries only a top and a column, so its row is found again by that top and by y
    // lying within its height. Its position in rows then picks the line.
    auto const& line = *row_lines[static_cast<std::size_t>(taken - rows.begin())];
    // Selection starts on the text itself, not in the cell before it; and a column inside a character's UTF-8
    // bytes moves back to its start.
    if (x < static_cast<float>(line.x))
        return std::nullopt;
    std::size_t column = hit->column;
    // For example, "aé" is the bytes a, 0xC3, 0xA9: column 2 lands on the continuation byte and
    // steps back to 1. A column at or past the text's end is kept as it is.
    while (column > 0 && column < line.text.size() && base::is_utf8_continuation(line.text[column]))
        --column;
    // A position's line is the drawn line's y, not an index. chat_selection_text turns it back
    // into a signed line for the selection.
    return ChatPos { static_cast<uint32_t>(line.y), static_cast<uint32_t>(column) };
}

std::string GameViewDrawing::chat_selection_text(ChatPos anchor, ChatPos end) const
{
    auto const point = [](ChatPos pos) {
        return chat::ChatSelectionPoint { pos.column, static_cast<int32_t>(pos.line) };
    };
    // Reads the chat lines of the last frame drawn, the same lines row_at hit-tests.
    return chat::chat_selection_text(m_hud.chat_lines(), chat::ChatSelection { point(anchor), point(end) });
}

void GameViewDrawing::update_radar(
    FrameRenderer& renderer, session::World const& world, persistence::GameSettings const& settings)
{
    // Without the texture door, nothing is updated on this call.
    if (auto* resources = renderer.resources())
        m_hud.update_radar(world, settings, *resources);
}

void GameViewDrawing::flush_traces()
{
    render::process_frame_trace().flush();
    // Else the rows of the frames since the last 32nd would be missing from the draw trace.
    render::process_draw_trace().flush();
}

session::ViewLayout GameViewDrawing::layout_source() const
{
    session::ViewLayout layout;
    // Only the rectangles are filled; the layout's other members keep their defaults.
    layout.rects = layout_rects(m_view.feedback);
    return layout;
}

session::LayoutRect layout_rect(render::RectF const& rect)
{
    return session::LayoutRect { rect.x, rect.y, rect.width, rect.height };
}

tutorial::HudSlotArray<std::optional<session::LayoutRect>> layout_rects(
    tutorial::HudSlotArray<std::optional<render::RectF>> const& rects)
{
    tutorial::HudSlotArray<std::optional<session::LayoutRect>> converted {};
    // Bounded by both arrays' sizes; an empty slot stays none in the result.
    for (std::size_t i = 0; i < converted.size() && i < rects.size(); ++i) {
        if (auto const& rect = rects[i])
            converted[i] = layout_rect(*rect);
    }
    return converted;
}

}
