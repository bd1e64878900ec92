// The log targets of the simulation host, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::sim_host {

/// The simulation host, its step and its packet reader.
inline constexpr base::LogTarget SIM_HOST_LOG { "quellix::sim_host" };

}
