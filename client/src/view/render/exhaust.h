// The exhaust trail behind a ship: each exhaust point becomes two puffs (three under rocket drive) from the
// exhaust or rocket sheet, spread sideways as the point ages. The classic HUD draws the own ship's points into
// the world; the customisation preview draws its demonstration ship's the same way.
#pragma once

#include "render/camera.h"
#include "render/game_sprites.h"
#include "render/sprite_renderer.h"
#include "simulation/ship_stats.h"

#include <cstdint>
#include <functional>
#include <span>

namespace quellix::render {

/// Receives one puff: its frame, its centre in thousandths of a pixel, and the point's life.
using ExhaustEmit = std::function<void(SpriteFrame const& frame, int32_t x, int32_t y, int32_t life)>;

/// Draws the points through `emit`. Each sheet comes from `preferred` when that set has frames for it, else
/// from `fallback`; nothing is drawn when neither has either sheet, and a puff whose frame the sheet lacks is
/// skipped.
void draw_exhaust(std::span<simulation::ExhaustPoint const> points, GameSprites const& fallback,
    GameSprites const& preferred, ExhaustEmit const& emit);

}
