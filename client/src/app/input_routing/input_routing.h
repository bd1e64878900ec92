// InputRouter: who gets the keyboard and the mouse. The global keys (Escape, quit), the login form, the open menu,
// the tutorial guide's keys, the in-game menu with the carrying out of its actions, the clipboard keys and, last,
// the simulation's own input; and the pointer's cursor shape, chat selection, links, the wheel and dropped banner
// files. The application holds one from its first resume and hands it each input event.
#pragma once

#include "app_events/app_event.h"
#include "base/clock.h"
#include "menus/game_menu.h"
#include "session_slot/running_state.h"
#include "session_slot/seams.h"
#include "window/event_loop.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quellix::app {

/// `toggle_fullscreen`: windowed when fullscreen, borderless fullscreen otherwise.
void toggle_fullscreen(AppWindow& window);

/// Shows a cursor that idling hid.
void show_cursor(AppWindow& window, PointerState& pointer);

/// The chat lines a wheel turn scrolls: three per line, a pixel delta of 40 counting as a line, rounded and
/// saturated (NaN gives 0).
int32_t wheel_scroll_lines(window_event::MouseWheel const& wheel);

/// The longest wait for the simulation's answer to an Escape: past it, the keys held for the answer go on as if the
/// chat had taken the press (no menu opens under keys meant for the game).
inline constexpr double ESCAPE_ANSWER_WAIT_MS = 500.0;
/// Keyboard events held at most while an Escape waits for its answer; later ones are dropped.
inline constexpr std::size_t MAX_HELD_INPUT = 256;

class InputRouter {
public:
    /// What the router reads and changes of the running state.
    struct Parts {
        AppWindow& window;
        FrameRenderer& renderer;
        SessionSlot& session;
        persistence::GameSettings& settings;
        std::unique_ptr<SignInScreen>& sign_in;
        PointerState& pointer;
    };

    /// `parts` and `seams` outlive the router (both belong to the application that holds it).
    InputRouter(base::Clock const& clock, Seams const& seams, Parts parts);
    InputRouter(InputRouter const&) = delete;
    InputRouter& operator=(InputRouter const&) = delete;

    /// True when the key was fully consumed (no text is routed for it). `repeat` marks the window system's
    /// repeated press of a held key.
    bool dispatch_key(EventLoop& loop, input::KeyCode key, bool pressed, bool repeat, std::optional<std::string> text,
        std::optional<std::pair<uint64_t, double>> probe);
    /// A key of the window: dispatched, then its text (Backspace as "\b") routed unless the key consumed it.
    void on_keyboard(EventLoop& loop, window_event::KeyboardInput const& input);
    void on_modifiers(WindowModifiers state);
    void route_typed_text(std::string const& text);
    void on_cursor_moved(float x, float y);
    void on_mouse_button(bool pressed);
    void on_wheel(window_event::MouseWheel const& wheel);
    /// True when the drop changed what the customize menu shows (a redraw is due).
    bool on_dropped_file(std::string const& path);

    /// The simulation's answer to an Escape: the in-game menu's step when `menu`, then the keyboard's events held
    /// since the press, in their order. An answer that is not the one waited for changes nothing.
    void escape_answered(Session& session, uint32_t id, bool menu);
    /// Past ESCAPE_ANSWER_WAIT_MS without an answer, the held events go on without the menu's step.
    void check_escape_answer(Session& session);

private:
    double now_ms() const { return m_clock.now_ms(); }
    void escape_step(Session& session, bool check_mode);
    void menu_key(Session& session, input::KeyCode key, bool pressed);
    void carry_out(EventLoop& loop, Session& session, menus::MenuAction action);
    void open_menu(Session& session, MenuKind kind);
    void note_notifications_setting_after(Session& session, bool before);
    /// True when the event waits for the answer to an Escape (and is kept for then).
    bool hold(WindowEvent event);
    void release_held(Session& session);

    base::Clock const& m_clock;
    Seams const& m_seams;
    Parts m_parts;
    /// Escape on the loading or connecting screen: a Q next ends the program.
    bool m_quit_armed { false };
    /// The loop the held keys came through, which their release hands on (a key may end it).
    EventLoop* m_loop { nullptr };
};

}
