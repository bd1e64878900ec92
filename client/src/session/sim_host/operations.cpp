// Each operation's change of the simulation state.
#include "sim_host/operations.h"

#include "chat/chat_input.h"
#include "chat/chat_state.h"
#include "native_latency/control_trace.h"
#include "native_latency/probe_csv.h"
#include "session/chat_commands.h"
#include "session/tutorial_session.h"
#include "sim_host/sim_state.h"
#include "simulation/timed_messages.h"
#include "statbox/statbox.h"
#include "tutorial/tutorial_director.h"
#include "tutorial/tutorial_guide.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellix::sim_host {

namespace {

// Both the open flag and the typed line are reset, so a chat line opened later starts empty.
void apply(SimState& state, op::CloseChatInput&&)
{
    auto& chat = state.client->world.chat;
    chat.input_open = false;
    chat.input_line.clear();
}

void apply(SimState& state, op::SetKeybinds&& o)
{
    // The map is emptied first, so a binding that is not in the new list does not survive the
    // update.
    state.input.key_map.clear();
    for (auto const& binding : o.bindings)
        state.input.key_map.bind_key(binding.key, binding.modifiers, binding.action);
}

void apply(SimState& state, op::TutorialNotify&& o) { session::tutorial_command(*state.client, o.text); }

void apply(SimState& state, op::ShowNotice&& o)
{
    // Each line becomes its own timed message, kept up for TIMED_NOTICE_TICKS rather than the
    // default duration.
    for (auto const& line : o.lines)
        simulation::show_timed_message_for(state.client->world.timed_messages, line,
            simulation::TIMED_MESSAGE_DEFAULT_COLOUR, simulation::TIMED_NOTICE_TICKS);
}

void apply(SimState& state, op::KeyEvent&& o)
{
    auto& world = state.client->world;
    // The window's timestamp is stored on the world before the key is applied, so the simulation's
    // handling of this key sees the time the window received it.
    world.input = session::InputStamps { o.time_ms, std::nullopt };
    std::optional<std::string_view> text;
    // The view points into o.text, which outlives the apply_key_event call below.
    if (o.text)
        text = *o.text;
    // The control masks are taken before and after the key is applied, so the trace can record
    // whether this key changed the effective controls, along with the probe's id and posting time
    // when there is one.
    auto const before = native_latency::control_mask(state.input.actions.actions.effective);
    sim_input::apply_key_event(state.input, *state.client, o.key, o.pressed, text, o.menu_open);
    auto const after = native_latency::control_mask(state.input.actions.actions.effective);
    native_latency::trace_input_received(
        native_latency::process_control_trace(), world, o.time_ms, o.probe, before, after);
}

void apply(SimState& state, op::SetBanner&& o) { (void)session::set_own_banner(*state.client, o.banner); }

void apply(SimState& state, op::RequestArenaList&&)
{
    auto& client = *state.client;
    // The tutorial's session has no zone to answer: without this the key would seem to do nothing.
    if (client.world.tutorial) {
        // The early return keeps "?arena" from reaching the sink in the tutorial.
        simulation::show_timed_message(
            client.world.timed_messages, TUTORIAL_ARENA_MESSAGE, simulation::TIMED_MESSAGE_DEFAULT_COLOUR);
        return;
    }
    chat::send_public_chat(client.sink, "?arena");
}

// Only the latch is set; the text event that follows the key is then dropped instead of typed.
void apply(SimState& state, op::SetInputLatch&&) { state.input.swallow_text = true; }

void apply(SimState& state, op::RefuseCustomize&&)
{
    auto& client = *state.client;
    // A timed message, which every lesson shows, where the chat may be hidden.
    if (client.world.tutorial) {
        simulation::show_timed_message(
            client.world.timed_messages, TUTORIAL_CUSTOMIZE_MESSAGE, simulation::TIMED_MESSAGE_DEFAULT_COLOUR);
        return;
    }
    // Outside the tutorial, the refusal goes to the chat as a notice stamped with the current
    // tick.
    chat::add_chat_message(
        client.world.chat, chat::CHAT_TYPE_NOTICE, {}, std::string(CUSTOMIZE_REFUSAL), client.clock.tick());
}

void apply(SimState& state, op::UpdateViewLayout&& o)
{
    auto& client = *state.client;
    client.hud_layout = o.layout;
    client.world.view_anchor = o.layout.view_anchor;
    // The two anchor words feed the chat in the same way as SetViewAnchor: word 0 is the scroll
    // limit (available lines) and word 1 is the wrap width.
    client.world.chat.available_lines = o.layout.view_anchor[0];
    client.world.chat.wrap_width = o.layout.view_anchor[1];
}

void apply(SimState& state, op::SetMacros&& o) { state.client->world.identity.macros = std::move(o.macros); }

void apply(SimState& state, op::RequestCosmetic&& o) { (void)session::request_cosmetic(*state.client, o.request); }

void apply(SimState& state, op::SetStatboxMode&& o)
{
    // The box is shown again, for its display time when it hides itself; the list keeps its mode, rows and order.
    auto& client = *state.client;
    // This happens whether or not a tutorial runs; the tutorial message below is added on top of
    // it.
    statbox::statbox_show(client.world.statbox, o.auto_hide, client.clock.tick());
    // Shown or resized, a statbox the lesson keeps off the screen would leave the key without an answer.
    if (auto const& director = client.world.tutorial;
        director && !director->pace.done && !tutorial::hud_shows(director->hud_mask, tutorial::HudElement::Statbox))
        simulation::show_timed_message(
            client.world.timed_messages, TUTORIAL_STATBOX_MESSAGE, simulation::TIMED_MESSAGE_DEFAULT_COLOUR);
}

void apply(SimState& state, op::SendChannels&& o)
{
    // The list the menu saved is the player's own: the menu shows it when it opens again, and the config keeps it.
    session::set_chat_channels(*state.client, o.channels);
    // The saved list is copied before this call moves the vector, so the two calls must stay in
    // this order.
    session::send_channel_subscriptions(*state.client, std::move(o.channels));
}

void apply(SimState& state, op::CloseSelectBox&&) { state.client->world.statbox.select_box.reset(); }

void apply(SimState& state, op::Paste&& o)
{
    auto& world = state.client->world;
    // When the chat does not take text, the paste is handled as the plain key event it carries.
    if (!sim_input::chat_takes_text(state.input.key_map, world)) {
        apply(state, std::move(o.key));
        return;
    }
    if (o.text)
        chat::chat_type_text(world.chat, *o.text, state.client->clock.tick());
    // The latch is set even when the clipboard was empty, so the V key's own text is never typed
    // into the line.
    state.input.swallow_text = true;
}

void apply(SimState& state, op::TextInput&& o) { sim_input::apply_text_event(state.input, *state.client, o.text); }

void apply(SimState& state, op::Escape&& o)
{
    bool const chat_took_it = sim_input::chat_escape(state.input.key_map, state.client->world);
    // The id is echoed back, and `menu` is true only when the chat had nothing to undo.
    state.events.emplace_back(sim_event::EscapeAnswered { o.id, !chat_took_it });
}

void apply(SimState& state, op::RebuildStatbox&& o)
{
    auto& world = state.client->world;
    // The list is rebuilt from the world's current players in the requested mode.
    statbox::statbox_set_mode(world.statbox, world.players, o.mode);
}

void apply(SimState& state, op::SetControlKey&& o)
{
    auto const bit_number = input::modifier_bit_number(o.key);
    // Keys that are not modifiers have no bit number, so the operation does nothing for them.
    if (!bit_number)
        return;
    // For example, bit number 2 gives the mask 0b100.
    auto const bit = static_cast<input::ModifierBits>(1u << *bit_number);
    auto& sets = state.input.actions;
    if (o.pressed) {
        sets.actions.modifiers |= bit;
        sets.pressed_modifiers |= bit;
    } else {
        // A release clears the bit only in the active modifiers, so pressed_modifiers still keeps
        // every modifier pressed since whatever resets it.
        sets.actions.modifiers = static_cast<input::ModifierBits>(sets.actions.modifiers & ~bit);
    }
}

void apply(SimState& state, op::SetTutorialSlowmo&& o)
{
    // The tutorial's release: over, every HUD element shown, normal speed, Repel on the Backquote key, and with
    // `on` the session's mode record (when it keeps one) marked released.
    auto& world = state.client->world;
    if (!world.tutorial)
        return;
    auto& director = *world.tutorial;
    director.pace.paused = false;
    director.pace.done = true;
    director.hud_mask = tutorial::HUD_ALL;
    // The slowmo message is queued only when the speed actually changes, so repeated releases do
    // not post it again.
    if (std::fabs(director.pace.speed - 1.0f) > std::numeric_limits<float>::epsilon()) {
        director.pace.speed = 1.0f;
        director.outbox.emplace_back(R"({"kind":"slowmo","scale":1})");
    }
    // The probe releases the tutorial at every key it posts: the binding is made once, not once a key.
    auto& keys = state.input.key_map;
    input::KeyMapEntry const repel { input::InputAction::Repel, 0 };
    // Checking the existing Backquote entries before binding keeps repeated releases from stacking
    // duplicate Repel bindings.
    auto const bound = keys.entries(input::KeyCode::Backquote);
    if (std::find(bound.begin(), bound.end(), repel) == bound.end())
        keys.bind_key(input::KeyCode::Backquote, 0, input::InputAction::Repel);
    // The mode record changes only when `on` is set and the session keeps a record; the rest of
    // the release happens either way.
    if (o.on && world.mode_record)
        world.mode_record->mode = session::RELEASED_MODE;
}

void apply(SimState& state, op::SetChatScroll&& o)
{
    auto& chat = state.client->world.chat;
    // The sum is computed in 64 bits, so adding the int32 delta to the offset cannot wrap before
    // chat_scroll_to receives it.
    chat::chat_scroll_to(chat, int64_t { chat.scroll_offset } + o.delta);
}

void apply(SimState& state, op::RequestShipChange&& o) { (void)session::request_ship_change(*state.client, o.ship); }

void apply(SimState& state, op::ModifiersChanged&& o)
{
    sim_input::apply_modifiers(state.input, *state.client, o.state);
}

void apply(SimState& state, op::RecordDispatch&& o)
{
    // The record is decoded once, then written as a "sim" row to the probe CSV and pushed onto the
    // world's dispatch ring.
    auto const record = native_latency::decode_probe_record(o.record);
    native_latency::write_probe_row("sim", record);
    native_latency::push_probe_record(state.client->world.dispatch_ring, record);
}

void apply(SimState& state, op::SetViewAnchor&& o)
{
    auto& world = state.client->world;
    // The world's anchor and the chat's limits are set together, so they never disagree.
    world.view_anchor = { o.scroll_limit, o.wrap_width };
    world.chat.available_lines = o.scroll_limit;
    world.chat.wrap_width = o.wrap_width;
}

void apply(SimState& state, op::SetChatSelection&& o)
{
    chat::chat_set_selection(state.client->world.chat, o.selection, std::move(o.text));
}

void apply(SimState& state, op::ClearChatSelection&&) { chat::chat_clear_selection(state.client->world.chat); }

void apply(SimState& state, op::SetChatViewMode&& o)
{
    chat::chat_apply_view_mode(state.client->world.chat, o.mode, o.chat_hidden);
}

void apply(SimState& state, op::ClearInput&&) { sim_input::release_all_keys(state.input, *state.client); }

void apply(SimState& state, op::RefuseMenuClose&&)
{
    auto& client = *state.client;
    // Outside the tutorial this operation does nothing.
    if (client.world.tutorial)
        simulation::show_timed_message_owned(
            client.world.timed_messages, tutorial::held_menu_answer(), simulation::TIMED_MESSAGE_DEFAULT_COLOUR);
}

}

void apply_operation(SimState& state, Operation operation)
{
    // The visit calls the apply overload for the alternative held, so an Operation alternative
    // without a matching apply overload fails to compile here.
    std::visit([&state](auto&& o) { apply(state, std::move(o)); }, std::move(operation));
}

}
