// The measurement records the World carries for the input latency probe and the control trace: probe records,
// the control trace's block (latest inputs, the forecast checkpoint, what waits for the next tick) and the
// one-tick forecast of the own ship. Plain values, copied with every snapshot.
#pragma once

#include "player/player.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace quellix::session {

/// One numbered event of the latency probe: its id, and when it was posted on the process clock. The posting
/// time is also the start of every elapsed time measured for it, so creation and latency share one clock.
struct ProbeRecord {
    uint64_t id { 0 };
    double posted_ms { 0.0 };

    bool operator==(ProbeRecord const&) const = default;
};

/// The record as the event loop carries it (32 bytes: id, posting time, the rest zero).
using ProbeRecordBytes = std::array<uint8_t, 32>;
ProbeRecordBytes encode_probe_record(ProbeRecord const& record);
ProbeRecord decode_probe_record(ProbeRecordBytes const& bytes);

/// Records each of the World's probe queues holds at most; a newer one pushes out the oldest.
inline constexpr std::size_t WORLD_PROBE_QUEUE_RECORDS = 128;

/// Bits 0 to 4 are MoveLeft, MoveRight, MoveForward, MoveBackward and Afterburner, bit 5 is Repel.
using ControlMask = uint8_t;

/// Waiting ids and forecasts the control trace keeps at most; a newer one evicts the oldest (and says so).
inline constexpr std::size_t CONTROL_TRACE_QUEUE = 128;

struct ForecastCheckpoint {
    uint32_t tick { 0 };
    ControlMask controls { 0 };
    std::optional<uint64_t> latest_input;

    bool operator==(ForecastCheckpoint const&) const = default;
};

/// A forecast waiting for the tick that shows whether it held.
struct PendingForecast {
    std::optional<uint64_t> latest_input;
    uint64_t id { 0 };
    uint32_t tick { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    player::PlayerId player { player::NO_PLAYER };
    uint8_t direction { 0 };
    ControlMask controls { 0 };

    bool operator==(PendingForecast const&) const = default;
};

/// The control trace's state in the World; only the simulation thread changes it.
struct ControlTraceBlock {
    /// The latest input that changed the control mask, and the latest that pressed Repel.
    std::optional<uint64_t> latest_input_id;
    std::optional<uint64_t> repel_input_id;
    /// The last traced forecast; none before the first.
    std::optional<ForecastCheckpoint> forecast_checkpoint;
    std::deque<uint64_t> input_ticks_pending;
    std::deque<PendingForecast> forecasts_pending;

    bool operator==(ControlTraceBlock const&) const = default;
};

/// A one-tick forecast of the own ship (thousandths of a pixel; rotations in thousandths of a step).
struct ForecastSample {
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t end_x { 0 };
    int32_t end_y { 0 };
    int32_t start_rotation { 0 };
    /// From -20000 to 19999: the short way round.
    int32_t rotation_change { 0 };
    player::PlayerId player { player::NO_PLAYER };

    bool operator==(ForecastSample const&) const = default;
};

}
