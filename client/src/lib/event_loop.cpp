// SDL2 behind the event-loop shape. SDL has no redraw event and no occlusion event: redraws are a pending flag
// delivered after the queue is drained, and occlusion is derived from minimise, hide, restore and show.
#include "lib/event_loop.h"

#include "base/arith.h"
#include "base/verify.h"

#include <SDL.h>
#include <atomic>

namespace quellix::lib {

namespace {

std::atomic<bool> g_loop_exists { false };

// Owns the payload of a user event taken off the SDL queue.
std::unique_ptr<AppEvent> take_payload(SDL_Event const& event)
{
    return std::unique_ptr<AppEvent>(static_cast<AppEvent*>(event.user.data1));
}

}

Window::Window(Window&& other) noexcept
    : m_window(std::exchange(other.m_window, nullptr))
{
}

Window& Window::operator=(Window&& other) noexcept
{
    if (this != &other) {
        if (m_window)
            SDL_DestroyWindow(m_window);
        m_window = std::exchange(other.m_window, nullptr);
    }
    return *this;
}

Window::~Window()
{
    if (m_window)
        SDL_DestroyWindow(m_window);
}

WindowId Window::id() const { return SDL_GetWindowID(m_window); }

std::string Window::title() const { return SDL_GetWindowTitle(m_window); }

std::pair<uint32_t, uint32_t> Window::inner_size() const
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(m_window, &width, &height);
    return { base::sat_cast<uint32_t>(width), base::sat_cast<uint32_t>(height) };
}

std::pair<int32_t, int32_t> Window::outer_position() const
{
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    return { x, y };
}

bool Window::visible() const { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_SHOWN) != 0; }

void Window::set_visible(bool visible)
{
    if (visible)
        SDL_ShowWindow(m_window);
    else
        SDL_HideWindow(m_window);
}

Result<void, EventLoopProxy::Error> EventLoopProxy::send_event(AppEvent event) const
{
    // Under the lock the loop cannot finish between the check and the push, so every payload that reaches
    // the queue is either delivered or freed by the loop's final drain.
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->running)
        return Unexpected(Error::LoopClosed);
    auto payload = std::make_unique<AppEvent>(std::move(event));
    SDL_Event sdl_event {};
    sdl_event.type = m_shared->event_type;
    sdl_event.user.data1 = payload.get();
    if (SDL_PushEvent(&sdl_event) != 1)
        return Unexpected(Error::LoopClosed);
    (void)payload.release();
    return {};
}

Result<EventLoop, std::string> EventLoop::create()
{
    if (!base::is_main_thread())
        return Unexpected(std::string("the event loop must be created on the main thread"));
    if (g_loop_exists.exchange(true))
        return Unexpected(std::string("an event loop exists already"));
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        g_loop_exists = false;
        return Unexpected(std::string(SDL_GetError()));
    }
    auto const event_type = SDL_RegisterEvents(1);
    if (event_type == static_cast<uint32_t>(-1)) {
        SDL_Quit();
        g_loop_exists = false;
        return Unexpected(std::string("no user event type left"));
    }

    EventLoop loop;
    loop.m_owner = true;
    loop.m_proxy_shared = std::make_shared<EventLoopProxy::Shared>();
    loop.m_proxy_shared->event_type = event_type;
    return loop;
}

EventLoop::EventLoop(EventLoop&& other) noexcept
    : m_owner(std::exchange(other.m_owner, false))
    , m_exit_requested(other.m_exit_requested)
    , m_control_flow(other.m_control_flow)
    , m_redraw_pending(other.m_redraw_pending)
    , m_last_occluded(other.m_last_occluded)
    , m_proxy_shared(std::move(other.m_proxy_shared))
{
}

EventLoop::~EventLoop()
{
    if (!m_owner)
        return;
    drop_pending_user_events();
    SDL_Quit();
    g_loop_exists = false;
}

