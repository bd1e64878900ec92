// The game view's drawing for the application: an in-game frame drawn from the session's World snapshot
// with the renderer's sheets, and the interface rectangles it recorded handed on as the view layout.
#pragma once

#include "base/clock.h"
#include "drawing/chat_links.h"
#include "drawing/renderer_seams.h"
#include "game_view/game_view.h"
#include "session/client.h"

namespace quellix::app {

/// A rectangle the view drew, as the session keeps it.
session::LayoutRect layout_rect(render::RectF const& rect);
/// The view's rectangles as the session keeps them, slot by slot.
tutorial::HudSlotArray<std::optional<session::LayoutRect>> layout_rects(
    tutorial::HudSlotArray<std::optional<render::RectF>> const& rects);

class GameViewDrawing final : public RendererDrawing {
public:
    /// `clock` (the process clock when none) times the frames and must outlive the drawing; `probe_load` is the
    /// launch's synthetic load of the latency probe.
    GameViewDrawing(base::Clock const* clock, std::optional<render::ClassicLoad> probe_load);

    /// Whether a game view can be drawn: the renderer has its CPU frame and its texture door, and the sprites their
    /// sheets.
    bool can_draw_game_view(FrameRenderer& renderer, SpriteSet& sprites) const;
    /// Draws nothing unless can_draw_game_view. The tutorial's time controls, HUD mask and guide come from the World.
    /// The diagnostics of the frame are marked around it (drawing/frame_diagnostics.h), not in it.
    void draw_game_view(FrameRenderer& renderer, session::World const& world, persistence::GameSettings const& settings,
        input::KeyMap const& keys, SpriteSet& sprites, bool ui_holds_input);
    /// The radar's pictures for the World's layout, made by the HUD's ship part before the view draws.
    void update_radar(FrameRenderer& renderer, session::World const& world, persistence::GameSettings const& settings);
    /// The renderer's part of the view layout: the rectangles of the interface elements of the last frame drawn;
    /// no anchor words yet, and the sizes are the application's.
    session::ViewLayout layout_source() const;
    /// The chat line under an interface position, and the character boundary nearest to it; from the lines the
    /// HUD's chat drew in the last frame.
    std::optional<ChatPos> row_at(float x, float y) const;
    /// The last frame's chat lines that hold links.
    std::span<LinkRow const> link_rows() const { return m_link_rows; }
    /// The text between two chat positions of the last frame's lines, as the clipboard takes it.
    std::string chat_selection_text(ChatPos anchor, ChatPos end) const;
    /// The frame and draw traces' files are written out (at exit).
    void flush_traces();

    game_view::GameViewState const& view_state() const { return m_view; }
    /// Where the HUD's drawers plug in.
    game_view::JoinedHud& hud() { return m_hud; }

private:
    base::Clock const& m_clock;
    game_view::GameViewState m_view;
    game_view::JoinedHud m_hud;
    std::vector<LinkRow> m_link_rows;
};

}
