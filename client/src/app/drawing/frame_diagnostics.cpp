// The frame's diagnostics.
#include "drawing/frame_diagnostics.h"

#include "base/game_time.h"
#include "map/map.h"
#include "native_latency/control_trace.h"
#include "native_latency/probe_csv.h"
#include "platform/desktop_notifications.h"
#include "render/frame_acquisition.h"
#include "render/frame_stats.h"
#include "render/render_frame.h"
#include "simulation/weapon_description.h"

namespace quellix::app {

namespace {

// Hooks the renderer calls, routed into the process-wide frame stats, frame trace and control
// trace; it keeps no state of its own.
class FrameDiagnostics final : public render::FrameHooks {
public:
    void record_acquire(double end_ms, double target_ms, double period_ms) override
    {
        render::process_frame_stats().record_acquire(end_ms, target_ms, period_ms);
    }
    void presented_rows(std::span<render::PresentEvent const> events) override
    {
        frame_trace().write_presented_rows(events);
    }
    void end_frame_trace(uint64_t frame_id) override
    {
        frame_trace().end_row(frame_id, platform::window_focused(), std::nullopt);
    }
    void dispatch_background(bool reused) override
    {
        native_latency::write_control_trace_record({ { "kind", "dispatch_background" }, { "reused", reused } });
    }
    void dispatch_cancel(bool early_record_held) override
    {
        // A cancel is written to the control trace only when an early record was held; otherwise
        // nothing is recorded.
        if (early_record_held)
            native_latency::write_control_trace_record({ { "kind", "dispatch_cancel" } });
    }

