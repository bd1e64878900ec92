// The bench harness's window, frames and report.
#include "vulkan_renderer/bench_app.h"

#include "base/clock.h"
#include "render/game_sprites.h"
#include "render/vulkan/render_state.h"
#include "render/vulkan/sdl_window.h"
#include "vulkan_renderer/vulkan_renderer_log_targets.h"

#include <algorithm>
#include <fmt/format.h>
#include <numeric>
#include <ostream>

namespace quellix::app {

namespace {

// One frame at 144 Hz, about 6.944 ms. format_scene_figures gives the load as a share of it, so a
// load of 0.694 ms reads as 10.0%.
constexpr double FRAME_144HZ_MS = 1000.0 / 144.0;

// An empty list gives 0 instead of dividing by zero.
double mean(std::vector<double> const& values)
{
    if (values.empty())
        return 0.0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Takes the samples by value so that sorting them leaves the caller's vector alone. The index is
// truncated toward zero: with 120 samples it is 0.95 × 119 = 113.05, so 113, the 114th smallest
// value.
double percentile_95(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    auto const index = static_cast<std::size_t>(0.95 * static_cast<double>(values.size() - 1));
    return values[index];
}

// Gives fractional milliseconds as a double, so sub-millisecond frame costs keep their precision.
double elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}

// The scene list is built anew on each call. A name must match "busy" or "stress" exactly, case
// included. An unknown name is an error and yields no scenes.
Result<std::vector<BenchScene>, std::string> bench_scenes(std::optional<std::string> const& scene)
{
    std::vector<BenchScene> const all { { "busy", render::BUSY_LOAD }, { "stress", render::STRESS_LOAD } };
    if (!scene)
        return all;
    for (auto const& known : all) {
        if (known.name == *scene)
            return std::vector { known };
    }
    return Unexpected(fmt::format("there is no bench scene \"{}\" (the scenes are busy and stress)", *scene));
}

// The percentage is 100 × load_ms / FRAME_144HZ_MS; every other figure is printed as stored.
std::string format_scene_figures(SceneFigures const& figures)
{
    return fmt::format("{}: {} frames at {:.1f} frames a second; per frame: load {:.3f} ms ({:.1f}% of a 144 Hz "
                       "frame), acquire, encode, submit and present {:.3f} ms mean, {:.3f} ms p95, GPU wait {:.3f} ms",
        figures.name, figures.frames, figures.frames_per_second, figures.load_ms,
        100.0 * figures.load_ms / FRAME_144HZ_MS, figures.present_mean_ms, figures.present_p95_ms, figures.gpu_wait_ms);
}

BenchApp::BenchApp(LaunchConfig launch, std::ostream& out, std::ostream& err)
    : m_launch(std::move(launch))
    , m_out(out)
    , m_err(err)
{
}

BenchApp::~BenchApp()
{
    // Sprites and the render state go before the window they drew into.
    m_sprites.reset();
    m_state.reset();
}

// Sets exit status 1 and only asks the loop to end. Each caller returns straight after, because
// the loop ends only after the current callback.
void BenchApp::fail(EventLoop& loop, std::string const& message)
{
    BENCH_APP_LOG.error("{}", message);
    m_err << message << '\n';
    m_exit_status = 1;
    loop.exit();
}

// The scenes are resolved before the window exists, so a bad --scene fails without opening
// anything. Without bench_size the window uses WINDOW_WIDTH × WINDOW_HEIGHT. It is centred only
// when the loop reports a monitor.
void BenchApp::resumed(EventLoop& loop)
{
    auto scenes = bench_scenes(m_launch.scene);
    if (!scenes) {
        fail(loop, scenes.error());
        return;
    }
    m_scenes = std::move(*scenes);

    WindowAttributes attributes;
    attributes.title = WINDOW_TITLE;
    attributes.width = m_launch.bench_size ? m_launch.bench_size->width : WINDOW_WIDTH;
    attributes.height = m_launch.bench_size ? m_launch.bench_size->height : WINDOW_HEIGHT;
    attributes.vulkan = true;
    attributes.x_display = m_launch.environment.x_display;
    attributes.wayland_display = m_launch.environment.wayland_display;
    if (auto const monitor = loop.primary_monitor())
        attributes.position = centred_position(*monitor, attributes.width, attributes.height);
    auto window = loop.create_window(attributes);
    if (!window) {
        fail(loop, fmt::format("Failed to create window: {}", window.error()));
        return;
    }
    m_window = std::move(*window);

    auto target = std::make_shared<render::vulkan::SdlWindow>(m_window->native());
    render::RenderOptions options;
    options.env = m_launch.environment.render;
    auto created = render::RenderState::create(target, base::process_clock(), std::move(options));
    if (!created) {
        fail(loop, fmt::format("unable to create surface: {}", render::to_string(created.error())));
        return;
    }
    m_state = std::move(*created);
    // When the client size cannot be read, the state keeps its own size and the report prints 0 x
    // 0.
    auto const size = target->client_size();
    if (size)
        m_state->resize(size->first, size->second);
    // The sheets load in the background. frame() skips drawing until install_loaded_sheets has
    // them.
    m_state->start_sheet_loader();
    m_state->install_map(render::synthetic_load_map(), {});
    m_state->frame().inputs().world_shown = true;
    m_state->frame().world_camera().centre = { 512.0f, 512.0f };
    m_out << fmt::format("quellixclient --bench: the synthetic classic load at {} x {} pixels on \"{}\"\n",
        size ? size->first : 0u, size ? size->second : 0u, m_state->adapter_name());
}

// Only close, resize and redraw are acted on. A resize that arrives before the render state exists
// is dropped.
void BenchApp::window_event(EventLoop& loop, WindowId, WindowEvent const& event)
{
    std::visit(
        [&](auto const& payload) {
            using Event = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Event, window_event::CloseRequested>) {
                loop.exit();
            } else if constexpr (std::is_same_v<Event, window_event::Resized>) {
                if (m_state)
                    m_state->resize(payload.width, payload.height);
            } else if constexpr (std::is_same_v<Event, window_event::RedrawRequested>) {
                frame(loop);
            }
        },
        event);
}

void BenchApp::user_event(EventLoop& loop, AppEvent event)
{
    if (std::holds_alternative<app_event::Exit>(event))
        loop.exit();
}

void BenchApp::about_to_wait(EventLoop& loop)
{
    // Free-running: the next frame at once, without pacing.
    loop.set_control_flow(control_flow::Poll {});
    // The redraw is asked for only once the window and state exist, so after a failed start
    // nothing draws while the loop ends.
    if (m_window && m_state)
        loop.request_redraw(m_window->id());
}

// Waits for in-flight GPU work so that the destructor can release the sprites and state with
// nothing outstanding.
void BenchApp::exiting(EventLoop&)
{
    if (m_state)
        m_state->wait_idle();
}

void BenchApp::frame(EventLoop& loop)
{
    // Nothing is drawn before the render state exists or after the last scene.
    if (!m_state || m_scene >= m_scenes.size())
        return;
    // The sprites are built once, on the first frame whose sheets have finished loading. Until
    // then each redraw returns early and tries again. Any of the four sheets without frames ends
    // the run.
    if (!m_sprites) {
        auto installed = m_state->install_loaded_sheets();
        if (!installed)
            return;
        for (auto const id : { render::SheetId::Ships, render::SheetId::Bullets, render::SheetId::Bombs,
                 render::SheetId::BombExplosion }) {
            if (!installed->sheet(id).has_frames()) {
                fail(loop,
                    fmt::format(
                        "the sheet {} is missing from {}", render::sheet_info(id).file, render::CLASSIC_SHEETS_FOLDER));
                return;
            }
        }
        m_sprites = std::make_unique<render::GameSprites>(std::move(*installed));
        render::mark_world_sheets(*m_sprites, m_state->frame().sprites());
    }

    auto const& scene = m_scenes[m_scene];
    // The previous frame's GPU work is waited for here, outside the CPU figures.
    auto const wait_start = std::chrono::steady_clock::now();
    m_state->wait_idle();
    // Three spans split each frame: wait_start→start is the GPU wait, start→loaded is pushing the
    // load, and loaded→end is render_frame.
    auto const start = std::chrono::steady_clock::now();
    render::synthetic_classic_load(m_state->frame().sprites(), m_state->frame().world_camera(),
        m_state->frame().ui_camera(), m_state->frame().text(), *m_sprites, *m_sprites, scene.load,
        render::classic_load_frame(base::monotonic_ms()));
    auto const loaded = std::chrono::steady_clock::now();
    auto const result = m_state->render_frame(true);
    auto const end = std::chrono::steady_clock::now();
    if (result == render::FrameResult::Lost) {
        fail(loop, "the GPU device was lost");
        return;
    }

    // Measuring starts at the wait of frame index 10, the 11th drawn. Warm-up frames count neither
    // in the samples nor in the frames-per-second time.
    if (m_scene_frame == WARM_UP_FRAMES)
        m_measure_start = wait_start;
    if (m_scene_frame >= WARM_UP_FRAMES) {
        m_gpu_ms.push_back(elapsed_ms(wait_start, start));
        m_load_ms.push_back(elapsed_ms(start, loaded));
        m_present_ms.push_back(elapsed_ms(loaded, end));
    }
    // A scene ends after 10 + 120 = 130 frames drawn.
    if (++m_scene_frame < WARM_UP_FRAMES + MEASURED_FRAMES)
        return;

    // Frames per second is 120 divided by the time from the first measured wait to the last end.
    // For example, 0.5 s gives 240. A zero span gives 0 instead of dividing.
    double const seconds = elapsed_ms(m_measure_start, end) / 1000.0;
    SceneFigures const figures { scene.name, MEASURED_FRAMES, seconds > 0.0 ? MEASURED_FRAMES / seconds : 0.0,
        mean(m_load_ms), mean(m_present_ms), percentile_95(m_present_ms), mean(m_gpu_ms) };
    m_out << format_scene_figures(figures) << '\n' << std::flush;
    BENCH_APP_LOG.info("{}", format_scene_figures(figures));
    // Samples and the frame count are reset so the next scene measures from scratch. After the
    // last scene the loop exits with status 0 kept.
    m_load_ms.clear();
    m_present_ms.clear();
    m_gpu_ms.clear();
    m_scene_frame = 0;
    if (++m_scene >= m_scenes.size())
        loop.exit();
}

}
