// The log targets of the zone protocol, each declared once for every source that writes to it. They lie in packet/,
// the library's lowest folder, so that the packet layer reaches them as the connection does.
#pragma once

#include "base/log.h"

namespace quellix::net {

/// The connection, with its lower half, the link, and its clock synchronisation.
inline constexpr base::LogTarget CONNECTION_LOG { "quellix::net::connection" };
/// Reliable delivery and reassembly.
inline constexpr base::LogTarget SEQUENCER_LOG { "quellix::net::packet::sequencer" };
/// The file stream's frames.
inline constexpr base::LogTarget STREAM_FRAMES_LOG { "quellix::net::stream_frames" };

}
