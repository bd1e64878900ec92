// RunningState: what the application holds while its window exists, and the SessionSlot inside it that says
// which screen the program is on (loading, connecting, in a session, ended, at the sign-in screen).
//
// Everything here is owned and touched by the main thread only. The connect worker of a session start owns
// nothing here: it hands its result over a channel and wakes the loop.
#pragma once

#include "base/channel.h"
#include "base/thread.h"
#include "config/config_store.h"
#include "drawing/chat_links.h"
#include "drawing/frame_renderer.h"
#include "drawing/sprite_set.h"
#include "input/key_map.h"
#include "keybind_sets/keybind_sets.h"
#include "launch/launch_config.h"
#include "menu_models/menu_models.h"
#include "persistence/persisted_config.h"
#include "session_slot/reconnection.h"
#include "session_slot/session_host.h"
#include "session_slot/sign_in_screen.h"
#include "session_slot/sound_device.h"
#include "window/event_loop.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace quellix::app {

class RendererSheets;

/// The perf overlay's frame clock.
struct PerfOverlay {
    double last_frame_ms { 0.0 };
    /// Smoothed frame time in seconds; 0 until the first frame.
    float smoothed_s { 0.0f };
};

/// One running zone session.
struct Session {
    Session(std::unique_ptr<SessionHost> session_host, Sprites session_sprites, keybind_sets::KeybindSets sets)
        : host(std::move(session_host))
        , sprites(std::move(session_sprites))
        , keybind_sets(std::move(sets))
    {
    }

    std::unique_ptr<SessionHost> host;
    Sprites sprites;
    /// The settings last handed to the host.
    persistence::GameSettings settings_sent;
    std::optional<session::ViewLayout> view_layout_sent;
    keybind_sets::KeybindSets keybind_sets;
    input::KeyMap key_map;
    WindowModifiers modifiers { 0 };
    PerfOverlay perf;
    std::optional<OpenMenu> open_menu;
    GameMenuState game_menu;
    /// The in-game menu's rectangle as this frame drew it, handed on in the view layout's Menu slot.
    std::optional<render::RectF> game_menu_rect;
    bool can_log_out { false };
    bool log_out_requested { false };
    bool menu_opened_by_tutorial { false };
    /// A key whose press opened or closed a menu, until it is released: its repeats are dropped.
    std::optional<input::KeyCode> menu_key_held;
    /// When an Escape the simulation has not answered yet was sent (the application's clock): the keyboard's events
    /// after it wait in `held_input` for the answer, which says whether they are the in-game menu's.
    std::optional<double> escape_sent_ms;
    /// The Escapes sent to the simulation; the last one's number is the answer waited for.
    uint32_t escapes_sent { 0 };
    std::vector<WindowEvent> held_input;
    /// Unknown until first sent or seen.
    std::optional<bool> focus_sent;
    std::optional<bool> desktop_notifications_seen;
    double last_update_ms { 0.0 };
    /// Reads the player's custom graphics for this session and posts them (joined when the session ends).
    std::optional<base::Thread> custom_graphics_reader;
    /// The session lost its zone and, having no sign-in form to go back to, is connecting again.
    std::optional<Reconnection> reconnection;
    /// When the session's first connection began (the application's clock), until the pilot first stands in the
    /// arena: a zone that never lets the pilot in ends the connection at the deadline a try of the way back has.
    std::optional<double> entry_began_ms;
};

/// What the connect worker hands back.
using ConnectResult = Result<std::unique_ptr<session::Client>, std::string>;

namespace slot {
/// Waiting for the sprite sheets and for the frame rate to settle.
struct Loading {
    std::optional<Sprites> sprites;
    /// Milliseconds since process start.
    std::optional<double> first_seen_ms;
    std::optional<double> last_frame_ms;
    uint32_t settled_frames { 0 };
};
/// A session start waits for its zone connection (made on a worker).
struct Connecting {
    Sprites sprites;
    std::optional<keybind_sets::KeybindSets> keybind_sets;
    std::shared_ptr<base::Receiver<ConnectResult>> result;
    std::shared_ptr<base::Thread> worker;
    /// When the start began (the application's clock): the connection's deadline counts from here, the name
    /// lookup included.
    double began_ms { 0.0 };
};
struct Active {
    std::unique_ptr<Session> session;
};
/// A start failed or a session was lost, with no login form: the text is shown; Escape ends the program.
struct Ended {
    std::string message;
};
struct AwaitingSignIn {
    Sprites sprites;
};
}
using SessionSlot = std::variant<slot::Loading, slot::Connecting, slot::Active, slot::Ended, slot::AwaitingSignIn>;

/// The latency probe's frame-token record.
struct FrameTokens {
    std::optional<uint64_t> pending;
    uint64_t counter { 0 };
    bool in_late_frame { false };
};

/// The pointer as the window handlers last saw it.
struct PointerState {
    float x { 0.0f };
    float y { 0.0f };
    double activity_ms { 0.0 };
    bool cursor_hidden { false };
    bool button_down { false };
    bool dragging { false };
    float press_x { 0.0f };
    float press_y { 0.0f };
    /// The chat position under the press, where a drag's selection begins.
    std::optional<ChatPos> press_anchor;
    CursorIcon cursor_shape { CursorIcon::Default };
};

struct RunningState {
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<FrameRenderer> renderer;
    SessionSlot session { slot::Loading {} };
    persistence::GameSettings settings;
    /// The config as stored, and its saving.
    ConfigKeeper config;
    /// QUELLIX_MOTION_SMOOTHING's word on motion smoothing for this run; the stored setting keeps its own.
    std::optional<bool> motion_smoothing_override;
    /// The key map of the stored bindings.
    input::KeyMap key_map;
    std::unique_ptr<SignInScreen> sign_in;
    std::unique_ptr<SoundDevice> sound;
    std::shared_ptr<RendererSheets> sheets;
    LaunchConfig launch;
    bool window_focused { true };
    PointerState pointer;
    FrameTokens tokens;
    /// The slots whose custom graphic the sprite set carries.
    std::set<std::string> custom_graphics;
    /// Told once, as centre messages, when the first session is in its arena (where those are drawn): that the
    /// damaged config was replaced by the defaults, that the settings cannot be kept. Empty when there is nothing to
    /// tell.
    std::vector<std::string> start_notice;
};

/// The session of an Active slot, or none.
Session* active_session(SessionSlot& slot);
SessionHost* session_host(SessionSlot& slot);

}
