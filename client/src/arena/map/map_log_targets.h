// The log targets of the map, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::map {

/// Reading level files.
inline constexpr base::LogTarget MAP_LOG { "quellix::map" };

}
