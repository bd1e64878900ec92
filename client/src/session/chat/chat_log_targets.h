// The log targets of the chat, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::chat {

/// The input line's submissions and the chat log file's writes (its opening is the program's own, base::QUELLIX_LOG).
inline constexpr base::LogTarget CHAT_LOG { "quellix::chat" };

}
