// SDL2 behind the event-loop shape.
#include "window/sdl_event_loop.h"

#include "base/arith.h"
#include "base/clock.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "input/key_map.h"
#include "input/sdl_key_code.h"
#include "platform/quit_signals.h"
#include "platform/window_size.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fmt/format.h>

namespace quellix::app {

namespace {

std::atomic<bool> g_loop_exists { false };

/// Size changes the window library has reported (main thread only): a window asks the window system for its size
/// again after each, and keeps the answer until the next.
uint64_t g_size_reports = 0;

/// The size the window really has. The window library's own idea can be wrong: under X without a window manager
/// a fullscreen request leaves the window as it was, yet the library takes it for the monitor's size, and keeps
/// that size after leaving fullscreen again.
std::pair<uint32_t, uint32_t> true_size(SDL_Window* window)
{
    if (auto const size = platform::system_window_size(window))
        return *size;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    return { base::sat_cast<uint32_t>(width), base::sat_cast<uint32_t>(height) };
}

/// SDL's drivers that draw nowhere: what it falls back to when no display could be opened.
bool draws_nowhere(std::string_view video_driver) { return video_driver == "offscreen" || video_driver == "dummy"; }

std::string no_display_reason(WindowSystem const& system)
{
    if (!system.display && !system.wayland_display)
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    std::string named;
    if (system.display)
        named = fmt::format("DISPLAY \"{}\"", *system.display);
    if (system.wayland_display)
        named += fmt::format("{}WAYLAND_DISPLAY \"{}\"", named.empty() ? "" : " and ", *system.wayland_display);
    return fmt::format("no display ({} could not be opened)", named);
}

float window_pixel_scale(SDL_Window* window)
{
    int logical_width = 0;
    int logical_height = 0;
    int pixel_width = 0;
    int pixel_height = 0;
    SDL_GetWindowSize(window, &logical_width, &logical_height);
    SDL_GetWindowSizeInPixels(window, &pixel_width, &pixel_height);
    if (logical_width <= 0 || pixel_width <= 0)
        return 1.0f;
    return static_cast<float>(pixel_width) / static_cast<float>(logical_width);
}

// Sets the window's icon; a window system that takes none keeps its own.
void set_window_icon(SDL_Window* window, WindowIcon const& icon)
{
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t { icon.width } * icon.height * 4)
        return;
    // SDL copies the texels; the surface only borrows them for the call.
    auto* surface
        = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon.rgba.data()), base::sat_cast<int>(icon.width),
            base::sat_cast<int>(icon.height), 32, base::sat_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}

WindowModifiers window_modifiers_of(uint16_t sdl_mod)
{
    WindowModifiers state = 0;
    if ((sdl_mod & KMOD_SHIFT) != 0)
        state |= WINDOW_MOD_SHIFT;
    if ((sdl_mod & KMOD_CTRL) != 0)
        state |= WINDOW_MOD_CONTROL;
    if ((sdl_mod & KMOD_ALT) != 0)
        state |= WINDOW_MOD_ALT;
    if ((sdl_mod & KMOD_GUI) != 0)
        state |= WINDOW_MOD_SUPER;
    return state;
}

bool SdlUserEvents::push(void* payload)
{
    // Under the lock the loop cannot finish between the check and the push, so every payload that reaches the
    // queue is either delivered or freed by the loop's final drain.
    std::lock_guard lock(m_mutex);
    if (!m_running)
        return false;
    SDL_Event sdl_event {};
    sdl_event.type = m_event_type;
    sdl_event.user.data1 = payload;
    return SDL_PushEvent(&sdl_event) == 1;
}

void SdlUserEvents::set_running(bool running)
{
    std::lock_guard lock(m_mutex);
    m_running = running;
}

SdlAppWindow::~SdlAppWindow()
{
    if (m_cursor)
        SDL_FreeCursor(static_cast<SDL_Cursor*>(m_cursor));
    SDL_DestroyWindow(m_window);
}

WindowId SdlAppWindow::id() const { return SDL_GetWindowID(m_window); }

std::string SdlAppWindow::title() const { return SDL_GetWindowTitle(m_window); }

std::pair<uint32_t, uint32_t> SdlAppWindow::inner_size() const
{
    // Asked several times a frame: the window system is asked once per size change the library reports.
    if (!m_size || m_size_reports_seen != g_size_reports) {
        m_size = true_size(m_window);
        m_size_reports_seen = g_size_reports;
    }
    return *m_size;
}

