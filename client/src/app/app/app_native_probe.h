// The input latency probe on the application: its thread posts through the event loop's proxy, and the
// application's dispatch rows, update counter, dispatch-mode records and finish reach the probe's CSV and the
// control trace.
#pragma once

#include "app/event_loop.h"
#include "app/seams.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace quellix::app {

/// The probe when QUELLIX_NATIVE_PROBE asks for it and the launch runs the tutorial; none otherwise (the seam's
/// factory).
std::unique_ptr<NativeProbe> start_app_native_probe(EventLoopProxy proxy, LaunchConfig const& launch);

/// The window switches from their variables' values (none: unset or not valid text). Focus and the largest
/// monitor take exactly "1"; the size takes "<width>x<height>" (a lower-case x, plain decimals) within
/// 640..7680 by 480..4320, and anything else is ignored.
ProbeWindowSwitches parse_probe_window_switches(std::optional<std::string> const& focus,
    std::optional<std::string> const& largest_monitor, std::optional<std::string> const& size);

/// Width times height in physical pixels.
uint64_t monitor_area(platform::Monitor const& monitor);

/// The monitor with the largest area; among equal areas the last in the list. None without monitors.
std::optional<platform::Monitor> largest_monitor(std::span<platform::Monitor const> monitors);

/// Where the probe puts its window on `monitor`: 100 pixels right of and below its origin, or (100, 100) when
/// the origin is unknown.
std::pair<int32_t, int32_t> probe_window_position(platform::Monitor const& monitor);

/// The log line naming the monitor the probe chose.
std::string selected_monitor_line(platform::Monitor const& monitor);

/// QUELLIX_NATIVE_DISPATCH as a dispatch mode: "late" 2, "double" 1, anything else 0; 0 without the probe.
uint8_t native_dispatch_mode(std::optional<std::string> const& probe, std::optional<std::string> const& dispatch);

}
