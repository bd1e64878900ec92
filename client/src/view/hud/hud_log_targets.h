// The log targets of the HUD, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::hud {

/// The radar's pictures built away from the frame.
inline constexpr base::LogTarget RADAR_PICTURES_LOG { "quellix::hud::radar_pictures" };

}
