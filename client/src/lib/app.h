// App: the window application object. The event loop drives it on the main thread; it creates the window at
// the first resume, keeps the running state for the life of the window, and ends the loop when the window is
// closed. Other threads reach it only through AppEvents posted with its proxy.
#pragma once

#include "lib/event_loop.h"
#include "main/launch_config.h"

#include <optional>

namespace quellix::lib {

inline constexpr char const* WINDOW_TITLE = "Zorvane: Quellix";
inline constexpr uint32_t WINDOW_WIDTH = 800;
inline constexpr uint32_t WINDOW_HEIGHT = 600;
/// A window that no frame has shown yet is shown after this long.
inline constexpr std::chrono::milliseconds SHOW_WINDOW_DELAY { 1000 };

/// What exists while the window does.
struct RunningState {
    Window window;
    /// The running state's own copy of the launch configuration.
    main::LaunchConfig launch;
};

class App final : public ApplicationHandler {
public:
    App(main::LaunchConfig launch, EventLoop& loop);

    void resumed(EventLoop& loop) override;
    void window_event(EventLoop& loop, WindowId window, WindowEvent const& event) override;
    void user_event(EventLoop& loop, AppEvent event) override;
    void about_to_wait(EventLoop& loop) override;
    void exiting(EventLoop& loop) override;

    /// The running state, absent until the first resume.
    RunningState const* running() const { return m_running ? &*m_running : nullptr; }
    bool occluded() const { return m_occluded; }

private:
    std::optional<RunningState> m_running;
    /// Deadline for showing the window when no frame has shown it.
    std::optional<Instant> m_show_window;
    EventLoopProxy m_proxy;
    main::LaunchConfig m_launch;
    bool m_occluded { false };
};

}
