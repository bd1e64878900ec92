// The window event loop on SDL2. SDL lacks several things the application relies on, and this adapter supplies
// them: a redraw request is a pending flag delivered after the queue is drained; occlusion is derived from
// minimise, hide, restore, show and expose; the text a key press typed (SDL's separate text event) is paired
// with its key event, and Enter types "\r"; a change of the modifier keys is derived from the key events' and
// the keyboard's modifier state; the proxy knows whether the loop runs and frees the payload of a post that
// fails.
#pragma once

#include "window/event_loop.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::app {

/// The SDL window behind an AppWindow.
class SdlAppWindow final : public AppWindow {
public:
    explicit SdlAppWindow(SDL_Window* window)
        : m_window(window)
    {
    }
    ~SdlAppWindow() override;
    SdlAppWindow(SdlAppWindow const&) = delete;
    SdlAppWindow& operator=(SdlAppWindow const&) = delete;

    WindowId id() const override;
    std::string title() const override;
    std::pair<uint32_t, uint32_t> inner_size() const override;
    float scale_factor() const override;
    std::pair<int32_t, int32_t> outer_position() const override;
    bool visible() const override;
    void set_visible(bool visible) override;
    void set_cursor_visible(bool visible) override;
    void set_cursor_icon(CursorIcon icon) override;
    bool fullscreen() const override;
    void set_fullscreen(bool fullscreen) override;
    void request_attention(Attention kind) override;
    void restore_and_focus() override;
    void request_inner_size(uint32_t width, uint32_t height) override;
    void minimize() override;
    void focus() override;
    SDL_Window* native() const override { return m_window; }

private:
    SDL_Window* m_window;
    void* m_cursor { nullptr };
    /// The inner size as the window system last gave it, and the count of size reports it was asked after.
    mutable std::optional<std::pair<uint32_t, uint32_t>> m_size;
    mutable uint64_t m_size_reports_seen { 0 };
};

/// The user events' end of the loop that proxies post to from any thread: it pushes a payload onto SDL's queue
/// while the loop runs, and refuses afterwards.
class SdlUserEvents {
public:
    explicit SdlUserEvents(uint32_t event_type)
        : m_event_type(event_type)
    {
    }
    /// Queues `payload`, which the queue owns from then on; false, leaving it with the caller, when the loop does not
    /// run or SDL's queue refused it.
    bool push(void* payload);
    void set_running(bool running);
    uint32_t event_type() const { return m_event_type; }

private:
    std::mutex m_mutex;
    bool m_running { false };
    uint32_t const m_event_type;
};

/// The loop on SDL, whatever the application's events are: the user events travel as payloads it does not read,
/// freed by the function given at its making when nobody takes them. BasicSdlEventLoop puts the types around it.
class SdlLoop final {
public:
    /// The application's callbacks, its events still payloads: `user_event` takes the payload over.
    struct Callbacks {
        std::function<void()> resumed;
        std::function<void(WindowId, WindowEvent const&)> window_event;
        std::function<void(void*)> user_event;
        std::function<void()> about_to_wait;
        std::function<void()> exiting;
    };

    /// The loop of this process. Fails off the main thread, while another loop exists, or when the window
    /// system cannot be initialised; the error is the reason.
    static Result<std::unique_ptr<SdlLoop>, std::string> create(void (*drop_payload)(void*));
    ~SdlLoop();
    SdlLoop(SdlLoop const&) = delete;
    SdlLoop& operator=(SdlLoop const&) = delete;

    /// Runs until exit() is called.
    Result<void, std::string> run(Callbacks const& callbacks);

    void set_control_flow(ControlFlow flow) { m_control_flow = flow; }
    ControlFlow control_flow() const { return m_control_flow; }
    void exit() { m_exit_requested = true; }
    bool exit_requested() const { return m_exit_requested; }
    void request_redraw(WindowId window) { m_redraw_pending = window; }
    Result<std::unique_ptr<AppWindow>, std::string> create_window(WindowAttributes const& attributes);
    std::optional<MonitorArea> primary_monitor() const;
    std::shared_ptr<SdlUserEvents> const& user_events() const { return m_user_events; }

private:
    explicit SdlLoop(void (*drop_payload)(void*))
        : m_drop_payload(drop_payload)
    {
    }
    void dispatch(Callbacks const& callbacks, void* sdl_event);
    void dispatch_window(Callbacks const& callbacks, void const* sdl_event);
    void dispatch_key(Callbacks const& callbacks, void const* sdl_event);
    void modifiers_now(Callbacks const& callbacks, WindowId window, WindowModifiers state);
    bool wait_for_event(void* sdl_event);
    void drop_pending_user_events();