float SdlAppWindow::scale_factor() const { return window_pixel_scale(m_window); }

std::pair<int32_t, int32_t> SdlAppWindow::outer_position() const
{
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    return { x, y };
}

bool SdlAppWindow::visible() const { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_SHOWN) != 0; }

void SdlAppWindow::set_visible(bool visible)
{
    if (visible)
        SDL_ShowWindow(m_window);
    else
        SDL_HideWindow(m_window);
}

void SdlAppWindow::set_cursor_visible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void SdlAppWindow::set_cursor_icon(CursorIcon icon)
{
    SDL_SystemCursor system = SDL_SYSTEM_CURSOR_ARROW;
    if (icon == CursorIcon::Pointer)
        system = SDL_SYSTEM_CURSOR_HAND;
    else if (icon == CursorIcon::Text)
        system = SDL_SYSTEM_CURSOR_IBEAM;
    auto* cursor = SDL_CreateSystemCursor(system);
    if (!cursor)
        return;
    SDL_SetCursor(cursor);
    if (m_cursor)
        SDL_FreeCursor(static_cast<SDL_Cursor*>(m_cursor));
    m_cursor = cursor;
}

bool SdlAppWindow::fullscreen() const { return (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0; }

void SdlAppWindow::set_fullscreen(bool fullscreen)
{
    SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SdlAppWindow::request_attention(Attention kind)
{
    // SDL flashes the same way for both kinds; the critical one is the one that must not stop early.
    (void)kind;
    SDL_FlashWindow(m_window, SDL_FLASH_UNTIL_FOCUSED);
}

void SdlAppWindow::restore_and_focus()
{
    SDL_RestoreWindow(m_window);
    SDL_RaiseWindow(m_window);
}

void SdlAppWindow::request_inner_size(uint32_t width, uint32_t height)
{
    SDL_SetWindowSize(m_window, static_cast<int>(width), static_cast<int>(height));
}

void SdlAppWindow::minimize() { SDL_MinimizeWindow(m_window); }

void SdlAppWindow::focus() { platform::focus_window(m_window); }

Result<std::unique_ptr<SdlLoop>, std::string> SdlLoop::create(void (*drop_payload)(void*))
{
    if (!base::is_main_thread())
        return Unexpected(std::string("the event loop must be created on the main thread"));
    if (g_loop_exists.exchange(true))
        return Unexpected(std::string("an event loop exists already"));
    // The quit signals are the platform's (watch_quit_signals), which SDL would otherwise take over where they
    // still have their default disposition.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
    // Dropped files are reported as window events.
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    std::unique_ptr<SdlLoop> loop(new SdlLoop(drop_payload));
    loop->m_user_events = std::make_shared<SdlUserEvents>(event_type);
    // A quit signal ends the loop as closing the window does; SDL's queue takes the event from any thread, and
    // one posted before the loop runs waits for it.
    platform::set_quit_handler([] {
        SDL_Event quit {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    return loop;
}

std::string window_failure_text(std::string_view sdl_error, WindowSystem const& system)
{
    if (draws_nowhere(system.video_driver))
        return no_display_reason(system);
    if (base::ascii_lowercase(sdl_error).find("vulkan") != std::string::npos)
        return fmt::format("no Vulkan driver that can draw in a window ({})", sdl_error);
    return std::string(sdl_error);
}

std::optional<std::string_view> video_drivers_within_reach(
    std::optional<std::string> const& wayland_display, std::optional<std::string> const& runtime_folder)
{
    if (wayland_display || runtime_folder)
        return std::nullopt;
    // X11 where DISPLAY names a server, else the stand-in that draws nowhere, which tells that no display was found.
    return "x11,offscreen";
}

void offer_video_drivers_within_reach(
    std::optional<std::string> const& wayland_display, std::optional<std::string> const& runtime_folder)
{
    if (auto const drivers = video_drivers_within_reach(wayland_display, runtime_folder))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, std::string(*drivers).c_str());
}

SdlLoop::~SdlLoop()
{
    platform::set_quit_handler({});
    m_user_events->set_running(false);
    drop_pending_user_events();
    SDL_Quit();
    g_loop_exists = false;
}

Result<std::unique_ptr<AppWindow>, std::string> SdlLoop::create_window(WindowAttributes const& attributes)
{
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= attributes.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (attributes.borderless_fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (attributes.vulkan)
        flags |= SDL_WINDOW_VULKAN;
    if (attributes.always_on_top)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    int const x = attributes.position ? attributes.position->first : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    int const y = attributes.position ? attributes.position->second : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    auto* window = SDL_CreateWindow(attributes.title.c_str(), x, y, base::sat_cast<int>(attributes.width),
        base::sat_cast<int>(attributes.height), flags);
    if (window == nullptr) {
        char const* driver = SDL_GetCurrentVideoDriver();
        return Unexpected(window_failure_text(
            SDL_GetError(), { driver ? driver : "", attributes.x_display, attributes.wayland_display }));
    }
    if (attributes.icon)
        set_window_icon(window, *attributes.icon);
    m_last_scale = window_pixel_scale(window);
    return std::unique_ptr<AppWindow>(new SdlAppWindow(window));
}

std::optional<MonitorArea> SdlLoop::primary_monitor() const
{
    // SDL lists the primary display first.
    if (SDL_GetNumVideoDisplays() < 1)
        return std::nullopt;
    SDL_Rect bounds {};
    if (SDL_GetDisplayBounds(0, &bounds) != 0)
        return std::nullopt;
    return MonitorArea { bounds.x, bounds.y, bounds.w, bounds.h };
}

bool SdlLoop::wait_for_event(void* sdl_event)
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
                double const remaining = flow.deadline_ms - base::monotonic_ms();
                if (!(remaining > 0.0))
                    return SDL_PollEvent(event) == 1;
                // SDL waits in whole milliseconds; round up so that the deadline has passed on waking.
                auto const timeout = static_cast<int>(std::min(std::ceil(remaining), 2147483647.0));
                return SDL_WaitEventTimeout(event, timeout) == 1;
            }
        },
        m_control_flow);
}

Result<void, std::string> SdlLoop::run(Callbacks const& callbacks)
{
    m_user_events->set_running(true);
    m_exit_requested = false;

    callbacks.resumed();
    while (!m_exit_requested) {
        SDL_Event event {};
        if (wait_for_event(&event)) {
            dispatch(callbacks, &event);
            while (!m_exit_requested && SDL_PollEvent(&event) == 1)
                dispatch(callbacks, &event);
        }
        if (m_exit_requested)
            break;
        if (auto const window = std::exchange(m_redraw_pending, std::nullopt)) {
            callbacks.window_event(*window, window_event::RedrawRequested {});
            if (m_exit_requested)
                break;
        }
        callbacks.about_to_wait();
    }

    m_user_events->set_running(false);
    callbacks.exiting();
    drop_pending_user_events();
    return {};
}

void SdlLoop::modifiers_now(Callbacks const& callbacks, WindowId window, WindowModifiers state)
{
    if (state == m_modifiers)
        return;
    m_modifiers = state;
    callbacks.window_event(window, window_event::ModifiersChanged { state });
}

void SdlLoop::dispatch(Callbacks const& callbacks, void* sdl_event)
{
    auto& event = *static_cast<SDL_Event*>(sdl_event);
    if (event.type == m_user_events->event_type()) {
        callbacks.user_event(event.user.data1);
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        // A quit signal or the session's end: the same as closing the program's window.
        exit();
        return;
    case SDL_WINDOWEVENT:
        dispatch_window(callbacks, &event);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        dispatch_key(callbacks, &event);
        return;
    case SDL_TEXTINPUT:
        // Text no key press claimed: an input method's commit.
        callbacks.window_event(event.text.windowID, window_event::TextCommitted { event.text.text });
        return;
    case SDL_MOUSEMOTION: {
        float const scale = window_pixel_scale(SDL_GetWindowFromID(event.motion.windowID));
        callbacks.window_event(event.motion.windowID,
            window_event::CursorMoved {
                static_cast<float>(event.motion.x) * scale, static_cast<float>(event.motion.y) * scale });
        return;
    }
    case SDL_MOUSEWHEEL: {
        float delta = event.wheel.preciseY;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            delta = -delta;
        if (delta != 0.0f)
            callbacks.window_event(event.wheel.windowID, window_event::MouseWheel { delta, false });
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        MouseButton button = MouseButton::Other;
        if (event.button.button == SDL_BUTTON_LEFT)
            button = MouseButton::Left;
        else if (event.button.button == SDL_BUTTON_RIGHT)
            button = MouseButton::Right;
        else if (event.button.button == SDL_BUTTON_MIDDLE)
            button = MouseButton::Middle;
        callbacks.window_event(
            event.button.windowID, window_event::MouseInput { button, event.type == SDL_MOUSEBUTTONDOWN });
        return;
    }
    case SDL_DROPFILE: {
        std::unique_ptr<char, decltype(&SDL_free)> file(event.drop.file, &SDL_free);
        if (file)
            callbacks.window_event(event.drop.windowID, window_event::DroppedFile { file.get() });
        return;
    }
    default:
        return;
    }
}

void SdlLoop::dispatch_window(Callbacks const& callbacks, void const* sdl_event)
{
    auto const& event = *static_cast<SDL_Event const*>(sdl_event);
    auto const id = event.window.windowID;
    auto const scale_change = [&] {
        auto* window = SDL_GetWindowFromID(id);
        if (!window)
            return;
        float const scale = window_pixel_scale(window);
        if (m_last_scale == scale)
            return;
        m_last_scale = scale;
        callbacks.window_event(id, window_event::ScaleFactorChanged { scale });
    };
    auto const occlusion = [&](bool occluded) {
        if (m_last_occluded == occluded)
            return;
        m_last_occluded = occluded;
        callbacks.window_event(id, window_event::Occluded { occluded });
    };
    switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
        callbacks.window_event(id, window_event::CloseRequested {});
        return;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        scale_change();
        return;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // A new scale comes with a new size in pixels: the scale goes first, so the resize is drawn with it.
        scale_change();
        ++g_size_reports;
        std::pair<uint32_t, uint32_t> size { 0, 0 };
        if (auto* window = SDL_GetWindowFromID(id))
            size = true_size(window);
        callbacks.window_event(id, window_event::Resized { size.first, size.second });
        return;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        callbacks.window_event(id, window_event::Focused { true });
        modifiers_now(callbacks, id, window_modifiers_of(static_cast<uint16_t>(SDL_GetModState())));
        return;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        callbacks.window_event(id, window_event::Focused { false });
        // Keys held when the focus went are released as far as the window knows.
        modifiers_now(callbacks, id, window_modifiers_of(static_cast<uint16_t>(SDL_GetModState())));
        return;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        occlusion(true);
        return;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
        // Without a compositor nothing keeps a window's picture while another window lies over it: the window system
        // asks for it again when the window is uncovered, moved or shown, and it is drawn at once, whatever the frames
        // were waiting for. A window that was only covered was never reported occluded, so its uncovering changes no
        // occlusion and would otherwise ask for nothing.
        occlusion(false);
        request_redraw(id);
        return;
    default:
        return;
    }
}

