// The frame trace and the draw trace.
#include "render/frame_trace.h"

#include "platform/trace_file.h"
#include "render/render_log_targets.h"

#include <atomic>

#include <fmt/format.h>

namespace quellix::render {

namespace {

// An absent value becomes an empty field, so every row keeps the same column count.
std::string optional_ms(std::optional<double> value) { return value ? fmt::format("{:.3f}", *value) : std::string(); }

template <typename T>
std::string optional_number(std::optional<T> value)
{
    return value ? fmt::format("{}", *value) : std::string();
}

}

// Open only when both files exist. Otherwise every method returns at once.
FrameTrace::FrameTrace(std::unique_ptr<platform::TraceFile> main, std::unique_ptr<platform::TraceFile> presented,
    base::Clock const& clock, std::function<void(nlohmann::json)> write_control)
    : m_open(main && presented)
    , m_main(std::move(main))
    , m_presented(std::move(presented))
    , m_clock(clock)
    , m_write_control(std::move(write_control))
{
}

// Builds the row without writing it. end_row appends the present's columns and writes it. A second
// begin_row before end_row replaces the pending row and control record.
void FrameTrace::begin_row(FrameTraceRow const& row, std::optional<nlohmann::json> control_record)
{
    if (!m_open)
        return;
    std::lock_guard lock(m_mutex);
    double const now = m_clock.now_ms();
    // Time since the previous begin_row, or 0 for the first.
    double const dt = m_previous_start_ms ? now - *m_previous_start_ms : 0.0;
    m_previous_start_ms = now;
    std::string text = fmt::format("{},{:.3f},{},{},{:.4f},{},{:.4f},{:.4f},{},{},{},{:.3f},{:.3f},{:.3f},{:.3f},"
                                   "{:.3f},{},{},{:.3f},{},{},{},{},{},",
        m_rows, now, row.sim_tick, row.now_tick, row.phase, row.tick_diff, row.cam_x_px, row.cam_y_px, row.vel_x,
        row.vel_y, row.ship_controller ? "ship" : "spectator", dt, row.t_target_ms, row.t_obs_ms, row.t_refresh_ms,
        row.period_ms, optional_ms(row.input_received_ms), optional_ms(row.input_applied_ms), row.acquire_ms,
        row.surface_width, row.surface_height, row.local_preview_active ? "true" : "false",
        optional_number(row.local_preview_direction), optional_number(row.base_direction));
    if (row.acquire_stamps) {
        auto const& s = *row.acquire_stamps;
        text += fmt::format("{:.3f},{:.3f},{:.3f},{:.3f},", s[0], s[1], s[2], s[3]);
    } else {
        text += ",,,,";
    }
    if (row.jit_wait)
        text += fmt::format("{:.3f},{:.3f},{:.3f},", row.jit_wait->first, row.jit_wait->second,
            row.jit_wait->second - row.jit_wait->first);
    else
        text += ",,,";
    text += fmt::format("{:.3f}", row.t_begin_ms);
    // The control record gets the row's index under "frame", which links it to the CSV row.
    if (control_record)
        (*control_record)["frame"] = m_rows;
    m_pending_control = std::move(control_record);
    ++m_rows;
    m_pending_row = std::move(text);
}

void FrameTrace::end_row(uint64_t present_id, bool window_focused, std::optional<VblankTiming> vblank)
{
    if (!m_open)
        return;
    std::optional<nlohmann::json> control;
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending_row)
            return;
        auto row = std::move(*m_pending_row);
        m_pending_row.reset();
        row += fmt::format(",{:.3f},{},{},", m_clock.now_ms(), window_focused ? "true" : "false", present_id);
        if (vblank)
            row += fmt::format("{:.3f},{:.4f},{}", vblank->vblank_ms, vblank->period_ms, vblank->refresh);
        else
            row += ",,";
        row += "\n";
        m_main->write(row);
        // The control callback runs after the mutex is released, so it does not run under the
        // trace lock.
        control = std::exchange(m_pending_control, std::nullopt);
    }
    if (control && m_write_control)
        m_write_control(std::move(*control));
}

void FrameTrace::write_presented_rows(std::span<PresentEvent const> events)
{
    if (!m_open)
        return;
    std::lock_guard lock(m_mutex);
    for (auto const& event : events)
        m_presented->write(
            fmt::format("{},{}\n", event.frame_id, event.timed ? fmt::format("{:.3f}", event.time_ms) : std::string()));
}

void FrameTrace::trace_repel(uint16_t player, uint32_t spawn_tick, uint32_t animation_frame)
{
    if (!m_open)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_pending_control)
        return;
    // A repel is added only while a control record is pending and that record already holds an
    // array under "repels".
    auto& repels = (*m_pending_control)["repels"];
    if (!repels.is_array())
        return;
    repels.push_back(
        nlohmann::json { { "animation_frame", animation_frame }, { "player", player }, { "spawn_tick", spawn_tick } });
}

