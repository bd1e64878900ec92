// The renderer's part of the application: the classic sheets loaded into a session's sprite set, and the drawing
// the renderer alone does for the application's frames (interface text, display settings, the brightness flags,
// running animations, the synthetic load of the latency probe).
#pragma once

#include "base/layer.h"
#include "drawing/frame_renderer.h"
#include "drawing/sprite_set.h"
#include "persistence/game_settings.h"
#include "render/classic_load.h"
#include "render/game_sprites.h"
#include "simulation/text_colour.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace quellix::render {
struct PreviewState;
}

namespace quellix::app {

/// The classic sheets, read and decoded on a worker from the moment this is built (so that decoding overlaps the
/// window's and the GPU's set-up) and installed as textures of the renderer that polls once they have arrived.
class RendererSheets final {
public:
    explicit RendererSheets(std::filesystem::path folder = render::CLASSIC_SHEETS_FOLDER);
    /// No classic sheets to load: every poll gives an empty sprite set at once.
    explicit RendererSheets(std::nullopt_t) { }

    /// Nothing until the sheets have arrived and the renderer has its textures' door; then the set, once.
    std::optional<Sprites> poll(FrameRenderer& renderer);

private:
    bool m_empty { true };
    std::optional<render::SheetLoader> m_loader;
};

/// The drawing the renderer alone provides; the game view's drawing (game_view_drawing.h) completes it.
class RendererDrawing {
public:
    /// `probe_load` is the synthetic load drawn while the probe runs a tutorial (none draws nothing).
    explicit RendererDrawing(std::optional<render::ClassicLoad> probe_load)
        : m_probe_load(probe_load)
    {
    }

    /// Font 1 in interface units, left-aligned at the truncated position.
    void draw_text(FrameRenderer& renderer, std::string_view text, float x, float y, base::Layer layer,
        simulation::TextColour colour);
    /// The dark shade the chat's lines have behind them, over the rectangle (interface units), on `layer`: status text
    /// laid over the world stays readable over ships and prizes. Nothing without the sprites' colours sheet.
    void draw_shade(FrameRenderer& renderer, SpriteSet const& sprites, float x, float y, float width, float height,
        base::Layer layer);
    /// The cell width of font 1, to centre a line.
    float cell_width() const;
    /// The cell height of font 1, to set lines one under another.
    float cell_height() const;
    void advance_animations(FrameRenderer& renderer, uint32_t tick);
    /// Texture smoothing of the sprite and map samplers when it changed; the sprite brightness every frame.
    void apply_display_settings(FrameRenderer& renderer, persistence::GameSettings const& settings);
    /// Marks the textures that take the sprite brightness.
    void prepare_sprites(FrameRenderer& renderer, SpriteSet const& sprites);
    void synthetic_load(FrameRenderer& renderer, SpriteSet const& sprites, uint32_t number);
    /// Steps the customisation preview and keeps the own banner's preview texture (the banner cache's reserved
    /// slot) in step with the banner: uploaded only when the banner changed, released when it shows nothing.
    void update_banner_preview(FrameRenderer& renderer, render::PreviewState& preview,
        std::optional<std::vector<uint8_t>> const& banner, double now_ms);
    /// Sets the custom graphic called `name` in the set's sheets from a picture file's bytes (textures of the
    /// renderer's render state), or clears it when there are none. False when nothing changed (no sheets or no
    /// render state yet, an unknown name, a refused picture: the refusal is logged).
    bool apply_custom_graphic(FrameRenderer& renderer, SpriteSet& sprites, std::string_view name,
        std::optional<std::span<uint8_t const>> bytes);

private:
    std::optional<render::ClassicLoad> m_probe_load;
    bool m_load_refused { false };
};

}
