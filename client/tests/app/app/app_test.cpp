// The application in a real window on the software Vulkan driver (under the test command's Xvfb): it opens its
// window, presents frames, and ends when the window is closed.
#include "app/app.h"
#include "window/sdl_event_loop.h"

#include "base/thread.h"
#include "render/vulkan/layer_pin.h"
#include "render/vulkan/render_state.h"
#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace quellix::app {
namespace {

// Each case halves the difference between monitor and window and adds it to the monitor's origin,
// with C++ division rounding toward zero: (1280-800)/2 = 240 and (1024-600)/2 = 212; on the second
// monitor 1920 + 481/2 = 1920 + 240 = 2160 and 425/2 = 212; with a small monitor (641-800)/2 =
// -159/2 = -79, not -80.
TEST(App, CentringRoundsTheHalvesTowardZero)
{
    EXPECT_EQ(centred_position({ 0, 0, 1280, 1024 }, 800, 600), std::make_pair(240, 212));
    EXPECT_EQ(centred_position({ 1920, 0, 1281, 1025 }, 800, 600), std::make_pair(2160, 212));
    // A monitor smaller than the window puts the window's corner before the monitor's.
    EXPECT_EQ(centred_position({ 0, 0, 640, 480 }, 800, 600), std::make_pair(-80, -60));
    EXPECT_EQ(centred_position({ 0, 0, 641, 481 }, 800, 600), std::make_pair(-79, -59));
}

TEST(App, AWindowThatCannotBeMadeSaysWhatIsMissing)
{
    // Two SDL errors stand for the two kinds of failure the cases cover; the expected text is
    // chosen by the window system's driver name and which display variables are set, not only by
    // the SDL message.
    std::string const offscreen_error
        = "Vulkan support is either not configured in SDL or not available in current SDL video driver (offscreen) "
          "or platform";
    std::string const no_surface = "Installed Vulkan doesn't implement the VK_KHR_surface extension";
    // One row per situation: the SDL error text, the window system SDL reported (driver name, then
    // DISPLAY and WAYLAND_DISPLAY when set) and the single line the user should see.
    struct Case {
        char const* name;
        std::string sdl_error;
        WindowSystem system;
        std::string text;
    };
    Case const cases[] = {
        { "over SSH", offscreen_error, { "offscreen", std::nullopt, std::nullopt },
            "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)" },
        { "a display that is not there", offscreen_error, { "offscreen", ":99", std::nullopt },
            "no display (DISPLAY \":99\" could not be opened)" },
        { "neither display is there", "x", { "offscreen", ":99", "wayland-7" },
            "no display (DISPLAY \":99\" and WAYLAND_DISPLAY \"wayland-7\" could not be opened)" },
        { "a Wayland display that is not there", "x", { "dummy", std::nullopt, "wayland-7" },
            "no display (WAYLAND_DISPLAY \"wayland-7\" could not be opened)" },
        { "no Vulkan driver", no_surface, { "x11", ":0", std::nullopt },
            "no Vulkan driver that can draw in a window (" + no_surface + ")" },
        { "no Vulkan driver on Wayland", "Failed to load Vulkan Portability library", { "wayland", std::nullopt, "w" },
            "no Vulkan driver that can draw in a window (Failed to load Vulkan Portability library)" },
        { "any other failure is SDL's", "Out of memory", { "x11", ":0", std::nullopt }, "Out of memory" },
    };
    // SCOPED_TRACE names the failing case in gtest's output, and every message must stay on one
    // line.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const text = window_failure_text(c.sdl_error, c.system);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    }
}

// Only when neither WAYLAND_DISPLAY nor XDG_RUNTIME_DIR is known is SDL given a driver list,
// "x11,offscreen". Any Wayland hint returns no list.
TEST(App, SdlTriesNoWaylandItCannotReach)
{
    struct Case {
        char const* name;
        std::optional<std::string> wayland_display;
        std::optional<std::string> runtime_folder;
        std::optional<std::string_view> drivers;
    };
    Case const cases[] = {
        // Trying it would only have Wayland's library print that XDG_RUNTIME_DIR is not set.
        { "neither", std::nullopt, std::nullopt, "x11,offscreen" },
        { "a Wayland display named", "wayland-1", std::nullopt, std::nullopt },
        { "its default socket's folder", std::nullopt, "/run/user/1000", std::nullopt },
        { "both", "wayland-1", "/run/user/1000", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(video_drivers_within_reach(c.wayland_display, c.runtime_folder), c.drivers);
    }
}

// Drives the application as the entry does; once frames have been presented it reads the last one back and
// closes the window the way a user would.
class ClosingHandler final : public ApplicationHandler {
public:
    /// `render_state` is the window's render state once the application has made it.
    ClosingHandler(App& app, render::RenderState* const& render_state)
        : m_app(app)
        , m_render_state(render_state)
    {
    }

    // Forwards first so the application has made its window, then records its title and outer
    // position for the test to compare after the loop ends; a null running state fails the test
    // here.
    void resumed(EventLoop& loop) override
    {
        m_app.resumed(loop);
        auto* running = m_app.running();
        ASSERT_NE(running, nullptr);
        title = running->window->title();
        position = running->window->outer_position();
    }
    // Counts close requests and redraws before forwarding, so the counts include events the
    // application itself acts on.
    void window_event(EventLoop& loop, WindowId window, WindowEvent const& event) override
    {
        if (std::holds_alternative<window_event::CloseRequested>(event))
            close_requests++;
        if (std::holds_alternative<window_event::RedrawRequested>(event))
            redraws++;
        m_app.window_event(loop, window, event);
    }
    void user_event(EventLoop& loop, AppEvent event) override { m_app.user_event(loop, std::move(event)); }
    // Runs after each batch of events. Once the window is visible and at least 10 redraws have
    // happened, it asks for one frame capture on one pass and polls for it on later passes. When
    // an image has arrived it posts a single close.
    void about_to_wait(EventLoop& loop) override
    {
        m_app.about_to_wait(loop);
        auto* running = m_app.running();
        if (close_posted || !running->window->visible() || redraws < 10)
            return;
        // m_render_state refers to the test's own pointer, so a state assigned after this handler
        // was built is still seen here; while it is null, nothing is captured.
        auto* state = m_render_state;
        // First pass: the capture is requested, and the outer optional is engaged with an empty
        // inner one to mark "asked, waiting".
        if (state && !capture) {
            state->capture_next_frame();
            capture_asked = true;
            capture = std::optional<render::RgbaImage> {};
        } else if (state && capture && !capture->has_value()) {
            *capture = state->take_capture();
        }
        // close_posted keeps this from running twice, so exactly one close request reaches the
        // application.
        if (capture && capture->has_value()) {
            close_posted = true;
            // The close is sent as an SDL window event carrying the application's window id, so it
            // travels the same path as a user closing the window.
            SDL_Event close {};
            close.type = SDL_WINDOWEVENT;
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            close.window.windowID = running->window->id();
            SDL_PushEvent(&close);
        }
    }
    void exiting(EventLoop& loop) override
    {
        exited = true;
        m_app.exiting(loop);
    }

    std::string title;
    std::pair<int32_t, int32_t> position;
    int redraws { 0 };
    bool capture_asked { false };
    // Outer empty means no capture asked yet, inner empty means asked but not yet delivered, both
    // engaged means the image is here.
    std::optional<std::optional<render::RgbaImage>> capture;
    bool close_posted { false };
    int close_requests { 0 };
    bool exited { false };

private:
    App& m_app;
    // A reference to the pointer rather than a copy, because the renderer factory fills the
    // pointer only once the loop runs.
    render::RenderState* const& m_render_state;
};

TEST(App, OpensItsWindowPresentsFramesAndEndsWhenItIsClosed)
{
    test::keep_validation_layer_loaded();
    test::TempDir root;
    test::EnvGuard env;
    // APPDATA points at a temporary folder, so the config the first frame saves lands there and
    // can be checked at the end.
    env.set("APPDATA", root.path().string());
    test::LogCapture log;
    base::mark_main_thread();
    auto loop = SdlEventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    // A second create must fail while the first loop exists.
    EXPECT_FALSE(SdlEventLoop::create().has_value()) << "a second event loop";

    LaunchConfig launch;
    launch.username = "tester";
    Seams seams;
    // A no-op hook for the first presented frame, leaving the rest of production_services as the
    // program builds it.
    seams.first_frame_presented = [] {};
    auto services = production_services(std::move(seams));
    // The window's renderer made as the program makes it, its render state kept to read a frame back.
    render::RenderState* render_state = nullptr;
    // Builds the real window render state and frame renderer, and keeps a raw pointer to the state
    // before ownership moves into the frame renderer.
    services.renderer = [&render_state](AppWindow& window) -> Result<std::unique_ptr<FrameRenderer>, std::string> {
        auto state = TRY(make_window_render_state(window, {}));
        render_state = state.get();
        return make_frame_renderer(std::move(state));
    };
    App app(launch, **loop, std::move(services));
    ClosingHandler handler(app, render_state);
    // run returns only after the window is closed and exiting has been called.
    ASSERT_TRUE((*loop)->run(handler));

    EXPECT_EQ(handler.title, "Zorvane: Quellix");
    auto const monitor = (*loop)->primary_monitor();
    ASSERT_TRUE(monitor.has_value());
    // The window is 800 by 600 and centred on the primary monitor by the same rule as the first
    // test.
    EXPECT_EQ(handler.position, centred_position(*monitor, 800, 600));
    EXPECT_TRUE(handler.close_posted) << "frames were presented and one read back";
    EXPECT_EQ(handler.close_requests, 1);
    EXPECT_TRUE(handler.exited);
    // The log line is the one emitted when no frame was presented in time; its absence means the
    // first frame arrived soon enough.
    EXPECT_FALSE(log.contains("no frame was presented in time")) << "the first frame showed the window";
    ASSERT_TRUE(handler.capture && handler.capture->has_value());
    auto const& image = **handler.capture;
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 600u);
    // Until the game view draws, a frame is the cleared background.
    for (auto const& [x, y] : { std::pair { 0u, 0u }, { 400u, 300u }, { 799u, 599u } }) {
        // Four bytes per pixel, rows of width pixels: for (400, 300) the offset is (300*800 +
        // 400)*4 = 961600. Each sampled pixel must be opaque black.
        std::size_t const at = (std::size_t { y } * image.width + x) * 4;
        EXPECT_EQ(image.pixels[at + 0], 0) << x << "," << y;
        EXPECT_EQ(image.pixels[at + 1], 0) << x << "," << y;
        EXPECT_EQ(image.pixels[at + 2], 0) << x << "," << y;
        EXPECT_EQ(image.pixels[at + 3], 255) << x << "," << y;
    }
    // The first frame saved the config in the current schema.
    EXPECT_TRUE(std::filesystem::exists(root.path() / "Zorvane Quellix" / "quellix_config.json"));
}

// A proxy send fails before the loop runs, succeeds from another thread while it runs, and fails
// again once the loop has ended.
TEST(App, ProxyEventsReachTheLoopOnlyWhileItRuns)
{
    base::mark_main_thread();
    auto loop = SdlEventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    auto const proxy = (*loop)->create_proxy();
    EXPECT_FALSE(proxy.send_event(app_event::Exit {}).has_value()) << "the loop is not running yet";

    struct ExitOnRequest final : ApplicationHandler {
        EventLoopProxy proxy;
        int user_events { 0 };
        explicit ExitOnRequest(EventLoopProxy p)
            : proxy(std::move(p))
        {
        }
        void resumed(EventLoop&) override
        {
            // The sender thread is joined inside resumed, so the send happens while the loop is
            // running but before it waits; the queued event then arrives as one user_event, which
            // exits the loop.
            auto sender
                = base::Thread::spawn("proxy-sender", [this] { EXPECT_TRUE(proxy.send_event(app_event::Exit {})); });
            ASSERT_TRUE(sender);
            sender->join();
        }
        void window_event(EventLoop&, WindowId, WindowEvent const&) override { }
        void user_event(EventLoop& loop, AppEvent) override
        {
            ++user_events;
            loop.exit();
        }
        // Wait lets the loop sleep until an event comes, so only the proxy's event can lead to the
        // exit.
        void about_to_wait(EventLoop& loop) override { loop.set_control_flow(control_flow::Wait {}); }
        void exiting(EventLoop&) override { }
    } handler(proxy);

    ASSERT_TRUE((*loop)->run(handler));
    EXPECT_EQ(handler.user_events, 1);
    EXPECT_FALSE(proxy.send_event(app_event::Exit {}).has_value()) << "the loop has ended";
}

// A key down is paired with the text input that follows it. A text input with no key down before
// it is reported as a commit. A change in modifiers is reported before the key it comes with.
TEST(App, KeyPressesArePairedWithTheirTextAndModifierChangesReported)
{
    base::mark_main_thread();
    auto loop = SdlEventLoop::create();
    ASSERT_TRUE(loop) << loop.error();

    struct Recorder final : ApplicationHandler {
        std::vector<std::string> seen;
        void resumed(EventLoop&) override
        {
            SDL_Event down {};
            // Left shift is held on this key, so a modifier change is expected before "KeyA".
            down.type = SDL_KEYDOWN;
            down.key.keysym.scancode = SDL_SCANCODE_A;
            down.key.keysym.mod = KMOD_LSHIFT;
            SDL_PushEvent(&down);
            SDL_Event text {};
            text.type = SDL_TEXTINPUT;
            // snprintf bounds the copy by SDL's fixed text buffer and terminates it.
            std::snprintf(text.text.text, sizeof text.text.text, "A");
            SDL_PushEvent(&text);
            SDL_Event enter {};
            // No modifiers on Enter, so the shift reported earlier is reported as released.
            enter.type = SDL_KEYDOWN;
            enter.key.keysym.scancode = SDL_SCANCODE_RETURN;
            SDL_PushEvent(&enter);
            SDL_Event commit {};
            commit.type = SDL_TEXTINPUT;
            // A two-byte UTF-8 sequence sent after Enter with no key of its own, to be reported as
            // a commit.
            std::snprintf(commit.text.text, sizeof commit.text.text, "\xc3\xa9");
            SDL_PushEvent(&commit);
        }
        void window_event(EventLoop&, WindowId, WindowEvent const& event) override
        {
            if (auto const* key = std::get_if<window_event::KeyboardInput>(&event))
                seen.push_back(std::string(input::key_code_name(*key->key)) + " " + key->text.value_or("-"));
            else if (auto const* mods = std::get_if<window_event::ModifiersChanged>(&event))
                seen.push_back("modifiers " + std::to_string(mods->state));
            else if (auto const* text = std::get_if<window_event::TextCommitted>(&event))
                seen.push_back("commit " + text->text);
        }
        void user_event(EventLoop&, AppEvent) override { }
        // Every pushed event is delivered in the first batch.
        void about_to_wait(EventLoop& loop) override { loop.exit(); }
        void exiting(EventLoop&) override { }
    } handler;
    ASSERT_TRUE((*loop)->run(handler));
    // Enter types "\r" itself; the text after it is an input method's commit, not the key's.
    EXPECT_EQ(handler.seen,
        (std::vector<std::string> { "modifiers 4", "KeyA A", "modifiers 0", "Enter \r", "commit \xc3\xa9" }));
}

TEST(App, AWindowTheSystemShowsAgainIsDrawnAtOnceAndHiddenOnlyWhenHidden)
{
    base::mark_main_thread();
    auto loop = SdlEventLoop::create();
    ASSERT_TRUE(loop) << loop.error();

    // Each step is one batch of the window system's events, and what the application is told of it. Covering a window
    // tells nothing on X without a compositor; uncovering it or moving it gives an exposure.
    struct Step {
        char const* name;
        std::vector<uint8_t> events;
        std::vector<std::string> told;
    };
    std::vector<Step> const steps = {
        { "shown", { SDL_WINDOWEVENT_SHOWN }, { "occluded 0", "redraw" } },
        { "uncovered while visible", { SDL_WINDOWEVENT_EXPOSED }, { "redraw" } },
        { "moved", { SDL_WINDOWEVENT_MOVED, SDL_WINDOWEVENT_EXPOSED }, { "redraw" } },
        { "focus alone", { SDL_WINDOWEVENT_FOCUS_LOST }, { "focused 0" } },
        { "minimised", { SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_MINIMIZED }, { "occluded 1" } },
        { "restored", { SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_EXPOSED },
            { "occluded 0", "redraw" } },
        { "hidden", { SDL_WINDOWEVENT_HIDDEN }, { "occluded 1" } },
        { "exposed after hidden", { SDL_WINDOWEVENT_EXPOSED }, { "occluded 0", "redraw" } },
    };

    struct Recorder final : ApplicationHandler {
        std::vector<Step> const& steps;
        std::size_t step { 0 };
        std::vector<std::vector<std::string>> told;
        explicit Recorder(std::vector<Step> const& s)
            : steps(s)
        {
        }
        // Opens a fresh record for the step before pushing its events, so each event handled lands
        // in its own step's list.
        void push_step()
        {
            told.emplace_back();
            for (auto const event : steps[step].events) {
                SDL_Event window {};
                window.type = SDL_WINDOWEVENT;
                window.window.event = event;
                window.window.windowID = 1;
                SDL_PushEvent(&window);
            }
        }
        void resumed(EventLoop& loop) override
        {
            push_step();
            // Between the batches the loop would otherwise sleep: only the window system's events may wake it.
            loop.set_control_flow(control_flow::Wait {});
        }
        // Only occlusion, redraw and focus changes are recorded; any other event is ignored.
        void window_event(EventLoop&, WindowId, WindowEvent const& event) override
        {
            if (auto const* occluded = std::get_if<window_event::Occluded>(&event))
                told.back().push_back("occluded " + std::to_string(occluded->occluded));
            else if (std::holds_alternative<window_event::RedrawRequested>(event))
                told.back().push_back("redraw");
            else if (auto const* focused = std::get_if<window_event::Focused>(&event))
                told.back().push_back("focused " + std::to_string(focused->focused));
        }
        void user_event(EventLoop&, AppEvent) override { }
        // Each pass ends one batch. Step counts the batches done, and the loop exits after the
        // last one instead of pushing another.
        void about_to_wait(EventLoop& loop) override
        {
            if (++step == steps.size())
                return loop.exit();
            push_step();
        }
        void exiting(EventLoop&) override { }
    } handler(steps);
    ASSERT_TRUE((*loop)->run(handler));

    // One record per step shows that every batch was handled and that no batch spilled into
    // another.
    ASSERT_EQ(handler.told.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        EXPECT_EQ(handler.told[i], steps[i].told);
    }
}

}
}
