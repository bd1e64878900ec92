// The window event loop on SDL2, in the shape the application is written against: an application handler
// called back on the main thread (resume, window event, user event, about to wait, exiting), a control flow
// (poll, wait, wait until), redraw requests, and a thread-safe proxy that posts application events.
#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

struct SDL_Window;

namespace quellix::lib {

using Instant = std::chrono::steady_clock::time_point;
using WindowId = uint32_t;

namespace window_event {
struct CloseRequested { };
/// The inner size in physical pixels.
struct Resized {
    uint32_t width;
    uint32_t height;
};
struct Focused {
    bool focused;
};
/// Minimised or hidden is occluded; restored or shown is not.
struct Occluded {
    bool occluded;
};
struct RedrawRequested { };
}

using WindowEvent = std::variant<window_event::CloseRequested, window_event::Resized, window_event::Focused,
    window_event::Occluded, window_event::RedrawRequested>;

namespace app_event {
/// Ends the event loop.
struct Exit { };
}

/// Events posted to the loop from other threads.
using AppEvent = std::variant<app_event::Exit>;

class EventLoop;

/// The application's side of the loop. Every call comes on the main thread, one at a time.
class ApplicationHandler {
public:
    virtual ~ApplicationHandler() = default;
    virtual void resumed(EventLoop&) = 0;
    virtual void window_event(EventLoop&, WindowId, WindowEvent const&) = 0;
    virtual void user_event(EventLoop&, AppEvent) = 0;
    virtual void about_to_wait(EventLoop&) = 0;
    virtual void exiting(EventLoop&) = 0;
};

namespace control_flow {
/// Run the idle handler again at once.
struct Poll { };
/// Sleep until the next event.
struct Wait { };
/// Sleep until the next event or the instant, whichever comes first.
struct WaitUntil {
    Instant deadline;
};
}

using ControlFlow = std::variant<control_flow::Poll, control_flow::Wait, control_flow::WaitUntil>;

struct WindowAttributes {
    std::string title;
    /// Logical inner size.
    uint32_t width { 800 };
    uint32_t height { 600 };
    /// Outer position in screen coordinates; the system's choice when absent.
    std::optional<std::pair<int32_t, int32_t>> position;
    bool visible { true };
    bool borderless_fullscreen { false };
    /// Drawn through Vulkan (the renderer's surface needs it).
    bool vulkan { false };
};

/// A top-level window. Owned by the application; closing it is the application's decision.
class Window {
public:
    Window(Window&& other) noexcept;
    Window& operator=(Window&& other) noexcept;
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;
    ~Window();

    WindowId id() const;
    std::string title() const;
    /// Logical inner size.
    std::pair<uint32_t, uint32_t> inner_size() const;
    std::pair<int32_t, int32_t> outer_position() const;
    bool visible() const;
    void set_visible(bool visible);
    SDL_Window* native() const { return m_window; }

private:
    friend class EventLoop;
    explicit Window(SDL_Window* window)
        : m_window(window)
    {
    }
    SDL_Window* m_window;
};

/// A screen region of a monitor, in screen coordinates.
struct MonitorArea {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

/// Posts AppEvents into the loop from any thread.
class EventLoopProxy {
public:
    enum class Error {
        /// The loop has ended (or cannot take more events); the event was dropped.
        LoopClosed,
    };

    Result<void, Error> send_event(AppEvent event) const;

private:
    friend class EventLoop;
    struct Shared {
        std::mutex mutex;
        bool running { false };
        uint32_t event_type { 0 };
    };
    explicit EventLoopProxy(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }
    std::shared_ptr<Shared> m_shared;
};

class EventLoop {
public:
    /// The loop of this process. Fails off the main thread, while another loop exists, or when the window
    /// system cannot be initialised; the error is the reason.
    static Result<EventLoop, std::string> create();

    EventLoop(EventLoop&& other) noexcept;
    EventLoop& operator=(EventLoop&&) = delete;
    EventLoop(EventLoop const&) = delete;
    EventLoop& operator=(EventLoop const&) = delete;
    ~EventLoop();

    /// Runs until exit() is called, with `handler` receiving the loop's callbacks.
    Result<void, std::string> run(ApplicationHandler& handler);

    void set_control_flow(ControlFlow flow) { m_control_flow = flow; }
    ControlFlow control_flow() const { return m_control_flow; }
    /// Ends the loop after the current callback; `exiting` is called once.
    void exit() { m_exit_requested = true; }
    EventLoopProxy create_proxy() const { return EventLoopProxy(m_proxy_shared); }

    Result<Window, std::string> create_window(WindowAttributes const& attributes);
    /// Asks for one RedrawRequested event for the window, delivered after the pending events.
    void request_redraw(WindowId window) { m_redraw_pending = window; }

    /// The primary monitor's area, or the first available one's; none without monitors.
    std::optional<MonitorArea> primary_monitor() const;

private:
    EventLoop() = default;
    void dispatch(ApplicationHandler& handler, void const* sdl_event);
    bool wait_for_event(void* sdl_event);
    void drop_pending_user_events();

    bool m_owner { false };
    bool m_exit_requested { false };
    ControlFlow m_control_flow { control_flow::Poll {} };
    std::optional<WindowId> m_redraw_pending;
    std::optional<bool> m_last_occluded;
    std::shared_ptr<EventLoopProxy::Shared> m_proxy_shared;
};

/// Where a window of `width` x `height` lies centred on `monitor`: its origin plus half the free space on each
/// axis, the halving rounded toward zero.
std::pair<int32_t, int32_t> centred_position(MonitorArea const& monitor, uint32_t width, uint32_t height);

}
