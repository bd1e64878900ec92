// The log targets of the WebTransport client, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::net {

/// The WebTransport client session.
inline constexpr base::LogTarget WEBTRANSPORT_CLIENT_LOG { "quellix::net::webtransport_client" };

}
