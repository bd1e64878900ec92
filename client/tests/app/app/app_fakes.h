// A scripted event loop, window, renderer, config store and session for driving the application without a
// display or a GPU: what the application asks of them is recorded, and what they answer is set by the test (the
// session's answers are a World the test builds).
#pragma once

#include "app/app.h"
#include "net/transport.h"
#include "render/frame_resources.h"
#include "render/render_frame.h"
#include "render/text_renderer.h"
#include "session_slot/zone_sessions.h"
#include "sim_input/sim_input.h"
#include "support/command_text.h"
#include "support/manual_clock.h"
#include "support/world_builder.h"
#include "vulkan_renderer/vulkan_frame_renderer.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quellix::test {

/// The launch environment of a process whose environment holds exactly `variables`.
inline app::LaunchEnvironment environment_of(std::map<std::string, std::string> variables)
{
    return app::read_launch_environment([variables = std::move(variables)](char const* name) {
        auto const found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
}

class FakeWindow final : public app::AppWindow {
public:
    app::WindowId id() const override { return 7; }
    std::string title() const override { return title_text; }
    std::pair<uint32_t, uint32_t> inner_size() const override { return size; }
    float scale_factor() const override { return scale; }
    std::pair<int32_t, int32_t> outer_position() const override { return position; }
    bool visible() const override { return shown; }
    void set_visible(bool visible) override { shown = visible; }
    void set_cursor_visible(bool visible) override { cursor_visible = visible; }
    void set_cursor_icon(app::CursorIcon icon) override { icons.push_back(icon); }
    bool fullscreen() const override { return is_fullscreen; }
    void set_fullscreen(bool fullscreen) override { is_fullscreen = fullscreen; }
    void request_attention(app::Attention kind) override { attention.push_back(kind); }
    void restore_and_focus() override { ++restores; }
    void request_inner_size(uint32_t width, uint32_t height) override { size_requests.emplace_back(width, height); }
    void minimize() override { ++minimizes; }
    void focus() override { ++focus_requests; }
    SDL_Window* native() const override { return nullptr; }

    std::string title_text;
    std::pair<uint32_t, uint32_t> size { 800, 600 };
    float scale { 1.0f };
    std::pair<int32_t, int32_t> position { 0, 0 };
    bool shown { true };
    bool cursor_visible { true };
    bool is_fullscreen { false };
    std::vector<app::CursorIcon> icons;
    std::vector<app::Attention> attention;
    std::vector<std::pair<uint32_t, uint32_t>> size_requests;
    int minimizes { 0 };
    int focus_requests { 0 };
    int restores { 0 };
};

class FakeSink final : public app::EventSink {
public:
    bool post(app::AppEvent event) override
    {
        std::lock_guard lock(mutex);
        if (!running)
            return false;
        events.push_back(std::move(event));
        return true;
    }
    std::mutex mutex;
    bool running { true };
    std::deque<app::AppEvent> events;
};

class FakeLoop final : public app::EventLoop {
public:
    void set_control_flow(app::ControlFlow flow) override { control = flow; }
    app::ControlFlow control_flow() const override { return control; }
    void exit() override { exited = true; }
    bool exit_requested() const override { return exited; }
    void request_redraw(app::WindowId) override { redraw_pending = true; }
    Result<std::unique_ptr<app::AppWindow>, std::string> create_window(app::WindowAttributes const& attributes) override
    {
        created = attributes;
        auto made = std::make_unique<FakeWindow>();
        made->title_text = attributes.title;
        made->shown = attributes.visible;
        window = made.get();
        return std::unique_ptr<app::AppWindow>(std::move(made));
    }
    std::optional<app::MonitorArea> primary_monitor() const override { return app::MonitorArea { 0, 0, 1280, 1024 }; }
    std::vector<platform::Monitor> available_monitors() const override { return monitors; }
    app::EventLoopProxy create_proxy() const override { return app::EventLoopProxy(sink); }

    /// What the real loop does between batches of events: deliver a pending redraw, then the idle handler.
    void idle(app::ApplicationHandler& app)
    {
        if (std::exchange(redraw_pending, false) && !exited)
            app.window_event(*this, 7, app::window_event::RedrawRequested {});
        if (!exited)
            app.about_to_wait(*this);
    }
    /// Delivers the posted events.
    void deliver(app::ApplicationHandler& app)
    {
        std::deque<app::AppEvent> taken;
        {
            std::lock_guard lock(sink->mutex);
            taken.swap(sink->events);
        }
        for (auto& event : taken)
            app.user_event(*this, std::move(event));
    }

    app::ControlFlow control { app::control_flow::Poll {} };
    bool exited { false };
    bool redraw_pending { false };
    std::optional<app::WindowAttributes> created;
    FakeWindow* window { nullptr };
    std::shared_ptr<FakeSink> sink { std::make_shared<FakeSink>() };
    std::vector<platform::Monitor> monitors;
};

/// A renderer whose answers the test sets; it counts frames.
class FakeRenderer final : public app::FrameRenderer {
public:
    void resize(uint32_t width, uint32_t height) override
    {
        resizes.emplace_back(width, height);
        is_configured = width != 0 && height != 0;
        held = false;
    }
    void on_presented() override { ++present_reports; }
    std::optional<double> next_deadline_ms() override { return deadline_ms; }
    bool prepare_frame() override
    {
        ++sync_prepares;
        if (sync_acquires && is_configured)
            held = true;
        return lost;
    }
    render::AsyncPrepare prepare_frame_async(std::function<bool()> const& wake_up) override
    {
        ++async_prepares;
        wake = wake_up;
        if (async_answer == render::AsyncPrepare::Ready)
            held = true;
        return async_answer;
    }
    void poll_acquire() override { ++polls; }
    void discard_prepared_frame() override
    {
        ++discards;
        held = false;
    }
    bool drawable_held() const override { return held; }
    bool configured() const override { return is_configured; }
    bool last_acquire_failed() const override { return acquire_failed; }
    bool present_vsynced() const override { return vsynced; }
    app::RedrawResult render_frame(bool stars, app::SpriteSet const* sprites) override
    {
        last_sprites = sprites;
        ++frames;
        last_stars = stars;
        held = false;
        return result;
    }
    void set_frame_pacing(render::FramePacingSetting) override { }
    void set_map_bilinear(bool bilinear) override { map_bilinear = bilinear; }
    float zoom() const override { return zoom_in_use; }
    void set_zoom(float zoom) override { zoom_in_use = zoom; }
    void set_hud_scale(float scale) override { hud_scale = scale; }
    void set_nametag_scale(float) override { }
    float classic_hud_scale() const override { return classic; }
    void set_classic_hud_scale(float scale) override { classic = scale; }
    float dpi_scale() const override { return dpi; }
    void set_dpi_scale(float scale) override { dpi = scale; }
    void update_projection(uint32_t, uint32_t) override { ++projections; }
    void set_camera_position(float, float) override { }
    /// As the program's renderer: the CPU frame's markers whose tick has come go.
    void expire_markers(uint32_t tick) override
    {
        if (cpu_frame)
            std::erase_if(cpu_frame->markers(),
                [tick](render::Marker const& marker) { return app::marker_expired(tick, marker.expiry_tick); });
    }
    void forget_world() override { ++worlds_forgotten; }
    bool srgb() const override { return true; }
    void shut_down() override { ++shutdowns; }
    /// No frame here reaches a display.
    std::optional<double> display_target_ms() override { return std::nullopt; }
    render::RenderFrame* frame() override { return cpu_frame; }
    render::FrameResources* resources() override { return cpu_resources; }
    /// No frame here reaches a display, so there is no acquisition to trace.
    render::FrameAcquisition const* acquisition() const override { return nullptr; }

    std::optional<double> deadline_ms;
    render::AsyncPrepare async_answer { render::AsyncPrepare::Ready };
    bool sync_acquires { true };
    bool lost { false };
    bool held { false };
    bool is_configured { false };
    bool acquire_failed { false };
    bool vsynced { true };
    app::RedrawResult result { app::RedrawResult::Handled };
    float zoom_in_use { 1.0f };
    float hud_scale { 1.0f };
    float classic { 0.0f };
    float dpi { 1.0f };
    std::optional<bool> map_bilinear;
    std::function<bool()> wake;
    std::vector<std::pair<uint32_t, uint32_t>> resizes;
    int frames { 0 };
    int present_reports { 0 };
    int sync_prepares { 0 };
    int async_prepares { 0 };
    int polls { 0 };
    int discards { 0 };
    int projections { 0 };
    int shutdowns { 0 };
    int worlds_forgotten { 0 };
    bool last_stars { false };
    app::SpriteSet const* last_sprites { nullptr };
    /// A CPU frame and a texture door the test owns; none by default, as a renderer without a render state.
    render::RenderFrame* cpu_frame { nullptr };
    render::FrameResources* cpu_resources { nullptr };
};

/// A texture door that counts what it is asked and hands out fresh ids.
class CountingTextures final : public render::FrameResources {
public:
    uint32_t make_texture(render::RgbaImage const&) override
    {
        ++made;
        return next_id++;
    }
    uint32_t make_sheet_texture(render::RgbaImage const& image, bool) override { return make_texture(image); }
    bool replace_texture_image(uint32_t, render::RgbaImage const&) override
    {
        ++replaced;
        return true;
    }
    void release_texture(uint32_t) override { ++released; }
    void install_map(map::Map const&, std::span<uint8_t const>) override { }
    /// Makes every texture on the calling thread: no uploader, so nothing of one to install.
    std::shared_ptr<render::TextureUploader> uploader() override { return nullptr; }
    uint32_t install_uploaded(uint32_t, std::shared_ptr<render::UploadedTexture>) override
    {
        return render::NO_TEXTURE;
    }

    int made { 0 };
    int replaced { 0 };
    int released { 0 };
    uint32_t next_id { 1 };
};

/// The CPU side of a renderer's frame as its render state sets it up for a window of 800 x 600 (the built-in
/// fonts, the surface's size and projection), with a texture door that counts; handed to a FakeRenderer, the
/// application's drawing lands on it.
struct CpuFrame {
    CpuFrame()
    {
        frame.set_text(render::TextRenderer::create(textures));
        frame.set_surface_size(800, 600);
        frame.update_projection(800, 600);
    }
    /// The renderer draws on this frame.
    void attach(FakeRenderer& renderer)
    {
        renderer.cpu_frame = &frame;
        renderer.cpu_resources = &textures;
    }
    CountingTextures textures;
    render::RenderFrame frame;
};

/// A config store in memory that counts its writes and fails them when told to.
class MemoryConfigStore final : public app::ConfigStore {
public:
    std::optional<persistence::PersistedConfig> load() override { return stored; }
    bool save(persistence::PersistedConfig const& config) override
    {
        ++writes;
        if (failing)
            return false;
        stored = config;
        return true;
    }
    std::optional<app::DamagedConfig> damaged_config() const override { return damaged; }
    std::optional<platform::DataFolderFault> folder_fault() const override { return unwritable; }
    std::optional<persistence::PersistedConfig> stored;
    int writes { 0 };
    bool failing { false };
    /// What the load reports of a damaged file (the defaults then hold, as `stored` is none).
    std::optional<app::DamagedConfig> damaged;
    /// What the load reports of a data folder that cannot be written.
    std::optional<platform::DataFolderFault> unwritable;
};

/// A session host that holds a World the test builds and records what the application sends it, as typed
/// commands and as their lines (support/command_text.h).
class TestHost final : public app::SessionHost {
public:
    session::World const& world() const override { return builder.get(); }
    void send(sim_host::SimCommand command) override
    {
        auto const* run = std::get_if<sim_host::command::Run>(&command);
        if (run) {
            if (auto const* layout = std::get_if<sim_host::op::UpdateViewLayout>(&run->operation))
                last_layout = layout->layout;
        }
        // Every key sends its modifier state first; the lines follow what reaches the game.
        bool const quiet = run && std::holds_alternative<sim_host::op::SetControlKey>(run->operation);
        if (!quiet) {
            for (auto& line : describe(command))
                log(std::move(line));
        }
        // An Escape is answered, as the simulation answers it, at the next frame's step (unless the simulation
        // answers nothing).
        if (auto const* escape = run && answers ? std::get_if<sim_host::op::Escape>(&run->operation) : nullptr)
            events.emplace_back(
                sim_host::sim_event::EscapeAnswered { escape->id, !sim_input::chat_escape(key_map, builder.world()) });
        sent.push_back(std::move(command));
    }
    void step(float) override
    {
        ++steps;
        if (ticks_per_step != 0)
            builder.tick(builder.get().connection.tick + ticks_per_step);
    }
    sim_host::SimOutput take_output() override
    {
        sim_host::SimOutput output;
        output.events = std::exchange(events, {});
        return output;
    }
    bool connect_again(app::LaunchConfig const& launch, persistence::Identity const&, bool background) override
    {
        log((background ? "background connect " : "reconnect ") + launch.username);
        return connects;
    }

    void log(std::string line) { calls->push_back(std::move(line)); }
    /// Lines that start with `prefix`.
    std::vector<std::string> matching(std::string_view prefix) const { return lines_starting_with(*calls, prefix); }

    /// The World the application reads: in play, no players, until the test says more.
    WorldBuilder builder;
    /// The simulation's key map, which Escape's step reads with the World: none is bound to chat unless the test
    /// binds one.
    input::KeyMap key_map;
    std::vector<sim_host::SimCommand> sent;
    std::shared_ptr<std::vector<std::string>> calls { std::make_shared<std::vector<std::string>>() };
    /// The events the next frame's step reports.
    std::vector<sim_host::SimEvent> events;
    /// What connect_again answers: whether the connection could be started.
    bool connects { true };
    /// Whether the simulation answers what asks for an answer (a simulation stuck or gone answers nothing).
    bool answers { true };
    int steps { 0 };
    /// How far each step moves the World's tick (as a step of the simulation does); none by default.
    uint32_t ticks_per_step { 0 };
    /// The last view layout sent, as the session's client takes it.
    std::optional<session::ViewLayout> last_layout;
};

/// Connects at once (on the connect worker) with the answer the test sets, a client on no transport as the
/// tutorial's, and starts a TestHost.
class FakeSessions final : public app::SessionFactory {
public:
    Result<std::unique_ptr<session::Client>, std::string> connect_zone(
        app::LaunchConfig const& launch, persistence::Identity const&) override
    {
        std::lock_guard lock(mutex);
        connected_as.push_back(launch.username);
        arenas_asked.push_back(launch.arena);
        if (failure)
            return Unexpected(*failure);
        return session::client_new(net::Transport::offline(), {});
    }
    std::unique_ptr<app::SessionHost> start_host(std::unique_ptr<session::Client>,
        std::vector<input::Keybind> const& keybinds, persistence::GameSettings const&, app::SimWaker,
        bool threaded) override
    {
        auto made = std::make_unique<TestHost>();
        if (prepare_host)
            prepare_host(*made);
        host = made.get();
        started_with = keybinds;
        started_threaded = threaded;
        return made;
    }
    std::mutex mutex;
    std::optional<std::string> failure;
    std::vector<std::string> connected_as;
    /// The arena each start's first arena login asks for.
    std::vector<std::optional<std::string>> arenas_asked;
    TestHost* host { nullptr };
    /// Sets a new host's answers before the application first reads them.
    std::function<void(TestHost&)> prepare_host;
    std::vector<input::Keybind> started_with;
    std::optional<bool> started_threaded;
};

/// The program's own sessions, with the clients on the test's clock and the simulation on the main thread, the
/// zone's name looked up through `lookup` (the system's resolver unless the test has its own).
class InlineZoneSessions final : public app::ZoneSessions {
public:
    explicit InlineZoneSessions(
        base::Clock const& clock, std::shared_ptr<sim_host::NameLookup> lookup = sim_host::system_name_lookup())
        : ZoneSessions(std::move(lookup), &clock)
    {
    }
    std::unique_ptr<app::SessionHost> start_host(std::unique_ptr<session::Client> client,
        std::vector<input::Keybind> const& keybinds, persistence::GameSettings const& settings, app::SimWaker waker,
        bool) override
    {
        return ZoneSessions::start_host(std::move(client), keybinds, settings, std::move(waker), false);
    }
};

/// A login form that hands on credentials when told to and records what reached it.
class FakeSignInScreen final : public app::SignInScreen {
public:
    struct Record {
        std::vector<std::string> calls;
        std::optional<std::pair<std::string, std::string>> credentials;
        int steps_back { 0 };
        int draws { 0 };
    };
    explicit FakeSignInScreen(std::shared_ptr<Record> record)
        : m_record(std::move(record))
    {
    }
    void set_modifiers(app::WindowModifiers) override { }
    void key(input::KeyCode key, bool pressed) override
    {
        m_record->calls.push_back(
            std::string("key ") + std::string(input::key_code_name(key)) + (pressed ? " down" : " up"));
    }
    void text(std::string_view text) override { m_record->calls.push_back("text " + std::string(text)); }
    bool back() override
    {
        if (m_record->steps_back == 0)
            return false;
        --m_record->steps_back;
        m_record->calls.push_back("back");
        return true;
    }
    std::optional<std::pair<std::string, std::string>> poll() override
    {
        return std::exchange(m_record->credentials, std::nullopt);
    }
    void logout() override { m_record->calls.push_back("logout"); }
    void connect_failed(std::string_view error) override { m_record->calls.push_back("failed " + std::string(error)); }
    void connection_lost(std::string_view reason) override { m_record->calls.push_back("lost " + std::string(reason)); }
    void draw(app::FrameRenderer&) override { ++m_record->draws; }

private:
    std::shared_ptr<Record> m_record;
};

/// A sound engine that keeps each frame's call: the master volume and the on flag.
class RecordingAudio final : public app::SoundDevice {
public:
    struct Frame {
        float master;
        bool on;
    };
    explicit RecordingAudio(std::shared_ptr<std::vector<Frame>> frames)
        : m_frames(std::move(frames))
    {
    }
    void apply_sound_commands(std::vector<session::SoundCommand>, float master, bool on) override
    {
        m_frames->push_back({ master, on });
    }

private:
    std::shared_ptr<std::vector<Frame>> m_frames;
};

/// An application on the fakes of the outside (the zone's sessions, the sign-in form, the sound device, the first
/// frame's report), with the program's own parts in `parts` (the sheets, the menus, the drawing, the probe's start,
/// the custom graphics folder; the program's defaults where absent) as the test builds them.
struct AppRig {
    explicit AppRig(
        app::LaunchConfig launch = {}, app::Seams parts = {}, std::shared_ptr<app::SessionFactory> factory = {})
    {
        app::AppServices services;
        services.seams = std::move(parts);
        services.clock = &clock;
        services.config = config;
        services.renderer = [this](app::AppWindow&) -> Result<std::unique_ptr<app::FrameRenderer>, std::string> {
            if (real_renderer)
                return real_renderer();
            auto made = std::make_unique<FakeRenderer>();
            renderer = made.get();
            if (prepare_renderer)
                prepare_renderer(*made);
            return std::unique_ptr<app::FrameRenderer>(std::move(made));
        };
        services.seams.sessions = factory ? std::move(factory) : sessions;
        services.seams.sign_in
            = [record = form](app::LaunchConfig const&) { return std::make_unique<FakeSignInScreen>(record); };
        services.seams.sound = [frames = sound_frames] { return std::make_unique<RecordingAudio>(frames); };
        services.seams.first_frame_presented = [this] { ++first_frames_presented; };
        app = std::make_unique<app::App>(std::move(launch), loop, std::move(services));
    }

    void resume() { app->resumed(loop); }
    /// One frame, 16 ms after the last.
    void frame()
    {
        clock.advance_ms(16.0);
        event(app::window_event::RedrawRequested {});
    }
    /// Runs redraws (and the idle handler) until the loop has nothing pending.
    void idle() { loop.idle(*app); }
    void event(app::WindowEvent const& event) { app->window_event(loop, 7, event); }
    void key(input::KeyCode key, bool pressed = true, std::optional<std::string> text = std::nullopt)
    {
        event(app::window_event::KeyboardInput { key, pressed, std::move(text) });
    }
    /// The window system's repeated press of a held key, `times` over.
    void repeat(input::KeyCode key, int times, std::optional<std::string> text = std::nullopt)
    {
        for (int i = 0; i < times; ++i)
            event(app::window_event::KeyboardInput { key, true, text, true });
    }
    app::RunningState& state() { return *app->running(); }
    TestHost& host() { return *sessions->host; }
    /// Waits for the connect worker's answer, then runs the update that takes it.
    void finish_connecting()
    {
        auto* connecting = std::get_if<app::slot::Connecting>(&state().session);
        if (!connecting)
            return;
        if (connecting->worker && connecting->worker->joinable())
            connecting->worker->join();
        loop.deliver(*app);
    }

    ManualClock clock { 1000.0 };
    FakeLoop loop;
    std::shared_ptr<MemoryConfigStore> config { std::make_shared<MemoryConfigStore>() };
    std::shared_ptr<FakeSessions> sessions { std::make_shared<FakeSessions>() };
    std::shared_ptr<FakeSignInScreen::Record> form { std::make_shared<FakeSignInScreen::Record>() };
    std::shared_ptr<std::vector<RecordingAudio::Frame>> sound_frames {
        std::make_shared<std::vector<RecordingAudio::Frame>>()
    };
    FakeRenderer* renderer { nullptr };
    /// Sets the renderer's answers before the first frame.
    std::function<void(FakeRenderer&)> prepare_renderer;
    /// Hands the application a renderer of the test's (one that draws) in place of the scripted one, which is
    /// then not made (`renderer` stays none).
    std::function<std::unique_ptr<app::FrameRenderer>()> real_renderer;
    /// Calls of the first-frame seam.
    int first_frames_presented { 0 };
    std::unique_ptr<app::App> app;
};

/// An application with a session started on the test host (user "tester", so no sign-in form), and the host's
/// calls emptied.
struct SessionRig : AppRig {
    /// `tutorial`: the launch asks for the tutorial (the latency probe runs only there).
    explicit SessionRig(app::Seams parts = {}, app::LaunchEnvironment environment = {}, bool tutorial = false)
        : AppRig(launch(std::move(environment), tutorial), std::move(parts))
    {
    }
    static app::LaunchConfig launch(app::LaunchEnvironment environment = {}, bool tutorial = false)
    {
        app::LaunchConfig launch;
        launch.username = "tester";
        launch.tutorial = tutorial;
        launch.environment = std::move(environment);
        return launch;
    }
    /// Resumes (unless the test did), runs frames until the sheets have loaded and the session connected.
    void start()
    {
        if (!app->running())
            resume();
        // The program's classic sheets load on a worker: the frames go on until they arrive, a few seconds at most.
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; std::holds_alternative<app::slot::Loading>(state().session)
             && (i < 10 || std::chrono::steady_clock::now() < limit);
             ++i) {
            if (i >= 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            clock.advance_ms(16.0);
            event(app::window_event::RedrawRequested {});
        }
        finish_connecting();
        session = app::active_session(state().session);
        calls = host().calls;
        calls->clear();
    }
    app::Session* session { nullptr };
    std::shared_ptr<std::vector<std::string>> calls;
};

}
