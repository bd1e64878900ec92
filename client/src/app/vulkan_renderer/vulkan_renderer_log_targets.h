// The log targets of the application's renderer, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::app {

/// The bench harness's report.
inline constexpr base::LogTarget BENCH_APP_LOG { "quellix::app::bench_app" };

}
