// The application's start and its frames at rest. The start: the time from starting the program to its first
// presented frame, in a window on the X server of DISPLAY with the software driver (the window must show within
// one second; the target is a third of that: the one_third_second counter is at most 1). The frame at rest: the
// CPU time of one whole frame of the application (update, drawing, present) drawn offscreen with the real
// renderer, sheets and drawing, once its session has started and nothing happens.
#include "app/app.h"
#include "base/clock.h"
#include "drawing/game_view_drawing.h"
#include "render/vulkan/render_state.h"
#include "render/vulkan/target_window.h"
#include "session_slot/zone_sessions.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>
#include <vector>

extern char** environ;

namespace {

using namespace quellix;
using Clock = std::chrono::steady_clock;

constexpr double ONE_THIRD_SECOND_MS = 1000.0 / 3.0;
constexpr auto START_LIMIT = std::chrono::seconds(10);
constexpr char const* SOFTWARE_DRIVER = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

/// The program's environment: no data folder (so the log goes to standard error, where the first frame's line
/// is read, and no config is read or written), the software driver unless another is named, no sound device.
std::vector<std::string> program_environment()
{
    std::vector<std::string> environment;
    bool driver_named = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const text(*entry);
        if (text.starts_with("APPDATA=") || text.starts_with("HOME=") || text.starts_with("XDG_DATA_HOME=")
            || text.starts_with("ALSOFT_DRIVERS="))
            continue;
        driver_named = driver_named || text.starts_with("VK_ICD_FILENAMES=");
        environment.emplace_back(text);
    }
    if (!driver_named)
        environment.emplace_back(std::string("VK_ICD_FILENAMES=") + SOFTWARE_DRIVER);
    environment.emplace_back("ALSOFT_DRIVERS=null");
    return environment;
}

