// A game view drawn on a recording sink, for the view's tests: a World built line by line, the settings, a grid of
// sprite sheets, what the view keeps between frames, and the recorded draw commands. A whole frame draws with the
// HUD drawers the test gives; a single layer draws through the context the frame's layers share.
#pragma once

#include "game_view/game_view.h"
#include "game_view/view_context.h"
#include "support/recording_view_sink.h"
#include "support/world_builder.h"

namespace quellix::test {

/// A HUD that draws nothing and records nothing: the base of the tests' HUDs, which each override what they watch.
class NoHud : public game_view::HudDrawing {
public:
    std::optional<uint32_t> draw_chat(session::World const&, game_view::HudInputs const&, game_view::ViewSink&) override
    {
        return std::nullopt;
    }
    void draw_select_box(session::World const&, game_view::HudInputs const&, game_view::ViewSink&) override { }
    std::optional<std::pair<uint32_t, uint32_t>> draw_statbox(
        session::World const&, game_view::HudInputs const&, game_view::ViewSink&, std::size_t, std::size_t) override
    {
        return std::nullopt;
    }
    std::span<chat::DrawnChatLine const> chat_lines() const override { return {}; }
    void draw_classic_hud(session::World const&, persistence::GameSettings const&, render::GameSprites const&,
        game_view::GameViewState&, game_view::ViewSink&) override
    {
    }
    void draw_radar(session::World const&, persistence::GameSettings const&, render::GameSprites const&,
        game_view::GameViewState&, game_view::ViewSink&) override
    {
    }
    void update_radar(session::World const&, persistence::GameSettings const&, render::TextureMaker&) override { }
};

struct ViewRig {
    WorldBuilder world;
    persistence::GameSettings settings;
    render::GameSprites sprites = grid_sprites();
    game_view::ViewFrame frame;
    game_view::GameViewState state;
    RecordingViewSink sink;

    /// One whole frame, the sink emptied first.
    void draw(game_view::HudDrawing& hud)
    {
        sink.clear();
        game_view::draw_game_view(world.get(), settings, sprites, frame, state, sink, hud);
    }

    /// What a frame's layers share, for drawing one layer alone: the World's tick and own ship, lines of 12
    /// pixels; who views and what is visible are the test's to set.
    game_view::ViewContext context()
    {
        game_view::ViewContext c { world.get(), settings, sprites, frame, state, sink, sink.screen() };
        c.tick = world.get().connection.tick;
        c.ship = session::own_ship_controller(world.get());
        c.line_height = 12.0f;
        return c;
    }
};

}
