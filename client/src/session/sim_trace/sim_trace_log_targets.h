// The log targets of the simulation trace, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::sim_trace {

/// The simulation trace, the trace drive and the simulation's switches.
inline constexpr base::LogTarget SIM_TRACE_LOG { "quellix::sim_trace" };

}
