// The application handler's reactions to the loop's callbacks.
#include "lib/app.h"

#include "base/env.h"
#include "base/verify.h"

#include <fmt/format.h>

namespace quellix::lib {

App::App(main::LaunchConfig launch, EventLoop& loop)
    : m_proxy(loop.create_proxy())
    , m_launch(std::move(launch))
{
}

void App::resumed(EventLoop& loop)
{
    WindowAttributes attributes;
    attributes.title = WINDOW_TITLE;
    attributes.width = WINDOW_WIDTH;
    attributes.height = WINDOW_HEIGHT;
    // Hidden until the first frame or the show-window deadline, so the user never sees an empty window.
    attributes.visible = false;
    // SDL sizes and places windows in screen coordinates, the unit monitor areas are given in, so the
    // logical size is also the size to centre.
    if (auto const monitor = loop.primary_monitor())
        attributes.position = centred_position(*monitor, WINDOW_WIDTH, WINDOW_HEIGHT);
    attributes.borderless_fullscreen = base::env_switch_on("QUELLIX_FULLSCREEN");

    auto window = loop.create_window(attributes);
    if (!window)
        base::panic(fmt::format("Failed to create window: {}", window.error()));

    m_running.emplace(RunningState { std::move(*window), m_launch });
    m_show_window = std::chrono::steady_clock::now() + SHOW_WINDOW_DELAY;
}

void App::window_event(EventLoop& loop, WindowId, WindowEvent const& event)
{
    if (!m_running)
        return;
    std::visit(
        [&](auto const& payload) {
            using Event = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Event, window_event::CloseRequested>) {
                loop.exit();
            } else if constexpr (std::is_same_v<Event, window_event::Occluded>) {
                m_occluded = payload.occluded;
            } else {
                // FIXME: resizes, focus and frames are handled once the renderer and the input routing exist.
            }
        },
        event);
}

void App::user_event(EventLoop& loop, AppEvent event)
{
    std::visit(
        [&](auto const& payload) {
            using Event = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Event, app_event::Exit>)
                loop.exit();
        },
        event);
}

void App::about_to_wait(EventLoop& loop)
{
    if (m_show_window && m_running) {
        if (std::chrono::steady_clock::now() >= *m_show_window) {
            m_running->window.set_visible(true);
            m_show_window.reset();
        } else {
            loop.set_control_flow(control_flow::WaitUntil { *m_show_window });
            return;
        }
    }
    // FIXME: the frame scheduling decides between polling and waiting once frames are drawn.
    loop.set_control_flow(control_flow::Wait {});
}

void App::exiting(EventLoop&)
{
    // FIXME: the probe file, the traces, the drawable worker and the simulation host are shut down here once
    // they exist.
}

}
