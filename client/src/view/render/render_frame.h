// RenderFrame: the renderer's CPU side, one per window. It holds what a frame draws (the sprite batches, the chat
// rows, the aim line's block, the radar markers and HUD anchors, the frame's inputs) and what drawing keeps from
// frame to frame (the cameras and scales, the fonts, the banners, the running animations, the door tiles, the
// lvz textures, the heading smoother). Nothing here knows the GPU: the Vulkan backend (render/vulkan/render_state)
// turns the frame into draws, and drawing code, the game view's sink first of all, fills it. So what is drawn
// where, in which order, can be built and checked without a GPU.
//
// Textures come from a TextureMaker (render/image.h) and the map's tiles from FrameResources
// (render/frame_resources.h), the backend's narrow door for everything drawing asks of the GPU besides drawing.
#pragma once

#include "render/aim_line.h"
#include "render/animations.h"
#include "render/banner.h"
#include "render/camera.h"
#include "render/game_sprites.h"
#include "render/rotation_smoother.h"
#include "render/sprite_renderer.h"
#include "render/sprite_sheet.h"
#include "render/star_free_rect.h"
#include "render/text_renderer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quellix::render {

/// What the game view and the HUD set for each frame.
struct FrameInputs {
    /// The frame's simulation tick and the identity of the World snapshot being drawn.
    uint32_t tick { 0 };
    uint64_t snapshot { 0 };
    bool world_shown { false };
    /// The tutorial's grid replaces the starfield.
    bool grid_backdrop { false };
    /// Set by the application while it runs an early redraw for the latency probe.
    bool early_request { false };
};

/// A map marker added by a view event: position in thousandths of a pixel, expiry tick, style (the bits named
/// session::MARKER_STYLE_*) and colour.
struct Marker {
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t expiry_tick { 0 };
    uint8_t style { 0 };
    uint8_t colour { 0 };
};

/// What an lvz screen object hangs on, by the anchor number the object carries: the screen's origin, middle and
/// far edge, which nobody records, then the points of the HUD that its drawers record each frame.
enum class ScreenAnchor : uint8_t {
    Origin,
    Middle,
    FarEdge,
    /// Under the statbox, at the screen's left edge.
    Statbox,
    /// The left item column: the top of its right edge, and its foot.
    LeftItemsTop,
    LeftItemsBottom,
    /// Under the middle of the energy bar.
    EnergyBar,
    /// The chat's top-left corner.
    Chat,
    /// Just outside the radar's top-left corner, and beyond its top-right corner one text line higher (both at the
    /// top-left corner of the full map).
    RadarLeft,
    RadarRight,
    /// The right item column: the top of its left edge, and its foot.
    RightItemsTop,
    RightItemsBottom,
};

inline constexpr std::size_t HUD_ANCHOR_COUNT = 12;
static_assert(static_cast<std::size_t>(ScreenAnchor::RightItemsBottom) + 1 == HUD_ANCHOR_COUNT);

/// The points the HUD's drawers record each frame for the screen objects that hang on them (interface units), read
/// and written by their anchor; a plain index (an object's anchor number) still reaches each in order.
struct HudAnchors : std::array<std::array<int32_t, 2>, HUD_ANCHOR_COUNT> {
    using std::array<std::array<int32_t, 2>, HUD_ANCHOR_COUNT>::operator[];
    constexpr std::array<int32_t, 2>& operator[](ScreenAnchor anchor)
    {
        return (*this)[static_cast<std::size_t>(anchor)];
    }
    constexpr std::array<int32_t, 2> const& operator[](ScreenAnchor anchor) const
    {
        return (*this)[static_cast<std::size_t>(anchor)];
    }
};

class RenderFrame {
public:
    RenderFrame() = default;
    RenderFrame(RenderFrame const&) = delete;
    RenderFrame& operator=(RenderFrame const&) = delete;

    // The surface, the cameras and the scales.

