// The window's render state behind the frame loop's interface.
#include "vulkan_renderer/vulkan_frame_renderer.h"

#include "base/clock.h"
#include "base/game_time.h"
#include "base/verify.h"
#include "drawing/frame_diagnostics.h"
#include "drawing/sprite_set.h"
#include "persistence/data_dir.h"
#include "render/vulkan/pipeline_cache.h"
#include "render/vulkan/render_state.h"
#include "render/vulkan/sdl_window.h"
#include "vulkan_renderer/startup_prefetch.h"
#include "window/event_loop.h"

#include <algorithm>

namespace quellix::app {

namespace {

// Forwards most calls straight to the owned RenderState. It adds the acquire-failure flag, the
// per-frame animation view and marker expiry.
class VulkanFrameRenderer final : public FrameRenderer {
public:
    explicit VulkanFrameRenderer(std::unique_ptr<render::RenderState> state)
        : m_state(std::move(state))
    {
    }

    void resize(uint32_t width, uint32_t height) override { m_state->resize(width, height); }
    void on_presented() override { m_state->on_presented(); }
    // The start of the state's next deadline; display_target_ms reads the target of the same
    // deadline.
    std::optional<double> next_deadline_ms() override
    {
        auto const deadline = m_state->next_deadline();
        if (!deadline)
            return std::nullopt;
        return deadline->start_ms;
    }
    bool prepare_frame() override { return m_state->prepare_frame(); }
    render::AsyncPrepare prepare_frame_async(std::function<bool()> const& wake) override
    {
        return m_state->prepare_frame_async(wake);
    }
    void poll_acquire() override { m_state->poll_acquire(); }
    void discard_prepared_frame() override { m_state->discard_prepared_frame(); }
    // A drawable counts as held while the acquisition has a prepared frame.
    bool drawable_held() const override { return m_state->acquisition().prepared() != nullptr; }
    bool configured() const override { return m_state->configured(); }
    bool last_acquire_failed() const override { return m_acquire_failed; }
    bool present_vsynced() const override
    {
        return render::present_mode_vsynced(m_state->acquisition().config().present_mode);
    }
    // The last presented id is read first so that, afterwards, an unchanged id shows this call
    // presented nothing. Animations are built only when the sprite set carries game sprites.
    RedrawResult render_frame(bool stars, SpriteSet const* sprites) override
    {
        auto const presented_before = m_state->acquisition().last_presented_id();
        auto const* game = sprites ? sprites->game_sprites() : nullptr;
        std::optional<render::FrameAnimations> animations;
        if (game)
            animations.emplace(m_state->frame().animations(), *game);
        auto const result = m_state->render_frame(stars, animations ? &*animations : nullptr);
        if (result == render::FrameResult::Lost)
            return RedrawResult::Fatal;
        // The flag is cleared before the checks, so skipped or unconfigured frames never leave a
        // stale failure set.
        m_acquire_failed = false;
        if (result == render::FrameResult::Skipped || !m_state->configured())
            return RedrawResult::Nothing;
        // A configured surface that presented nothing gave no image to draw into; the next try comes later.
        m_acquire_failed = m_state->acquisition().last_presented_id() == presented_before;
        return RedrawResult::Handled;
    }

    void set_frame_pacing(render::FramePacingSetting setting) override { m_state->set_frame_pacing(setting); }
    void set_map_bilinear(bool bilinear) override { m_state->set_map_bilinear(bilinear); }
    float zoom() const override { return m_state->frame().scales().render_scale; }
    void set_zoom(float zoom) override { m_state->frame().set_render_scale(zoom); }
    void set_hud_scale(float scale) override { m_state->frame().set_hud_scale(scale); }
    void set_nametag_scale(float scale) override { m_state->frame().set_nametag_scale(scale); }
    float classic_hud_scale() const override { return m_state->frame().scales().classic_hud_scale; }
    void set_classic_hud_scale(float scale) override { m_state->frame().set_classic_hud_scale(scale); }
    float dpi_scale() const override { return m_state->frame().scales().dpi_scale; }
    void set_dpi_scale(float scale) override { m_state->frame().set_dpi_scale(scale); }
    void update_projection(uint32_t width, uint32_t height) override
    {
        m_state->frame().update_projection(width, height);
    }
    void set_camera_position(float x, float y) override { m_state->frame().world_camera().centre = { x, y }; }
    // Removes every marker whose expiry tick has been reached at `tick`, using marker_expired's
    // tick comparison instead of a plain less-than.
    void expire_markers(uint32_t tick) override
    {
        auto& markers = m_state->frame().markers();
        std::erase_if(
            markers, [tick](render::Marker const& marker) { return marker_expired(tick, marker.expiry_tick); });
    }
    void forget_world() override { m_state->forget_world(); }
    bool srgb() const override { return m_state->srgb(); }
    void shut_down() override
    {
        // Drops any prepared frame before waiting on the GPU, so shutdown leaves no acquired image
        // pending.
        m_state->discard_prepared_frame();
        m_state->wait_idle();
    }
    std::optional<double> display_target_ms() override
    {
        auto const deadline = m_state->next_deadline();
        if (!deadline)
            return std::nullopt;
        return deadline->target_ms;
    }
    render::RenderFrame* frame() override { return &m_state->frame(); }
    render::FrameResources* resources() override { return m_state.get(); }
    render::FrameAcquisition const* acquisition() const override { return &m_state->acquisition(); }

private:
    std::unique_ptr<render::RenderState> m_state;
    bool m_acquire_failed { false };
};

}

bool marker_expired(uint32_t now_tick, uint32_t expiry_tick) { return base::tick_reached(now_tick, expiry_tick); }

std::unique_ptr<FrameRenderer> make_frame_renderer(std::unique_ptr<render::RenderState> state)
{
    // Every method dereferences m_state unchecked, so a null state is refused here.
    QX_VERIFY(state != nullptr);
    return std::make_unique<VulkanFrameRenderer>(std::move(state));
}

// The pipeline cache goes under the data folder's "cache" directory, and only when a data folder
// is known. The font callback copies the shared_ptr, keeping the prefetch alive as long as the
// options hold the callback.
Result<std::unique_ptr<render::RenderState>, std::string> make_window_render_state(
    AppWindow& window, render::RenderEnv const& render_env, std::shared_ptr<StartupPrefetch> const& prefetch)
{
    QX_VERIFY(window.native() != nullptr);
    render::RenderOptions options;
    options.env = render_env;
    options.hooks = &frame_diagnostics();
    if (auto const folder = persistence::data_dir())
        options.pipeline_cache_file = *folder / "cache" / render::vulkan::PIPELINE_CACHE_FILE_NAME;
    if (prefetch)
        options.font_sheets = [prefetch] { return prefetch->take_font_sheets(); };
    auto state = render::RenderState::create(
        std::make_shared<render::vulkan::SdlWindow>(window.native()), base::process_clock(), std::move(options));
    // The render state's error is returned as its text.
    if (!state)
        return Unexpected(render::to_string(state.error()));
    return std::move(*state);
}

Result<std::unique_ptr<FrameRenderer>, std::string> make_vulkan_renderer(
    AppWindow& window, render::RenderEnv const& render_env, std::shared_ptr<StartupPrefetch> const& prefetch)
{
    // TRY passes the render state's error text through unchanged.
    return make_frame_renderer(TRY(make_window_render_state(window, render_env, prefetch)));
}

}
