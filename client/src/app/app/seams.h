// The application's seams: the interfaces where it meets the outside of the process (the zone session and its
// simulation host, the sign-in form, the sound engine), with the records it shares with the program's own parts
// that it holds as they are (the sprite set, the menus' kinds and context, the chat's positions and links, the
// view layout). No method answers by default: an answer nobody wrote does not compile. The session's is only what
// differs between the program's hosts and a test's; the application reads the session's World itself.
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
#include "session/chat_commands.h"
#include "session/client.h"
#include "session/sound_command.h"
#include "sim_host/sim_command.h"
#include "statbox/statbox.h"
#include "tutorial/hud_slot.h"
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

namespace quellix::app {

class FrameRenderer;
class RendererSheets;
class ModelMenus;
class OpenMenu;
class GameViewDrawing;
class AppNativeProbe;

/// The sprite set a session draws with: the renderer's classic sheets (their tables and colours) once they have
/// been installed, none before; the application itself only advances the colours' cycle.
class SpriteSet {
public:
    /// A set that holds no sheets yet.
    SpriteSet();
    explicit SpriteSet(render::GameSprites sheets);
    ~SpriteSet();
    SpriteSet(SpriteSet const&) = delete;
    SpriteSet& operator=(SpriteSet const&) = delete;

    /// The renderer's sheets behind the set; none for a set that holds no sheets.
    render::GameSprites const* game_sprites() const { return m_sheets.get(); }
    /// The same, for drawing that installs what a session brings (lvz pictures).
    render::GameSprites* game_sprites() { return m_sheets.get(); }

private:
    std::unique_ptr<render::GameSprites> m_sheets;
};
using Sprites = std::shared_ptr<SpriteSet>;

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
    tutorial::HudSlotArray<std::optional<render::RectF>> rects {};
    std::array<uint64_t, 2> anchors {};
    std::array<uint32_t, 4> sizes {};
    /// The game view draws the world one tick behind the newest simulated tick while playing (motion smoothing
    /// on, local input prediction off), so what is recorded of a session is placed where the player saw it.
    bool view_delay { false };
};
bool view_layouts_equal(ViewLayout const& a, ViewLayout const& b);
/// The client's view layout of the application's: rectangles as they are, each anchor word and size saturated
/// to 32 bits.
session::ViewLayout client_view_layout(ViewLayout const& layout);

/// The sound engine (played once per frame); the audio subsystem provides it.
class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    /// Once a frame, with every sound command of the session since the last call, the master volume (0 to 1) and
    /// the sound-on flag; off stops every sound.
    virtual void apply_sound_commands(std::vector<session::SoundCommand> commands, float master, bool on) = 0;
};

/// One session's simulation as the application drives it: the newest World, the one send of operations and
/// commands, the frame's step and what the steps produced. The program's host runs the simulation on its own
/// thread or on the main thread (sim_session.h); a test's records what it was sent.
class SessionHost {
public:
    virtual ~SessionHost() = default;
    /// The newest World: the threaded simulation's snapshot, or the state the main thread steps.
    virtual session::World const& world() const = 0;
    /// An operation or a command for the simulation; a host whose thread has ended drops it.
    virtual void send(sim_host::SimCommand command) = 0;
    /// A local host runs one step; a threaded one takes the newest snapshot and the waiting outputs.
    virtual void step(float dt_seconds) = 0;
    /// What the steps produced since the last call (view events, sounds, events), moved out.
    virtual sim_host::SimOutput take_output() = 0;
    /// Connects to the zone of `launch` again, the name looked up on a worker, and hands the client to the
    /// simulation: it takes the session's place once it plays, or (`background`) once Promote asks.
    virtual void connect_again(LaunchConfig const& launch, persistence::Identity const& identity, bool background) = 0;
};

