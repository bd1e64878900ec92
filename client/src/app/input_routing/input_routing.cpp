// Who gets the keyboard and the mouse: the global keys (Escape, quit), the login form, the open menu, the
// tutorial guide's keys, the in-game menu, the clipboard keys and, last, the simulation's own input; and the
// pointer's cursor shape, chat selection, links, the wheel and dropped banner files.
#include "input_routing/input_routing.h"

#include "arena_settings/arena_settings.h"
#include "base/font_text.h"
#include "base/log.h"
#include "drawing/game_view_drawing.h"
#include "menu_models/menu_models.h"
#include "menus/game_menu.h"
#include "platform/clipboard.h"
#include "platform/desktop_notifications.h"
#include "platform/open_url.h"
#include "render/camera.h"
#include "session/world.h"
#include "world_reads/world_reads.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace quellix::app {

namespace {

using input::KeyCode;
using menus::MenuAction;
namespace op = sim_host::op;

/// A press farther than this from where it started (squared window pixels) is a drag.
constexpr float DRAG_DISTANCE_SQUARED = 16.0f;

bool is_modifier_key(KeyCode key)
{
    return key == KeyCode::AltLeft || key == KeyCode::AltRight || key == KeyCode::ControlLeft
        || key == KeyCode::ControlRight || key == KeyCode::ShiftLeft || key == KeyCode::ShiftRight;
}

/// In-game menu actions that leave the menu where it is and open no other: a held key may repeat them, as it
/// moves a menu's selection. Every other action opens or closes a menu, or acts once (a ship, fullscreen, quit).
bool repeatable_menu_action(MenuAction action)
{
    return action == MenuAction::StatboxLarger || action == MenuAction::StatboxSmaller;
}

/// The pointer's chat selection as the session keeps it: from the anchor where the drag began to the moving end.
chat::ChatSelection chat_selection(ChatPos anchor, ChatPos end)
{
    auto const point = [](ChatPos pos) {
        return chat::ChatSelectionPoint { pos.column, static_cast<int32_t>(pos.line) };
    };
    return chat::ChatSelection { point(anchor), point(end) };
}

}

void toggle_fullscreen(AppWindow& window) { window.set_fullscreen(!window.fullscreen()); }

void show_cursor(AppWindow& window, PointerState& pointer)
{
    if (pointer.cursor_hidden) {
        window.set_cursor_visible(true);
        pointer.cursor_hidden = false;
    }
}

int32_t wheel_scroll_lines(window_event::MouseWheel const& wheel)
{
    double const lines = wheel.pixels ? static_cast<double>(wheel.delta) / 40.0 : static_cast<double>(wheel.delta);
    double const scrolled = std::round(lines * 3.0);
    if (std::isnan(scrolled))
        return 0;
    return static_cast<int32_t>(std::clamp(scrolled, -2147483648.0, 2147483647.0));
}

InputRouter::InputRouter(base::Clock const& clock, Seams const& seams, Parts parts)
    : m_clock(clock)
    , m_seams(seams)
    , m_parts(parts)
{
}

void InputRouter::escape_step(Session& session, bool check_mode)
{
    auto& host = *session.host;
    if (session.open_menu) {
        if (session.open_menu->escape())
            session.open_menu.reset();
        return;
    }
    if (check_mode && session.game_menu.mode != GameMenuMode::Entries) {
        session.game_menu.mode = GameMenuMode::Entries;
        return;
    }
    // The game menu lesson holds the menu open: closed here, it would stand closed until the frame's update opened
    // it again, and a menu key pressed in between would reach the game instead. The tutorial says so, as it answers
    // the menu's other keys.
    if (host.world().statbox.select_box)
        host.send(op::CloseSelectBox {});
    else if (!session.menu_opened_by_tutorial)
        session.game_menu.open = !session.game_menu.open;
    else
        host.send(op::RefuseMenuClose {});
}

void InputRouter::note_notifications_setting_after(Session& session, bool before)
{
    bool const now = m_parts.settings.desktop_notifications;
    if (now == before)
        return;
    session.desktop_notifications_seen = now;
    platform::set_notifications_enabled(now);
}

