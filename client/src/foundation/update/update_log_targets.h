// The log targets of the updates, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::update {

/// The release feed and its packages, the update check, and the entry's start of an updated version.
inline constexpr base::LogTarget UPDATE_LOG { "quellix::update" };

}