/// How a threaded simulation host wakes the loop after a step: SimStepped, posted while the shared flag says
/// that none is pending.
struct SimWaker {
    EventLoopProxy proxy;
    std::shared_ptr<std::atomic<bool>> wake_pending;
    /// Posts SimStepped; false when the loop has ended.
    bool wake() const;
};

/// Builds sessions: the zone connection and the simulation host around it.
class SessionFactory {
public:
    virtual ~SessionFactory() = default;
    /// Opens the transport to the zone and builds the client; runs on the connect worker, so it may block on
    /// the name lookup. The error is its display text.
    virtual Result<std::unique_ptr<session::Client>, std::string> connect_zone(
        LaunchConfig const& launch, persistence::Identity const& identity)
        = 0;
    /// Starts the simulation host with the client the factory connected, on its own thread or (not `threaded`)
    /// on the main thread.
    virtual std::unique_ptr<SessionHost> start_host(std::unique_ptr<session::Client> client,
        std::vector<input::Keybind> const& keybinds, persistence::GameSettings const& settings, SimWaker waker,
        bool threaded)
        = 0;
};

/// The sign-in and start screen: the sign-in service behind it hands over the display name and token.
class LoginForm {
public:
    virtual ~LoginForm() = default;
    virtual void set_modifiers(WindowModifiers) = 0;
    virtual void key(input::KeyCode, bool pressed) = 0;
    virtual void text(std::string_view) = 0;
    /// Steps back one step of the flow; false at its first step.
    virtual bool back() = 0;
    /// The display name and token once the sign-in has them.
    virtual std::optional<std::pair<std::string, std::string>> poll() = 0;
    virtual void logout() = 0;
    virtual void connect_failed(std::string_view error) = 0;
    virtual void draw(FrameRenderer&) = 0;
};

/// What the in-game menu shows.
enum class GameMenuMode : uint8_t {
    /// Its list of entries, the only mode that takes keys.
    Entries,
    /// A confirmation of the log-out, which Escape leaves for the list. FIXME: nothing opens it yet: the list's
    /// log-out acts at once.
    LogOutConfirmation,
};

/// The in-game (Escape) menu's state: open, and what it shows.
struct GameMenuState {
    bool open { false };
    GameMenuMode mode { GameMenuMode::Entries };
};

/// What the application is built with besides its renderer and config: the outside's seams (the zone's sessions,
/// the sign-in form, the sound device) and the program's own parts that a test builds differently (the classic
/// sheets from another folder, the menus with a fixed clock, the drawing on a manual clock, a probe of its own).
/// Absent sheets are none to load (a session draws with an empty sprite set); absent menus and drawing are the
/// program's on the process clock; absent audio plays on no device; without a login form the connect form is
/// not shown; without a session factory no session starts; without a probe start no probe runs.
struct Seams {
    std::shared_ptr<RendererSheets> sheets;
    std::shared_ptr<SessionFactory> sessions;
    std::shared_ptr<ModelMenus> menus;
    std::shared_ptr<GameViewDrawing> drawing;
    /// Builds the login form when the connect form is to be shown.
    std::function<std::unique_ptr<LoginForm>(LaunchConfig const&)> login_form;
    std::function<std::unique_ptr<AudioEngine>()> audio;
    /// Starts the probe when the launch asks for it; none when it does not.
    std::function<std::unique_ptr<AppNativeProbe>(EventLoopProxy, LaunchConfig const&)> probe;
    /// Starts the update check whose status the login form shows; by default no check runs.
    std::function<update::UpdateCheck()> update_check;
    /// The folder whose pictures replace classic sheets at every session start; by default there is none.
    std::function<std::optional<std::filesystem::path>()> custom_graphics_folder;
    /// Called once, when the first frame has been presented: the program has shown that it runs. Required: the
    /// application will not start without it.
    std::function<void()> first_frame_presented;
};

/// The seams with every absent one filled in as said above.
Seams complete_seams(Seams seams, LaunchConfig const& launch);

}