void InputRouter::menu_key(Session& session, KeyCode key, bool pressed)
{
    auto& state = m_parts;
    auto& host = *session.host;
    bool const notifications_before = state.settings.desktop_notifications;
    MenuContext context { state.settings, session.key_map, session.keybind_sets, host.world() };
    auto const kind = session.open_menu->kind();
    auto outcome = session.open_menu->key(key, pressed, context);
    switch (kind) {
    case MenuKind::Settings:
        if (outcome.statbox_mode)
            host.send(op::RebuildStatbox { *outcome.statbox_mode });
        break;
    case MenuKind::KeyMap:
        host.send(op::SetKeybinds { session.key_map.all_bindings() });
        break;
    case MenuKind::Channels:
        if (outcome.saved)
            host.send(op::SendChannels { std::move(*outcome.saved) });
        break;
    case MenuKind::Macros:
        if (outcome.saved)
            host.send(op::SetMacros { std::move(*outcome.saved) });
        break;
    case MenuKind::Customize:
        if (outcome.cosmetic)
            host.send(op::RequestCosmetic { *outcome.cosmetic });
        if (outcome.clear_banner)
            host.send(op::SetBanner { std::nullopt });
        break;
    }
    note_notifications_setting_after(session, notifications_before);
    host.send(op::SetInputLatch {});
}

void InputRouter::open_menu(Session& session, MenuKind kind)
{
    session.host->send(op::ClearInput {});
    // Opening a menu replaces the one that is open.
    session.open_menu.emplace(m_seams.menus->open(kind, session.host->world()));
}

void InputRouter::carry_out(EventLoop& loop, Session& session, MenuAction action)
{
    auto& host = *session.host;
    auto& settings = m_parts.settings;
    switch (action) {
    case MenuAction::None:
        return;
    case MenuAction::Ship1:
    case MenuAction::Ship2:
    case MenuAction::Ship3:
    case MenuAction::Ship4:
    case MenuAction::Ship5:
    case MenuAction::Ship6:
    case MenuAction::Ship7:
    case MenuAction::Ship8:
        host.send(op::RequestShipChange { menus::action_ship(action) });
        return;
    case MenuAction::Spectator:
        host.send(op::RequestShipChange { arena_settings::SPECTATOR_SHIP });
        return;
    case MenuAction::Back:
        escape_step(session, false);
        return;
    case MenuAction::LogOut:
        if (session.can_log_out) {
            session.log_out_requested = true;
        } else {
            base::QUELLIX_LOG.info(
                "Log-out ends the program: this session was started without the sign-in form (a name and "
                "password on the command line, or the tutorial), so there is no sign-in to return to");
            loop.exit();
        }
        return;
    case MenuAction::Quit:
        loop.exit();
        return;
    case MenuAction::GameSettings:
        open_menu(session, MenuKind::Settings);
        return;
    case MenuAction::KeyMapping:
        open_menu(session, MenuKind::KeyMap);
        return;
    case MenuAction::PrivateChats:
        open_menu(session, MenuKind::Channels);
        return;
    case MenuAction::Customization:
        if (own_ship(host.world()) == arena_settings::SPECTATOR_SHIP) {
            open_menu(session, MenuKind::Customize);
            host.send(op::RequestCosmetic { { session::CosmeticAction::FetchList, 0 } });
        } else {
            host.send(op::RefuseCustomize {});
        }
        return;
    case MenuAction::ChatMacros:
        open_menu(session, MenuKind::Macros);
        return;
    case MenuAction::Fullscreen:
        toggle_fullscreen(m_parts.window);
        return;
    case MenuAction::ArenaList:
        host.send(op::RequestArenaList {});
        return;
    case MenuAction::StatboxLarger:
    case MenuAction::StatboxSmaller: {
        // A hidden statbox is only shown again; one on screen changes its number of rows.
        bool const hidden_before = statbox_hidden(host.world());
        host.send(op::SetStatboxMode { settings.statbox_auto_hide });
        if (!hidden_before) {
            auto& count = settings.statbox_visible_count;
            count = action == MenuAction::StatboxLarger ? std::min<uint64_t>(count + 1, 100)
                                                        : std::max<uint64_t>(count, 2) - 1;
        }
        return;
    }
    }
}

