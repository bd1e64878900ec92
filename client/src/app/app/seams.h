// The application's seams: the interfaces through which it reaches what other subsystems provide (the zone
// session and its simulation host, the sprite sheets and the drawing of the game view, HUD, menus and login form,
// the sound engine, the input latency probe). Every default does nothing that can be seen, so the application
// runs, draws its frames and saves its settings before those subsystems plug in.
#pragma once

#include "app/event_loop.h"
#include "app/launch_config.h"
#include "base/result.h"
#include "input/key_code.h"
#include "input/key_map.h"
#include "input/keybind.h"
#include "keybind_sets/keybind_sets.h"
#include "persistence/game_settings.h"
#include "persistence/persisted_config.h"
#include "render/camera.h"
#include "session/sound_command.h"
#include "update/update_check.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quellix::render {
struct GameSprites;
struct PreviewState;
}

namespace quellix::session {
struct World;
}

namespace quellix::app {

class FrameRenderer;

/// The colour cycle of a sprite set: its period in ticks (never 0), the tick last seen and the phase in [0, 1).
struct ColourCycle {
    uint32_t period_ticks { 1 };
    uint32_t tick { 0 };
    float phase { 0.0f };
};

/// The sprite set a session draws with (the classic sheets, their tables and colours). The renderer's sheet
/// loader provides the real one; the application itself only advances its colour cycle.
class SpriteSet {
public:
    virtual ~SpriteSet() = default;
    /// The renderer's sheets behind the set; none for a set that holds no sheets.
    virtual render::GameSprites const* game_sprites() const { return nullptr; }
    /// The same, for drawing that installs what a session brings (lvz pictures).
    virtual render::GameSprites* game_sprites() { return nullptr; }
    ColourCycle colours;
};
using Sprites = std::shared_ptr<SpriteSet>;

/// Delivers the sprite set once the classic sheets have loaded (polled while loading); the renderer is the one
/// their textures go to.
class SheetLoader {
public:
    virtual ~SheetLoader() = default;
    virtual std::optional<Sprites> poll(FrameRenderer&) = 0;
};

/// A place in the chat text: the drawn line's y (interface units) and a byte column of its text.
struct ChatPos {
    uint32_t line { 0 };
    uint32_t column { 0 };
    bool operator==(ChatPos const&) const = default;
};

/// One drawn chat row's links: the row's origin and cell size in interface pixels, and its link spans.
struct LinkRow {
    struct Span {
        uint32_t first_column;
        uint32_t end_column;
        std::string link;
    };
    float x { 0.0f };
    float y { 0.0f };
    float cell_width { 0.0f };
    float row_height { 0.0f };
    std::vector<Span> spans;
};

/// The link under an interface position: a row whose vertical range holds y and a span whose range
/// x + column * cell width holds x.
std::optional<std::string> link_at(std::span<LinkRow const> rows, float x, float y);

/// The screen geometry handed to the simulation: the renderer's ten optional rectangles and two view-anchor
/// words, the world view's size in world pixels and the interface's in interface pixels.
struct ViewLayout {
    std::array<std::optional<render::RectF>, 10> rects {};
    std::array<uint64_t, 2> anchors {};
    std::array<uint32_t, 4> sizes {};
    /// The game view draws the world one tick behind the newest simulated tick while playing (motion smoothing
    /// on, local input prediction off), so what is recorded of a session is placed where the player saw it.
    bool view_delay { false };
};
bool view_layouts_equal(ViewLayout const& a, ViewLayout const& b);
/// The layout's rectangle of the in-game menu.
inline constexpr std::size_t GAME_MENU_FEEDBACK_SLOT = 9;

/// What the application reads of the newest World snapshot.
class WorldView {
public:
    virtual ~WorldView() = default;
    /// The World snapshot behind the view, which the game view draws; none for a view without one.
    virtual session::World const* snapshot() const { return nullptr; }
    struct Tutorial {
        bool paused { false };
        bool finished { false };
        /// The current stage opens the in-game menu.
        bool menu_stage { false };
    };
    virtual uint32_t tick() const { return 0; }
    virtual std::pair<float, float> camera_position() const { return { 0.0f, 0.0f }; }
    virtual std::optional<Tutorial> tutorial() const { return std::nullopt; }
    /// The tutorial command a key of the tutorial's guide posts now ("advance", "skip"); none for any other key,
    /// or when no tutorial runs.
    virtual std::optional<std::string_view> tutorial_key_command(input::KeyCode) const { return std::nullopt; }
    /// The chat's two view flags (the second takes Escape first).
    virtual std::pair<bool, bool> chat_view_flags() const { return { false, false }; }
    virtual bool chat_input_open() const { return false; }
    /// The chat view takes the mouse wheel.
    virtual bool chat_scroll_toggle() const { return false; }
    virtual std::string chat_selection_text() const { return {}; }
    virtual std::optional<ChatPos> selection_anchor() const { return std::nullopt; }
    virtual std::string chat_text_between(ChatPos, ChatPos) const { return {}; }
    /// Typed text may go to the chat line (the paste key asks).
    virtual bool chat_takes_text(input::KeyMap const&) const { return false; }
    virtual bool select_box_open() const { return false; }
    virtual uint8_t statbox_mode() const { return 0; }
    /// The statbox flag the page keys look at before they restart its display time.
    virtual bool statbox_flag() const { return false; }
    /// The own player's ship (1 to 8, 9 spectator); none without an own player.
    virtual std::optional<uint8_t> own_ship() const { return std::nullopt; }
    virtual bool spectate_only() const { return false; }
    virtual int32_t latency_ms() const { return 0; }
    /// The session is in its arena (the tutorial's included) with its own player, where centre messages are drawn
    /// and no longer cleared by the arena's arrival.
    virtual bool in_arena() const { return false; }
    /// The player's banner, chats, macros and ignore list as the session holds them.
    virtual persistence::Identity identity() const { return {}; }
};

/// What the application acts on of a simulation step's events.
namespace session_event {
struct ChatLinesSet {
    uint8_t lines { 0 };
};
struct SoundLevelSet {
    uint8_t level { 0 };
};
struct PublicChatHiddenSet {
    bool hidden { false };
};
struct RenderScaleSet {
    float scale { 1.0f };
};
struct ConnectionLost {
    std::string error;
    std::string report;
    bool mid_session { false };
};
}
using SessionEvent = std::variant<session_event::ChatLinesSet, session_event::SoundLevelSet,
    session_event::PublicChatHiddenSet, session_event::RenderScaleSet, session_event::ConnectionLost>;

/// A key event for the simulation.
struct SimKeyEvent {
    input::KeyCode key;
    bool pressed { false };
    /// The in-game menu was open and did not use the key.
    bool menu_open { false };
    /// Milliseconds since process start.
    double time_ms { 0.0 };
    std::optional<std::string> text;
    /// The latency probe's synthetic keys carry their id and posting time.
    std::optional<std::pair<uint64_t, double>> probe;
};

/// The sound engine (played once per frame); the audio subsystem provides it.
class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    /// Once a frame, with every sound command of the session since the last call, the master volume (0 to 1) and
    /// the sound-on flag; off stops every sound. The default drops the commands.
    virtual void apply_sound_commands(std::vector<session::SoundCommand> /*commands*/, float /*master*/, bool /*on*/) {
    }
};