Result<Window, std::string> EventLoop::create_window(WindowAttributes const& attributes)
{
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    flags |= attributes.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (attributes.borderless_fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (attributes.vulkan)
        flags |= SDL_WINDOW_VULKAN;
    int const x = attributes.position ? attributes.position->first : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    int const y = attributes.position ? attributes.position->second : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    auto* window = SDL_CreateWindow(attributes.title.c_str(), x, y, base::sat_cast<int>(attributes.width),
        base::sat_cast<int>(attributes.height), flags);
    if (window == nullptr)
        return Unexpected(std::string(SDL_GetError()));
    return Window(window);
}

std::optional<MonitorArea> EventLoop::primary_monitor() const
{
    // SDL lists the primary display first.
    if (SDL_GetNumVideoDisplays() < 1)
        return std::nullopt;
    SDL_Rect bounds {};
    if (SDL_GetDisplayBounds(0, &bounds) != 0)
        return std::nullopt;
    return MonitorArea { bounds.x, bounds.y, bounds.w, bounds.h };
}

bool EventLoop::wait_for_event(void* sdl_event)
{
    auto* event = static_cast<SDL_Event*>(sdl_event);
    if (m_redraw_pending)
        return SDL_PollEvent(event) == 1;
    return std::visit(
        [&](auto const& flow) -> bool {
            using Flow = std::decay_t<decltype(flow)>;
            if constexpr (std::is_same_v<Flow, control_flow::Poll>) {
                return SDL_PollEvent(event) == 1;
            } else if constexpr (std::is_same_v<Flow, control_flow::Wait>) {
                return SDL_WaitEvent(event) == 1;
            } else {
                auto const remaining = flow.deadline - std::chrono::steady_clock::now();
                if (remaining <= std::chrono::steady_clock::duration::zero())
                    return SDL_PollEvent(event) == 1;
                // SDL waits in whole milliseconds; round up so that the deadline has passed on waking.
                auto const remaining_ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
                return SDL_WaitEventTimeout(event, base::sat_cast<int>(remaining_ms)) == 1;
            }
        },
        m_control_flow);
}

Result<void, std::string> EventLoop::run(ApplicationHandler& handler)
{
    if (!m_owner)
        return Unexpected(std::string("the event loop has been moved away"));
    {
        std::lock_guard lock(m_proxy_shared->mutex);
        m_proxy_shared->running = true;
    }
    m_exit_requested = false;

    handler.resumed(*this);
    while (!m_exit_requested) {
        SDL_Event event {};
        if (wait_for_event(&event)) {
            dispatch(handler, &event);
            while (!m_exit_requested && SDL_PollEvent(&event) == 1)
                dispatch(handler, &event);
        }
        if (m_exit_requested)
            break;
        if (auto const window = std::exchange(m_redraw_pending, std::nullopt)) {
            handler.window_event(*this, *window, window_event::RedrawRequested {});
            if (m_exit_requested)
                break;
        }
        handler.about_to_wait(*this);
    }

    {
        std::lock_guard lock(m_proxy_shared->mutex);
        m_proxy_shared->running = false;
    }
    handler.exiting(*this);
    drop_pending_user_events();
    return {};
}

void EventLoop::dispatch(ApplicationHandler& handler, void const* sdl_event)
{
    auto const& event = *static_cast<SDL_Event const*>(sdl_event);
    if (event.type == m_proxy_shared->event_type) {
        auto payload = take_payload(event);
        handler.user_event(*this, std::move(*payload));
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        // The terminal's interrupt or the session's end: the same as closing the program's window.
        exit();
        return;
    case SDL_WINDOWEVENT: {
        auto const id = event.window.windowID;
        auto const occlusion = [&](bool occluded) {
            if (m_last_occluded == occluded)
                return;
            m_last_occluded = occluded;
            handler.window_event(*this, id, window_event::Occluded { occluded });
        };
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            handler.window_event(*this, id, window_event::CloseRequested {});
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int width = 0;
            int height = 0;
            if (auto* window = SDL_GetWindowFromID(id))
                SDL_GetWindowSizeInPixels(window, &width, &height);
            handler.window_event(
                *this, id, window_event::Resized { base::sat_cast<uint32_t>(width), base::sat_cast<uint32_t>(height) });
            return;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            handler.window_event(*this, id, window_event::Focused { true });
            return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            handler.window_event(*this, id, window_event::Focused { false });
            return;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            occlusion(true);
            return;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
            occlusion(false);
            return;
        default:
            return;
        }
    }
    default:
        // FIXME: keyboard, text, mouse and dropped-file events reach the application with the input routing.
        return;
    }
}

void EventLoop::drop_pending_user_events()
{
    if (!m_proxy_shared)
        return;
    SDL_Event events[64];
    while (true) {
        int const count
            = SDL_PeepEvents(events, 64, SDL_GETEVENT, m_proxy_shared->event_type, m_proxy_shared->event_type);
        if (count <= 0)
            break;
        for (int i = 0; i < count; ++i)
            take_payload(events[i]);
    }
}

std::pair<int32_t, int32_t> centred_position(MonitorArea const& monitor, uint32_t width, uint32_t height)
{
    auto const free_width = base::sat_sub<int32_t>(monitor.width, base::sat_cast<int32_t>(width));
    auto const free_height = base::sat_sub<int32_t>(monitor.height, base::sat_cast<int32_t>(height));
    return { base::sat_add<int32_t>(monitor.x, free_width / 2), base::sat_add<int32_t>(monitor.y, free_height / 2) };
}

}