bool InputRouter::dispatch_key(EventLoop& loop, KeyCode key, bool pressed, bool repeat, std::optional<std::string> text,
    std::optional<std::pair<uint64_t, double>> probe)
{
    auto& state = m_parts;
    if (auto* session = active_session(m_parts.session)) {
        if (tutorial_pause_holds(session->host->world()))
            return true;
        // The window system repeats a held key. A key that opened or closed a menu acted once: its repeats would
        // act again in what it opened, or type into the chat line that its closing uncovered.
        if (!pressed && session->menu_key_held == key)
            session->menu_key_held.reset();
        else if (pressed && !repeat)
            session->menu_key_held.reset();
        else if (repeat && session->menu_key_held == key)
            return true;
    }
    // Escape steps back once per press: held, it would open and close the in-game menu over and over, or walk the
    // sign-in form back to its start and end the program.
    if (repeat && key == KeyCode::Escape)
        return true;

    if (pressed && key == KeyCode::Escape) {
        std::visit(
            [&](auto& slot) {
                using Slot = std::decay_t<decltype(slot)>;
                if constexpr (std::is_same_v<Slot, slot::Loading> || std::is_same_v<Slot, slot::Connecting>) {
                    m_quit_armed = true;
                } else if constexpr (std::is_same_v<Slot, slot::Active>) {
                    // A menu on the screen takes Escape before the chat. With none, the chat's history view, its
                    // open line and a line typed into take it, one of them a press, and only then the in-game
                    // menu: which of them the simulation says, as it has every key and text sent before, while the
                    // World here trails them by a step or more. Until it answers, the keys after the press wait.
                    auto& session = *slot.session;
                    bool const reconnecting = session.reconnection && !session.reconnection->back();
                    if (session.open_menu || session.game_menu.open) {
                        escape_step(session, true);
                    } else if (reconnecting) {
                        // The arena stands still while the session connects again, and its simulation may be
                        // slow to answer: the press opens the in-game menu at once, so that Escape then Q quits.
                        session.game_menu.open = true;
                    } else {
                        session.escape_sent_ms = now_ms();
                        session.host->send(op::Escape { ++session.escapes_sent });
                    }
                } else if constexpr (std::is_same_v<Slot, slot::Ended>) {
                    loop.exit();
                } else {
                    if (!state.sign_in || !state.sign_in->back())
                        loop.exit();
                }
            },
            state.session);
        return true;
    }
    if (pressed) {
        if (key == KeyCode::KeyQ && m_quit_armed) {
            loop.exit();
            return true;
        }
        m_quit_armed = false;
    }

    if (std::holds_alternative<slot::AwaitingSignIn>(state.session)) {
        if (state.sign_in)
            state.sign_in->key(key, pressed);
        return false;
    }
    auto* session = active_session(m_parts.session);
    if (!session)
        return false;
    auto& host = *session->host;

    if (session->open_menu) {
        menu_key(*session, key, pressed);
        // The key's text goes only to a field the menu is editing. The input latch alone would not hold it back:
        // a simulation step between the latch and the text lifts the latch, and the letter lands on the chat line.
        return !session->open_menu->text_edit_active();
    }
    // The tutorial guide's keys, which the default bindings leave free, come before the in-game menu (the game
    // menu lesson holds it open and waits for the advance key) and the game; their releases go nowhere either.
    if (auto const command = tutorial_key_command(host.world(), key)) {
        // One lesson per press: a held key would skip the lessons after it unread.
        if (pressed && !repeat)
            host.send(op::TutorialNotify { std::string(*command) });
        return true;
    }
    host.send(op::SetControlKey { pressed, key });

    bool menu_open = false;
    bool const command_held = pressed && (session->modifiers & (WINDOW_MOD_CONTROL | WINDOW_MOD_SUPER)) != 0;
    if (pressed) {
        if (command_held && key == KeyCode::KeyC) {
            if (auto const& selection = host.world().chat.selection_text; !selection.empty()) {
                platform::clipboard_set(selection);
                host.send(op::ClearChatSelection {});
                host.send(op::SetInputLatch {});
                return false;
            }
        }
        // Control+V reaches the in-game menu first (none of whose keys it is), then the simulation.
        if (session->game_menu.open && !is_modifier_key(key)) {
            GameMenuState const before = session->game_menu;
            auto const action = m_seams.menus->game_menu_key(session->game_menu, key);
            if (action != MenuAction::None && repeat && !repeatable_menu_action(action)) {
                // A held key's repeat neither closes the menu nor opens another (the tutorial can open the menu
                // under a key held for the game).
                session->game_menu = before;
                return true;
            }
            if (action != MenuAction::None) {
                carry_out(loop, *session, action);
                host.send(op::SetInputLatch {});
                if (!repeatable_menu_action(action))
                    session->menu_key_held = key;
                // The menu's key types nothing, whether it opened another menu or closed this one.
                return true;
            }
            menu_open = true;
        }
    }
    op::KeyEvent event { key, pressed, menu_open, now_ms(), std::move(text), probe };
    if (command_held && key == KeyCode::KeyV) {
        // Whether the chat takes the paste is the simulation's to say: the World here may not show yet the line
        // that a key just before opened. When it does not, the key goes on to the game.
        host.send(op::Paste { platform::clipboard_get(), std::move(event) });
        return menu_open;
    }
    host.send(std::move(event));
    // A key the open in-game menu passed on still acts in the game, but its text is the menu's: none reaches the
    // chat line.
    return menu_open;
}

