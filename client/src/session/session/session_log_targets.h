// The log targets of the session, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::session {

/// The session: its login and arena entry, the dispatch of server packets, the tick, the arena's files, the position
/// reports, the weapon events and the chat commands.
inline constexpr base::LogTarget CLIENT_LOG { "quellix::client" };
/// The tutorial director's event lines, for people and scripts that follow a tutorial from its log.
inline constexpr base::LogTarget TUTORIAL_LOG { "quellix::tutorial" };

}
