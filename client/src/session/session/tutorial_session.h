// The offline tutorial inside a session: the director lives in the World (so every snapshot carries it), the
// tick runs its steps (session_steps.h), and the application reaches it through these two calls, which the
// simulation host makes on the simulation thread.
#pragma once

#include <string_view>

namespace quellix::session {

struct Client;

/// A tutorial command posted by the application (a tutorial text): "skip", "advance", "pause" and the others.
/// Nothing happens without a tutorial.
void tutorial_command(Client& client, std::string_view command);

/// The own pilot sent a non-empty chat line: the chat lesson is met and the companion answers. The chat input
/// calls it after each sent line while a tutorial runs; nothing happens without a tutorial.
void tutorial_greeting(Client& client);

}
