// What the layers of one game-view frame share: the inputs, the screen, the frame's tick and offset, who is
// viewing, and the visible part of the world. Built once per frame by draw_game_view.
#pragma once

#include "game_view/game_view.h"
#include "game_view/view_sink.h"
#include "game_view/visible_rect.h"
#include "persistence/game_settings.h"
#include "player/player.h"
#include "render/game_sprites.h"
#include "session/world.h"
#include "simulation/ship_controller/ship_controller.h"

#include <cstdint>
#include <optional>

namespace quellix::game_view {

struct ViewContext {
    session::World const& world;
    persistence::GameSettings const& settings;
    render::GameSprites const& sprites;
    ViewFrame const& frame;
    GameViewState& state;
    ViewSink& sink;
    ViewScreen screen;
    uint32_t tick { 0 };
    float offset { 0.0f };
    /// The own ship's controller while flying, else none.
    simulation::ship_controller::ShipController const* ship { nullptr };
    /// The player the camera follows, the player whose view is taken, and whose frequency counts as friendly.
    player::PlayerId view_target { player::NO_PLAYER };
    player::PlayerId view_player { player::NO_PLAYER };
    uint16_t viewer_frequency { 0xFFFF };
    /// X-radar while flying, the see-all flag while spectating.
    bool sees_all { false };
    std::optional<player::PlayerId> leader {};
    VisibleRect visible {};
    /// One line of font 1 in world pixels.
    float line_height { 12.0f };

    bool flying() const { return ship != nullptr; }
};

/// The frame of `sheet` that layers draw (the override when it has frames, else the composed one).
inline render::SpriteSheet const& sheet_of(ViewContext const& context, render::SheetId id)
{
    return context.sprites.sheet(id);
}

/// Queues frame `index` of a sheet with its top-left corner at (x, y); a frame past the sheet draws nothing.
void push_frame(ViewSink& sink, render::SpriteSheet const& sheet, render::SheetId id, uint32_t index, Space space,
    float x, float y, Layer layer, float opacity = 1.0f);
/// The same, centred on (x, y) (half sizes truncated).
void push_frame_centred(ViewSink& sink, render::SpriteSheet const& sheet, render::SheetId id, uint32_t index, int32_t x,
    int32_t y, Layer layer, float opacity = 1.0f);

/// The visible world rectangle around the camera centre for this screen.
VisibleRect visible_world_rect(ViewScreen const& screen, std::array<float, 2> camera);

/// The player's drawn world position (position plus its correction, eased by the offset) and pixel position
/// (extrapolated by the offset, less the player's lag), or none without a position.
struct DrawPosition {
    int32_t world_x { 0 };
    int32_t world_y { 0 };
    int32_t pixel_x { 0 };
    int32_t pixel_y { 0 };
};
std::optional<DrawPosition> player_draw_position(player::Player const& player, float offset);
/// The player's lag in ticks: what its latest extra block reported, 0 without one.
int32_t player_lag_ticks(player::Player const& player);

}
