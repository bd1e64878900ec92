// RenderState: the renderer's central object, one per window, built when the application first resumes and
// kept for the life of the window. It owns the GPU device and queue, the window's surface and its
// configuration, the depth texture, the sprite renderer, the two cameras, and the state of frame acquisition
// and pacing; every drawing module receives it (or a part of it) and a camera.
//
// Everything here runs on the main thread, except the surface's acquisitions on the "drawable-acquire" worker
// (see render/native_acquire.h). GPU resources released or replaced while frames are in flight are destroyed
// only once those frames have finished.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "map/map.h"
#include "render/aim_line.h"
#include "render/animations.h"
#include "render/background.h"
#include "render/banner.h"
#include "render/camera.h"
#include "render/frame_acquisition.h"
#include "render/frame_hooks.h"
#include "render/game_sprites.h"
#include "render/image.h"
#include "render/present_log.h"
#include "render/render_env.h"
#include "render/rotation_smoother.h"
#include "render/sprite_renderer.h"
#include "render/sprite_sheet.h"
#include "render/star_free_rect.h"
#include "render/text_renderer.h"
#include "render/vulkan/frame_passes.h"
#include "render/vulkan/instance.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::render {

namespace vulkan {
class Device;
class FrameSlots;
class GpuSurface;
class PipelineCache;
class SpritePipeline;
class TargetWindow;
class Texture;
class UploadContext;
class Buffer;
class WorldPasses;
}

/// Why the render state could not be built. Each carries the GPU layer's own text.
struct RenderInitError {
    enum class Kind : uint8_t {
        CreateSurfaceError,
        RequestAdapterError,
        RequestDeviceError,
    };
    Kind kind;
    std::string detail;
};

/// "CreateSurfaceError(<detail>)" and so on.
std::string to_string(RenderInitError const& error);

struct RenderOptions {
    /// The validation layer on, its messages logged (and given to the handler).
    bool validation { false };
    vulkan::ValidationHandler validation_handler;
    /// Diagnostics fed by the frame; none gives hooks that do nothing.
    FrameHooks* hooks { nullptr };
    /// The star field's seeds; none takes them from the time of day, so every start gets another sky.
    std::optional<std::pair<uint32_t, uint32_t>> star_seeds;
    /// Gives the built-in fonts' sheets decoded ahead (it may wait for them); none decodes them on the spot.
    std::function<FontSheetImages()> font_sheets;
    /// The file the pipeline cache is seeded from and saved to; none keeps it in memory for this run only.
    std::optional<std::filesystem::path> pipeline_cache_file;
};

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

/// A map marker added by a view event: position in thousandths of a pixel, expiry tick, style and colour.
struct Marker {
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t expiry_tick { 0 };
    uint8_t style { 0 };
    uint8_t colour { 0 };
};

inline constexpr std::size_t HUD_ANCHOR_COUNT = 12;
inline constexpr uint32_t DEPTH_FORMAT_BITS = 32;

enum class FrameResult : uint8_t {
    /// Skipped: the window has no area.
    Skipped = 0,
    /// Presented, skipped with a drawable area, or the surface is not configured.
    Handled = 1,
    /// The surface or the device is lost for good.
    Lost = 2,
};

class RenderState final : public TextureMaker, private FrameHost {
public:
    /// Builds the render state for `window`; the surface stays unconfigured until the first `resize`.
    static Result<std::unique_ptr<RenderState>, RenderInitError> create(
        std::shared_ptr<vulkan::TargetWindow> window, base::Clock const& clock, RenderOptions options = {});
    ~RenderState() override;
    RenderState(RenderState const&) = delete;
    RenderState& operator=(RenderState const&) = delete;

    // Surface and acquisition.

    void resize(uint32_t width, uint32_t height);
    bool prepare_frame() { return m_acquisition->prepare_frame(); }
    AsyncPrepare prepare_frame_async(DrawableAcquirer::Wake const& wake)
    {
        return m_acquisition->prepare_frame_async(wake);
    }
    void poll_acquire() { m_acquisition->poll_acquire(); }
    void discard_prepared_frame() { m_acquisition->discard_prepared_frame(); }
    FrameAcquisition& acquisition() { return *m_acquisition; }
    bool configured() const { return m_acquisition->configured(); }

