// Where the game view's drawing goes: a narrow sink of draw commands (sprites, text, outlines, the burning name's
// font pixels, the aim line, radar markers) with the few questions the view asks of the screen (its size and
// scales, where a world point lies on the interface, which banner a player has). It is the view's one door for
// drawing: the renderer's sink (render_sink.h) puts the commands on the renderer's CPU frame, tests record them
// as data.
#pragma once

#include "base/layer.h"
#include "render/camera.h"
#include "render/colors.h"
#include "render/render_frame.h"
#include "render/sprite_renderer.h"
#include "render/sprite_sheet.h"
#include "render/text_renderer.h"
#include "simulation/text_colour.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace quellix::game_view {

/// Every command names its draw level by the shared levels.
using base::Layer;

/// World sprites are placed in world pixels through the world camera, interface ones in interface units.
enum class Space : uint8_t {
    World,
    Interface,
};

/// Where a sprite's frame comes from, kept for the record (the frame itself is what is drawn).
enum class SpriteSource : uint8_t {
    Sheet,
    Door,
    Banner,
    Lvz,
    /// A radar picture (the sheet field means nothing).
    Radar,
};

struct SpriteCommand {
    Space space { Space::World };
    SpriteSource source { SpriteSource::Sheet };
    /// The sheet of a Sheet sprite.
    render::SheetId sheet { render::SheetId::Ships };
    /// The frame number in its sheet (Sheet, Door) or the lvz frame; 0 for a banner.
    uint32_t frame_index { 0 };
    render::SpriteFrame frame;
    /// Top-left corner.
    float x { 0.0f };
    float y { 0.0f };
    Layer layer { Layer::Bottom };
    float opacity { 1.0f };
    /// How far into its layer the sprite lies, 0 to below 1: more lies above less, and any of it below the next
    /// layer.
    float within_layer { 0.0f };
};

using simulation::TextColour;

/// Texts beside the ships: energy read-outs, a held ball's seconds.
inline constexpr Layer SHIP_TEXT_LAYER = Layer::AfterShips;
/// The ships' explosions and warps, with the marks.
inline constexpr Layer EXPLOSION_LAYER = Layer::Marks;

/// One line of bitmap-font text in interface units.
struct TextCommand {
    uint8_t font { 1 };
    std::string_view text;
    int32_t x { 0 };
    int32_t y { 0 };
    Layer layer { Layer::Bottom };
    TextColour colour { TextColour::Grey };
    render::TextAlign align { render::TextAlign::Left };
    float opacity { 1.0f };
};

/// A one-unit rectangle outline.
struct OutlineCommand {
    Space space { Space::World };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t width { 0 };
    int32_t height { 0 };
    Layer layer { Layer::Bottom };
    float opacity { 1.0f };
    bool solid { false };
};

/// One font pixel of the burning name, in interface units: a solid pixel at opacity `a`, or a texel of the fire
/// (or, for an enemy, the ice) ramp at position `a` with opacity `b`.
struct ParticleCommand {
    bool solid { false };
    bool enemy { false };
    int32_t x { 0 };
    int32_t y { 0 };
    Layer layer { Layer::Bottom };
    float a { 0.0f };
    float b { 0.0f };
};

/// The own ship's aim line: the sink smooths the heading and arms the line's pass.
struct AimLineCommand {
    uint16_t player { 0 };
    uint8_t rotation { 0 };
    /// Facings per millisecond.
    float turn_allowance { 0.0f };
    /// The ship's centre in world pixels.
    float x { 0.0f };
    float y { 0.0f };
    float inner_radius { 0.0f };
    float reach { 0.0f };
    float opacity { 0.0f };
};

/// A bevelled interface panel: a fill at `opacity` inside three opaque border shades that reach two units past
/// each edge.
struct PanelCommand {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t right { 0 };
    int32_t bottom { 0 };
    Layer layer { Layer::Bottom };
    float opacity { 1.0f };
};

/// The solid colours of interface rectangles are the renderer's own swatches.
using render::Swatch;

