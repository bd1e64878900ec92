// The --bench harness: instead of the game, the window draws the synthetic classic load (stars, a map, a crowd
// of classic sprites and text lines) frame after frame, as fast as the renderer goes, measures what each frame
// costs, prints the figures and ends the program. It is the renderer's benchmark on a real window; the game's
// own frame loop is not involved.
#pragma once

#include "app_events/app_event.h"
#include "base/result.h"
#include "launch/launch_config.h"
#include "render/classic_load.h"
#include "window/event_loop.h"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::render {
class RenderState;
struct GameSprites;
}

namespace quellix::app {

struct BenchScene {
    std::string name;
    render::ClassicLoad load;
};

/// The scenes a --scene value asks for: "busy" or "stress" alone, both (in that order) without one; the error
/// names the scenes there are.
Result<std::vector<BenchScene>, std::string> bench_scenes(std::optional<std::string> const& scene);

/// What one scene's frames cost, in milliseconds. Presenting includes whatever the driver does there (the
/// software driver rasterises the frame inside it), so the CPU cost of the renderer alone is measured offscreen
/// by the benchmark program instead.
struct SceneFigures {
    std::string name;
    uint32_t frames { 0 };
    double frames_per_second { 0.0 };
    /// Pushing the scene's sprites and text.
    double load_ms { 0.0 };
    /// Acquiring, encoding, submitting and presenting the frame.
    double present_mean_ms { 0.0 };
    double present_p95_ms { 0.0 };
    /// Waiting for the previous frame's GPU work before the next one starts.
    double gpu_wait_ms { 0.0 };
};

/// One line of the report.
std::string format_scene_figures(SceneFigures const& figures);

class BenchApp final : public ApplicationHandler {
public:
    /// Frames drawn before the measured ones, and measured frames per scene.
    static constexpr uint32_t WARM_UP_FRAMES = 10;
    static constexpr uint32_t MEASURED_FRAMES = 120;

    /// The report goes to `out`, failures to `err`.
    BenchApp(LaunchConfig launch, std::ostream& out, std::ostream& err);
    ~BenchApp() override;

    void resumed(EventLoop& loop) override;
    void window_event(EventLoop& loop, WindowId window, WindowEvent const& event) override;
    void user_event(EventLoop& loop, AppEvent event) override;
    void about_to_wait(EventLoop& loop) override;
    void exiting(EventLoop& loop) override;

    /// 0 when every scene ran, 1 when the harness could not start.
    int exit_status() const { return m_exit_status; }

private:
    void fail(EventLoop& loop, std::string const& message);
    void frame(EventLoop& loop);

    LaunchConfig m_launch;
    std::ostream& m_out;
    std::ostream& m_err;
    std::vector<BenchScene> m_scenes;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<render::RenderState> m_state;
    std::unique_ptr<render::GameSprites> m_sprites;
    std::size_t m_scene { 0 };
    uint32_t m_scene_frame { 0 };
    std::vector<double> m_load_ms;
    std::vector<double> m_present_ms;
    std::vector<double> m_gpu_ms;
    std::chrono::steady_clock::time_point m_measure_start;
    int m_exit_status { 0 };
};

}