uint64_t FrameTrace::rows() const
{
    std::lock_guard lock(m_mutex);
    return m_rows;
}

void FrameTrace::flush()
{
    if (!m_open)
        return;
    std::lock_guard lock(m_mutex);
    m_main->flush();
    m_presented->flush();
}

DrawTrace::DrawTrace(std::unique_ptr<platform::TraceFile> file, base::Clock const& clock)
    : m_file(std::move(file))
    , m_clock(clock)
{
    // The header is written once, at construction.
    if (m_file)
        m_file->write(DRAW_TRACE_HEADER);
}

void DrawTrace::write_row(DrawnPlayer const& p, uint32_t sim_tick, double phase)
{
    // Players without a valid position produce no row. m_frame counts end_frame calls.
    if (!m_file || !p.position_valid)
        return;
    std::lock_guard lock(m_mutex);
    m_file->write(fmt::format("{},{:.3f},{},{:.4f},{},{},{},{},{},{},{},{},{},{},{},{},{}\n", m_frame, m_clock.now_ms(),
        sim_tick, phase, p.player, p.is_self ? "true" : "false", p.x, p.y, p.off_x, p.off_y, p.step_x, p.step_y,
        p.vel_x, p.vel_y, p.px, p.py, optional_number(p.bounce_tick)));
}

void DrawTrace::end_frame()
{
    if (!m_file)
        return;
    std::lock_guard lock(m_mutex);
    ++m_frame;
    // Flushes once every 32 frames.
    if (m_frame % 32 == 0)
        m_file->flush();
}

void DrawTrace::flush()
{
    if (!m_file)
        return;
    std::lock_guard lock(m_mutex);
    m_file->flush();
}

std::pair<std::unique_ptr<platform::TraceFile>, std::unique_ptr<platform::TraceFile>> open_frame_trace_files(
    std::optional<std::string> const& path)
{
    auto main = platform::open_trace_file(path);
    if (!main)
        return {};
    main->write(FRAME_TRACE_HEADER);
    // The presented-frames file's path is the frame path plus ".presented.csv".
    auto presented = platform::open_trace_file(*path + ".presented.csv");
    if (!presented)
        return {};
    presented->write(PRESENTED_TRACE_HEADER);
    return { std::move(main), std::move(presented) };
}

namespace {

struct ProcessTraces {
    FrameTrace frame;
    DrawTrace draw;
};

// Set once and never cleared.
std::atomic<ProcessTraces*> g_process_traces { nullptr };

bool install_process_traces(std::unique_ptr<ProcessTraces> traces)
{
    ProcessTraces* expected = nullptr;
    // The first install wins. A loser's traces are destroyed when `traces` goes out of scope.
    if (!g_process_traces.compare_exchange_strong(expected, traces.get()))
        return false;
    // Leaked on purpose: rows may still be written while statics are destroyed at exit.
    (void)traces.release();
    return true;
}

ProcessTraces& process_traces()
{
    if (auto* traces = g_process_traces.load(std::memory_order_acquire))
        return *traces;
    (void)install_process_traces(std::unique_ptr<ProcessTraces>(new ProcessTraces {
        FrameTrace(nullptr, nullptr, base::process_clock(), {}), DrawTrace(nullptr, base::process_clock()) }));
    return *g_process_traces.load(std::memory_order_acquire);
}

}

bool open_process_traces(std::optional<std::string> const& frame_path, std::optional<std::string> const& draw_path,
    std::function<void(nlohmann::json)> write_control)
{
    // Fails once any traces exist, including the closed ones that a prior process_frame_trace or
    // process_draw_trace call installed, so this must run before the first use.
    if (g_process_traces.load(std::memory_order_acquire) != nullptr)
        return false;
    auto [main, presented] = open_frame_trace_files(frame_path);
    // Logged only when both frame files opened.
    if (main && presented)
        FRAME_TRACE_LOG.info("frame trace → {}", *frame_path);
    auto draw = platform::open_trace_file(draw_path);
    if (draw)
        FRAME_TRACE_LOG.info("draw trace → {}", *draw_path);
    return install_process_traces(std::unique_ptr<ProcessTraces>(new ProcessTraces {
        FrameTrace(std::move(main), std::move(presented), base::process_clock(), std::move(write_control)),
        DrawTrace(std::move(draw), base::process_clock()) }));
}

FrameTrace& process_frame_trace() { return process_traces().frame; }

DrawTrace& process_draw_trace() { return process_traces().draw; }

}
