// The log targets of the persisted files, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::persistence {

/// Loading and saving the config and session files.
inline constexpr base::LogTarget PERSISTENCE_LOG { "quellix::persistence" };

}
