// The own ship's classic HUD: the energy number and bar at the top, the two item columns at the screen's edges,
// the turret gun on a host ship, the bomb's muzzle flash, the portal point and the portal, shield, super and crown
// read-outs, and the exhaust trail. It draws from the World snapshot through the view's sink and keeps nothing
// between frames; what it records (HUD anchors, interface rectangles) lives for the frame.
#pragma once

#include "game_view/game_view.h"
#include "game_view/view_sink.h"
#include "persistence/game_settings.h"
#include "render/game_sprites.h"
#include "session/world.h"

#include <cstdint>
#include <string>

namespace quellix::hud {

/// One frame of the HUD while the own ship flies; nothing without the own ship's controller. It records the
/// energy bar's, the item column's and four item rows' rectangles in their HUD slots.
void draw_classic_hud(session::World const& world, persistence::GameSettings const& settings,
    render::GameSprites const& sprites, game_view::GameViewState& state, game_view::ViewSink& sink);

/// One row of the left item column: the icon tucked away at count 0, shown from 1, with the count figure (at most
/// 10) from 2.
void draw_hud_count_text(
    game_view::ViewSink& sink, render::GameSprites const& sprites, uint32_t icon_frame, uint8_t count, int32_t y);

/// The exhaust trail's emit: one puff, `frame` centred on (x, y) thousandths of a pixel (each truncated to whole
/// pixels) in the world, inside the item layer with fresher puffs (a longer `life` left) above older ones.
void emit_world_sprite(game_view::ViewSink& sink, render::SpriteFrame const& frame, int32_t x, int32_t y, int32_t life);

/// A timer of ticks as seconds with one digit after the point ("12.3").
std::string tenths_text(uint32_t ticks);

}
