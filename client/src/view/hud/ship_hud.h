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

private:
    RadarCache m_radar;
    // Declared last: gone first, so that its worker ends before the cache it fills.
    RadarPictureBuilder m_builder;
};

}
