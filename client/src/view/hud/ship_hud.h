// The ship's part of the game view's HUD: the classic ship HUD and the radar, with the radar's pictures kept from
// one rebuild to the next. The application plugs it into the view's HUD slot.
#pragma once

#include "game_view/game_view.h"
#include "hud/radar.h"
#include "hud/radar_pictures.h"

namespace quellix::hud {

class ShipHud final : public game_view::HudDrawing {
public:
    /// `builds` says where the radar's pictures are rendered: the program's window uses the worker, so that no
    /// frame waits for them; inline is for callers that read a frame back right after asking for it.
    explicit ShipHud(RadarBuilds builds = RadarBuilds::Inline)
        : m_builder(builds)
    {
    }

    void draw_classic_hud(session::World const& world, persistence::GameSettings const& settings,
        render::GameSprites const& sprites, game_view::GameViewState& state, game_view::ViewSink& sink) override;
    void draw_radar(session::World const& world, persistence::GameSettings const& settings,
        render::GameSprites const& sprites, game_view::GameViewState& state, game_view::ViewSink& sink) override;
    void update_radar(session::World const& world, persistence::GameSettings const& settings,
        render::TextureMaker& textures) override;

    // The chat, the statbox and the select box are the text HUD's: this part draws none of them.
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

private:
    RadarCache m_radar;
    // Declared last: gone first, so that its worker ends before the cache it fills.
    RadarPictureBuilder m_builder;
};

}
