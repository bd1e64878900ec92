// Simulation-side input: keys to actions, the chat line's keys and text, the select box's keys and macros.
#include "sim_input/sim_input.h"

#include "base/font_text.h"
#include "chat/chat_input.h"
#include "chat/chat_macros.h"
#include "chat/chat_state.h"
#include "net/packet/c2s.h"
#include "select_box/select_box.h"
#include "session/chat_commands.h"
#include "session/client.h"
#include "session/tutorial_session.h"
#include "sim_input/sim_input_log_targets.h"
#include "simulation/timed_messages.h"

#include <algorithm>

namespace quellix::sim_input {

namespace {

using input::InputAction;
using input::KeyCode;

// Compared against the first byte of a text event in apply_text_event: the carriage return that
// Enter types and the backspace byte.
constexpr uint8_t BYTE_ENTER = 13;
constexpr uint8_t BYTE_BACKSPACE = 8;
constexpr simulation::TextColour ALREADY_IN_ARENA_COLOUR = simulation::TextColour::Yellow;
// A PublicChat row of the select box is sent directly only when its text starts with this prefix.
// Any other PublicChat row is appended to the chat line and submitted like a ChatLine row.
constexpr std::string_view SELECT_PREFIX = "?select ";

std::size_t index(KeyCode key) { return input::key_index(key); }

// Chat is allowed while no tutorial runs, once it is over, or from the lesson that shows the chat on.
bool chat_allowed(session::World const& world)
{
    // A tutorial that is not done blocks chat until its HUD mask shows the chat element.
    return !world.tutorial || world.tutorial->pace.done
        || tutorial::hud_shows(world.tutorial->hud_mask, tutorial::HudElement::Chat);
}

// While any key is bound to the Chat action, typed text does not open the line by itself. Only
// that key opens it, and only an open line takes text.
bool key_bound_to_chat(input::KeyMap const& map) { return !map.bindings_for_action(InputAction::Chat).empty(); }

bool control_held(SimInput const& input)
{
    return (input.actions.actions.modifiers & (input::MODIFIER_LCTRL | input::MODIFIER_RCTRL)) != 0;
}

uint32_t now_cs(session::Client const& client) { return client.clock.tick(); }

chat::ChatMacroContext macro_context(session::World const& world)
{
    chat::ChatMacroSources sources;
    sources.players = &world.players;
    sources.selected_id = world.statbox.selected_id;
    sources.view_x_tiles = world.camera.x_tiles;
    sources.view_y_tiles = world.camera.y_tiles;
    sources.tick = world.connection.tick;
    sources.last_killed = world.last_killed;
    sources.last_killer = world.last_killer;
    return chat::build_macro_context(sources);
}

// Submits the chat line as typed and runs the command it gave.
void submit_line(session::Client& client)
{
    auto& world = client.world;
    auto const command = chat::submit_chat_line(
        world.chat, client.sink, world.statbox.selected_id, world.players, macro_context(world), now_cs(client));
    // The chat lesson is met by a line the pilot sent to the others (a chat command is no greeting); the
    // companion answers.
    if (command.kind == chat::ChatCommand::Kind::Nothing) {
        session::tutorial_greeting(client);
        return;
    }
    session::run_chat_command(client, command);
}

// Rebuilds the held sets first. On a press it then ORs every action now attached to this key into
// the pressed bits. A key that recompute left without actions, because it is consumed, chat is
// open, or it is a text key while the line has text, adds nothing.
void refresh_key_actions(SimInput& input, std::size_t chat_bytes, bool chat_open, KeyCode key, bool pressed)
{
    recompute_held_actions(input, chat_bytes, chat_open, pressed);
    if (!pressed)
        return;
    for (auto action : input.key_actions[index(key)])
        input.actions.actions.pressed |= input::action_bit(action);
}

bool has_key_actions(SimInput const& input, KeyCode key) { return !input.key_actions[index(key)].empty(); }

// Arrow keys in a shown select box; false when no box is shown.
bool move_select_box(SimInput& input, session::World& world, int64_t direction)
{
    auto& box = world.statbox.select_box;
    if (!box)
        return false;
    // Set even for an empty box, so the arrow's text never reaches the chat line while a box is
    // shown.
    input.swallow_text = true;
    if (box->entries.empty())
        return true;
    bool const shifted = (input.actions.actions.modifiers & (input::MODIFIER_LSHIFT | input::MODIFIER_RSHIFT)) != 0;
    // With Shift the cursor moves a whole page. It is clamped to 0..last, for example 5 entries,
    // cursor 4, Down: 5 becomes 4. If the cursor leaves the visible window top..top+PAGE-1, top
    // scrolls so the cursor lands on the first or last visible row.
    int64_t const step = direction * (shifted ? static_cast<int64_t>(SELECT_BOX_PAGE) : 1);
    int64_t const last = static_cast<int64_t>(box->entries.size()) - 1;
    int64_t const selected = std::min(std::max<int64_t>(static_cast<int64_t>(box->cursor) + step, 0), last);
    box->cursor = static_cast<std::size_t>(selected);
    if (box->cursor < box->top)
        box->top = box->cursor;
    else if (box->cursor >= box->top + SELECT_BOX_PAGE)
        box->top = box->cursor - (SELECT_BOX_PAGE - 1);
    return true;
}

// The scroll keys of the chat overlay; false for any other key.
bool scroll_chat(chat::ChatState& chat, KeyCode key)
{
    switch (key) {
    case KeyCode::End:
        chat::chat_history_key(chat, chat::ChatHistoryKey::End);
        return true;
    case KeyCode::Home:
        chat::chat_history_key(chat, chat::ChatHistoryKey::Home);
        return true;
    case KeyCode::PageDown:
        chat::chat_history_key(chat, chat::ChatHistoryKey::PageDown);
        return true;
    case KeyCode::PageUp:
        chat::chat_history_key(chat, chat::ChatHistoryKey::PageUp);
        return true;
    default:
        return false;
    }
}

// Gives 0 to 9 for the first action among the ten indices starting at Macro1. It expects those ten
// macro actions to follow Macro1 in index order.
std::optional<std::size_t> macro_number(std::span<InputAction const> actions)
{
    for (auto action : actions) {
        auto const number = input::action_index(action);
        auto const first = input::action_index(InputAction::Macro1);
        if (number >= first && number < first + 10)
            return number - first;
    }
    return std::nullopt;
}

}

SimInput new_sim_input(std::span<input::Keybind const> bindings)
{
    SimInput input;
    for (auto const& binding : bindings)
        input.key_map.bind_key(binding.key, binding.modifiers, binding.action);
    return input;
}

// Rebuilds key_actions from scratch. old_set gathers every action the keys had; new_set gathers
// those of keys still held and not consumed. With the line open, no key keeps actions, and while
// the line has text, text keys keep none, so typing does not fly the ship. update_action_sets
// applies the difference.
void recompute_held_actions(SimInput& input, std::size_t chat_text_bytes, bool chat_open, bool pressed)
{
    // A key consumed while held, for example the one that opened chat, stays consumed until
    // released. After release its bit drops out, so its next press acts again.
    input.consumed_keys &= input.held_keys;
    std::array<std::vector<InputAction>, input::KEY_CODE_COUNT> next {};
    std::vector<InputAction> new_set;
    std::vector<InputAction> old_set;
    for (std::size_t key = 0; key < input::KEY_CODE_COUNT; ++key) {
        for (auto action : input.key_actions[key])
            old_set.push_back(action);
        if (chat_open || !input.held_keys.test(key) || input.consumed_keys.test(key))
            continue;
        auto const code = static_cast<KeyCode>(key);
        auto actions = input.key_map.held_actions_for_key(code, input.actions.actions.modifiers);
        if (actions.empty() || (chat_text_bytes != 0 && input::is_text_key(code)))
            continue;
        new_set.insert(new_set.end(), actions.begin(), actions.end());
        next[key] = std::move(actions);
    }
    input::update_action_sets(input.actions.actions, new_set, old_set, pressed);
    input.key_actions = std::move(next);
}

// On a press the checks run in this order, and the first that claims the key ends it: Enter picks
// a select box row, arrows move the box, "?" starts a chat command, the Chat key opens the line,
// history scrolling, a repeat, an open menu, a macro, then the ordinary actions.
void apply_key_event(SimInput& input, session::Client& client, KeyCode key, bool pressed,
    std::optional<std::string_view> text, bool menu_open)
{
    auto& world = client.world;
    auto& chat = world.chat;
    // On a release the key leaves the held set and the actions are rebuilt. A release never adds
    // pressed bits.
    if (!pressed) {
        input.held_keys.reset(index(key));
        refresh_key_actions(input, chat.input_line.size(), chat.input_open, key, false);
        if (menu_open)
            input.swallow_text = true;
        return;
    }
    // Only this press decides whether its own text is swallowed: an earlier one that acted (Shift, the
    // afterburner, pressed just before a capital) must not take the next key's text when both come within one
    // step, as they do when typing fast.
    input.swallow_text = false;
    // A key the open in-game menu passed on types nothing: the application keeps its text.
    input.text_pending = !menu_open && text && !text->empty();

    if (key == KeyCode::Enter || key == KeyCode::NumpadEnter) {
        if (pick_select_box_row(client)) {
            input.swallow_text = true;
            return;
        }
    }
    if (key == KeyCode::ArrowDown || key == KeyCode::ArrowUp) {
        if (move_select_box(input, world, key == KeyCode::ArrowDown ? 1 : -1))
            return;
    }
    bool const allowed = chat_allowed(world);
    // When the line would take this "?" and is still empty, the key is taken out of the held set
    // so its bound actions do not fire. Swallowing is cleared so the text event that follows types
    // "?" into the line.
    if (!menu_open && text == std::optional<std::string_view>("?")) {
        bool const chat_takes = chat.input_open || (allowed && !key_bound_to_chat(input.key_map));
        if (chat_takes && chat.input_line.empty()) {
            // The "?" starts a chat command through the text event that follows.
            input.held_keys.reset(index(key));
            recompute_held_actions(input, chat.input_line.size(), chat.input_open, false);
            input.swallow_text = false;
            return;
        }
    }
    // Read before setting, so a repeated press of a key already held is told apart from a fresh
    // one.
    bool const was_held = input.held_keys.test(index(key));
    input.held_keys.set(index(key));

    // Opening the line marks the key consumed, so while it stays held recompute drops its actions.
    // Swallowing keeps its own character out of the new line.
    if (!menu_open && !chat.input_open && allowed) {
        auto const actions = input.key_map.actions_for_key(key, input.actions.actions.modifiers);
        if (std::find(actions.begin(), actions.end(), InputAction::Chat) != actions.end()) {
            chat.input_open = true;
            input.swallow_text = true;
            input.consumed_keys.set(index(key));
            return;
        }
    }
    if (chat.history_mode && scroll_chat(chat, key)) {
        input.swallow_text = true;
        input.consumed_keys.set(index(key));
        return;
    }
    // A repeat only refreshes. Its text is swallowed in the menu or when the key drives an action.
    if (was_held) {
        refresh_key_actions(input, chat.input_line.size(), chat.input_open, key, true);
        if (menu_open || has_key_actions(input, key))
            input.swallow_text = true;
        return;
    }
    if (menu_open) {
        refresh_key_actions(input, chat.input_line.size(), chat.input_open, key, true);
        input.swallow_text = true;
        return;
    }
    // Macros run only with the line closed and empty. An out-of-range or empty macro slot falls
    // through to the key's ordinary actions.
    if (!chat.input_open && chat.input_line.empty() && allowed) {
        auto const actions = input.key_map.actions_for_key(key, input.actions.actions.modifiers);
        if (auto const macro = macro_number(actions)) {
            auto const& macros = world.identity.macros;
            if (*macro < macros.size() && !macros[*macro].empty()) {
                std::string const macro_text = macros[*macro];
                send_macro_text(client, macro_text);
                input.swallow_text = true;
                input.consumed_keys.set(index(key));
                return;
            }
        }
    }
    refresh_key_actions(input, chat.input_line.size(), chat.input_open, key, true);
    if (has_key_actions(input, key))
        input.swallow_text = true;
}

// A swallow outlives the step only while the press's text event is still expected.
// apply_text_event clears text_pending, so the latch then resets at the next step's end.
void end_step_latch(SimInput& input)
{
    if (!input.text_pending)
        input.swallow_text = false;
}

// Only the first byte decides the path, except for multi-byte or non-ASCII text, which is typed
// whole.
void apply_text_event(SimInput& input, session::Client& client, std::string_view text)
{
    input.text_pending = false;
    if (text.empty() || input.swallow_text)
        return;
    auto& world = client.world;
    auto& chat = world.chat;
    bool const allowed = chat_allowed(world);
    bool const bound = key_bound_to_chat(input.key_map);
    auto const c = static_cast<uint8_t>(text.front());
    if (c == BYTE_ENTER) {
        if (pick_select_box_row(client))
            return;
        // With chat not open, Enter is ignored when chat is blocked or a Chat key exists. Enter on
        // an empty line outside history mode just closes the line.
        if (!chat.input_open && (!allowed || bound))
            return;
        if (chat.input_line.empty() && !chat.history_mode) {
            chat.input_open = false;
            return;
        }
    } else {
        if (!chat.input_open && (!allowed || bound))
            return;
        if (c == BYTE_BACKSPACE && chat.input_line.empty() && !chat.history_mode) {
            chat.input_open = false;
            return;
        }
        // Example: an input method committing "ab" has size 2 and first byte 'a', so both bytes
        // are typed. A single printable ASCII byte instead goes through chat_input_key below.
        if (c >= 128 || (text.size() > 1 && c >= 32)) {
            // Every byte of the converted text is one key of the line; none of them submits it. An input
            // method may commit several plain characters at once: each of them is typed, not only the first.
            chat::chat_type_keys(chat, text, control_held(input), now_cs(client));
            return;
        }
    }
    // The line goes on only when chat_input_key returns true. A non-empty line is then submitted,
    // and afterwards history mode returns to the newest line, or the line closes.
    if (!chat::chat_input_key(chat, c, control_held(input)))
        return;
    if (!chat.input_line.empty())
        submit_line(client);
    if (chat.history_mode)
        chat.scroll_offset = 0;
    else
        chat.input_open = false;
}

// Acts only with the chat line closed and empty. The box is moved out and reset before acting, so
// it closes whatever the row gave, and the result is true whenever a box was shown.
bool pick_select_box_row(session::Client& client)
{
    auto& world = client.world;
    auto& chat = world.chat;
    if (chat.input_open || !chat.input_line.empty() || !world.statbox.select_box)
        return false;
    auto const box = std::move(*world.statbox.select_box);
    world.statbox.select_box.reset();
    auto const choice = select_box::select_box_row(box);
    switch (choice.kind) {
    case select_box::SelectBoxChoice::Kind::Nothing:
        return true;
    case select_box::SelectBoxChoice::Kind::AlreadyInArena:
        simulation::show_timed_message(
            world.timed_messages, select_box::ALREADY_IN_ARENA_MESSAGE, ALREADY_IN_ARENA_COLOUR);
        return true;
    case select_box::SelectBoxChoice::Kind::PublicChat: {
        if (!choice.text.starts_with(SELECT_PREFIX))
            break;
        // A packet that cannot be built is logged; the box is already gone and nothing is sent.
        auto packet = net::packet::build_chat_packet(chat::CHAT_TYPE_PUBLIC, 0, 0, choice.text);
        if (!packet) {
            SIM_INPUT_LOG.error("{}", to_string(packet.error()));
            return true;
        }
        if (auto sent = client.sink.send_reliable(*packet); !sent)
            SIM_INPUT_LOG.error("{}", to_string(sent.error()));
        return true;
    }
    case select_box::SelectBoxChoice::Kind::ChatLine:
        break;
    }
    // The line is empty here (checked on entry), so it becomes the row's text, cut to
    // MAX_INPUT_LINE_BYTES, and is submitted at once.
    chat.input_line += choice.text;
    if (chat.input_line.size() > chat::MAX_INPUT_LINE_BYTES)
        chat.input_line.resize(chat::MAX_INPUT_LINE_BYTES);
    submit_line(client);
    return true;
}

// Discards whatever was typed. The macro is converted to CP-1252 and cut to MACRO_TEXT_BYTES after
// conversion, and an empty result submits nothing.
void send_macro_text(session::Client& client, std::string_view text)
{
    auto& chat = client.world.chat;
    chat.input_line.clear();
    auto converted = base::to_cp1252(text);
    if (converted.size() > MACRO_TEXT_BYTES)
        converted.resize(MACRO_TEXT_BYTES);
    chat.input_line = std::move(converted);
    if (!chat.input_line.empty())
        submit_line(client);
}

// `state` is the window's modifier bits. A group is only ever cleared, and only when we hold it
// but the window no longer does. For example, Shift held here without WINDOW_SHIFT releases both
// Shift keys, then the actions are rebuilt as a release.
void apply_modifiers(SimInput& input, session::Client& client, uint32_t state)
{
    struct Group {
        uint32_t window_bit;
        input::ModifierBits bits;
        KeyCode left;
        KeyCode right;
    };
    constexpr Group groups[] = {
        { WINDOW_SHIFT, input::MODIFIER_LSHIFT | input::MODIFIER_RSHIFT, KeyCode::ShiftLeft, KeyCode::ShiftRight },
        { WINDOW_ALT, input::MODIFIER_LALT | input::MODIFIER_RALT, KeyCode::AltLeft, KeyCode::AltRight },
        { WINDOW_CONTROL, input::MODIFIER_LCTRL | input::MODIFIER_RCTRL, KeyCode::ControlLeft, KeyCode::ControlRight },
    };
    auto& held = input.actions.actions.modifiers;
    bool cleared = false;
    for (auto const& group : groups) {
        if ((state & group.window_bit) != 0 || (held & group.bits) == 0)
            continue;
        held = static_cast<input::ModifierBits>(held & ~group.bits);
        input.held_keys.reset(index(group.left));
        input.held_keys.reset(index(group.right));
        cleared = true;
    }
    if (cleared) {
        auto const& chat = client.world.chat;
        recompute_held_actions(input, chat.input_line.size(), chat.input_open, false);
    }
}

// Clears the modifiers through apply_modifiers with no window bits, then every held and consumed
// key and all held and effective actions. Swallowing drops any text still on its way.
void release_all_keys(SimInput& input, session::Client& client)
{
    apply_modifiers(input, client, 0);
    input.held_keys.reset();
    input.consumed_keys.reset();
    for (auto& actions : input.key_actions)
        actions.clear();
    input.actions.actions.held = 0;
    input.actions.actions.effective = 0;
    input.swallow_text = true;
}

// The same test the "?" press uses to decide whether the line takes typed text.
bool chat_takes_text(input::KeyMap const& key_map, session::World const& world)
{
    return world.chat.input_open || (chat_allowed(world) && !key_bound_to_chat(key_map));
}

// Undoes one level per call. History mode closes fully, an open line closes and keeps its text,
// and a closed line with text is cleared when chat would take text. Otherwise it returns false,
// leaving Escape to the caller.
bool chat_escape(input::KeyMap const& key_map, session::World& world)
{
    auto& chat = world.chat;
    if (chat.history_mode) {
        chat.input_open = false;
        chat.history_mode = false;
        chat.scroll_offset = 0;
    } else if (chat.input_open) {
        chat.input_open = false;
    } else if (!chat.input_line.empty() && chat_takes_text(key_map, world)) {
        chat.input_line.clear();
    } else {
        return false;
    }
    return true;
}

}
