// The log targets of the platform library, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::platform {

/// File writes and traces, the zone file cache, links opened and the quit signals.
inline constexpr base::LogTarget PLATFORM_LOG { "quellix::platform" };
/// Desktop notifications: the process-wide state, its worker and the libnotify backend.
inline constexpr base::LogTarget TOAST_LOG { "quellix::os_notify::toast" };

}
