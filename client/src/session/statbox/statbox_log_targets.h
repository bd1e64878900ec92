// The log targets of the statbox, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::statbox {

/// The statbox.
inline constexpr base::LogTarget STATBOX_LOG { "quellix::statbox" };

}
