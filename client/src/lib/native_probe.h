// The input latency probe on the application: its thread posts through the event loop's proxy, and the
// application's dispatch rows, update counter, dispatch-mode records and finish reach the probe's CSV and the
// control trace.
#pragma once

#include "lib/event_loop.h"
#include "lib/seams.h"

#include <memory>

namespace quellix::lib {

/// The probe when QUELLIX_NATIVE_PROBE asks for it and the tutorial runs; none otherwise (the seam's factory).
std::unique_ptr<NativeProbe> start_app_native_probe(EventLoopProxy proxy, bool tutorial);

/// QUELLIX_NATIVE_DISPATCH as a dispatch mode: "late" 2, "double" 1, anything else 0; 0 without the probe.
uint8_t native_dispatch_mode(std::optional<std::string> const& probe, std::optional<std::string> const& dispatch);

}
