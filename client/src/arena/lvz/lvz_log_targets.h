// The log targets of the lvz archives and objects, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::lvz {

/// Reading lvz archives, their objects at run time, and the game view's textures of their images.
inline constexpr base::LogTarget LVZ_LOG { "quellix::lvz" };

}
