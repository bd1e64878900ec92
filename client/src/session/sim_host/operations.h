// The operations the application asks of a session's simulation, one plain record each, and the one place each
// is carried out (apply_operation, on the side that owns the simulation state, between two steps). The host's
// send carries them (sim_host.h): a threaded host hands them to its thread, a local host applies them at once.
// A new operation is a record here, listed in Operation, and its handler in operations.cpp.
#pragma once

#include "chat/chat_text.h"
#include "input/key_code.h"
#include "input/keybind.h"
#include "session/chat_commands.h"
#include "session/client.h"
#include "statbox/statbox.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quellix::sim_host {

struct SimState;

/// A probe dispatch record.
using DispatchRecord = std::array<uint8_t, 32>;

namespace op {
/// The chat line closes and its text is dropped.
struct CloseChatInput { };
/// The simulation's key map becomes exactly these bindings.
struct SetKeybinds {
    std::vector<input::Keybind> bindings;
};
/// A command for the tutorial's director ("advance", "skip", ...); nothing without a tutorial.
struct TutorialNotify {
    std::string text;
};
/// The lines as centre messages in the colour of notices, up for TIMED_NOTICE_TICKS.
struct ShowNotice {
    std::vector<std::string> lines;
};
/// One key event for the simulation.
struct KeyEvent {
    input::KeyCode key { input::KeyCode::Backquote };
    bool pressed { false };
    /// The in-game menu was open and did not use the key.
    bool menu_open { false };
    /// Process clock when the window saw it.
    double time_ms { 0.0 };
    std::optional<std::string> text;
    /// A synthetic key of the latency probe: its id and posting time.
    std::optional<std::pair<uint64_t, double>> probe;
};
/// The own banner (none clears it).
struct SetBanner {
    std::optional<std::vector<uint8_t>> banner;
};
/// Asks the zone for its arena list; the tutorial, which has no zone, answers that it has no other arena.
struct RequestArenaList { };
/// The text of the key being handled is not typed.
struct SetInputLatch { };
/// Says why the customisation menu does not open: the chat outside the spectator's seat, a timed message in the
/// tutorial, which has no zone to own cosmetics of.
struct RefuseCustomize { };
/// The screen geometry: the view's rectangles, anchor words and sizes.
struct UpdateViewLayout {
    session::ViewLayout layout;
};
struct SetMacros {
    std::vector<std::string> macros;
};
/// The customisation menu's question to the zone about the player's cosmetics.
struct RequestCosmetic {
    session::CosmeticRequest request;
};
/// The statbox is shown again; with `auto_hide` it hides itself after its display time. A tutorial lesson that
/// hides the statbox says so instead.
struct SetStatboxMode {
    bool auto_hide { false };
};
/// The private chat channels, sent to the zone.
struct SendChannels {
    std::vector<std::string> channels;
};
struct CloseSelectBox { };
/// Control+V: when the chat takes typed text, the clipboard's text (none: an empty clipboard) is added to its line
/// and the key's own text is not typed; otherwise `key` goes on to the game as any other key. Decided here rather
/// than by the application, whose World may not yet show the line that a key just before opened.
struct Paste {
    std::optional<std::string> text;
    KeyEvent key;
};
/// Text the keyboard typed, which the simulation's input routes.
struct TextInput {
    std::string text;
};
/// The statbox's list in this mode.
struct RebuildStatbox {
    statbox::StatboxMode mode { statbox::StatboxMode::Names };
};
/// A modifier key went down or up (other keys change nothing).
struct SetControlKey {
    bool pressed { false };
    input::KeyCode key { input::KeyCode::Backquote };
};
/// The tutorial's release; `on` also marks the session's mode record released.
struct SetTutorialSlowmo {
    bool on { false };
};
/// The chat scrolled by this many lines (back is positive).
struct SetChatScroll {
    int32_t delta { 0 };
};
struct RequestShipChange {
    uint8_t ship { 0 };
};
/// The window's modifier state.
struct ModifiersChanged {
    uint32_t state { 0 };
};
/// Escape pressed with no menu on the screen: the chat takes its one step (sim_input::chat_escape), or, when it had
/// nothing to undo, the application is told the press is the in-game menu's. Every Escape is answered (an
/// EscapeAnswered event), so that the application knows when the keys after it may be routed. Decided here, where
/// every key and text sent before has been taken: the application's World may trail them by a step or more.
struct Escape {
    /// Handed back in the answer, so that an answer the application gave up waiting for is known as such.
    uint32_t id { 0 };
};
/// A dispatch record of the latency probe.
struct RecordDispatch {
    DispatchRecord record {};
};
/// The renderer's two view-anchor words: the chat's scroll limit and wrap width.
struct SetViewAnchor {
    uint32_t scroll_limit { 0 };
    uint32_t wrap_width { 0 };
};
/// The pointer's chat selection and its text.
struct SetChatSelection {
    chat::ChatSelection selection;
    std::string text;
};
/// The selection goes (after a copy).
struct ClearChatSelection { };
/// The chat's view mode (chat::CHAT_VIEW_NORMAL, _EXPANDED or _HIDDEN); hidden whatever the mode while
/// `chat_hidden`. Nothing in the application asks for another mode yet: the chat is drawn in the normal one.
struct SetChatViewMode {
    uint8_t mode { 0 };
    bool chat_hidden { false };
};
/// Every held key is let go (the window lost the focus, a menu opened).
struct ClearInput { };
/// Escape on the game menu that the tutorial's lesson holds open: the tutorial's answer, as its other menu keys get.
struct RefuseMenuClose { };
}

using Operation = std::variant<op::CloseChatInput, op::SetKeybinds, op::TutorialNotify, op::ShowNotice, op::KeyEvent,
    op::SetBanner, op::RequestArenaList, op::SetInputLatch, op::RefuseCustomize, op::UpdateViewLayout, op::SetMacros,
    op::RequestCosmetic, op::SetStatboxMode, op::SendChannels, op::CloseSelectBox, op::Paste, op::TextInput, op::Escape,
    op::RebuildStatbox, op::SetControlKey, op::SetTutorialSlowmo, op::SetChatScroll, op::RequestShipChange,
    op::ModifiersChanged, op::RecordDispatch, op::SetViewAnchor, op::SetChatSelection, op::ClearChatSelection,
    op::SetChatViewMode, op::ClearInput, op::RefuseMenuClose>;

/// Carries out one operation on the state, on the thread that owns it.
void apply_operation(SimState& state, Operation operation);

/// The text of the refusal to customize outside the spectator's seat.
inline constexpr std::string_view CUSTOMIZE_REFUSAL = "You must be spectating (Esc + S) to customize.";
/// The tutorial's answers to the in-game menu's keys that need a zone, or a part of the HUD its lesson hides. The
/// refusal above would send the player to the spectator's seat, which the tutorial refuses in turn.
inline constexpr std::string_view TUTORIAL_CUSTOMIZE_MESSAGE = "Customization needs a zone; the tutorial has none.";
inline constexpr std::string_view TUTORIAL_ARENA_MESSAGE = "The tutorial has no other arena.";
inline constexpr std::string_view TUTORIAL_STATBOX_MESSAGE = "This lesson hides the statbox.";

}