    // The same process frame trace that trace_game_view_frame writes rows to, so the hooks' rows
    // and the view's rows share one file.
    static render::FrameTrace& frame_trace() { return render::process_frame_trace(); }
};

}

render::FrameHooks& frame_diagnostics()
{
    // Made once on the first call (a function-local static is initialised thread-safely) and never
    // deleted, so the reference stays usable to the end of the process.
    static auto* hooks = new FrameDiagnostics;
    return *hooks;
}

void open_process_traces(LaunchEnvironment const& environment)
{
    // Both open results are discarded. Records from the render traces are written into the control
    // trace through the lambda.
    auto const& probe = environment.probe;
    (void)native_latency::open_process_control_trace(
        native_latency::open_control_trace_file(probe.csv_path.has_value(), probe.control_trace_path));
    (void)render::open_process_traces(environment.frame_trace_path, environment.draw_trace_path,
        [](nlohmann::json record) { native_latency::write_control_trace_record(std::move(record)); });
}

// Fields stay at their defaults when there is no own player, no own pose or no acquisition.
render::FrameTraceRow frame_trace_row(session::World const& world, game_view::GameViewState const& view,
    render::FrameAcquisition const* acquisition, double t_begin_ms)
{
    render::FrameTraceRow row;
    row.sim_tick = world.arena.tick;
    // The server tick at this moment, next to sim_tick, the tick of the arena being drawn.
    row.now_tick = world.connection.server_tick_at(base::monotonic_ms());
    row.phase = view.sub_tick_offset;
    row.tick_diff = world.connection.clock_offset;
    // The camera is in tiles; TILE_PIXELS turns it into pixels.
    row.cam_x_px = static_cast<double>(view.camera[0]) * map::TILE_PIXELS;
    row.cam_y_px = static_cast<double>(view.camera[1]) * map::TILE_PIXELS;
    auto const* own = world.players.player();
    if (own) {
        row.vel_x = own->velocity.x;
        row.vel_y = own->velocity.y;
        row.base_direction = own->rotation;
    }
    row.ship_controller = session::own_ship_controller(world) != nullptr;
    row.input_received_ms = world.input.received_ms;
    row.input_applied_ms = world.input.applied_ms;
    if (view.own_pose) {
        row.local_preview_active = true;
        row.local_preview_direction = view.own_pose->rotation;
    }
    if (acquisition) {
        row.t_target_ms = acquisition->display_target_ms();
        row.t_obs_ms = acquisition->last_acquire_end_ms();
        // Without a known phase, 0.0 is recorded.
        row.t_refresh_ms = acquisition->acquisition_clock().phase().value_or(0.0);
        row.period_ms = acquisition->target_period_ms();
        row.acquire_ms = acquisition->last_acquire_duration_ms();
        row.surface_width = acquisition->config().width;
        row.surface_height = acquisition->config().height;
        // Stamps are copied only when the last acquisition has them and they were actually
        // stamped.
        if (auto const& stamps = acquisition->last_stamps(); stamps && stamps->stamped)
            row.acquire_stamps
                = std::array { stamps->request_ms, stamps->queue_ms, stamps->prepare_ms, stamps->result_wait_ms };
        // The wait window is recorded only while pacing is on and a deadline is cached.
        if (auto const deadline = acquisition->cached_deadline(); deadline && acquisition->pacing_on())
            row.jit_wait = std::pair { deadline->start_ms, deadline->target_ms };
    }
    row.t_begin_ms = t_begin_ms;
    return row;
}

void trace_game_view_frame(
    session::World const& world, game_view::GameViewState const& view, render::FrameAcquisition const* acquisition)
{
    auto& stats = render::process_frame_stats();
    // The render phase is recorded on every call, even when no trace file is open.
    stats.record_render_phase(world.arena.tick, view.sub_tick_offset);

    auto& trace = FrameDiagnostics::frame_trace();
    if (trace.open()) {
        native_latency::FramePreview preview;
        // Without an own pose, the preview stays at its default, meaning no local preview.
        if (view.own_pose)
            preview = { true, view.own_pose->x, view.own_pose->y, view.own_pose->player, view.own_pose->rotation };
        trace.begin_row(frame_trace_row(world, view, acquisition, stats.frame_start_ms()),
            native_latency::trace_frame_sample(native_latency::process_control_trace(), world, preview, trace.rows()));
        // The repels in the order the view draws the weapon list, each at the animation frame it shows.
        for (auto const& weapon : world.arena.weapons.weapons) {
            if (weapon.description.type != simulation::WEAPON_REPEL)
                continue;
            // The age is clamped at 0 when the weapon's tick precedes its spawn tick. The frame is
            // age / 6, capped at 9: age 20 gives 3, and age 70 gives 11, which is capped to 9.
            int32_t const age = std::max(base::tick_diff(weapon.tick, weapon.spawn_tick), 0);
            trace.trace_repel(weapon.owner, weapon.spawn_tick, std::min<uint32_t>(static_cast<uint32_t>(age) / 6, 9));
        }
    }

    auto& draw = render::process_draw_trace();
    // The draw trace is separate from the frame trace and may be closed while the frame trace is
    // open.
    if (!draw.open())
        return;
    draw.end_frame();
    player::PlayerId const own_id = world.players.own_id();
    for (auto const& p : world.players.records()) {
        render::DrawnPlayer drawn;
        drawn.player = p.id;
        drawn.is_self = p.id == own_id;
        // The record's position_valid is an integer, so any non-zero value counts as valid.
        drawn.position_valid = p.position_valid != 0;
        drawn.x = p.position.x;
        drawn.y = p.position.y;
        drawn.off_x = p.display_correction.x;
        drawn.off_y = p.display_correction.y;
        drawn.step_x = p.displayed_velocity.x;
        drawn.step_y = p.displayed_velocity.y;
        drawn.vel_x = p.velocity.x;
        drawn.vel_y = p.velocity.y;
        auto at = session::drawn_position(p);
        // The own player's pixel position follows the local preview pose when there is one;
        // otherwise it follows session::drawn_position.
        if (drawn.is_self && view.own_pose)
            at = { view.own_pose->x, view.own_pose->y };
        drawn.px = map::units_to_pixels(at.x);
        drawn.py = map::units_to_pixels(at.y);
        drawn.bounce_tick = p.last_bump;
        draw.write_row(drawn, world.arena.tick, view.sub_tick_offset);
    }
}

// Writes the probe sample rows recorded in world.probe_ticked before the game view is drawn.
void mark_game_view_start(session::World const& world) { native_latency::write_probe_sample_rows(world.probe_ticked); }

void mark_game_view_drawn(session::World const& world, game_view::GameViewState const& view, FrameRenderer& renderer)
{
    auto const* frame = renderer.frame();
    // Nothing is traced when there is no frame or when the frame serves an early request.
    if (frame && !frame->inputs().early_request)
        trace_game_view_frame(world, view, renderer.acquisition());
}

}
