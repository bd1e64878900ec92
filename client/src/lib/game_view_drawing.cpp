// The game view's frame on the application's renderer.
#include "lib/game_view_drawing.h"

#include "game_view/render_sink.h"
#include "lib/frame_diagnostics.h"
#include "native_latency/probe_csv.h"
#include "render/frame_resources.h"
#include "render/frame_trace.h"
#include "render/vulkan/render_state.h"
#include "sim_trace/sim_trace.h"

namespace quellix::lib {

namespace {

base::ProcessClock const g_process_clock;

}

GameViewDrawing::GameViewDrawing(base::Clock const* clock, std::optional<render::ClassicLoad> probe_load)
    : RendererDrawing(probe_load)
    , m_clock(clock ? *clock : g_process_clock)
{
}

void GameViewDrawing::draw_game_view(FrameRenderer& renderer, WorldView const& world,
    persistence::GameSettings const& settings, input::KeyMap const& keys, SpriteSet& sprites, bool ui_holds_input)
{
    auto* frame = renderer.frame();
    auto* resources = renderer.resources();
    auto const* snapshot = world.snapshot();
    auto* game = sprites.game_sprites();
    if (!frame || !resources || !snapshot || !game)
        return;
    native_latency::write_probe_sample_rows(snapshot->probe_ticked);
    game_view::ViewFrame extras;
    extras.key_map = &keys;
    // The own ship's one-tick forecast, published only while local input prediction is on.
    extras.local_input_prediction = sim_trace::local_input_prediction();
    if (auto const& forecast = snapshot->forecast)
        extras.own_pose = game_view::OwnPosePair { forecast->x, forecast->y, forecast->end_x, forecast->end_y,
            forecast->start_rotation, forecast->rotation_change, forecast->player };
    game_view::draw_game_view(*snapshot, settings, { *frame, *resources }, *game, ui_holds_input, m_clock.now_ms(),
        renderer.display_target_ms(), m_view, m_hud, std::move(extras));
    // The early pass of the probe's late dispatch is not a frame of its own.
    if (!frame->inputs().early_request) {
        auto* state = renderer.render_state();
        trace_game_view_frame(*snapshot, m_view, state ? &state->acquisition() : nullptr);
    }
}

void GameViewDrawing::flush_traces() { render::process_frame_trace().flush(); }

ViewLayout GameViewDrawing::layout_source() const
{
    ViewLayout layout;
    layout.rects = m_view.feedback;
    return layout;
}

}
