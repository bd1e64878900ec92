// The game view's sink on the renderer's CPU frame: draw commands become sprites of the frame's sprite renderer
// through the world or interface camera, text goes through the bitmap-font renderer, outlines and font pixels
// through the colour swatches, the aim line through the rotation smoother into the aim line's block. Nothing here
// touches the GPU: the frame's backend draws what the sink put there.
#pragma once

#include "game_view/game_view.h"
#include "game_view/view_sink.h"
#include "persistence/game_settings.h"
#include "render/game_sprites.h"
#include "render/image.h"
#include "render/render_frame.h"
#include "session/world.h"

#include <string>

namespace quellix::game_view {

class RenderFrameSink final : public ViewSink {
public:
    /// `display_time_ms` is the frame's expected display time (the aim line's smoother reads it).
    RenderFrameSink(render::RenderFrame& frame, render::GameSprites const& sprites, double display_time_ms);

    ViewScreen screen() const override;
    void start_frame(float sub_tick_offset, uint32_t tick) override;
    void begin_frame(FrameSetup const& setup) override;
    void set_camera(float x_tiles, float y_tiles) override;
    std::pair<int32_t, int32_t> world_to_interface(float x, float y) override;
    void sprite(SpriteCommand const& command) override;
    void text(TextCommand const& command) override;
    void outline(OutlineCommand const& command) override;
    void particle(ParticleCommand const& command) override;
    void aim_line(AimLineCommand const& command) override;
    void panel(PanelCommand const& command) override;
    void rect(RectCommand const& command) override;
    std::pair<int32_t, int32_t> font_cell(uint8_t font) const override;
    /// Pushes the list's texts as glyphs prepared once for the interface camera (prepared again when the fonts or
    /// the camera changed), exactly as text() would push them.
    void draw_list(DrawList& list) override;
    void marker(render::Marker const& marker) override;
    void set_hud_anchor(render::ScreenAnchor anchor, int32_t x, int32_t y) override;
    std::span<render::Marker const> radar_markers() const override { return m_frame.markers(); }
    void set_star_free_rect(render::StarFreeRect const& rect) override { m_frame.set_star_free_rect(rect); }
    render::HudAnchors hud_anchors() const override;
    render::SpriteSheet const* door_sheet() const override;
    std::optional<uint32_t> banner_texture(uint16_t player) const override;
    std::optional<TextureInfo> lvz_texture(std::size_t archive, std::string_view name) const override;

private:
    render::Camera& camera(Space space);
    uint8_t font_of(TextCommand const& command) const;

    render::RenderFrame& m_frame;
    render::GameSprites const& m_sprites;
    double m_display_time_ms;
    /// The lvz texture maps are keyed by std::string: one key reused for every lookup of the frame.
    mutable std::string m_lvz_key;
};

/// The renderer as one game-view frame uses it: its CPU frame to draw into, its door for textures.
struct RenderTarget {
    render::RenderFrame& frame;
    render::TextureMaker& textures;
};

/// One game-view frame on the renderer at `now_ms` on the process clock; the frame's expected display time is
/// `display_ms` (the pacing's next target) when there is one, else now. `extras` carries what the World does not
/// (tutorial, own pose, shake, cosmetics); its times and menu flag are set here, and its lvz objects are the
/// World's unless the caller gave others. The World's lvz images become textures a few files a frame first (their
/// sheet and ship replacements change `sprites`).
void draw_game_view(session::World const& world, persistence::GameSettings const& settings, RenderTarget target,
    render::GameSprites& sprites, bool menu_open, double now_ms, std::optional<double> display_ms, GameViewState& view,
    HudDrawing& hud, ViewFrame extras = {});

}
