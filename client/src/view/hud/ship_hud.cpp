// The ship's part of the HUD.
#include "hud/ship_hud.h"

#include "hud/classic_hud.h"

namespace quellix::hud {

void ShipHud::draw_classic_hud(session::World const& world, persistence::GameSettings const& settings,
    render::GameSprites const& sprites, game_view::GameViewState& state, game_view::ViewSink& sink)
{
    hud::draw_classic_hud(world, settings, sprites, state, sink);
}

void ShipHud::draw_radar(session::World const& world, persistence::GameSettings const&,
    render::GameSprites const& sprites, game_view::GameViewState& state, game_view::ViewSink& sink)
{
    // Draws from the pictures update_radar last installed, which may be an earlier layout's laid
    // out for this one; the grid setting reaches them only through update_radar.
    hud::draw_radar(m_radar, world.radar.layout, sprites, state, sink);
}

void ShipHud::update_radar(
    session::World const& world, persistence::GameSettings const& settings, render::TextureMaker& textures)
{
    // The tiles go as a shared pointer so that a build on the worker keeps them alive; new
    // pictures are asked for only when the layout's generation or key changes.
    hud::update_radar(m_radar, m_builder, world.radar.layout, world.map.grid.share(), settings, textures);
}

}
