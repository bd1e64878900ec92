// The customisation menu's preview box: the demonstration ship (render/customisation_preview.h flies it) over two
// layers of drifting stars, with its exhaust behind it and the own name tag beside it wearing what the page tries
// on. Everything is cut to the box, so that a puff left far behind or a long name never spills into the columns
// beside it.
#pragma once

#include "game_view/name_text.h"
#include "game_view/view_sink.h"
#include "render/customisation_preview.h"
#include "render/game_sprites.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quellix::menus {

using base::Layer;

/// The box's inner area in interface units.
inline constexpr int32_t PREVIEW_WIDTH = 200;
inline constexpr int32_t PREVIEW_HEIGHT = 176;
/// The ship's centre, from the inner area's top-left corner.
inline constexpr int32_t PREVIEW_SHIP_X = 80;
inline constexpr int32_t PREVIEW_SHIP_Y = 70;
/// The star layers: far stars move at a quarter of the ship's travel, near ones at half.
inline constexpr int32_t PREVIEW_FAR_STARS = 48;
inline constexpr int32_t PREVIEW_NEAR_STARS = 20;

/// The own name tag as the preview wears it.
struct PreviewTag {
    std::string_view name;
    uint16_t player { 0 };
    std::span<game_view::Cosmetic const> cosmetics;
    /// The own banner's preview texture, when it has one.
    std::optional<uint32_t> banner_texture;
};

/// The integer hash that scatters the stars (lowbias32).
uint32_t star_hash(uint32_t seed);

/// Draws the box's contents at the inner area whose top-left is (left, top), on `layer`: the backdrop, the stars,
/// the exhaust, ship `ship` (1 to 8) turned to the preview's heading, and the name tag (cut to the box). Without
/// `sprites` the ship and its exhaust are left out.
void draw_preview_contents(game_view::ViewSink& sink, int32_t left, int32_t top, Layer layer,
    render::PreviewState const& preview, uint8_t ship, render::GameSprites const* sprites, PreviewTag const& tag,
    game_view::BurnCache& burn);

}
