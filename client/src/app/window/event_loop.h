// The window event loop in the shape the application is written against: an application handler called back on
// the main thread (resume, window event, user event, about to wait, exiting), a control flow (poll, wait, wait
// until), redraw requests, windows, and a thread-safe proxy that posts user events and knows whether the loop still
// runs. The loop is generic over its user events, which are the application's own: it carries them in order with
// the window's events without reading them. window/sdl_event_loop.h implements it on SDL; tests drive the
// application through a scripted one.
#pragma once

#include "base/result.h"
#include "input/key_code.h"
#include "platform/monitors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct SDL_Window;

namespace quellix::app {

using WindowId = uint32_t;

/// The keyboard modifier state as the window reports it: one bit per family, both sides folded.
using WindowModifiers = uint32_t;
inline constexpr WindowModifiers WINDOW_MOD_SHIFT = 0x4;
inline constexpr WindowModifiers WINDOW_MOD_CONTROL = 0x20;
inline constexpr WindowModifiers WINDOW_MOD_ALT = 0x100;
inline constexpr WindowModifiers WINDOW_MOD_SUPER = 0x800;

enum class MouseButton : uint8_t {
    Left,
    Right,
    Middle,
    Other,
};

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
/// Minimised or hidden is occluded; restored, shown or exposed is not.
struct Occluded {
    bool occluded;
};
/// A frame is wanted: the application asked for one, or the window system wants the window's picture again (the
/// window was uncovered, moved, shown or restored).
struct RedrawRequested { };
/// A key went down (repeats included) or up. `key` is none for a position no KeyCode names; `text` is what the
/// press typed, when it typed anything; `repeat` marks a press the window system made up for a key held down.
struct KeyboardInput {
    std::optional<input::KeyCode> key;
    bool pressed { false };
    std::optional<std::string> text;
    bool repeat { false };
};
/// Typed text that came without a key press (an input method's commit).
struct TextCommitted {
    std::string text;
};
struct ModifiersChanged {
    WindowModifiers state;
};
/// In physical pixels from the inner area's top-left corner.
struct CursorMoved {
    float x;
    float y;
};
/// A vertical wheel turn: whole or fractional lines, or pixels for devices that scroll by pixels.
struct MouseWheel {
    float delta;
    bool pixels { false };
};
struct MouseInput {
    MouseButton button;
    bool pressed;
};
struct DroppedFile {
    std::string path;
};
/// The window's physical pixels per logical pixel changed (moved to another display, or the display's scale
/// changed).
struct ScaleFactorChanged {
    float scale;
};
}

using WindowEvent = std::variant<window_event::CloseRequested, window_event::Resized, window_event::Focused,
    window_event::Occluded, window_event::RedrawRequested, window_event::KeyboardInput, window_event::TextCommitted,
    window_event::ModifiersChanged, window_event::CursorMoved, window_event::MouseWheel, window_event::MouseInput,
    window_event::DroppedFile, window_event::ScaleFactorChanged>;

template <typename UserEvent>
class BasicEventLoop;

/// The application's side of the loop, `UserEvent` being what other threads post to it. Every call comes on the
/// main thread, one at a time.
template <typename UserEvent>
class BasicApplicationHandler {
public:
    virtual ~BasicApplicationHandler() = default;
    virtual void resumed(BasicEventLoop<UserEvent>&) = 0;
    virtual void window_event(BasicEventLoop<UserEvent>&, WindowId, WindowEvent const&) = 0;
    virtual void user_event(BasicEventLoop<UserEvent>&, UserEvent) = 0;
    virtual void about_to_wait(BasicEventLoop<UserEvent>&) = 0;
    virtual void exiting(BasicEventLoop<UserEvent>&) = 0;
};

namespace control_flow {
/// Run the idle handler again at once.
struct Poll {
    bool operator==(Poll const&) const = default;
};
/// Sleep until the next event.
struct Wait {
    bool operator==(Wait const&) const = default;
};
/// Sleep until the next event or the instant (milliseconds on the process clock), whichever comes first.
struct WaitUntil {
    double deadline_ms;
    bool operator==(WaitUntil const&) const = default;
};
}

using ControlFlow = std::variant<control_flow::Poll, control_flow::Wait, control_flow::WaitUntil>;

enum class CursorIcon : uint8_t {
    Default,
    Pointer,
    Text,
};

/// How insistently the window asks for the user: informational flashes the taskbar entry, critical also the
/// caption, each until the window comes to the front.
enum class Attention : uint8_t {
    Informational,
    Critical,
};

