// The session operations the simulation side calls that the client session's own modules carry out (chat
// commands, ship and cosmetic requests, the tutorial). They are the client's own by default; tests replace them
// to watch the calls. An empty hook does nothing.
//
// Threads: installed once, before any session starts (or by a test); read under a mutex by the thread that
// steps a session.
#pragma once

#include <cstdint>
#include <string_view>

namespace quellix::session {
struct Client;
}
namespace quellix::chat {
struct ChatCommand;
}

namespace quellix::sim_input {

struct SessionHooks {
    /// A chat command that a submitted line gave (frequency, arena, the settings commands, ignore).
    void (*run_chat_command)(session::Client&, chat::ChatCommand const&) { nullptr };
    /// The player asks for a ship (1 to 8) or the spectator's seat (arena_settings::SPECTATOR_SHIP), under the
    /// ship change rules.
    void (*request_ship_change)(session::Client&, uint8_t ship) { nullptr };
    /// The customization menu's code and value.
    void (*request_cosmetic)(session::Client&, uint32_t code, uint32_t value) { nullptr };
    /// A command for the running tutorial's director.
    void (*tutorial_command)(session::Client&, std::string_view text) { nullptr };
};

/// Replaces the hooks.
void set_session_hooks(SessionHooks hooks);
/// The hooks in force.
SessionHooks session_hooks();

}
