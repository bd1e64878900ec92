// The decisions of the frame loop, as plain functions of their inputs: how long to wait before a paced frame
// and whether to start acquiring first, and when the frame after a handled one is due.
#pragma once

#include <cstdint>
#include <optional>

namespace quellix::app {

/// A present deadline further away than this is waited for only this long.
inline constexpr double PACING_WAIT_CAP_MS = 100.0;
/// A deadline this close or closer is not waited for.
inline constexpr double PACING_MIN_WAIT_MS = 0.25;
/// How long before the deadline the surface image is acquired when none is held.
inline constexpr double ACQUIRE_LEAD_MS = 8.0;
/// Frame spacing under a present mode that does not wait for the display.
inline constexpr double UNSYNCED_FRAME_MS = 5.0;
/// The retry after an acquisition that gave nothing.
inline constexpr double ACQUIRE_RETRY_MS = 16.0;

struct PacingStep {
    /// Start the acquisition now, before waiting.
    bool acquire_now { false };
    /// Wait this long before drawing; none: draw now.
    std::optional<double> wait_ms;
    bool operator==(PacingStep const&) const = default;
};

/// What to do `delta_ms` before the present deadline (capped at 100 ms): nothing within a quarter of a
/// millisecond; with a drawable held, wait the whole delta; without one, wait until 8 ms before it, or start
/// acquiring now and wait the delta when it is 8 ms or less away.
PacingStep pacing_step(double delta_ms, bool drawable_held);

enum class NextFrame : uint8_t {
    /// No frame is requested (the next uncovering or resize asks for one).
    None,
    AtOnce,
    /// UNSYNCED_FRAME_MS later.
    Unsynced,
    /// ACQUIRE_RETRY_MS later.
    Retry,
};

/// The frame after a handled one, by the first rule that applies: covered and not free-running, none;
/// free-running, at once; the last acquisition failed, the retry; not vertically synchronised, at once with the
/// frame rate unlocked, else 5 ms later; otherwise at once.
NextFrame next_frame(bool occluded, bool free_running, bool acquire_failed, bool vsynced, bool unlock_fps);

}
