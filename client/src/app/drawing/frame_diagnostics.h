// The frame's diagnostics on the application: the renderer's frame hooks fed to frame statistics, the frame
// trace and the control trace, and the marks around the game view's drawing (the latency probe's rows before it,
// the game view's row of the frame trace and the draw trace after it).
#pragma once

#include "drawing/frame_renderer.h"
#include "game_view/game_view.h"
#include "launch/launch_config.h"
#include "render/frame_hooks.h"
#include "render/frame_trace.h"
#include "session/world.h"

namespace quellix::render {
class FrameAcquisition;
}

namespace quellix::app {

/// The process's hooks for the renderer (they live as long as the process).
render::FrameHooks& frame_diagnostics();

/// Opens the process's traces at the paths `environment` names: the control trace (only with the latency probe),
/// and the frame trace, whose "submitted_frame" records reach the control trace, and the draw trace. The entry calls
/// it once at start, before any thread writes a record.
void open_process_traces(LaunchEnvironment const& environment);

/// The frame trace's row values of a frame: from the World, the view's camera and pose, and the acquisition.
render::FrameTraceRow frame_trace_row(session::World const& world, game_view::GameViewState const& view,
    render::FrameAcquisition const* acquisition, double t_begin_ms);

/// Once the game view has placed its camera: the frame statistics' phase, the frame trace's row and the
/// "submitted_frame" record, the draw trace's rows and the repels drawn.
void trace_game_view_frame(
    session::World const& world, game_view::GameViewState const& view, render::FrameAcquisition const* acquisition);

/// Before the game view draws the World: the latency probe's rows of the samples the World has ticked.
void mark_game_view_start(session::World const& world);
/// After the game view drew the World as `view`: its frame's traces (trace_game_view_frame), unless this was the
/// early pass of the probe's late dispatch, which is not a frame of its own.
void mark_game_view_drawn(session::World const& world, game_view::GameViewState const& view, FrameRenderer& renderer);

}