    void (*const m_drop_payload)(void*);
    bool m_exit_requested { false };
    ControlFlow m_control_flow { control_flow::Poll {} };
    std::optional<WindowId> m_redraw_pending;
    std::optional<bool> m_last_occluded;
    /// The window's pixel scale as last reported.
    std::optional<float> m_last_scale;
    WindowModifiers m_modifiers { 0 };
    std::shared_ptr<SdlUserEvents> m_user_events;
};

/// The loop on SDL for an application whose user events are `UserEvent`.
template <typename UserEvent>
class BasicSdlEventLoop final : public BasicEventLoop<UserEvent> {
public:
    using Loop = BasicEventLoop<UserEvent>;

    /// The loop of this process; fails as SdlLoop::create does.
    static Result<std::unique_ptr<BasicSdlEventLoop>, std::string> create()
    {
        auto loop = TRY(SdlLoop::create([](void* payload) { delete static_cast<UserEvent*>(payload); }));
        return std::unique_ptr<BasicSdlEventLoop>(new BasicSdlEventLoop(std::move(loop)));
    }

    /// Runs until exit() is called, with `handler` receiving the loop's callbacks.
    Result<void, std::string> run(BasicApplicationHandler<UserEvent>& handler)
    {
        Loop& loop = *this;
        return m_loop->run({
            [&] { handler.resumed(loop); },
            [&](WindowId window, WindowEvent const& event) { handler.window_event(loop, window, event); },
            [&](void* payload) {
                std::unique_ptr<UserEvent> event(static_cast<UserEvent*>(payload));
                handler.user_event(loop, std::move(*event));
            },
            [&] { handler.about_to_wait(loop); },
            [&] { handler.exiting(loop); },
        });
    }

    void set_control_flow(ControlFlow flow) override { m_loop->set_control_flow(flow); }
    ControlFlow control_flow() const override { return m_loop->control_flow(); }
    void exit() override { m_loop->exit(); }
    bool exit_requested() const override { return m_loop->exit_requested(); }
    void request_redraw(WindowId window) override { m_loop->request_redraw(window); }
    Result<std::unique_ptr<AppWindow>, std::string> create_window(WindowAttributes const& attributes) override
    {
        return m_loop->create_window(attributes);
    }
    std::optional<MonitorArea> primary_monitor() const override { return m_loop->primary_monitor(); }
    std::vector<platform::Monitor> available_monitors() const override { return platform::available_monitors(); }
    BasicEventLoopProxy<UserEvent> create_proxy() const override { return BasicEventLoopProxy<UserEvent>(m_sink); }

private:
    // The proxies' end: each event goes onto SDL's queue as a payload the loop hands back to run()'s handler.
    class Sink final : public BasicEventSink<UserEvent> {
    public:
        explicit Sink(std::shared_ptr<SdlUserEvents> events)
            : m_events(std::move(events))
        {
        }
        bool post(UserEvent event) override
        {
            auto payload = std::make_unique<UserEvent>(std::move(event));
            if (!m_events->push(payload.get()))
                return false;
            (void)payload.release();
            return true;
        }

    private:
        std::shared_ptr<SdlUserEvents> m_events;
    };

    explicit BasicSdlEventLoop(std::unique_ptr<SdlLoop> loop)
        : m_loop(std::move(loop))
        , m_sink(std::make_shared<Sink>(m_loop->user_events()))
    {
    }

    std::unique_ptr<SdlLoop> m_loop;
    std::shared_ptr<Sink> m_sink;
};

/// The modifier state of SDL's modifier bits.
WindowModifiers window_modifiers_of(uint16_t sdl_mod);

/// What a window could have been made on.
struct WindowSystem {
    /// SDL's video driver: "x11" or "wayland" on a desktop; "offscreen" when SDL found no display to open.
    std::string video_driver;
    /// DISPLAY and WAYLAND_DISPLAY; none when unset or empty.
    std::optional<std::string> display;
    std::optional<std::string> wayland_display;
};

/// Why no window could be made, for the player, in one line: what is missing (a display, or a Vulkan driver with
/// SDL's own words after it), or SDL's words alone when the cause is neither. Without a display SDL's words only say
/// that its stand-in driver cannot draw, and are left out.
std::string window_failure_text(std::string_view sdl_error, WindowSystem const& system);

/// The video drivers SDL may try, as its hint lists them, when Wayland is out of reach: neither WAYLAND_DISPLAY nor
/// XDG_RUNTIME_DIR (the folder of Wayland's default socket) is set. Tried there, Wayland's library prints an error of
/// its own on standard error, whatever the outcome. None when SDL may try all of its drivers.
std::optional<std::string_view> video_drivers_within_reach(
    std::optional<std::string> const& wayland_display, std::optional<std::string> const& runtime_folder);

/// Hands SDL the drivers of video_drivers_within_reach before SdlEventLoop::create starts its video; the
/// environment's SDL_VIDEODRIVER still goes first.
void offer_video_drivers_within_reach(
    std::optional<std::string> const& wayland_display, std::optional<std::string> const& runtime_folder);

}
