// RenderState: the renderer's Vulkan backend, one per window, built when the application first resumes and kept
// for the life of the window. It owns the GPU device and queue, the window's surface and its configuration, the
// depth texture, the pipelines, and the state of frame acquisition and pacing; and the CPU frame (RenderFrame)
// that drawing fills and that each of its frames turns into draws. Drawing code sees only that frame and the
// FrameResources door this class implements.
//
// Everything here runs on the main thread, except the surface's acquisitions on the "drawable-acquire" worker
// (see render/native_acquire.h). GPU resources released or replaced while frames are in flight are destroyed
// only once those frames have finished.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "map/map.h"
#include "render/animations.h"
#include "render/background.h"
#include "render/frame_acquisition.h"
#include "render/frame_hooks.h"
#include "render/frame_resources.h"
#include "render/game_sprites.h"
#include "render/image.h"
#include "render/present_log.h"
#include "render/render_env.h"
#include "render/render_frame.h"
#include "render/text_renderer.h"
#include "render/vulkan/background_cache.h"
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
class PipelineCache;
class SpritePipeline;
class OffscreenWindow;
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
    /// A background that does not change between frames is kept in an image and copied into each frame (tests
    /// turn it off to compare with drawing it every frame).
    bool background_cache { true };
    /// The longest side of an offscreen target's images, as a window surface's largest image extent bounds its
    /// swapchain; none takes the device's largest image.
    std::optional<uint32_t> offscreen_max_side;
    /// The passes drawn before the sprites (background, map tiles, aim line); none draws the world's own.
    std::unique_ptr<vulkan::FramePasses> passes;
    /// The environment's switches for the renderer (the program's come from its launch environment).
    RenderEnv env;
};

inline constexpr uint32_t DEPTH_FORMAT_BITS = 32;

enum class FrameResult : uint8_t {
    /// Skipped: the window has no area.
    Skipped = 0,
    /// Presented, skipped with a drawable area, or the surface is not configured.
    Handled = 1,
    /// The surface or the device is lost for good.
    Lost = 2,
};

class RenderState final : public FrameResources, private FrameHost {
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

    // The CPU frame.

    /// What drawing fills; each frame draws it.
    RenderFrame& frame() { return m_frame; }

    // Frames.

    /// Encodes, submits and presents one frame with everything pushed since the last one.
    FrameResult render_frame(bool stars, AnimationList* animations = nullptr);
    void set_frame_pacing(FramePacingSetting setting);
    std::optional<Deadline> next_deadline() { return m_acquisition->next_deadline(); }
    /// Drains the display's present reports into pacing and the frame trace.
    void on_presented();
    /// How often the world's kept background was drawn and copied.
    vulkan::BackgroundCacheCounts background_cache_counts() const;

    // Maps and sheets.

    void install_map(map::Map const& map, std::span<uint8_t const> level_file) override;
    /// The session has ended: the map's tiles and what the frame kept of its world go (RenderFrame::forget_world).
    void forget_world();
    /// Tile smoothing (the bilinear setting).
    void set_map_bilinear(bool bilinear);
    /// Starts loading the classic sheets from `folder` on a worker thread.
    void start_sheet_loader(std::filesystem::path folder = CLASSIC_SHEETS_FOLDER);
    /// The loaded sheets installed as textures once they have arrived (once), otherwise nothing.
    std::optional<GameSprites> install_loaded_sheets();

    // Textures.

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
    /// Made on first use, and kept by whoever holds it (a worker) as long as it does, with the device.
    std::shared_ptr<TextureUploader> uploader() override;
    uint32_t install_uploaded(uint32_t id, std::shared_ptr<UploadedTexture> texture) override;
    bool srgb() const;

    // Diagnostics.

    /// The next presented frame is also copied out; `take_capture` waits for it.
    void capture_next_frame() { m_capture_requested = true; }
    std::optional<RgbaImage> take_capture();
    std::string const& adapter_name() const;
    /// Waits until the GPU has finished every submitted frame.
    void wait_idle();

private:
    struct Capture;

    explicit RenderState(std::shared_ptr<vulkan::TargetWindow> window, base::Clock const& clock, RenderOptions options);
    /// The window, which must be the offscreen one, whose target frames go to.
    std::shared_ptr<vulkan::OffscreenWindow> offscreen_window() const;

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
    bool encode_pass(SurfaceTexture const& texture, AnimationList* animations, PassFlags flags);
    void early_dispatch(bool stars);
    EarlyDispatch current_dispatch(bool stars);
    void drop_frame();
    vulkan::FramePasses& passes();
    /// Makes the depth texture `width` x `height` unless it is; the one it replaces lives until the frames in
    /// flight finish.
    Result<void, vulkan::VulkanError> fit_depth(uint32_t width, uint32_t height);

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
    std::shared_ptr<TextureUploader> m_uploader;
    std::unique_ptr<vulkan::SpritePipeline> m_sprite_pipeline;
    std::unique_ptr<vulkan::FrameSlots> m_frames;
    std::shared_ptr<vulkan::Texture> m_depth;
    std::unique_ptr<vulkan::WorldPasses> m_world;
    std::unique_ptr<FrameAcquisition> m_acquisition;
    PresentLog m_present_log;

    RenderFrame m_frame;
    std::optional<SheetLoader> m_sheet_loader;
    /// The texture an early pass drew into, whose image is left ready to draw on.
    std::optional<uint64_t> m_early_texture;

    bool m_capture_requested { false };
    std::unique_ptr<Capture> m_capture;
};

}
