// The log targets of the sign-in screen, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::login_form {

/// The sign-in screen's drawing.
inline constexpr base::LogTarget LOGIN_FORM_LOG { "quellix::login_form" };

}
