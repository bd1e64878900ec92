// Construction of the render state, its frames and its textures.
#include "render/vulkan/render_state.h"

#include "base/env.h"
#include "base/thread.h"
#include "base/verify.h"
#include "render/map_tiles.h"
#include "render/render_log_targets.h"
#include "render/vulkan/buffer.h"
#include "render/vulkan/device.h"
#include "render/vulkan/formats.h"
#include "render/vulkan/frame_slots.h"
#include "render/vulkan/gpu_surface.h"
#include "render/vulkan/offscreen_target.h"
#include "render/vulkan/pipeline_cache.h"
#include "render/vulkan/sprite_pipeline.h"
#include "render/vulkan/target_window.h"
#include "render/vulkan/texture_uploader.h"
#include "render/vulkan/window_surface.h"
#include "render/vulkan/world_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <mutex>

namespace quellix::render {

namespace {

// The one depth format used by the depth texture, the world passes and the sprite pipeline; the
// pipelines are built against it, so a change here must reach all three together.
constexpr VkFormat DEPTH_FORMAT = VK_FORMAT_D32_SFLOAT;

// QUELLIX_JIT, read once per process when a pacing mode is first applied.
std::optional<PacingMode> jit_override_once()
{
    // std::call_once lets only the first caller read the variable, even when several threads
    // arrive at once; every later call returns the stored result, so a change to the environment
    // after that first read is not seen. An unset variable is passed on as nullopt rather than as
    // an empty view.
    static std::once_flag once;
    static std::optional<PacingMode> mode;
    std::call_once(once, [] {
        auto const value = base::env_var("QUELLIX_JIT");
        mode = parse_jit_override(value ? std::optional<std::string_view>(*value) : std::nullopt);
    });
    return mode;
}

// What an offscreen target offers, as a window surface under X does.
vulkan::SurfaceOffer offscreen_offer()
{
    // The alpha-mode list is never empty, so create's alpha-mode check cannot fail offscreen and
    // the surface config takes OPAQUE as its first entry. The two formats are what
    // choose_surface_format picks from.
    vulkan::SurfaceOffer offer;
    offer.formats = { { VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR },
        { VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR } };
    offer.present_modes = { VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR,
        VK_PRESENT_MODE_FIFO_RELAXED_KHR };
    offer.alpha_modes = { VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR };
    return offer;
}

// Called by fit_depth with the acquired image's size, not the window's. The sampled usage lets the
// depth image be read as well as tested against.
Result<std::shared_ptr<vulkan::Texture>, vulkan::VulkanError> create_depth_texture(
    std::shared_ptr<vulkan::Device> device, uint32_t width, uint32_t height)
{
    vulkan::TextureDesc desc;
    // A side of 0 (a minimised window) is made 1.
    desc.width = std::max(width, 1u);
    desc.height = std::max(height, 1u);
    desc.format = DEPTH_FORMAT;
    desc.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    desc.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    desc.label = "Depth Texture";
    return vulkan::Texture::create(std::move(device), desc);
}

// Marks a capture whose bytes come back as B, G, R, A, so that take_capture swaps the first and
// third byte of each pixel.
bool is_bgra(VkFormat format) { return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM; }

}

// A read-back of one presented image, left pending until take_capture. The buffer holds width ×
// height × 4 bytes and is read through its mapping once the GPU is idle.
struct RenderState::Capture {
    std::unique_ptr<vulkan::Buffer> buffer;
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool bgra { false };
};

// Any kind other than the two tested falls back to the surface name. For example, kind
// RequestDeviceError with detail "no queue" gives "RequestDeviceError(no queue)".
std::string to_string(RenderInitError const& error)
{
    char const* name = "CreateSurfaceError";
    if (error.kind == RenderInitError::Kind::RequestAdapterError)
        name = "RequestAdapterError";
    else if (error.kind == RenderInitError::Kind::RequestDeviceError)
        name = "RequestDeviceError";
    return fmt::format("{}({})", name, error.detail);
}

// m_hooks reads m_options.hooks, not the moved-from parameter. It falls back to this object's own
// m_no_hooks, so m_hooks is never null and callers need no check.
RenderState::RenderState(std::shared_ptr<vulkan::TargetWindow> window, base::Clock const& clock, RenderOptions options)
    : m_window(std::move(window))
    , m_clock(clock)
    , m_options(std::move(options))
    , m_hooks(m_options.hooks != nullptr ? m_options.hooks : &m_no_hooks)
{
}

// Builds in a fixed order: instance, raw surface, device, the surface wrapper and its offer, the
// formats, the pipeline cache, then the world pipelines on a second thread while this thread makes
// the upload context, sprite pipeline, frame slots, acquisition and text. Errors before the device
// map to adapter or surface kinds; every later Vulkan error becomes RequestDeviceError.
Result<std::unique_ptr<RenderState>, RenderInitError> RenderState::create(
    std::shared_ptr<vulkan::TargetWindow> window, base::Clock const& clock, RenderOptions options)
{
    using Kind = RenderInitError::Kind;
    auto const fail = [](Kind kind, std::string detail) {
        return Unexpected(RenderInitError { kind, std::move(detail) });
    };

    // The size is read before anything is built; a failure here panics rather than returning a
    // RenderInitError.
    auto const size = window->client_size();
    if (!size)
        base::panic("unable to read the window's client area");
    auto const [width, height] = *size;

    // The state exists before any GPU object, so an early return hands a half-built state to the
    // destructor, which checks m_pipeline_cache and m_frames before using them.
    std::unique_ptr<RenderState> state(new RenderState(std::move(window), clock, std::move(options)));
    state->m_env = state->m_options.env;
    // Vulkan is this build's only back end: the default Direct3D 12 goes unmentioned unless it was asked for.
    if (state->m_env.backend != Backend::Vulkan && state->m_env.backend_asked)
        RENDER_STATE_LOG.info("Direct3D 12 is not available on this system; rendering with Vulkan");

    // A failed instance is reported as an adapter error, as is a device failure flagged
    // adapter_error.
    auto instance = vulkan::Instance::create(
        state->m_window->instance_extensions(), state->m_options.validation, state->m_options.validation_handler);
    if (!instance)
        return fail(Kind::RequestAdapterError, instance.error());
    state->m_instance = std::move(*instance);

    // The handle may be VK_NULL_HANDLE; the device check below only destroys a real one.
    auto vk_surface = state->m_window->create_surface(state->m_instance->handle());
    if (!vk_surface)
        return fail(Kind::CreateSurfaceError, vk_surface.error());
    bool const offscreen = state->m_window->offscreen();
    auto device = vulkan::Device::create(state->m_instance, *vk_surface);
    // Only this local holds the raw surface at this point, so it is destroyed here before
    // returning.
    if (!device) {
        if (*vk_surface != VK_NULL_HANDLE)
            vkDestroySurfaceKHR(state->m_instance->handle(), *vk_surface, nullptr);
        return fail(
            device.error().adapter_error ? Kind::RequestAdapterError : Kind::RequestDeviceError, device.error().text);
    }
    state->m_device = std::move(*device);
    RENDER_STATE_LOG.info("Adapter \"{}\" on {} ({})", state->m_device->adapter_name(), backend_name(Backend::Vulkan),
        state->m_device->driver_info());

    // Offscreen, the offer is the fixed list above; with a window, it is what the physical device
    // reports for the real surface.
    std::shared_ptr<vulkan::GpuSurface> surface;
    vulkan::SurfaceOffer offer;
    if (offscreen) {
        surface = vulkan::OffscreenTarget::create(
            state->m_device, state->offscreen_window(), state->m_options.offscreen_max_side);
        offer = offscreen_offer();
    } else {
        surface = vulkan::WindowSurface::create(state->m_device, *vk_surface, state->m_clock);
        offer = vulkan::query_surface_offer(state->m_device->physical(), *vk_surface);
        if (state->m_device->present_wait())
            RENDER_STATE_LOG.info("Presents are timed with VK_KHR_present_wait");
        else
            RENDER_STATE_LOG.info(
                "Presents are not timed: the device lacks VK_KHR_present_id and VK_KHR_present_wait, so frame "
                "pacing stays off");
    }

    // The frame latency also sets the world passes' frames in flight, the sprite pipeline's
    // per-frame buffers and the number of frame slots.
    auto const present_mode = state->m_env.present_mode;
    auto const latency = state->m_env.frame_latency;
    RENDER_STATE_LOG.info("Using present mode {}, frame latency {}", present_mode_name(present_mode), latency);

    // The chosen pair can differ between the surface's format and the format drawn in; the check
    // below falls back to the surface's own format when the device cannot draw through a view of
    // another format. Offscreen targets skip that check.
    auto format = vulkan::choose_surface_format(offer.formats);
    if (!format)
        return fail(Kind::CreateSurfaceError, "the surface offers no format");
    if (offer.alpha_modes.empty())
        return fail(Kind::CreateSurfaceError, "the surface offers no alpha mode");
    RENDER_STATE_LOG.info("Surface format {}, rendering as {}", vulkan::format_name(format->surface),
        vulkan::format_name(format->render));
    if (format->render != format->surface && !offscreen && !state->m_device->mutable_swapchain_format()) {
        RENDER_STATE_LOG.warn("the surface cannot be drawn through a {} view; rendering as {}",
            vulkan::format_name(format->render), vulkan::format_name(format->surface));
        format->render = format->surface;
    }

    SurfaceConfig config;
    // The config keeps the render format, so srgb() and the capture's BGRA test follow the format
    // drawn in; the surface's own format is handed to the acquisition separately.
    config.format = static_cast<int32_t>(format->render);
    config.width = width;
    config.height = height;
    config.present_mode = present_mode;
    config.max_frame_latency = latency;
    // Both lists were checked non-empty above, so front() is valid.
    config.alpha_mode = static_cast<int32_t>(offer.alpha_modes.front());

    // Maps every later Vulkan failure to RequestDeviceError with the error's text.
    auto const gpu_error
        = [&](vulkan::VulkanError const& error) { return fail(Kind::RequestDeviceError, vulkan::to_string(error)); };
    vulkan::WorldPassesDesc passes;
    passes.colour_format = format->render;
    passes.depth_format = DEPTH_FORMAT;
    passes.frames_in_flight = latency;
    // Without given seeds, the stars are seeded from the current time in centiseconds, so they
    // differ between runs; tests can pass fixed seeds for a repeatable sky.
    passes.star_seeds = state->m_options.star_seeds.value_or(star_seeds(centiseconds_now()));
    // The cache is made before both pipeline builds so that both use it. Its handle may be null,
    // in which case the pipelines are built without a cache.
    state->m_pipeline_cache = vulkan::PipelineCache::create(state->m_device, state->m_options.pipeline_cache_file);
    passes.pipeline_cache = state->m_pipeline_cache->handle();
    passes.background_cache = state->m_options.background_cache;
    // The world's pipelines are compiled on a thread of their own while this one builds the sprites' and uploads
    // the fonts: nothing in either depends on the other. Declared before the thread, which is joined first.
    std::optional<Result<std::unique_ptr<vulkan::WorldPasses>, vulkan::VulkanError>> world;
    // The device pointer and the desc are copied into the lambda, so the thread does not read from
    // state while this thread goes on changing it; only the result is written by reference.
    auto build_world
        = [&world, device = state->m_device, passes] { world = vulkan::WorldPasses::create(device, passes); };
    // If no thread can be spawned, the world is built here on this thread, so both paths reach the
    // join below with world set.
    auto world_thread = base::Thread::spawn("world-pipelines", build_world);
    if (!world_thread)
        build_world();

    // The upload context is needed by the sprite pipeline and by every later texture upload
    // through upload_texture.
    auto upload = vulkan::UploadContext::create(state->m_device);
    if (!upload)
        return gpu_error(upload.error());
    state->m_upload = std::move(*upload);
    // The sprite buffers are sized from the frame's sprite list capacity, one set per frame in
    // flight.
    auto sprites = vulkan::SpritePipeline::create(state->m_device, *state->m_upload, format->render, DEPTH_FORMAT,
        state->m_frame.sprites().capacity(), latency, state->m_pipeline_cache->handle());
    if (!sprites)
        return gpu_error(sprites.error());
    state->m_sprite_pipeline = std::move(*sprites);
    // One slot per frame in flight; encode_pass takes a slot for each pass it records.
    auto frames = vulkan::FrameSlots::create(state->m_device, latency);
    if (!frames)
        return gpu_error(frames.error());
    state->m_frames = std::move(*frames);

    // The frame starts at the window's client size; surface_resized later moves it to the size the
    // acquisition stores.
    state->m_frame.set_dpi_scale(state->m_window->dpi_scale());
    state->m_frame.set_surface_size(width, height);
    state->m_frame.update_projection(width, height);
    // The aim line is told whether the render format is sRGB.
    state->m_frame.aim_line() = AimLineRenderer(vulkan::is_srgb(format->render));
    base::monotonic_ms();
    // The acquisition keeps a reference to this state as its FrameHost; that stays valid because
    // the state lives on the heap behind the unique_ptr, and the destructor resets the acquisition
    // first.
    FrameHost& host = *state;
    state->m_acquisition = std::make_unique<FrameAcquisition>(host, *state->m_hooks, state->m_clock, std::move(surface),
        config, static_cast<int32_t>(format->surface), state->m_env.frame_trace);
    // Uses the caller's font sheets when a provider was given, otherwise the text renderer's
    // defaults.
    state->m_frame.set_text(state->m_options.font_sheets ? TextRenderer::create(*state, state->m_options.font_sheets())
                                                         : TextRenderer::create(*state));

    // Joined before world is read, so the result is complete.
    if (world_thread)
        world_thread->join();
    if (!world)
        return gpu_error({ VK_ERROR_UNKNOWN, "the world's pipelines were not built" });
    if (!*world)
        return gpu_error(world->error());
    state->m_world = std::move(**world);
    return state;
}

// Saves the cache first, then tears down in dependency order: the acquisition, a wait for every
// frame, then the resources those frames used.
RenderState::~RenderState()
{
    // Every pipeline was made at construction: what the driver compiled is in the cache by now.
    if (m_pipeline_cache)
        m_pipeline_cache->save();
    // The worker lets go of the surface first; then every frame finishes before what it used goes.
    m_acquisition.reset();
    // The wait's result is ignored: teardown goes on even if the device is lost.
    if (m_frames)
        (void)m_frames->wait_all();
    m_capture.reset();
    m_frames.reset();
    // Caller-supplied passes go before the world passes, and the upload context goes last, after
    // everything that was built with it.
    m_options.passes.reset();
    m_world.reset();
    m_sprite_pipeline.reset();
    m_depth.reset();
    m_upload.reset();
}

// The acquisition owns the surface configuration, so resizing goes through it.
void RenderState::resize(uint32_t width, uint32_t height) { m_acquisition->resize(width, height); }

// As in create, a failed read panics instead of returning an error.
std::pair<uint32_t, uint32_t> RenderState::client_size()
{
    auto const size = m_window->client_size();
    if (!size)
        base::panic("unable to read the window's client area");
    return *size;
}

bool RenderState::window_occluded() { return m_window->occluded(); }

std::optional<uint32_t> RenderState::display_frequency_millihertz() { return m_window->display_frequency_millihertz(); }

// Offscreen, a fresh offscreen target is made. With a window, a new native surface is made, and
// the device's queue family is checked for presentation to it, because the device was chosen
// against the original surface; a surface it cannot present to is destroyed before the error is
// returned.
Result<std::shared_ptr<PresentSurface>, std::string> RenderState::create_surface()
{
    if (m_window->offscreen())
        return std::shared_ptr<PresentSurface>(
            vulkan::OffscreenTarget::create(m_device, offscreen_window(), m_options.offscreen_max_side));
    auto const handle = TRY(m_window->create_surface(m_instance->handle()));
    VkBool32 presents = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(m_device->physical(), m_device->queue_family(), handle, &presents);
    if (!presents) {
        vkDestroySurfaceKHR(m_instance->handle(), handle, nullptr);
        return Unexpected(std::string("the new window surface cannot be presented to from this device"));
    }
    return std::shared_ptr<PresentSurface>(vulkan::WindowSurface::create(m_device, handle, m_clock));
}

// The frame's surface size comes from the stored config, while the projection uses the given width
// and height.
void RenderState::surface_resized(uint32_t width, uint32_t height, SurfaceConfig const& stored)
{
    // The depth texture is not made here: the surface's images may come out smaller than the window (a window
    // larger than the device's largest image), and the depth texture is made for the images drawn into.
    m_frame.set_surface_size(stored.width, stored.height);
    m_frame.update_projection(width, height);
}

// Does nothing when the depth texture already matches the image. TRY returns before m_depth
// changes, so on failure the old texture stays in use. The old texture is retired to the last
// submitted frame rather than freed at once. For example, a 1920 × 1080 window whose images are
// 1600 × 900 gets a 1600 × 900 depth texture and one log line.
Result<void, vulkan::VulkanError> RenderState::fit_depth(uint32_t width, uint32_t height)
{
    if (m_depth && m_depth->width() == width && m_depth->height() == height)
        return {};
    auto depth = TRY(create_depth_texture(m_device, width, height));
    auto const& config = m_acquisition->config();
    if (width != config.width || height != config.height)
        RENDER_STATE_LOG.info(
            "The window is {} x {}; drawing at the surface's {} x {}", config.width, config.height, width, height);
    // Frames in flight may still test against the old one.
    m_frames->releases().retire(m_frames->last_submitted(), [old = std::move(m_depth)]() mutable { old.reset(); });
    m_depth = std::move(depth);
    return {};
}

// The static cast is only sound because offscreen() is true for an OffscreenWindow alone; the
// verify stops any other window from reaching it.
std::shared_ptr<vulkan::OffscreenWindow> RenderState::offscreen_window() const
{
    // Only the offscreen window says it is one.
    QX_VERIFY(m_window->offscreen());
    return std::static_pointer_cast<vulkan::OffscreenWindow>(m_window);
}

std::string const& RenderState::adapter_name() const { return m_device->adapter_name(); }

// Reports whether the format drawn in, not the surface's own format, is sRGB.
bool RenderState::srgb() const { return vulkan::is_srgb(static_cast<VkFormat>(m_acquisition->config().format)); }

// Caller-supplied passes replace the world passes for drawing; the world passes are still built
// and still serve map uploads and background counts.
vulkan::FramePasses& RenderState::passes()
{
    if (m_options.passes)
        return *m_options.passes;
    return *m_world;
}

vulkan::BackgroundCacheCounts RenderState::background_cache_counts() const
{
    return m_world->background_cache_counts();
}

// The tiles go to the world passes even when other passes draw; an upload failure is logged and
// the door sheet and camera are still set. The camera is put back at the origin for the new map.
void RenderState::install_map(map::Map const& map, std::span<uint8_t const> level_file)
{
    auto const tileset = decode_tileset(level_file);
    if (auto uploaded
        = m_world->upload_map(*m_upload, map.grid.tiles(), tileset, m_frames->releases(), m_frames->last_submitted());
        !uploaded)
        RENDER_STATE_LOG.error("map tiles not uploaded: {}", vulkan::to_string(uploaded.error()));
    m_frame.replace_door_sheet(
        upload_sheet_texture(*this, tileset, DOOR_SHEET_REGION, DOOR_SHEET_FRAMES, 1, true), *this);
    m_frame.world_camera().centre = { 0.0f, 0.0f };
}

// The map's GPU data is retired to the last submitted frame, so frames still in flight can finish
// with it.
void RenderState::forget_world()
{
    m_world->drop_map(m_frames->releases(), m_frames->last_submitted());
    m_frame.forget_world(*this);
}

void RenderState::set_map_bilinear(bool bilinear) { m_world->set_bilinear(bilinear); }

void RenderState::start_sheet_loader(std::filesystem::path folder)
{
    // emplace replaces any loader already running with a new one for the folder.
    m_sheet_loader.emplace(SheetLoader::start(std::move(folder)));
}

// Returns nullopt when no loader was started or nothing was installed. The loader is dropped only
// after a successful install, so later calls try again until the sheets are in.
std::optional<GameSprites> RenderState::install_loaded_sheets()
{
    if (!m_sheet_loader)
        return std::nullopt;
    auto installed = render::install_loaded_sheets(*m_sheet_loader, *this);
    if (installed)
        m_sheet_loader.reset();
    return installed;
}

void RenderState::set_frame_pacing(FramePacingSetting setting)
{
    // The override reader is passed as a function, so the environment variable is read only when
    // the acquisition first needs it.
    m_acquisition->set_frame_pacing(setting, m_present_log.has_statistics(), jit_override_once);
}

// Hands the acquisition every present record logged since the last drain.
void RenderState::on_presented() { m_acquisition->on_presented(m_present_log.drain()); }

// Discards what was pushed for this frame, both in the frame state and in the active passes.
void RenderState::drop_frame()
{
    m_frame.drop_frame();
    passes().drop_frame();
}

// Records the inputs an early pass was drawn from, so that early_pass_reusable can tell whether
// the final pass may build on it or must redraw everything.
EarlyDispatch RenderState::current_dispatch(bool stars)
{
    auto const& inputs = m_frame.inputs();
    EarlyDispatch record;
    record.view = view_matrix(m_frame.world_camera());
    record.tick = static_cast<int32_t>(inputs.tick);
    record.snapshot = inputs.snapshot;
    record.width = m_acquisition->config().width;
    record.height = m_acquisition->config().height;
    record.dpi_scale = m_frame.scales().dpi_scale;
    record.world_shown = inputs.world_shown;
    record.grid_backdrop = inputs.grid_backdrop;
    record.stars = stars;
    return record;
}

// An unconfigured surface and an early request both return Handled without presenting. Otherwise a
// texture prepared ahead is preferred over a fresh acquisition. When an early pass drew into that
// same texture from equal inputs, the final pass only adds the sprites and finishes; otherwise it
// clears and draws everything. Device loss at any step returns Lost.
FrameResult RenderState::render_frame(bool stars, AnimationList* animations)
{
    if (!m_acquisition->configured()) {
        drop_frame();
        return FrameResult::Handled;
    }
    if (m_frame.inputs().early_request) {
        early_dispatch(stars);
        return FrameResult::Handled;
    }

    AcquireOutcome outcome;
    if (auto prepared = m_acquisition->take_prepared())
        outcome = { AcquireKind::Ready, true, std::move(prepared) };
    else
        outcome = m_acquisition->acquire_now();
    // A lost surface returns before drop_frame, leaving the pushed frame for the caller to handle.
    if (outcome.kind == AcquireKind::Lost)
        return FrameResult::Lost;
    if (outcome.kind == AcquireKind::Skip) {
        drop_frame();
        // A skip with an area counts as handled; a skip with none is reported as skipped.
        return outcome.has_area ? FrameResult::Handled : FrameResult::Skipped;
    }
    SurfaceTexture texture = std::move(*outcome.texture);

    bool reused = false;
    if (auto const early = m_acquisition->take_early_dispatch()) {
        // Reuse needs both the same texture token and equal dispatch inputs; the hook is told
        // either way once an early dispatch was taken.
        reused = m_early_texture == texture.token() && early_pass_reusable(*early, current_dispatch(stars));
        m_hooks->dispatch_background(reused);
    }
    // A reused pass neither clears nor draws the backdrop; encode_pass then sees that the early
    // pass continues and loads its colour and depth.
    PassFlags const flags = reused ? PassFlags { false, false, true, true } : PassFlags { stars, true, true, true };
    bool const drawn = encode_pass(texture, animations, flags);
    // Cleared after every pass, so a later frame never takes itself for the continuation of this
    // early pass.
    m_early_texture.reset();
    // encode_pass reports device loss to the acquisition rather than returning it, so it is
    // checked here.
    if (m_acquisition->device_lost())
        return FrameResult::Lost;
    if (!drawn) {
        drop_frame();
        return FrameResult::Handled;
    }

    // Frame ids are taken only for frames that reach present.
    uint64_t const frame_id = take_frame_id();
    auto& gpu_surface = static_cast<vulkan::GpuSurface&>(texture.owner());
    VkResult const presented = gpu_surface.present(std::move(texture));
    // Only device loss ends the frame here; other present results are left for the next
    // acquisition.
    if (presented == VK_ERROR_DEVICE_LOST) {
        m_acquisition->report_device_lost();
        return FrameResult::Lost;
    }
    // An out-of-date or lost surface shows up again at the next acquisition, which handles it. The statistics
    // are those of the swapchain the frame went to.
    m_present_log.presented(
        frame_id, m_acquisition->pacing_on() || m_env.frame_trace, gpu_surface.present_statistics());
    m_acquisition->frame_presented(frame_id);
    m_hooks->end_frame_trace(frame_id);
    m_frame.frame_presented();
    return FrameResult::Handled;
}

// Draws the clearing part of a frame into the prepared image ahead of time, without sprites and
// without finishing it for presentation. Only when that pass was recorded are the texture token
// and the inputs stored for render_frame to test later.
void RenderState::early_dispatch(bool stars)
{
    if (auto const* prepared = m_acquisition->prepared()) {
        if (encode_pass(*prepared, nullptr, { stars, true, false, false })) {
            m_early_texture = prepared->token();
            m_acquisition->store_early_dispatch(current_dispatch(stars));
        }
    }
    // What was pushed during the early redraw is not drawn.
    drop_frame();
}

// Records and submits one pass into the acquired image and returns whether it was submitted.
// Colour and depth are either cleared or loaded from an earlier pass, the backdrop may be copied
// in from a kept image, and a final pass may copy the image out for capture before moving it to
// its present layout. Device loss is reported to the acquisition; other failures are logged.
bool RenderState::encode_pass(SurfaceTexture const& texture, AnimationList* animations, PassFlags flags)
{
    using vulkan::image_barrier;
    auto& gpu_surface = static_cast<vulkan::GpuSurface&>(texture.owner());
    auto const image = gpu_surface.image_of(texture);
    auto const failed = [&](vulkan::VulkanError const& error) {
        if (error.result == VK_ERROR_DEVICE_LOST)
            m_acquisition->report_device_lost();
        else
            RENDER_STATE_LOG.error("frame not drawn: {}", vulkan::to_string(error));
        return false;
    };
    if (image.image == VK_NULL_HANDLE)
        return failed({ VK_ERROR_UNKNOWN, "the acquired texture has no image" });
    // The index returned is the slot this pass records into; its keep_alive list holds resources
    // until the slot's work finishes.
    auto begun = m_frames->begin();
    if (!begun)
        return failed(begun.error());
    uint32_t const slot_index = *begun;
    auto& slot = m_frames->slot(slot_index);
    VkCommandBuffer const commands = slot.commands;
    slot.keep_alive.push_back(image.keep_alive);
    // The depth texture follows the image, whatever size the window asked for: the surface holds its images
    // within the device's bounds, and so nothing surface-sized is larger than they are.
    if (auto fitted = fit_depth(image.width, image.height); !fitted) {
        // With no earlier depth texture the pass cannot go on; with one, the pass draws with it
        // and the area below shrinks to fit.
        if (!m_depth)
            return failed(fitted.error());
        RENDER_STATE_LOG.error("the depth texture could not be made for {} x {}: {}", image.width, image.height,
            vulkan::to_string(fitted.error()));
    }
    // Held by the slot too, since a later fit_depth may retire m_depth while this frame is still
    // in flight.
    slot.keep_alive.push_back(m_depth);

    // Only the overlap of the image and the depth texture is drawn. For example, a 1280 × 720
    // image with a 1024 × 768 depth texture kept after a failed refit gives a 1024 × 720 area.
    VkExtent2D const area { std::min(image.width, m_depth->width()), std::min(image.height, m_depth->height()) };
    // Clip y points up in the cameras' projections; the negative height turns it the way the image runs. A window
    // larger than the image is drawn whole into it, smaller: a viewport past the image could pass the device's
    // bounds too.
    auto& world_camera = m_frame.world_camera();
    // The lower bound of 1 keeps the viewport from ever being zero-sized. The y origin is set to
    // the height, so the negative-height flip still covers 0 to height. For example, a camera
    // viewport of 1920 × 1080 in a 1600 × 900 area becomes 1600 × 900.
    float const viewport_width = std::clamp(world_camera.viewport[0], 1.0f, static_cast<float>(area.width));
    float const viewport_height = std::clamp(world_camera.viewport[1], 1.0f, static_cast<float>(area.height));
    VkViewport const viewport { 0.0f, viewport_height, viewport_width, -viewport_height, 0.0f, 1.0f };
    auto const& scales = m_frame.scales();
    auto const& inputs = m_frame.inputs();
    std::optional<StarFreePixels> star_free;
    // The star-free rectangle is taken each frame and turned into pixels at the HUD's interface
    // scale; it is applied only when the backdrop is stars, never to the grid.
    if (auto const rect = m_frame.take_star_free_rect())
        star_free = star_free_pixels(*rect, interface_scale(scales.classic_hud_scale, scales.dpi_scale));
    vulkan::PassContext context { commands, world_camera, m_frame.aim_line(), slot_index };

    // The grid, or the stars when asked for; the grid excludes nothing.
    bool const backdrop = flags.clear_and_backdrop && (inputs.grid_backdrop || flags.stars);
    std::optional<StarFreePixels> const backdrop_exclude = inputs.grid_backdrop ? std::nullopt : star_free;
    // A background that has not changed is copied in from its kept image before the pass, which then loads it.
    bool copied = false;
    if (backdrop) {
        vulkan::CopyTarget const target { image.image, static_cast<VkFormat>(m_acquisition->config().format), area,
            viewport, image.transfer_dst, &slot.keep_alive };
        // A true result means the background is already in the image, left in TRANSFER_DST layout,
        // so the pass below must load it rather than clear it.
        copied = passes().copy_background(context, target, inputs.grid_backdrop, scales.dpi_scale, backdrop_exclude);
    }

    // Clearing passes start from whatever the image held; a pass that continues an early one loads it.
    bool const continues = !flags.clear_and_backdrop && m_early_texture == texture.token();
    // UNDEFINED lets the driver discard the old contents, which is fine because a clearing pass
    // overwrites them; a continued pass needs the attachment layout the early pass left.
    VkImageLayout colour_from = continues ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
    if (copied)
        colour_from = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // The colour barrier waits on the copy stage as well, so a copied background is complete
    // before drawing; the depth image starts from UNDEFINED except when continuing an early pass's
    // depth.
    std::array<VkImageMemoryBarrier2, 2> const to_draw {
        image_barrier(image.image, VK_IMAGE_ASPECT_COLOR_BIT, colour_from, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
            VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_COPY_BIT,
            VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | (copied ? VK_ACCESS_2_TRANSFER_WRITE_BIT : VK_ACCESS_2_NONE),
            VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
            VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT),
        image_barrier(m_depth->image(), VK_IMAGE_ASPECT_DEPTH_BIT,
            continues ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
            VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
            VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
            VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
            VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
            VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT),
    };
    vulkan::record_barriers(commands, to_draw);

    VkRenderingAttachmentInfo colour {};
    colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colour.imageView = image.view;
    colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Colour is cleared only when the pass clears and nothing was copied in. Depth clears to 1.0
    // whenever the pass clears, and loads when the pass continues an early one, keeping that
    // pass's depth.
    colour.loadOp = flags.clear_and_backdrop && !copied ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.clearValue.color = { { 0.0f, 0.0f, 0.0f, 1.0f } };
    VkRenderingAttachmentInfo depth {};
    depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    depth.imageView = m_depth->view();
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = flags.clear_and_backdrop ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = { 1.0f, 0 };
    VkRenderingInfo rendering {};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    // The render area and the scissor are both the drawn area, never the whole image or window.
    rendering.renderArea = { { 0, 0 }, area };
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &colour;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(commands, &rendering);
    vkCmdSetViewport(commands, 0, 1, &viewport);
    VkRect2D const scissor { { 0, 0 }, area };
    vkCmdSetScissor(commands, 0, 1, &scissor);

    // Animations push their sprites into the frame's list before the sprites are uploaded and
    // drawn below.
    if (animations != nullptr && flags.sprites)
        animations->draw(m_frame.sprites(), world_camera);
    // The background and map are drawn only by clearing passes; a continued pass keeps what the
    // early pass drew.
    if (flags.clear_and_backdrop) {
        // A copied background is not drawn a second time.
        if (backdrop && !copied)
            passes().draw_background(context, inputs.grid_backdrop, scales.dpi_scale, backdrop_exclude);
        if (inputs.world_shown)
            passes().draw_map(context);
    }
    if (flags.sprites) {
        passes().draw_aim_line(context);
        m_sprite_pipeline->upload_and_draw(commands, m_frame.sprites(), slot_index, m_clock.now_ms());
    }
    vkCmdEndRendering(commands);

    // Only a final pass copies the image out or moves it to its present layout; an early pass
    // leaves it as a colour attachment for the pass that continues it.
    if (flags.final) {
        VkImageLayout layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // std::exchange clears the request even when the image cannot be copied or the buffer
        // cannot be made, so such a request is dropped rather than retried. The size is widened to
        // VkDeviceSize before multiplying, so large images do not wrap in 32 bits.
        if (std::exchange(m_capture_requested, false) && image.copyable) {
            auto const bytes = VkDeviceSize { image.width } * image.height * 4;
            auto buffer = vulkan::Buffer::create(m_device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, "capture");
            if (buffer) {
                VkImageMemoryBarrier2 const to_copy = image_barrier(image.image, VK_IMAGE_ASPECT_COLOR_BIT, layout,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT);
                vulkan::record_barriers(commands, { &to_copy, 1 });
                layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
                VkBufferImageCopy region {};
                region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
                region.imageExtent = { image.width, image.height, 1 };
                vkCmdCopyImageToBuffer(commands, image.image, layout, (*buffer)->handle(), 1, &region);
                // Replaces any capture not yet taken; take_capture reads it after waiting for the
                // GPU.
                m_capture = std::make_unique<Capture>(Capture { std::move(*buffer), image.width, image.height,
                    is_bgra(static_cast<VkFormat>(m_acquisition->config().format)) });
            }
        }
        // The layout is either the attachment layout or the copy source layout; the barrier is
        // skipped when the image already sits in its present layout.
        if (layout != image.present_layout) {
            VkImageMemoryBarrier2 const to_present = image_barrier(image.image, VK_IMAGE_ASPECT_COLOR_BIT, layout,
                image.present_layout, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_COPY_BIT,
                VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE);
            vulkan::record_barriers(commands, { &to_present, 1 });
        }
    }

    // The pass waits on the image's acquire semaphore when it has one, and signals render_done
    // only when final, the semaphore the present then waits on.
    auto submitted = m_frames->submit(slot_index, image.acquired, flags.final ? image.render_done : VK_NULL_HANDLE);
    // The acquire semaphore is now used by a submission, so the surface is told it was taken and
    // the slot keeps both the surface and the semaphore until its work finishes. This happens
    // whether or not the submit succeeded.
    if (image.acquired != VK_NULL_HANDLE) {
        gpu_surface.acquired_semaphore_taken(texture);
        slot.semaphores.emplace_back(
            std::static_pointer_cast<vulkan::GpuSurface>(texture.owner_handle()), image.acquired);
    }
    if (!submitted)
        return failed(submitted.error());
    return true;
}

// Returns nullopt when no capture is pending. wait_idle ensures the copy has landed before the
// mapped bytes are read. For BGRA formats each pixel's bytes B, G, R, A are swapped to R, G, B, A.
std::optional<RgbaImage> RenderState::take_capture()
{
    if (!m_capture)
        return std::nullopt;
    wait_idle();
    auto capture = std::move(m_capture);
    RgbaImage image { capture->width, capture->height, {} };
    auto const* bytes = static_cast<uint8_t const*>(capture->buffer->mapped());
    image.pixels.assign(bytes, bytes + std::size_t { capture->width } * capture->height * 4);
    if (capture->bgra) {
        for (std::size_t i = 0; i < image.pixels.size(); i += 4)
            std::swap(image.pixels[i], image.pixels[i + 2]);
    }
    return image;
}

// Only device loss is passed on; any other wait failure is ignored.
void RenderState::wait_idle()
{
    if (auto waited = m_frames->wait_all(); !waited && waited.error().result == VK_ERROR_DEVICE_LOST)
        m_acquisition->report_device_lost();
}

std::shared_ptr<vulkan::Texture> RenderState::upload_texture(RgbaImage const& image)
{
    // Uploads with the render format's encoding, so sRGB images are read back linearly when the
    // target is sRGB.
    return vulkan::make_image_texture(m_device, *m_upload, image, srgb());
}

std::shared_ptr<TextureUploader> RenderState::uploader()
{
    // Made once on first use; its sRGB setting is the one in force at that first call.
    if (!m_uploader)
        m_uploader = vulkan::VulkanTextureUploader::create(m_device, srgb());
    return m_uploader;
}

// NO_TEXTURE as the id registers a new texture; an existing id is replaced in place. A texture not
// from this uploader, an empty texture or an id past the sprite list's count gives NO_TEXTURE.
uint32_t RenderState::install_uploaded(uint32_t id, std::shared_ptr<UploadedTexture> texture)
{
    auto const* uploaded = dynamic_cast<vulkan::VulkanUploadedTexture const*>(texture.get());
    if (uploaded == nullptr || !uploaded->texture)
        return NO_TEXTURE;
    if (id == NO_TEXTURE)
        return register_texture(uploaded->texture, false);
    if (id >= m_frame.sprites().texture_count())
        return NO_TEXTURE;
    replace_texture(id, uploaded->texture);
    return id;
}

// Plain textures use nearest filtering.
uint32_t RenderState::make_texture(RgbaImage const& image) { return make_sheet_texture(image, false); }

uint32_t RenderState::make_sheet_texture(RgbaImage const& image, bool linear)
{
    // A zero-sized image is rejected before any upload.
    if (image.width == 0 || image.height == 0)
        return NO_TEXTURE;
    auto texture = upload_texture(image);
    return texture ? register_texture(std::move(texture), linear) : NO_TEXTURE;
}

// Returns false for an unknown id, a zero-sized image or a failed upload, leaving the old texture
// bound.
bool RenderState::replace_texture_image(uint32_t id, RgbaImage const& image)
{
    if (id >= m_frame.sprites().texture_count() || image.width == 0 || image.height == 0)
        return false;
    auto texture = upload_texture(image);
    if (!texture)
        return false;
    replace_texture(id, std::move(texture));
    return true;
}

// The id comes from the sprite list first; if binding it to the pipeline fails, the id is released
// again so no id stays registered without a bound texture.
uint32_t RenderState::register_texture(std::shared_ptr<vulkan::Texture> texture, bool linear)
{
    auto& sprites = m_frame.sprites();
    uint32_t const id = sprites.register_texture(texture->width(), texture->height(), linear);
    if (auto bound = m_sprite_pipeline->bind_texture(
            id, std::move(texture), linear, m_frames->releases(), m_frames->last_submitted());
        !bound) {
        RENDER_STATE_LOG.error("texture not registered: {}", vulkan::to_string(bound.error()));
        sprites.release_texture(id);
        return NO_TEXTURE;
    }
    return id;
}

// The pipeline is unbound only when the sprite list really released the id, so releasing an
// unknown or already freed id does nothing; the old texture is retired to the last submitted
// frame.
void RenderState::release_texture(uint32_t id)
{
    if (m_frame.sprites().release_texture(id))
        m_sprite_pipeline->unbind_texture(id, m_frames->releases(), m_frames->last_submitted());
}

// The replacement keeps the id's filtering and takes on the new size; the old texture is retired
// by the pipeline to the last submitted frame.
void RenderState::replace_texture(uint32_t id, std::shared_ptr<vulkan::Texture> texture)
{
    auto& sprites = m_frame.sprites();
    if (id >= sprites.texture_count() || !texture)
        return;
    bool const linear = sprites.has_linear(id);
    sprites.replace_texture(id, texture->width(), texture->height());
    if (auto bound = m_sprite_pipeline->bind_texture(
            id, std::move(texture), linear, m_frames->releases(), m_frames->last_submitted());
        !bound)
        RENDER_STATE_LOG.error("texture not replaced: {}", vulkan::to_string(bound.error()));
}

}