/// The application's handle on one session's simulation: commands, the per-frame step and what it produced,
/// and the input dispatch operations. Sends to a host whose thread has ended are dropped by the host.
class SessionHost {
public:
    virtual ~SessionHost() = default;
    /// The newest snapshot.
    virtual WorldView const& world() const;

    // Commands.
    virtual void send_settings(persistence::GameSettings const&) { }
    virtual void send_mode(bool /*ui_holds_input*/) { }
    virtual void update_view_layout(ViewLayout const&) { }
    virtual void set_view_anchor(uint64_t, uint64_t) { }
    virtual void shutdown() { }
    /// Reconnects with a client made from these (the host builds the factory).
    virtual void reconnect(LaunchConfig, persistence::Identity) { }
    virtual void background_connect(LaunchConfig, persistence::Identity) { }
    virtual void promote() { }

    // The frame's step and its outputs.
    /// A local host runs one step; a threaded one takes the newest snapshot and the waiting outputs.
    virtual void step(float /*dt_seconds*/) { }
    /// Hands the step's client events to the view (animations, markers, banners, map textures).
    virtual void apply_client_events(FrameRenderer&) { }
    /// Moves the step's sound commands to the engine, every frame, sound on or off.
    virtual void play_sounds(AudioEngine*, float /*volume*/, bool /*on*/) { }
    virtual std::vector<SessionEvent> take_events() { return {}; }