    /// The surface in physical pixels, as it was last configured.
    std::pair<uint32_t, uint32_t> surface_size() const { return m_surface_size; }
    void set_surface_size(uint32_t width, uint32_t height) { m_surface_size = { width, height }; }
    /// Rebuilds both cameras for `width` x `height` physical pixels and the current scales.
    void update_projection(uint32_t width, uint32_t height);
    Camera& world_camera() { return m_world_camera; }
    Camera& ui_camera() { return m_ui_camera; }
    ScaleInputs const& scales() const { return m_scales; }
    void set_dpi_scale(float scale) { m_scales.dpi_scale = scale; }
    /// Clamped to 0.25 to 8.
    void set_render_scale(float scale);
    /// Each clamped to 0.25 to 4.
    void set_hud_scale(float scale);
    void set_nametag_scale(float scale);
    /// 0 means the DPI scale is used.
    void set_classic_hud_scale(float scale) { m_scales.classic_hud_scale = scale; }

    // What the frame draws.

    SpriteRenderer& sprites() { return m_sprites; }
    FrameInputs& inputs() { return m_inputs; }
    FrameInputs const& inputs() const { return m_inputs; }
    /// The star-free rectangle for this frame (consumed by the frame).
    void set_star_free_rect(StarFreeRect rect) { m_star_free = rect; }
    std::optional<StarFreeRect> take_star_free_rect() { return std::exchange(m_star_free, std::nullopt); }
    HudAnchors& hud_anchors() { return m_hud_anchors; }
    std::vector<Marker>& markers() { return m_markers; }
    /// The aim line's block, filled by the view and drawn (then disarmed) by the frame's aim-line pass.
    AimLineRenderer& aim_line() { return m_aim_line; }
    /// The chat rows drawn this frame, for the hit test; the game view empties the list each frame.
    std::vector<TextRow>& text_rows() { return m_text_rows; }
    /// A frame that is not drawn: what was pushed and armed for it goes.
    void drop_frame();
    /// A presented frame: the HUD anchors start afresh.
    void frame_presented() { m_hud_anchors = {}; }

    // What drawing keeps between frames.

    TextRenderer const& text() const { return m_text; }
    void set_text(TextRenderer text) { m_text = std::move(text); }
    RotationSmoother& rotation_smoother() { return m_rotation; }
    AnimationRenderer& animations() { return m_animations; }
    BannerCache& banners() { return m_banners; }
    /// The door tiles 162 to 169 as sprite frames, once a map is installed.
    SpriteSheet const& door_sheet() const { return m_door_sheet; }
    /// Puts in the door tiles of a newly installed map; the previous sheet's texture goes back to `maker`.
    void replace_door_sheet(SpriteSheet sheet, TextureMaker& maker);
    LvzTextures& lvz_textures() { return m_lvz; }
    /// The lvz content changed: the lvz textures go back to `maker` and the override sheets are emptied.
    void reset_sprite_sheets(TextureMaker& maker, GameSprites& sprites);
    /// The session whose world the frames showed has ended: the frame no longer asks for the map's tiles or the
    /// tutorial's grid, and the running animations, the markers, the door tiles (whose texture goes back to
    /// `maker`) and what was laid out for the last frame go.
    void forget_world(TextureMaker& maker);

private:
    SpriteRenderer m_sprites;
    TextRenderer m_text;
    std::vector<TextRow> m_text_rows;
    RotationSmoother m_rotation;
    AnimationRenderer m_animations;
    BannerCache m_banners;
    SpriteSheet m_door_sheet;
    LvzTextures m_lvz;
    /// The backend gives it the target's colour encoding once it has chosen one.
    AimLineRenderer m_aim_line { false };
    Camera m_world_camera { Camera::world() };
    Camera m_ui_camera { Camera::interface() };
    ScaleInputs m_scales;
    float m_hud_scale { 1.0f };
    float m_nametag_scale { 1.0f };
    std::pair<uint32_t, uint32_t> m_surface_size { 0, 0 };

    FrameInputs m_inputs;
    std::optional<StarFreeRect> m_star_free;
    HudAnchors m_hud_anchors {};
    std::vector<Marker> m_markers;
};

}
