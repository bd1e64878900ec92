// The frame trace and the draw trace: CSV files that line up, frame by frame, the simulation tick, the camera,
// the input stamps, the drawable acquisition, pacing and the present (QUELLIX_FRAME_TRACE, with a
// ".presented.csv" companion of present times), and where each player was drawn against its simulated position
// (QUELLIX_DRAW_TRACE). The frame trace also carries the control trace's "submitted_frame" record from the row's
// start to the present, where it is written.
//
// Threads: every call comes from the main thread; each trace keeps its pending state behind its own mutex.
#pragma once

#include "base/clock.h"
#include "platform/trace_file.h"
#include "render/present_log.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quellix::render {

inline constexpr std::string_view FRAME_TRACE_HEADER
    = "frame,t_ms,sim_tick,now_tick,phase,tick_diff,cam_x_px,cam_y_px,vel_x,vel_y,ctrl,dt_ms,t_target_ms,t_obs_ms,"
      "t_refresh_ms,period_ms,input_received_ms,input_applied_ms,acquire_ms,surface_width,surface_height,"
      "local_preview_active,local_preview_direction,base_direction,acquire_request_ms,acquire_queue_ms,"
      "acquire_prepare_ms,acquire_result_ms,jit_start_ms,jit_target_ms,jit_budget_ms,t_begin_ms,t_done_ms,"
      "window_focused,present_id,vblank_ms,vblank_period_ms,vblank_refresh\n";
inline constexpr std::string_view PRESENTED_TRACE_HEADER = "present_id,presented_ms\n";
inline constexpr std::string_view DRAW_TRACE_HEADER
    = "frame,t_ms,sim_tick,phase,player,is_self,x,y,off_x,off_y,step_x,step_y,vel_x,vel_y,px,py,bounce_tick\n";

/// The values of columns 3 to 32 of one frame (the trace adds the frame number, its time and dt).
struct FrameTraceRow {
    uint32_t sim_tick { 0 };
    uint32_t now_tick { 0 };
    double phase { 0.0 };
    int32_t tick_diff { 0 };
    double cam_x_px { 0.0 };
    double cam_y_px { 0.0 };
    int32_t vel_x { 0 };
    int32_t vel_y { 0 };
    bool ship_controller { false };
    double t_target_ms { 0.0 };
    double t_obs_ms { 0.0 };
    double t_refresh_ms { 0.0 };
    double period_ms { 0.0 };
    std::optional<double> input_received_ms;
    std::optional<double> input_applied_ms;
    double acquire_ms { 0.0 };
    uint32_t surface_width { 0 };
    uint32_t surface_height { 0 };
    bool local_preview_active { false };
    std::optional<uint8_t> local_preview_direction;
    std::optional<uint8_t> base_direction;
    /// The acquisition worker's request, queue, preparation and result times.
    std::optional<std::array<double, 4>> acquire_stamps;
    /// The pacing wait's start and target.
    std::optional<std::pair<double, double>> jit_wait;
    double t_begin_ms { 0.0 };
};

/// The compositor's vertical blank at a row's end: time, period and refresh count.
struct VblankTiming {
    double vblank_ms { 0.0 };
    double period_ms { 0.0 };
    uint64_t refresh { 0 };
};

class FrameTrace {
public:
    /// A trace writing `main` and `presented` (either none: closed); finished "submitted_frame" records go to
    /// `write_control`.
    FrameTrace(std::unique_ptr<platform::TraceFile> main, std::unique_ptr<platform::TraceFile> presented,
        base::Clock const& clock, std::function<void(nlohmann::json)> write_control);

    bool open() const { return m_open; }
    /// The row of the frame's columns up to t_begin_ms, with the control record that goes with it. Replaces any
    /// row that was never finished.
    void begin_row(FrameTraceRow const& row, std::optional<nlohmann::json> control_record);
    /// The frame was presented: the pending row is written with its last columns, then its control record.
    void end_row(uint64_t present_id, bool window_focused, std::optional<VblankTiming> vblank);
    void write_presented_rows(std::span<PresentEvent const> events);
    /// A repel drawn this frame joins the pending "submitted_frame" record.
    void trace_repel(uint16_t player, uint32_t spawn_tick, uint32_t animation_frame);
    /// The row counter (the next row's frame number).
    uint64_t rows() const;
    void flush();

private:
    mutable std::mutex m_mutex;
    bool m_open { false };
    std::unique_ptr<platform::TraceFile> m_main;
    std::unique_ptr<platform::TraceFile> m_presented;
    base::Clock const& m_clock;
    std::function<void(nlohmann::json)> m_write_control;
    std::optional<double> m_previous_start_ms;
    std::optional<std::string> m_pending_row;
    std::optional<nlohmann::json> m_pending_control;
    uint64_t m_rows { 0 };
};

/// A player as the game view drew it.
struct DrawnPlayer {
    uint16_t player { 0 };
    bool is_self { false };
    bool position_valid { false };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t off_x { 0 };
    int32_t off_y { 0 };
    int32_t step_x { 0 };
    int32_t step_y { 0 };
    int32_t vel_x { 0 };
    int32_t vel_y { 0 };
    int32_t px { 0 };
    int32_t py { 0 };
    std::optional<uint32_t> bounce_tick;
};

class DrawTrace {
public:
    DrawTrace(std::unique_ptr<platform::TraceFile> file, base::Clock const& clock);
    bool open() const { return m_file != nullptr; }
    /// One row for a player with a valid position.
    void write_row(DrawnPlayer const& player, uint32_t sim_tick, double phase);
    /// The frame's camera is placed: the frame counter moves on, and every 32 frames the rows reach the file.
    void end_frame();
    void flush();

private:
    std::mutex m_mutex;
    std::unique_ptr<platform::TraceFile> m_file;
    base::Clock const& m_clock;
    uint64_t m_frame { 0 };
};

/// Opens the process's traces: the frame trace at `frame_path`, its control records going to `write_control`, and
/// the draw trace at `draw_path` (none, or a file that cannot be made: that trace stays closed for the process's
/// life). The entry calls it once at start with the paths of its launch environment; false, and nothing opened,
/// when the process's traces were in use already.
bool open_process_traces(std::optional<std::string> const& frame_path, std::optional<std::string> const& draw_path,
    std::function<void(nlohmann::json)> write_control);
/// The process's traces: those opened at start, else closed ones.
FrameTrace& process_frame_trace();
DrawTrace& process_draw_trace();
/// The files of a frame trace at `path`: the main file with its header and the ".presented.csv" companion.
std::pair<std::unique_ptr<platform::TraceFile>, std::unique_ptr<platform::TraceFile>> open_frame_trace_files(
    std::optional<std::string> const& path);

}
