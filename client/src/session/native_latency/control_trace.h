// The control trace: a file of JSON lines that follows each control input of the own ship from the window to the
// tick that applies it and the frame that shows it, and checks one-tick forecasts of the own ship against what
// the next tick did. Only measurement runs of the latency probe in the offline tutorial write it.
//
// Threads: one ControlTrace per process, opened by the entry at start; its mutex keeps every line whole, whichever
// thread writes (the simulation thread: input, tick and forecast records; the main thread: frame, dispatch and
// window records; the probe's thread: synthetic keys). The World's trace block is changed only by the simulation
// thread. Record ids come from one atomic counter, so they are unique across threads.
#pragma once

#include "base/clock.h"
#include "input/key_map.h"
#include "native_latency/trace_types.h"
#include "platform/trace_file.h"
#include "session/client.h"
#include "session/held_actions.h"
#include "session/world.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quellix::native_latency {

class ControlTrace {
public:
    /// A trace into `file` (none: closed, every record dropped), stamped by `clock`.
    ControlTrace(std::unique_ptr<platform::TraceFile> file, base::Clock const& clock);

    bool open() const { return m_file != nullptr; }
    /// Sets "t_ms" (replacing any) and appends the record's compact text and a line feed.
    void write(nlohmann::json record);
    void flush();
    /// The next input or forecast id; the first is 1.
    uint64_t next_id() { return m_next_id.fetch_add(1); }
    double now_ms() const { return m_clock.now_ms(); }

private:
    std::mutex m_mutex;
    std::unique_ptr<platform::TraceFile> m_file;
    base::Clock const& m_clock;
    std::atomic<uint64_t> m_next_id { 1 };
};

/// The file a process's trace opens: the control trace's `path`, and only while the probe is asked for (`probe`).
std::unique_ptr<platform::TraceFile> open_control_trace_file(bool probe, std::optional<std::string> const& path);

/// Gives the process's trace its file (none: closed). The entry calls it once at start, before any thread writes;
/// false, and the file dropped, when the process's trace was in use already.
bool open_process_control_trace(std::unique_ptr<platform::TraceFile> file);
/// The process's trace: the one opened at start, else a closed one.
ControlTrace& process_control_trace();
/// Shorthands on the process's trace.
void write_control_trace_record(nlohmann::json record);
void flush_control_trace();

/// The mask of a held-action set.
ControlMask control_mask(uint64_t actions);

/// A pose object, or null.
nlohmann::json trace_pose(player::Player const* player);

/// One input event reached the simulation; `source` is a synthetic key's id and posting time.
void trace_input_received(ControlTrace& trace, session::World& world, double received_ms,
    std::optional<std::pair<uint64_t, double>> source, ControlMask before, ControlMask after);
/// Once per tick, after the controllers and the player update: repel spawns, inputs applied, forecast results.
void trace_forecast_check(ControlTrace& trace, session::World& world, input::ActionSets const& input);
/// A forecast taken (with its sample, when one was possible).
void trace_forecast(ControlTrace& trace, session::World& world, input::ActionSets const& input,
    std::optional<ForecastSample> const& sample, bool prediction_enabled);

/// Once per client tick: the probe's tick rows and the forecast check on the process's trace (the client tick's
/// hook, installed by the simulation host).
void write_tick_records(session::Client& client, session::SimInput const& input);

/// The own ship as the renderer drew it this frame from a local preview, when it did.
struct FramePreview {
    bool active { false };
    int32_t x { 0 };
    int32_t y { 0 };
    player::PlayerId player { player::NO_PLAYER };
    uint8_t direction { 0 };
};

/// The "submitted_frame" record of frame `frame` (not written; the frame trace writes it after the present), or
/// none without a tutorial or an open trace.
std::optional<nlohmann::json> trace_frame_sample(
    ControlTrace& trace, session::World const& world, FramePreview const& preview, uint64_t frame);

}