/// Ends the program: the close request SDL makes of SIGTERM, then SIGKILL when it has not ended in time.
void stop_program(pid_t pid)
{
    kill(pid, SIGTERM);
    auto const limit = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (Clock::now() < limit) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        usleep(2000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

/// Starts the program and reads its standard error until the first frame's log line; the time from the start,
/// or the reason there is none.
std::variant<double, std::string> start_to_first_frame_ms(std::string const& program)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return std::string("no pipe: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    auto environment = program_environment();
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program_name = program;
    char* argv[] = { program_name.data(), nullptr };

    pid_t pid = 0;
    auto const start = Clock::now();
    int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return std::string("the program did not start: ") + std::strerror(spawned);
    }

    std::string output;
    std::variant<double, std::string> result = std::string("no first frame within 10 s");
    while (Clock::now() - start < START_LIMIT) {
        pollfd readable { pipe_ends[0], POLLIN, 0 };
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[4096];
        auto const got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got <= 0) {
            result = "the program ended before its first frame: " + output;
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
        if (output.find(app::FIRST_FRAME_LOG) != std::string::npos) {
            result = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    stop_program(pid);
    close(pipe_ends[0]);
    return result;
}

void start_to_first_presented_frame(benchmark::State& bench)
{
    if (std::getenv("DISPLAY") == nullptr) {
        bench.SkipWithError("no X server (DISPLAY is unset)");
        return;
    }
    double total_ms = 0.0;
    for (auto _ : bench) {
        auto const measured = start_to_first_frame_ms(QUELLIX_CLIENT_PROGRAM);
        if (auto const* error = std::get_if<std::string>(&measured)) {
            bench.SkipWithError(error->c_str());
            return;
        }
        double const ms = std::get<double>(measured);
        total_ms += ms;
        bench.SetIterationTime(ms / 1000.0);
    }
    if (bench.iterations() > 0)
        bench.counters["one_third_second"] = total_ms / static_cast<double>(bench.iterations()) / ONE_THIRD_SECOND_MS;
}
BENCHMARK(start_to_first_presented_frame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A window, an event loop and a config store that do nothing: the frame at rest runs on the real renderer
// offscreen, driven directly.
class RestWindow final : public app::AppWindow {
public:
    app::WindowId id() const override { return 1; }
    std::string title() const override { return app::WINDOW_TITLE; }
    std::pair<uint32_t, uint32_t> inner_size() const override { return { app::WINDOW_WIDTH, app::WINDOW_HEIGHT }; }
    float scale_factor() const override { return 1.0f; }
    std::pair<int32_t, int32_t> outer_position() const override { return { 0, 0 }; }
    bool visible() const override { return m_visible; }
    void set_visible(bool visible) override { m_visible = visible; }
    void set_cursor_visible(bool) override { }
    void set_cursor_icon(app::CursorIcon) override { }
    bool fullscreen() const override { return false; }
    void set_fullscreen(bool) override { }
    void request_attention(app::Attention) override { }
    void restore_and_focus() override { }
    void request_inner_size(uint32_t, uint32_t) override { }
    void minimize() override { }
    void focus() override { }
    SDL_Window* native() const override { return nullptr; }

private:
    bool m_visible { false };
};

class RestSink final : public app::EventSink {
public:
    bool post(app::AppEvent) override { return true; }
};

class RestLoop final : public app::EventLoop {
public:
    void set_control_flow(app::ControlFlow flow) override { m_flow = flow; }
    app::ControlFlow control_flow() const override { return m_flow; }
    void exit() override { m_exit = true; }
    bool exit_requested() const override { return m_exit; }
    void request_redraw(app::WindowId) override { }
    Result<std::unique_ptr<app::AppWindow>, std::string> create_window(app::WindowAttributes const&) override
    {
        return std::unique_ptr<app::AppWindow>(std::make_unique<RestWindow>());
    }
    std::optional<app::MonitorArea> primary_monitor() const override { return std::nullopt; }
    std::vector<platform::Monitor> available_monitors() const override { return {}; }
    app::EventLoopProxy create_proxy() const override { return app::EventLoopProxy(m_sink); }

private:
    app::ControlFlow m_flow { app::control_flow::Poll {} };
    std::shared_ptr<RestSink> m_sink { std::make_shared<RestSink>() };
    bool m_exit { false };
};

class NoConfig final : public app::ConfigStore {
public:
    std::optional<persistence::PersistedConfig> load() override { return std::nullopt; }
    bool save(persistence::PersistedConfig const&) override { return true; }
    std::optional<app::DamagedConfig> damaged_config() const override { return std::nullopt; }
    std::optional<platform::DataFolderFault> folder_fault() const override { return std::nullopt; }
};

void application_frame_at_rest(benchmark::State& bench)
{
    app::AppServices services;
    services.config = std::make_shared<NoConfig>();
    // The render state is kept to wait for the GPU after each frame and to read its background cache.
    render::RenderState* render_state = nullptr;
    services.renderer = [&render_state](app::AppWindow&) -> Result<std::unique_ptr<app::FrameRenderer>, std::string> {
        auto const& clock = base::process_clock();
        auto state = render::RenderState::create(
            std::make_shared<render::vulkan::OffscreenWindow>(app::WINDOW_WIDTH, app::WINDOW_HEIGHT), clock);
        if (!state)
            return Unexpected(render::to_string(state.error()));
        render_state = state->get();
        return app::make_frame_renderer(std::move(*state));
    };
    services.seams.sheets = std::make_shared<app::RendererSheets>(QUELLIX_CLASSIC_SHEETS_DIR);
    services.seams.drawing = std::make_shared<app::GameViewDrawing>(nullptr, std::nullopt);
    // A bench run installs no update.
    services.seams.first_frame_presented = [] {};
    services.seams.sessions = std::make_shared<app::ZoneSessions>();
    app::LaunchConfig launch;
    // The offline tutorial: a session that needs no zone.
    launch.tutorial = true;
    // Acquired on the main thread, so that one frame is one call.
    launch.environment.async_acquire = false;
    RestLoop loop;
    app::App app(std::move(launch), loop, std::move(services));
    app.resumed(loop);

    auto frame = [&] {
        app.window_event(loop, 1, app::window_event::RedrawRequested {});
        render_state->wait_idle();
    };
    // Past loading and the session's start.
    auto const limit = Clock::now() + START_LIMIT;
    while (std::holds_alternative<app::slot::Loading>(app.running()->session)
        || std::holds_alternative<app::slot::Connecting>(app.running()->session)) {
        if (Clock::now() > limit) {
            bench.SkipWithError("the session did not start");
            return;
        }
        frame();
    }
    auto const copies_before = render_state->background_cache_counts().copies;
    for (auto _ : bench)
        frame();
    bench.counters["session_active"] = std::holds_alternative<app::slot::Active>(app.running()->session) ? 1 : 0;
    // The share of frames whose background came from its kept image rather than a full-screen draw.
    auto const copies = render_state->background_cache_counts().copies - copies_before;
    bench.counters["background_copied"]
        = static_cast<double>(copies) / static_cast<double>(std::max<benchmark::IterationCount>(bench.iterations(), 1));
    app.exiting(loop);
}
BENCHMARK(application_frame_at_rest)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}
