// The log targets of the sign-in service's requests, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::identity {

/// The sign-in service's requests and their answers.
inline constexpr base::LogTarget IDENTITY_LOG { "quellix::identity" };

}