    // Input dispatch.
    virtual void close_chat_input() { }
    virtual void clear_input() { }
    virtual void modifiers_changed(WindowModifiers) { }
    virtual void set_chat_scroll(int32_t) { }
    virtual void key_event(SimKeyEvent) { }
    virtual void set_control_key(bool /*pressed*/, input::KeyCode) { }
    virtual void set_input_latch() { }
    virtual void type_chat_text(std::string) { }
    virtual void text_input(std::string) { }
    virtual void reset_chat_view() { }
    virtual void clear_chat_toggles() { }
    virtual void close_select_box() { }
    virtual void rebuild_statbox(uint8_t /*mode*/) { }
    virtual void set_statbox_mode(uint8_t /*mode*/) { }
    virtual void set_keybinds(std::vector<input::Keybind>) { }
    virtual void send_channels(std::vector<std::string>) { }
    virtual void set_macros(std::vector<std::string>) { }
    virtual void set_banner(std::optional<std::vector<uint8_t>>) { }
    virtual void request_cosmetic(uint32_t, uint32_t) { }
    virtual void refuse_customize() { }
    virtual void request_ship_change(uint8_t) { }
    virtual void request_arena_list() { }
    virtual void open_chat_input(ChatPos) { }
    /// The pointer's chat selection (from the anchor where the drag began to the moving end) and its text.
    virtual void set_chat_selection(ChatPos /*anchor*/, ChatPos /*end*/, std::string /*text*/) { }
    virtual void clear_chat_selection() { }
    virtual void restore_chat_input(ChatPos /*anchor*/, ChatPos /*at*/, std::string /*text*/) { }
    virtual void tutorial_notify(std::string) { }
    /// Shows the lines as centre messages, one a row, in the colour of notices and longer than the game's own.
    virtual void show_notice(std::vector<std::string>) { }
    virtual void set_tutorial_slowmo(bool) { }
    virtual void record_dispatch(std::array<uint8_t, 32> const&) { }
};

/// How a threaded simulation host wakes the loop after a step: SimStepped, posted while the shared flag says
/// that none is pending.
struct SimWaker {
    EventLoopProxy proxy;
    std::shared_ptr<std::atomic<bool>> wake_pending;
    /// Posts SimStepped; false when the loop has ended.
    bool wake() const;
};

/// A zone client connected for a session start, waiting for its host.
class ConnectedClient {
public:
    virtual ~ConnectedClient() = default;
};

/// Builds sessions: the zone connection and the simulation host around it.
class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    /// Opens the transport to the zone and builds the client; runs on the connect worker, so it may block on
    /// the name lookup. The error is its display text.
    virtual Result<std::unique_ptr<ConnectedClient>, std::string> connect_zone(
        LaunchConfig const& launch, persistence::Identity const& identity)
        = 0;
    /// Starts the simulation host with the client, on its own thread or (not `threaded`) on the main thread.
    virtual std::unique_ptr<SessionHost> start_host(std::unique_ptr<ConnectedClient> client,
        std::vector<input::Keybind> const& keybinds, persistence::GameSettings const& settings, SimWaker waker,
        bool threaded)
        = 0;
};

/// The sign-in and start screen.
class LoginForm {
public:
    virtual ~LoginForm() = default;
    virtual void set_modifiers(WindowModifiers) { }
    virtual void key(input::KeyCode, bool /*pressed*/) { }
    virtual void text(std::string_view) { }
    /// Steps back one step of the flow; false at its first step.
    virtual bool back() { return false; }
    /// The display name and token once the sign-in has them.
    virtual std::optional<std::pair<std::string, std::string>> poll() { return std::nullopt; }
    virtual void logout() { }
    virtual void connect_failed(std::string_view /*error*/) { }
    virtual void draw(FrameRenderer&) { }
};