    // Cameras and scales.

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
    float hud_scale() const { return m_hud_scale; }
    float nametag_scale() const { return m_nametag_scale; }
    /// 0 means the DPI scale is used.
    void set_classic_hud_scale(float scale) { m_scales.classic_hud_scale = scale; }

    // Frames.

    /// Encodes, submits and presents one frame with everything pushed since the last one.
    FrameResult render_frame(bool stars, vulkan::AnimationList* animations = nullptr);
    void set_frame_pacing(FramePacingSetting setting);
    std::optional<Deadline> next_deadline() { return m_acquisition->next_deadline(); }
    /// Drains the display's present reports into pacing and the frame trace.
    void on_presented();
    FrameInputs& inputs() { return m_inputs; }
    /// The star-free rectangle for this frame (consumed by the frame).
    void set_star_free_rect(StarFreeRect rect) { m_star_free = rect; }
    std::array<std::array<int32_t, 2>, HUD_ANCHOR_COUNT>& hud_anchors() { return m_hud_anchors; }
    std::vector<Marker>& markers() { return m_markers; }
    /// Replaces the passes drawn before the sprites (background, map, aim line); none restores the render
    /// state's own.
    void set_frame_passes(std::unique_ptr<vulkan::FramePasses> passes);

    // Drawing modules.

    TextRenderer const& text() const { return m_text; }
    /// The chat rows drawn this frame, for the hit test; the game view empties the list each frame.
    std::vector<TextRow>& text_rows() { return m_text_rows; }
    std::optional<RowHit> row_at(float x, float y, bool snap) const { return render::row_at(m_text_rows, x, y, snap); }
    /// A name tag: font 1 at the interface position of world pixels (x, y).
    void draw_text_at_world(std::string_view text, float x, float y, uint8_t layer, uint8_t colour, TextAlign align);
    /// One line of `font` in world pixels.
    float font_cell_size(uint8_t font) const { return render::font_cell_size(m_text, font, m_scales); }
    BackgroundRenderer& background();
    AimLineRenderer& aim_line();
    RotationSmoother& rotation_smoother() { return m_rotation; }
    AnimationRenderer& animations() { return m_animations; }
    BannerCache& banners() { return m_banners; }

    // Maps and sheets.

    /// Installs a map: its tileset from the level file (or the default), its tiles, and the door sheet cut
    /// from the tileset; the world camera goes to (0, 0).
    void install_map(map::Map const& map, std::span<uint8_t const> level_file);
    bool has_map() const;
    /// Tile smoothing (the bilinear setting).
    void set_map_bilinear(bool bilinear);
    /// The door tiles 162 to 169 as sprite frames, once a map is installed.
    SpriteSheet const& door_sheet() const { return m_door_sheet; }
    LvzTextures& lvz_textures() { return m_lvz; }
    /// The lvz content changed: the lvz textures are released and the override sheets emptied.
    void reset_sprite_sheets(GameSprites& sprites) { render::reset_sprite_sheets(*this, m_lvz, sprites.overrides); }
    /// Starts loading the classic sheets from `folder` on a worker thread.
    void start_sheet_loader(std::filesystem::path folder = CLASSIC_SHEETS_FOLDER);
    /// The loaded sheets installed as textures once they have arrived (once), otherwise nothing.
    std::optional<GameSprites> install_loaded_sheets();

    // Sprites and textures.

    SpriteRenderer& sprites() { return m_sprites; }
    /// Registers a GPU texture with the sprite renderer (a linear-sampler descriptor when asked).
    uint32_t register_texture(std::shared_ptr<vulkan::Texture> texture, bool linear);
    void release_texture(uint32_t id) override;
    void replace_texture(uint32_t id, std::shared_ptr<vulkan::Texture> texture);
    /// Uploads an image the client made as an 8-bit RGBA texture (sRGB when the surface is) and registers it.
    uint32_t make_texture(RgbaImage const& image) override;
    uint32_t make_sheet_texture(RgbaImage const& image, bool linear) override;
    bool replace_texture_image(uint32_t id, RgbaImage const& image) override;
    /// An 8-bit RGBA texture of the image, uploaded, in the form client-made textures use.
    std::shared_ptr<vulkan::Texture> upload_texture(RgbaImage const& image);
    bool srgb() const;

