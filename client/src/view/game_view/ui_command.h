// The view's side of a session's events: each ClientEvent becomes an explosion, trail or flash animation, a
// radar marker, the installed map's tiles or a player's banner texture in the renderer.
#pragma once

#include "game_view/view_sink.h"
#include "render/animations.h"
#include "render/banner.h"
#include "render/frame_resources.h"
#include "render/image.h"
#include "render/render_frame.h"
#include "session/client_event.h"
#include "session/world.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quellix::game_view {

/// The animations of the view's own events: sheet, draw level, frames [first, end) and duration in ticks.
struct AnimationKind {
    render::SheetId sheet;
    Layer layer;
    uint16_t first_frame;
    uint16_t end_frame;
    uint32_t duration;
};
inline constexpr AnimationKind BOMB_EXPLOSION { render::SheetId::BombExplosion, Layer::Repels, 0, 44, 132 };
inline constexpr AnimationKind EMP_EXPLOSION { render::SheetId::EmpExplosion, Layer::Repels, 0, 10, 40 };
inline constexpr AnimationKind SMALL_EXPLOSION { render::SheetId::BulletExplosion, EXPLOSION_LAYER, 0, 7, 42 };
inline constexpr AnimationKind WARP_FLASH { render::SheetId::Flash, EXPLOSION_LAYER, 0, 18, 54 };

/// What the events change in the renderer.
struct UiCommandTarget {
    render::AnimationRenderer& animations;
    std::vector<render::Marker>& markers;
    render::BannerCache& banners;
    render::TextureMaker& maker;
    /// Installs the World's map with the level file's bytes (its tileset).
    std::function<void(map::Map const&, std::span<uint8_t const>)> install_map;
};

/// Applies one event.
void apply_ui_command(session::World const& world, UiCommandTarget& target, session::ClientEvent const& event);
/// The same on the renderer's CPU frame, with `resources` for the textures and the map's tiles.
void apply_ui_command(session::World const& world, render::RenderFrame& frame, render::FrameResources& resources,
    session::ClientEvent const& event);

}