/// A filled rectangle in one swatch, in interface units.
struct RectCommand {
    Swatch swatch { Swatch::Caret };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t width { 0 };
    int32_t height { 0 };
    Layer layer { Layer::Bottom };
    float opacity { 1.0f };
};

/// What the view reads of the screen.
struct ViewScreen {
    /// The surface in physical pixels.
    float surface_width { 0.0f };
    float surface_height { 0.0f };
    render::ScaleInputs scales;
    /// Font 1's glyph cell.
    int32_t cell_width { 8 };
    int32_t cell_height { 12 };
};

/// A registered texture and its size in texels.
struct TextureInfo {
    uint32_t texture_id { render::NO_TEXTURE };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

/// The frame's settings for the renderer's own passes.
struct FrameSetup {
    uint32_t tick { 0 };
    /// The map tiles are drawn.
    bool map_pass { false };
    /// The tutorial's grid replaces the stars.
    bool tutorial_backdrop { false };
};

class DrawList;

class ViewSink {
public:
    virtual ~ViewSink() = default;

    virtual ViewScreen screen() const = 0;
    /// Once at the start of a frame: the lists rebuilt each frame are emptied, and queued animations of `tick` are
    /// held back while the picture trails the newest tick (`sub_tick_offset` below 0).
    virtual void start_frame(float sub_tick_offset, uint32_t tick) = 0;
    virtual void begin_frame(FrameSetup const&) = 0;
    /// The world camera's centre in tiles for the rest of the frame.
    virtual void set_camera(float x_tiles, float y_tiles) = 0;
    /// The interface position of world pixels (x, y), rounded as name tags are placed.
    virtual std::pair<int32_t, int32_t> world_to_interface(float x, float y) = 0;

    virtual void sprite(SpriteCommand const&) = 0;
    virtual void text(TextCommand const&) = 0;
    virtual void outline(OutlineCommand const&) = 0;
    virtual void particle(ParticleCommand const&) = 0;
    virtual void aim_line(AimLineCommand const&) = 0;
    virtual void panel(PanelCommand const&) = 0;
    virtual void rect(RectCommand const&) = 0;
    /// The glyph cell (width, line height) of font `font`; font 1's for a font the renderer does not have.
    virtual std::pair<int32_t, int32_t> font_cell(uint8_t font) const = 0;
    /// Draws a list of commands laid out in an earlier frame, in its order: each command to its method above
    /// (DrawList::replay_each), or, where the sink can, with the texts' glyphs prepared in the list for the frames
    /// to come.
    virtual void draw_list(DrawList& list) = 0;
    virtual void marker(render::Marker const&) = 0;
    virtual void set_hud_anchor(render::ScreenAnchor anchor, int32_t x, int32_t y) = 0;
    /// The radar markers of this frame so far (the session's, then the view's own), for the radar to draw.
    virtual std::span<render::Marker const> radar_markers() const = 0;
    /// The rectangle the starfield leaves empty this frame (behind the radar).
    virtual void set_star_free_rect(render::StarFreeRect const&) = 0;
    /// The points the HUD drawers recorded this frame (interface units).
    virtual render::HudAnchors hud_anchors() const = 0;

    /// The door tiles cut from the installed map's tileset (eight frames), or none without a map.
    virtual render::SpriteSheet const* door_sheet() const = 0;
    /// The texture of a player's banner, if one is loaded.
    virtual std::optional<uint32_t> banner_texture(uint16_t player) const = 0;
    /// The texture of an lvz image by its file name: the archive's own map first, then every handled name.
    virtual std::optional<TextureInfo> lvz_texture(std::size_t archive, std::string_view name) const = 0;
};

/// The interface scale of a screen: the override when above 0, else the DPI scale, clamped to 1 to 4.
float ui_scale(ViewScreen const& screen);
/// The screen's size in interface units, each truncated (negative to 0, overflow to the maximum).
std::pair<uint32_t, uint32_t> ui_size(ViewScreen const& screen);
/// DPI scale x render scale, at least 0.0001.
float world_scale(ViewScreen const& screen);

}