    // Diagnostics.

    /// The next presented frame is also copied out; `take_capture` waits for it.
    void capture_next_frame() { m_capture_requested = true; }
    std::optional<RgbaImage> take_capture();
    std::string const& adapter_name() const;
    int32_t render_format() const { return m_acquisition->config().format; }
    int32_t surface_format() const { return m_acquisition->surface_format(); }
    std::shared_ptr<vulkan::GpuSurface> surface() const;
    /// Waits until the GPU has finished every submitted frame.
    void wait_idle();

private:
    struct Capture;

    explicit RenderState(std::shared_ptr<vulkan::TargetWindow> window, base::Clock const& clock, RenderOptions options);

    // FrameHost.
    std::pair<uint32_t, uint32_t> client_size() override;
    bool window_occluded() override;
    std::optional<uint32_t> display_frequency_millihertz() override;
    Result<std::shared_ptr<PresentSurface>, std::string> create_surface() override;
    void surface_resized(uint32_t width, uint32_t height, SurfaceConfig const& stored) override;

    struct PassFlags {
        bool stars;
        bool clear_and_backdrop;
        bool sprites;
        /// The frame's last pass: leave the image ready to present.
        bool final;
    };
    /// Records and submits one render pass into `texture`; false when the device was lost.
    bool encode_pass(SurfaceTexture const& texture, vulkan::AnimationList* animations, PassFlags flags);
    void early_dispatch(bool stars);
    EarlyDispatch current_dispatch(bool stars);
    void drop_frame();
    vulkan::FramePasses& passes();
    bool recreate_depth(uint32_t width, uint32_t height);

    std::shared_ptr<vulkan::TargetWindow> m_window;
    base::Clock const& m_clock;
    RenderOptions m_options;
    FrameHooks m_no_hooks;
    FrameHooks* m_hooks;
    RenderEnv m_env;

    std::shared_ptr<vulkan::Instance> m_instance;
    std::shared_ptr<vulkan::Device> m_device;
    std::unique_ptr<vulkan::PipelineCache> m_pipeline_cache;
    std::unique_ptr<vulkan::UploadContext> m_upload;
    std::unique_ptr<vulkan::SpritePipeline> m_sprite_pipeline;
    std::unique_ptr<vulkan::FrameSlots> m_frames;
    std::shared_ptr<vulkan::Texture> m_depth;
    std::unique_ptr<vulkan::WorldPasses> m_world;
    std::unique_ptr<vulkan::FramePasses> m_pass_override;
    std::unique_ptr<FrameAcquisition> m_acquisition;
    PresentLog m_present_log;

    SpriteRenderer m_sprites;
    TextRenderer m_text;
    std::vector<TextRow> m_text_rows;
    RotationSmoother m_rotation;
    AnimationRenderer m_animations;
    BannerCache m_banners;
    SpriteSheet m_door_sheet;
    LvzTextures m_lvz;
    std::optional<SheetLoader> m_sheet_loader;
    Camera m_world_camera { Camera::world() };
    Camera m_ui_camera { Camera::interface() };
    ScaleInputs m_scales;
    float m_hud_scale { 1.0f };
    float m_nametag_scale { 1.0f };

    FrameInputs m_inputs;
    std::optional<StarFreeRect> m_star_free;
    std::array<std::array<int32_t, 2>, HUD_ANCHOR_COUNT> m_hud_anchors {};
    std::vector<Marker> m_markers;
    /// The texture an early pass drew into, whose image is left ready to draw on.
    std::optional<uint64_t> m_early_texture;

    bool m_capture_requested { false };
    std::unique_ptr<Capture> m_capture;
};

}