void SdlLoop::dispatch_key(Callbacks const& callbacks, void const* sdl_event)
{
    auto const& event = *static_cast<SDL_Event const*>(sdl_event);
    auto const id = event.key.windowID;
    bool const pressed = event.type == SDL_KEYDOWN;
    // The key event carries the modifiers as they are after it, the change is reported first.
    modifiers_now(callbacks, id, window_modifiers_of(event.key.keysym.mod));

    window_event::KeyboardInput input;
    input.key = input::key_code_from_scancode(event.key.keysym.scancode);
    input.pressed = pressed;
    input.repeat = pressed && event.key.repeat != 0;
    bool const enter = input.key == input::KeyCode::Enter || input.key == input::KeyCode::NumpadEnter;
    if (pressed && enter) {
        input.text = std::string("\r");
    } else if (pressed && input.key && input::is_text_key(*input.key)) {
        // SDL queues a press's text as the next event; claim it for the press.
        SDL_Event next {};
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT
            && next.text.windowID == id && SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
            input.text = std::string(next.text.text);
    }
    callbacks.window_event(id, std::move(input));
}

void SdlLoop::drop_pending_user_events()
{
    auto const type = m_user_events->event_type();
    SDL_Event events[64];
    while (true) {
        int const count = SDL_PeepEvents(events, 64, SDL_GETEVENT, type, type);
        if (count <= 0)
            break;
        for (int i = 0; i < count; ++i)
            m_drop_payload(events[i].user.data1);
    }
}

}