enum class MenuKind : uint8_t {
    Settings,
    KeyMap,
    Channels,
    Customize,
    Macros,
};

/// What a key did in an open menu that the application carries on to the simulation.
struct MenuKeyOutcome {
    /// The settings menu cycled the statbox mode.
    std::optional<uint8_t> statbox_mode;
    /// The private chats menu saved its names, or the macros menu its ten texts.
    std::optional<std::vector<std::string>> saved;
    /// The customization menu's code and value.
    std::optional<std::pair<uint32_t, uint32_t>> customize;
};

struct MenuContext {
    persistence::GameSettings& settings;
    input::KeyMap& key_map;
    keybind_sets::KeybindSets& keybind_sets;
    WorldView const& world;
    /// The session's sprite set, whose colours the menus' panels take; none while a key is handled.
    SpriteSet const* sprites { nullptr };
};

/// One open menu over the game.
class Menu {
public:
    virtual ~Menu() = default;
    virtual MenuKind kind() const = 0;
    virtual MenuKeyOutcome key(input::KeyCode, bool /*pressed*/, MenuContext&) { return {}; }
    /// Escape: true when the menu closes, false when it only left an edit or a confirmation.
    virtual bool escape() { return true; }
    /// A text field is being edited.
    virtual bool text_edit_active() const { return false; }
    /// One typed ASCII character into the field being edited.
    virtual void type_char(char) { }
    /// One printable ASCII byte of converted text, under the field's own limits.
    virtual void append_byte(char) { }
    virtual void set_status(std::string) { }
    virtual void mark_new_banner() { }
    /// The customisation menu's demonstration ship, which the frame steps before the menu is drawn; none for
    /// other menus.
    virtual render::PreviewState* customize_preview() { return nullptr; }
    virtual void draw(FrameRenderer&, MenuContext&) { }
};

/// The in-game (Escape) menu's state: open, and its mode (2 the main list, others the log-out confirmation).
struct GameMenuState {
    bool open { false };
    uint8_t mode { 2 };
};

/// The menus: opening one, the in-game menu's keys and drawing, and banner files dropped on the window.
class Menus {
public:
    virtual ~Menus() = default;
    virtual std::unique_ptr<Menu> open(MenuKind, WorldView const&) { return nullptr; }
    /// 0 when the in-game menu did not use the key, else the action (1 to 25).
    virtual uint8_t game_menu_key(GameMenuState&, input::KeyCode, bool /*spectate_only*/) { return 0; }
    /// Draws the in-game menu; the answer is its rectangle in interface units, when it was drawn.
    virtual std::optional<render::RectF> draw_game_menu(FrameRenderer&, SpriteSet const&, GameMenuState const&,
        bool /*spectate_only*/, bool /*fullscreen*/, std::optional<std::string> const& /*set_name*/)
    {
        return std::nullopt;
    }
    /// A dropped file read as a banner picture: the 96 banner bytes, or the status text.
    virtual Result<std::vector<uint8_t>, std::string> read_dropped_file(std::string const&)
    {
        return Unexpected(std::string {});
    }
};

