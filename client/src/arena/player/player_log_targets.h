// The log targets of the player table, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::player {

/// The player table.
inline constexpr base::LogTarget PLAYER_LOG { "quellix::player" };

}
