// Diagnostics and switches of the simulation host: the simulation trace (QUELLIX_SIM_TRACE, a CSV file with a
// row per step and per applied command), the trace drive that steers the own ship by itself for reproducible
// traces (QUELLIX_TRACE_DRIVE, QUELLIX_TRACE_THRUST_S), and the switches the simulation reads once per process.
//
// Threads: the trace writer and the drive are shared by every thread that steps a session or applies its
// commands; each keeps its state behind its own poisonable mutex and writes a row whole under it, so rows never
// interleave. The switches are read once, under a one-time initialisation, and freely afterwards.
#pragma once

#include "base/clock.h"
#include "persistence/game_settings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quellix::session {
struct Client;
}
namespace quellix::sim_input {
struct SimInput;
}

namespace quellix::sim_trace {

/// The trace's first line.
inline constexpr std::string_view SIM_TRACE_HEADER = "pass,t_ms,ticks,packets_sent,rtt_ms\n";

/// The CSV trace of one file. The process's trace is `process_sim_trace`; tests make their own.
class SimTrace {
public:
    /// A trace into `path` (created or emptied), or a trace that writes nothing when `path` is none or cannot be
    /// created (silently: the simulation does not depend on it). The clock stamps the rows.
    SimTrace(std::optional<std::string> const& path, base::Clock const& clock);
    ~SimTrace();
    SimTrace(SimTrace const&) = delete;
    SimTrace& operator=(SimTrace const&) = delete;

    /// "pass,t_ms,ticks,packets_sent,rtt_ms": one row per step; the pass counts from 0.
    void write_step_row(uint32_t ticks, uint32_t packets_sent, uint32_t rtt_ms);
    /// "cmd,t_ms,latency_ms,": one row per applied command; the pass counter does not move.
    void record_dispatch_latency(double latency_ms);

private:
    struct State;
    std::unique_ptr<State> m_state;
    base::Clock const& m_clock;
    bool m_enabled { false };
};

/// The process's trace, created at its first use from QUELLIX_SIM_TRACE, on the process clock.
SimTrace& process_sim_trace();
/// Shorthands on the process's trace.
void write_sim_trace_row(uint32_t ticks, uint32_t packets_sent, uint32_t rtt_ms);
void record_dispatch_latency(double latency_ms);

/// What the trace drive does.
enum class DriveMode : uint8_t {
    None,
    /// Holds MoveRight from 1 s to 30 s.
    Pan,
    /// Asks for ship 1 at 1 s and thrusts from 3 s for the thrust time.
    Fly,
};

/// The drive mode of a QUELLIX_TRACE_DRIVE value: "pan", "fly", anything else none.
DriveMode parse_drive_mode(std::optional<std::string> const& value);

/// The trace drive of one session run. The process's drive is `process_trace_drive`.
class TraceDrive {
public:
    TraceDrive(DriveMode mode, double thrust_seconds);
    ~TraceDrive();
    TraceDrive(TraceDrive const&) = delete;
    TraceDrive& operator=(TraceDrive const&) = delete;

    /// Before the client tick: while the own player exists and its state flag is set, the drive holds its
    /// actions; the clock starts at the first such call.
    void apply(session::Client& client, sim_input::SimInput& input, double now_ms);

private:
    struct State;
    std::unique_ptr<State> m_state;
    DriveMode m_mode;
    double m_thrust_seconds;
};

/// The process's drive, from QUELLIX_TRACE_DRIVE and QUELLIX_TRACE_THRUST_S (default 2 s).
TraceDrive& process_trace_drive();
/// The process's drive on the session's clock.
void apply_trace_drive(session::Client& client, sim_input::SimInput& input);

// The switches, each read once per process.

/// Coalesced wake-ups of the event loop: on unless QUELLIX_COALESCE_SIM_WAKE is exactly "0".
bool coalesce_sim_wake();
/// QUELLIX_LOCAL_INPUT_PREDICTION: on only when exactly "1".
bool local_input_prediction();

}
