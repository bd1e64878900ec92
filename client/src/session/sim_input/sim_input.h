// Simulation-side input: the window's key and text events, as the simulation host applies them between two
// steps, turned into the held and pressed action sets the controllers read, the chat input line's editing and
// scrolling, the select box's keys and the chat macros. Runs on the thread that owns the session (the simulation
// thread, or the main thread with an inline host); nothing here is locked.
#pragma once

#include "input/key_code.h"
#include "input/key_map.h"
#include "input/keybind.h"
#include "session/held_actions.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::session {
struct Client;
struct World;
}

namespace quellix::sim_input {

using KeySet = std::bitset<input::KEY_CODE_COUNT>;

/// The keyboard as the simulation keeps it.
struct SimInput {
    /// The sets the client tick reads: held, effective and pressed actions, held and pressed modifiers.
    session::SimInput actions;
    input::KeyMap key_map;
    KeySet held_keys;
    /// For each held key that contributes, the held-acting actions it contributes now.
    std::array<std::vector<input::InputAction>, input::KEY_CODE_COUNT> key_actions {};
    /// Held keys whose press the chat used (opening it, scrolling it, a macro): they act no more until released.
    KeySet consumed_keys;
    /// The next typed text belongs to a key press that already did something; cleared by every key press and by
    /// the step's end (end_step_latch).
    bool swallow_text { false };
    /// The last key press typed text that the application hands on next, as a command of its own.
    bool text_pending { false };
};

/// The window's modifier state bits.
inline constexpr uint32_t WINDOW_SHIFT = 4;
inline constexpr uint32_t WINDOW_CONTROL = 32;
inline constexpr uint32_t WINDOW_ALT = 256;

/// Rows the select box shows, and a shifted arrow's step.
inline constexpr std::size_t SELECT_BOX_PAGE = 15;
/// Bytes of a macro's text sent at most.
inline constexpr std::size_t MACRO_TEXT_BYTES = 249;

/// The step's end: the latch is lifted, unless the text of the last key press has still to come. The text follows
/// its key as a separate command, and a step can fall between the two; lifted there, the latch would let a bound
/// letter's text onto the chat line.
void end_step_latch(SimInput& input);

/// A new record with the player's bindings, entered in list order.
SimInput new_sim_input(std::span<input::Keybind const> bindings);

/// One key event. `text` is the character the window gave with it; `menu_open` says the in-game menu is open
/// and did not use the key.
void apply_key_event(SimInput& input, session::Client& client, input::KeyCode key, bool pressed,
    std::optional<std::string_view> text, bool menu_open);

/// One text event: a character, Enter as "\r", Backspace as "\b".
void apply_text_event(SimInput& input, session::Client& client, std::string_view text);

/// The window's modifier state changed: modifier families it no longer holds are released.
void apply_modifiers(SimInput& input, session::Client& client, uint32_t state);

/// Focus loss: every key released, nothing held, the next text swallowed.
void release_all_keys(SimInput& input, session::Client& client);

/// Typed text goes to the chat line: it is open, or chat is allowed and no key opens it.
bool chat_takes_text(input::KeyMap const& key_map, session::World const& world);

/// The chat's part of an Escape pressed with no menu on the screen, one step a press: the history view is left
/// (the line closed, the view back at its newest line); else an open line closes, its text kept; else a line typed
/// with no key to open it, which only its text keeps on the screen, closes emptied. False when the chat had nothing
/// to undo: the press is the in-game menu's.
bool chat_escape(input::KeyMap const& key_map, session::World& world);

/// The held actions again from the held keys (after a change of keys, modifiers or the chat line).
void recompute_held_actions(SimInput& input, std::size_t chat_text_bytes, bool chat_open, bool pressed);

/// Chooses the select box's row (Enter): false when the chat has the keyboard or no box is shown. The box
/// closes in every other case.
bool pick_select_box_row(session::Client& client);

/// Sends a macro's text as a typed line (at most MACRO_TEXT_BYTES bytes of it).
void send_macro_text(session::Client& client, std::string_view text);

}
