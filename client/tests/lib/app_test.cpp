#include "lib/app.h"

#include "base/thread.h"
#include "base/verify.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace quellix::lib {
namespace {

TEST(App, CentringRoundsTheHalvesTowardZero)
{
    EXPECT_EQ(centred_position({ 0, 0, 1280, 1024 }, 800, 600), std::make_pair(240, 212));
    EXPECT_EQ(centred_position({ 1920, 0, 1281, 1025 }, 800, 600), std::make_pair(2160, 212));
    // A monitor smaller than the window puts the window's corner before the monitor's.
    EXPECT_EQ(centred_position({ 0, 0, 640, 480 }, 800, 600), std::make_pair(-80, -60));
    EXPECT_EQ(centred_position({ 0, 0, 641, 481 }, 800, 600), std::make_pair(-79, -59));
}

// Drives the application as the entry does, and closes the window the way a user would once it is shown.
class ClosingHandler final : public ApplicationHandler {
public:
    explicit ClosingHandler(App& app)
        : m_app(app)
    {
    }

    void resumed(EventLoop& loop) override
    {
        m_app.resumed(loop);
        auto const* running = m_app.running();
        ASSERT_NE(running, nullptr);
        title = running->window.title();
        size = running->window.inner_size();
        position = running->window.outer_position();
        shown_at_start = running->window.visible();
    }
    void window_event(EventLoop& loop, WindowId window, WindowEvent const& event) override
    {
        if (std::holds_alternative<window_event::CloseRequested>(event))
            close_requests++;
        m_app.window_event(loop, window, event);
    }
    void user_event(EventLoop& loop, AppEvent event) override { m_app.user_event(loop, std::move(event)); }
    void about_to_wait(EventLoop& loop) override
    {
        m_app.about_to_wait(loop);
        if (!close_posted && m_app.running()->window.visible()) {
            close_posted = true;
            SDL_Event close {};
            close.type = SDL_WINDOWEVENT;
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            close.window.windowID = m_app.running()->window.id();
            SDL_PushEvent(&close);
        }
    }
    void exiting(EventLoop& loop) override
    {
        exited = true;
        m_app.exiting(loop);
    }

    std::string title;
    std::pair<uint32_t, uint32_t> size;
    std::pair<int32_t, int32_t> position;
    bool shown_at_start { true };
    bool close_posted { false };
    int close_requests { 0 };
    bool exited { false };

private:
    App& m_app;
};

TEST(App, OpensItsWindowAndEndsWhenItIsClosed)
{
    base::mark_main_thread();
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    EXPECT_FALSE(EventLoop::create().has_value()) << "a second event loop";

    App app(main::LaunchConfig {}, *loop);
    ClosingHandler handler(app);
    ASSERT_TRUE(loop->run(handler));

    EXPECT_EQ(handler.title, "Zorvane: Quellix");
    EXPECT_EQ(handler.size, std::make_pair(800u, 600u));
    auto const monitor = loop->primary_monitor();
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(handler.position, centred_position(*monitor, 800, 600));
    EXPECT_FALSE(handler.shown_at_start) << "the window waits hidden for its first frame";
    EXPECT_TRUE(handler.close_posted) << "the window was shown";
    EXPECT_EQ(handler.close_requests, 1);
    EXPECT_TRUE(handler.exited);
}

TEST(App, ProxyEventsReachTheLoopOnlyWhileItRuns)
{
    base::mark_main_thread();
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();
    auto const proxy = loop->create_proxy();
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
        void about_to_wait(EventLoop& loop) override { loop.set_control_flow(control_flow::Wait {}); }
        void exiting(EventLoop&) override { }
    } handler(proxy);

    ASSERT_TRUE(loop->run(handler));
    EXPECT_EQ(handler.user_events, 1);
    EXPECT_FALSE(proxy.send_event(app_event::Exit {}).has_value()) << "the loop has ended";
}

}
}