/// A window icon: 8-bit red, green, blue and alpha texels, rows top-down.
struct WindowIcon {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> rgba;
};

struct WindowAttributes {
    std::string title;
    /// Logical inner size.
    uint32_t width { 800 };
    uint32_t height { 600 };
    /// Outer position in screen coordinates; the system's choice when absent.
    std::optional<std::pair<int32_t, int32_t>> position;
    bool visible { true };
    bool borderless_fullscreen { false };
    /// Above every normal window.
    bool always_on_top { false };
    /// The window will carry a Vulkan surface.
    bool vulkan { false };
    /// The picture the window system shows for the window (title bar, task switcher); the system's own when none.
    std::optional<WindowIcon> icon;
    /// The X display and the Wayland display the environment names (none when unset or empty), told when no
    /// window can be made.
    std::optional<std::string> x_display;
    std::optional<std::string> wayland_display;
};

/// A top-level window. Owned by the application; closing it is the application's decision.
class AppWindow {
public:
    virtual ~AppWindow() = default;
    virtual WindowId id() const = 0;
    virtual std::string title() const = 0;
    /// Inner size in physical pixels.
    virtual std::pair<uint32_t, uint32_t> inner_size() const = 0;
    /// Physical pixels per logical pixel.
    virtual float scale_factor() const = 0;
    virtual std::pair<int32_t, int32_t> outer_position() const = 0;
    virtual bool visible() const = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void set_cursor_visible(bool visible) = 0;
    virtual void set_cursor_icon(CursorIcon icon) = 0;
    virtual bool fullscreen() const = 0;
    /// Borderless fullscreen on the window's current monitor, or windowed.
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void request_attention(Attention kind) = 0;
    /// Out of the taskbar and to the front.
    virtual void restore_and_focus() = 0;
    /// The latency probe's scripted lifecycle: a new inner size, and minimising.
    virtual void request_inner_size(uint32_t width, uint32_t height) = 0;
    virtual void minimize() = 0;
    /// Raises the window and gives it the keyboard focus.
    virtual void focus() = 0;
    /// The SDL window behind it; none for windows that exist only in tests.
    virtual SDL_Window* native() const = 0;
};

/// A screen region of a monitor, in screen coordinates.
struct MonitorArea {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

/// Where posted events go: the loop's queue while it runs.
template <typename UserEvent>
class BasicEventSink {
public:
    virtual ~BasicEventSink() = default;
    /// Queues the event; false, dropping it, when the loop has ended or cannot take it.
    virtual bool post(UserEvent event) = 0;
};

/// Posts user events into the loop from any thread.
template <typename UserEvent>
class BasicEventLoopProxy {
public:
    enum class Error {
        /// The loop has ended (or cannot take more events); the event was dropped.
        LoopClosed,
    };

    explicit BasicEventLoopProxy(std::shared_ptr<BasicEventSink<UserEvent>> sink)
        : m_sink(std::move(sink))
    {
    }
    Result<void, Error> send_event(UserEvent event) const
    {
        if (!m_sink || !m_sink->post(std::move(event)))
            return Unexpected(Error::LoopClosed);
        return {};
    }

private:
    std::shared_ptr<BasicEventSink<UserEvent>> m_sink;
};

/// What the handlers may ask of the loop while it runs.
template <typename UserEvent>
class BasicEventLoop {
public:
    virtual ~BasicEventLoop() = default;
    virtual void set_control_flow(ControlFlow flow) = 0;
    virtual ControlFlow control_flow() const = 0;
    /// Ends the loop after the current callback; `exiting` is called once.
    virtual void exit() = 0;
    virtual bool exit_requested() const = 0;
    /// Asks for one RedrawRequested event for the window, delivered after the pending events.
    virtual void request_redraw(WindowId window) = 0;
    virtual Result<std::unique_ptr<AppWindow>, std::string> create_window(WindowAttributes const& attributes) = 0;
    /// The primary monitor's area, or the first available one's; none without monitors.
    virtual std::optional<MonitorArea> primary_monitor() const = 0;
    /// Every monitor in the system's order; none where there is no display.
    virtual std::vector<platform::Monitor> available_monitors() const = 0;
    virtual BasicEventLoopProxy<UserEvent> create_proxy() const = 0;
};

/// Where a window of `width` x `height` lies centred on `monitor`: its origin plus half the free space on each
/// axis, the halving rounded toward zero.
std::pair<int32_t, int32_t> centred_position(MonitorArea const& monitor, uint32_t width, uint32_t height);

}
