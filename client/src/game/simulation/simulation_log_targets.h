// The log targets of the simulation, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::simulation {

/// The flag table (flag/).
inline constexpr base::LogTarget FLAG_LOG { "quellix::flag" };
/// Prize generation, pickup and granting (prize/).
inline constexpr base::LogTarget PRIZE_LOG { "quellix::prize" };
/// The own ship's tick, actions and hits (ship_controller/).
inline constexpr base::LogTarget SHIP_CONTROLLER_LOG { "quellix::ship_controller" };
/// The spectator's tick (spectate_controller/).
inline constexpr base::LogTarget SPECTATE_CONTROLLER_LOG { "quellix::spectate_controller" };

}