/// The drawing the renderer, the game view and the HUD do for the application's frames.
class ViewDrawing {
public:
    virtual ~ViewDrawing() = default;
    /// One line of interface text.
    virtual void draw_text(
        FrameRenderer&, std::string_view, float /*x*/, float /*y*/, uint8_t /*layer*/, uint8_t /*colour*/)
    {
    }
    /// The cell width of font 1, to centre a line.
    virtual float cell_width() const { return 0.0f; }
    virtual void advance_animations(FrameRenderer&, uint32_t /*tick*/) { }
    /// Texture smoothing and sprite brightness, which the drawing modules own.
    virtual void apply_display_settings(FrameRenderer&, persistence::GameSettings const&) { }
    /// Marks the textures that take the sprite brightness.
    virtual void prepare_sprites(FrameRenderer&, SpriteSet const&) { }
    virtual void update_radar(FrameRenderer&, WorldView const&, persistence::GameSettings const&) { }
    /// `keys` are the player's bindings, which the view's texts name.
    virtual void draw_game_view(FrameRenderer&, WorldView const&, persistence::GameSettings const&,
        input::KeyMap const& /*keys*/, SpriteSet&, bool /*ui_holds_input*/)
    {
    }
    virtual void synthetic_load(FrameRenderer&, SpriteSet const&, uint32_t /*frame*/) { }
    /// The renderer's part of the view layout (rectangles and anchor words); sizes are the application's.
    virtual ViewLayout layout_source() const { return {}; }
    /// The chat text position under an interface position.
    virtual std::optional<ChatPos> row_at(float, float) const { return std::nullopt; }
    virtual std::span<LinkRow const> link_rows() const { return {}; }
    /// The text between two chat positions of the last frame's lines, as the clipboard takes it.
    virtual std::string chat_selection_text(ChatPos /*anchor*/, ChatPos /*end*/) const { return {}; }
    /// The customisation preview's frame: its steps due at `now_ms`, and the own banner's preview texture kept
    /// in step with `banner` (uploaded when it changed).
    virtual void update_banner_preview(
        FrameRenderer&, render::PreviewState&, std::optional<std::vector<uint8_t>> const& /*banner*/, double /*now_ms*/)
    {
    }
    /// Sets the custom graphic called `name` in the sprite set from a picture file's bytes, or clears it when there
    /// are none. False when nothing changed (no sheets or no render state yet, an unknown name, a refused picture:
    /// the refusal is logged).
    virtual bool apply_custom_graphic(
        FrameRenderer&, SpriteSet&, std::string_view /*name*/, std::optional<std::span<uint8_t const>> /*bytes*/)
    {
        return false;
    }
    virtual void flush_traces() { }
};

/// How the probe wants its window: read once per process, given directly by tests.
struct ProbeWindowSwitches {
    /// QUELLIX_NATIVE_FOCUS exactly "1": focus the window once it exists.
    bool focus { false };
    /// QUELLIX_NATIVE_LARGEST_MONITOR exactly "1": place the window on the largest monitor.
    bool largest_monitor { false };
    /// QUELLIX_NATIVE_SIZE as "<width>x<height>" within 640..7680 x 480..4320: the inner size in physical pixels.
    std::optional<std::pair<uint32_t, uint32_t>> size;
    bool operator==(ProbeWindowSwitches const&) const = default;
};

/// The input latency probe (only while QUELLIX_NATIVE_PROBE asks for it).
class NativeProbe {
public:
    virtual ~NativeProbe() = default;
    virtual ProbeWindowSwitches window_switches() const { return {}; }
    /// QUELLIX_NATIVE_SYNTHETIC_ONLY exactly "1", read at each call: only the probe's own keys are played.
    virtual bool synthetic_only() const { return false; }
    /// 0 off, 1 "double", 2 "late".
    virtual uint8_t dispatch_mode() const { return 0; }
    virtual void count_update() { }
    virtual void control_trace(std::string_view /*kind*/, uint64_t /*token*/) { }
    /// Writes out what the control trace holds.
    virtual void flush_control_trace() { }
    virtual void write_dispatch_row(std::array<uint8_t, 32> const&) { }
    virtual void finish() { }
};

/// The seams the application is built with; absent ones take the defaults above.
struct Seams {
    std::shared_ptr<SheetLoader> sheets;
    std::shared_ptr<SessionFactory> sessions;
    std::shared_ptr<Menus> menus;
    std::shared_ptr<ViewDrawing> drawing;
    /// Builds the login form when the connect form is to be shown.
    std::function<std::unique_ptr<LoginForm>(LaunchConfig const&)> login_form;
    std::function<std::unique_ptr<AudioEngine>()> audio;
    std::function<std::unique_ptr<NativeProbe>(EventLoopProxy, bool /*tutorial*/)> probe;
    /// Starts the update check whose status the login form shows; by default no check runs.
    std::function<update::UpdateCheck()> update_check;
    /// The folder whose pictures replace classic sheets at every session start; by default there is none.
    std::function<std::optional<std::filesystem::path>()> custom_graphics_folder;
    /// Called once, when the first frame has been presented: the program has shown that it runs. By default
    /// nothing.
    std::function<void()> first_frame_presented;
};

/// The seams with every default filled in.
Seams complete_seams(Seams seams);

}
