// What the session hands to parts of the program that come later: the notifications of received chat for the
// desktop. A session without them (the default) hands nothing.
#pragma once

#include "chat/chat_state.h"

#include <functional>

namespace quellix::session {

/// Called on the simulation thread with what a received chat message asks the application to show away from
/// the chat (a private message, a match prompt); the application moves it to its own thread.
using ChatNotificationHandler = std::function<void(chat::ChatNotification const&)>;

}
