// The log targets of the latency probe, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::native_latency {

/// The latency probe's start and its file.
inline constexpr base::LogTarget NATIVE_LATENCY_LOG { "quellix::native_latency" };

}
