// The input latency probe on the application: its thread posts through the event loop's proxy, and the
// application's dispatch rows, update counter, dispatch-mode records and finish reach the probe's CSV and the
// control trace.
#pragma once

#include "app_events/app_event.h"
#include "launch/launch_config.h"
#include "native_latency/native_probe.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quellix::app {

/// The running probe as the application holds it: what the application counts and writes reaches the probe's
/// CSV and the control trace.
class AppNativeProbe final {
public:
    /// `trace` (the process's when none) takes the application's records and outlives the probe.
    explicit AppNativeProbe(native_latency::ProbeHandle handle, native_latency::ControlTrace* trace = nullptr);

    void count_update();
    /// A record of the frame dispatch `kind`, naming the dispatch's token (a cancellation names none).
    void control_trace(std::string_view kind, uint64_t token);
    /// Writes out what the control trace holds.
    void flush_control_trace();
    void write_dispatch_row(std::array<uint8_t, 32> const& record);
    /// Stops the probe's thread and writes its counters.
    void finish();

private:
    native_latency::ControlTrace& trace();
    native_latency::ProbeHandle m_handle;
    native_latency::ControlTrace* m_trace;
};

/// The probe when the launch environment names its CSV and the launch runs the tutorial; none otherwise (the seam's
/// start). The launch environment gives the CSV's path and the thread's settings; `start` the clock, the control
/// trace and the CSV's installation (the process's by default).
std::unique_ptr<AppNativeProbe> start_app_native_probe(
    EventLoopProxy proxy, LaunchConfig const& launch, native_latency::ProbeStart start = {});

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

/// QUELLIX_NATIVE_DISPATCH as a dispatch mode: "late" Late, "double" Double, anything else Off; Off without the
/// probe.
DispatchMode native_dispatch_mode(std::optional<std::string> const& probe, std::optional<std::string> const& dispatch);

}
