// The process's session hooks.
#include "sim_input/session_hooks.h"

#include "session/chat_commands.h"
#include "session/tutorial_session.h"

#include <mutex>

namespace quellix::sim_input {

namespace {

// The session's own operations; a failed send is logged where it happens.
SessionHooks client_hooks()
{
    // Each field gets a lambda without captures, which converts to the plain function pointer the
    // field holds. Results of the ship and cosmetic requests are dropped here, because a failed
    // send is logged where it happens.
    SessionHooks hooks;
    hooks.run_chat_command
        = [](session::Client& client, chat::ChatCommand const& command) { session::run_chat_command(client, command); };
    hooks.request_ship_change
        = [](session::Client& client, uint8_t ship) { (void)session::request_ship_change(client, ship); };
    // The hook's 32-bit code is narrowed to uint8_t, so only its low eight bits reach the request.
    hooks.request_cosmetic = [](session::Client& client, uint32_t action, uint32_t cosmetic_id) {
        (void)session::request_cosmetic(client, static_cast<uint8_t>(action), cosmetic_id);
    };
    hooks.tutorial_command
        = [](session::Client& client, std::string_view text) { session::tutorial_command(client, text); };
    return hooks;
}

// The mutex orders set_session_hooks against the stepping thread's reads. g_hooks starts as the
// client's own hooks during static initialisation, before any set_session_hooks call.
std::mutex g_mutex;
SessionHooks g_hooks = client_hooks();

}

void set_session_hooks(SessionHooks hooks)
{
    std::lock_guard lock(g_mutex);
    g_hooks = hooks;
}

// Returns a copy taken under the lock, so the caller calls the hooks without holding it, and a
// later replacement does not change hooks already fetched.
SessionHooks session_hooks()
{
    std::lock_guard lock(g_mutex);
    return g_hooks;
}

}
