// The log targets of the simulation's input, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::sim_input {

/// Simulation-side input: keys to actions, the chat line's and the select box's keys.
inline constexpr base::LogTarget SIM_INPUT_LOG { "quellix::sim_input" };

}
