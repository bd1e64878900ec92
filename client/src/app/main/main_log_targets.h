// The log targets of the program's entry, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::main {

/// The entry's own records and the crash report.
inline constexpr base::LogTarget QUELLIXCLIENT_LOG { "quellixclient" };

}