bool InputRouter::hold(WindowEvent event)
{
    auto* session = active_session(m_parts.session);
    if (!session || !session->escape_sent_ms)
        return false;
    if (session->held_input.size() < MAX_HELD_INPUT)
        session->held_input.push_back(std::move(event));
    return true;
}

void InputRouter::release_held(Session& session)
{
    auto held = std::exchange(session.held_input, {});
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (session.escape_sent_ms) {
            // An Escape among them was sent in its turn: the rest waits for its answer.
            session.held_input.assign(std::make_move_iterator(it), std::make_move_iterator(held.end()));
            return;
        }
        if (auto const* key = std::get_if<window_event::KeyboardInput>(&*it); key && m_loop)
            on_keyboard(*m_loop, *key);
        else if (auto const* text = std::get_if<window_event::TextCommitted>(&*it))
            route_typed_text(text->text);
        else if (auto const* modifiers = std::get_if<window_event::ModifiersChanged>(&*it))
            on_modifiers(modifiers->state);
    }
}

void InputRouter::escape_answered(Session& session, uint32_t id, bool menu)
{
    if (!session.escape_sent_ms || id != session.escapes_sent)
        return;
    session.escape_sent_ms.reset();
    if (menu)
        escape_step(session, true);
    release_held(session);
}

void InputRouter::check_escape_answer(Session& session)
{
    if (!session.escape_sent_ms || now_ms() - *session.escape_sent_ms <= ESCAPE_ANSWER_WAIT_MS)
        return;
    base::QUELLIX_LOG.warn(
        "The simulation did not answer an Escape within {} ms: the keys since go on without the menu",
        ESCAPE_ANSWER_WAIT_MS);
    session.escape_sent_ms.reset();
    release_held(session);
}

void InputRouter::on_keyboard(EventLoop& loop, window_event::KeyboardInput const& input)
{
    if (!input.key)
        return;
    m_loop = &loop;
    if (hold(input))
        return;
    KeyCode const key = *input.key;
    bool const consumed = dispatch_key(loop, key, input.pressed, input.repeat, input.text, std::nullopt);
    if (!input.pressed || consumed)
        return;
    if (key == KeyCode::Backspace)
        route_typed_text("\b");
    else if (input.text)
        route_typed_text(*input.text);
}

void InputRouter::on_modifiers(WindowModifiers state)
{
    if (hold(window_event::ModifiersChanged { state }))
        return;
    if (m_parts.sign_in)
        m_parts.sign_in->set_modifiers(state);
    if (auto* session = active_session(m_parts.session)) {
        session->modifiers = state;
        session->host->send(op::ModifiersChanged { state });
    }
}

