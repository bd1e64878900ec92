// The window event loop on SDL2. SDL lacks several things the application relies on, and this adapter supplies
// them: a redraw request is a pending flag delivered after the queue is drained; occlusion is derived from
// minimise, hide, restore, show and expose; the text a key press typed (SDL's separate text event) is paired
// with its key event, and Enter types "\r"; a change of the modifier keys is derived from the key events' and
// the keyboard's modifier state; the proxy knows whether the loop runs and frees the payload of a post that
// fails.
#pragma once

#include "window/event_loop.h"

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

class SdlEventLoop final : public EventLoop {
public:
    /// The loop of this process. Fails off the main thread, while another loop exists, or when the window
    /// system cannot be initialised; the error is the reason.
    static Result<std::unique_ptr<SdlEventLoop>, std::string> create();
    ~SdlEventLoop() override;
    SdlEventLoop(SdlEventLoop const&) = delete;
    SdlEventLoop& operator=(SdlEventLoop const&) = delete;

    /// Runs until exit() is called, with `handler` receiving the loop's callbacks.
    Result<void, std::string> run(ApplicationHandler& handler);

    void set_control_flow(ControlFlow flow) override { m_control_flow = flow; }
    ControlFlow control_flow() const override { return m_control_flow; }
    void exit() override { m_exit_requested = true; }
    bool exit_requested() const override { return m_exit_requested; }
    void request_redraw(WindowId window) override { m_redraw_pending = window; }
    Result<std::unique_ptr<AppWindow>, std::string> create_window(WindowAttributes const& attributes) override;
    std::optional<MonitorArea> primary_monitor() const override;
    std::vector<platform::Monitor> available_monitors() const override { return platform::available_monitors(); }
    EventLoopProxy create_proxy() const override;

private:
    class Sink;
    SdlEventLoop() = default;
    void dispatch(ApplicationHandler& handler, void* sdl_event);
    void dispatch_window(ApplicationHandler& handler, void const* sdl_event);
    void dispatch_key(ApplicationHandler& handler, void const* sdl_event);
    void modifiers_now(ApplicationHandler& handler, WindowId window, WindowModifiers state);
    bool wait_for_event(void* sdl_event);
    void drop_pending_user_events();

    bool m_exit_requested { false };
    ControlFlow m_control_flow { control_flow::Poll {} };
    std::optional<WindowId> m_redraw_pending;
    std::optional<bool> m_last_occluded;
    /// The window's pixel scale as last reported.
    std::optional<float> m_last_scale;
    WindowModifiers m_modifiers { 0 };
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