void InputRouter::route_typed_text(std::string const& text)
{
    auto& state = m_parts;
    if (hold(window_event::TextCommitted { text }))
        return;
    if (std::holds_alternative<slot::AwaitingSignIn>(state.session)) {
        if (state.sign_in)
            state.sign_in->text(text);
        return;
    }
    auto* session = active_session(m_parts.session);
    if (!session || text.empty())
        return;
    auto& menu = session->open_menu;
    if (menu && menu->kind() != MenuKind::Settings && menu->kind() != MenuKind::Customize && menu->text_edit_active()) {
        if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
            menu->type_char(text[0]);
        } else {
            for (char const byte : base::to_printable_ascii(text))
                menu->type_char(byte);
        }
        return;
    }
    // While a menu holds the keyboard, text it does not take (an input method's commit) is dropped rather than
    // typed into the chat line behind it.
    if (menu || session->game_menu.open)
        return;
    session->host->send(op::TextInput { text });
}

void InputRouter::on_cursor_moved(float x, float y)
{
    auto& state = m_parts;
    auto& pointer = state.pointer;
    pointer.activity_ms = now_ms();
    show_cursor(m_parts.window, m_parts.pointer);
    pointer.x = x;
    pointer.y = y;
    auto* session = active_session(m_parts.session);
    if (!session)
        return;
    auto& drawing = *m_seams.drawing;
    float const scale = render::interface_scale(state.renderer.classic_hud_scale(), state.window.scale_factor());
    float const ix = x / scale;
    float const iy = y / scale;
    if (pointer.button_down) {
        float const dx = x - pointer.press_x;
        float const dy = y - pointer.press_y;
        if (dx * dx + dy * dy > DRAG_DISTANCE_SQUARED)
            pointer.dragging = true;
        if (!pointer.dragging)
            return;
        auto const at = drawing.row_at(ix, iy);
        if (at && pointer.press_anchor) {
            session->host->send(op::SetChatSelection {
                chat_selection(*pointer.press_anchor, *at), drawing.chat_selection_text(*pointer.press_anchor, *at) });
        }
        return;
    }
    CursorIcon shape = CursorIcon::Default;
    if (link_at(drawing.link_rows(), ix, iy))
        shape = CursorIcon::Pointer;
    else if (drawing.row_at(ix, iy))
        shape = CursorIcon::Text;
    if (shape != pointer.cursor_shape) {
        pointer.cursor_shape = shape;
        state.window.set_cursor_icon(shape);
    }
}

void InputRouter::on_mouse_button(bool pressed)
{
    auto& state = m_parts;
    auto& pointer = state.pointer;
    pointer.activity_ms = now_ms();
    show_cursor(m_parts.window, m_parts.pointer);
    auto* session = active_session(m_parts.session);
    if (!session) {
        pointer.button_down = pressed;
        return;
    }
    auto& drawing = *m_seams.drawing;
    float const scale = render::interface_scale(state.renderer.classic_hud_scale(), state.window.scale_factor());
    float const ix = pointer.x / scale;
    float const iy = pointer.y / scale;
    if (pressed) {
        pointer.button_down = true;
        pointer.dragging = false;
        pointer.press_x = pointer.x;
        pointer.press_y = pointer.y;
        // A press leaves the chat line as it is: what the player is typing survives a click on the chat.
        pointer.press_anchor = drawing.row_at(ix, iy);
        return;
    }
    pointer.button_down = false;
    if (std::exchange(pointer.dragging, false))
        return;
    if (auto const link = link_at(drawing.link_rows(), ix, iy))
        platform::open_url(*link);
}

void InputRouter::on_wheel(window_event::MouseWheel const& wheel)
{
    m_parts.pointer.activity_ms = now_ms();
    show_cursor(m_parts.window, m_parts.pointer);
    // The wheel scrolls the chat while its history mode is on.
    auto* host = session_host(m_parts.session);
    if (!host || !host->world().chat.history_mode)
        return;
    if (int32_t const lines = wheel_scroll_lines(wheel); lines != 0)
        host->send(op::SetChatScroll { lines });
}

bool InputRouter::on_dropped_file(std::string const& path)
{
    auto* session = active_session(m_parts.session);
    if (!session || !session->open_menu || session->open_menu->kind() != MenuKind::Customize)
        return false;
    auto banner = m_seams.menus->read_dropped_file(path);
    if (!banner) {
        session->open_menu->set_status(banner.error());
    } else {
        session->open_menu->set_status("Banner set");
        session->open_menu->mark_new_banner();
        session->host->send(op::SetBanner { std::move(*banner) });
    }
    return true;
}

}
