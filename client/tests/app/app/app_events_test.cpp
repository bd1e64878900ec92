// The application's answers to the window and to other threads: a change of the display's scale, a click on a
// desktop notification, the delayed view handed to the simulation, and a renderer that cannot be built.
#include "app/app_fakes.h"
#include "platform/desktop_notifications.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quellix::app {
namespace {

using test::AppRig;
using test::SessionRig;

TEST(AppEvents, TheCamerasFollowTheDisplaysScale)
{
    struct Case {
        char const* name;
        float reported;
        float taken;
    };
    Case const cases[] = {
        { "moved to a display of twice the density", 2.0f, 2.0f },
        { "a fractional scale", 1.25f, 1.25f },
        { "no scale at all", 0.0f, 1.0f },
        { "not a number", std::nanf(""), 1.0f },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        AppRig rig;
        rig.resume();
        rig.idle();
        int const projections = rig.renderer->projections;
        rig.loop.redraw_pending = false;
        rig.event(window_event::ScaleFactorChanged { c.reported });
        EXPECT_EQ(rig.renderer->dpi_scale(), c.taken);
        EXPECT_EQ(rig.renderer->projections, projections + 1) << "the cameras are rebuilt at once";
        EXPECT_TRUE(rig.loop.redraw_pending) << "and the window is drawn again";
    }
}

TEST(AppEvents, AClickOnANotificationBringsTheWindowBack)
{
    // Nothing to bring back before the window exists: the click is not even posted.
    platform::notification_activated();
    {
        AppRig rig;
        platform::notification_activated();
        EXPECT_TRUE(rig.loop.sink->events.empty());

        rig.resume();
        // The click arrives on the notification worker; the window is touched only by the loop's thread.
        auto clicker = base::Thread::spawn("notify-click", [] { platform::notification_activated(); });
        ASSERT_TRUE(clicker);
        clicker->join();
        EXPECT_EQ(rig.loop.window->restores, 0);
        rig.loop.deliver(*rig.app);
        EXPECT_EQ(rig.loop.window->restores, 1);
    }
    // The application is gone: a late click posts nothing anywhere.
    platform::notification_activated();
}

TEST(AppEvents, TheSimulationLearnsWhetherTheViewIsDrawnATickBehind)
{
    struct Case {
        char const* name;
        bool motion_smoothing;
        bool view_delay;
    };
    Case const cases[] = {
        { "motion smoothing draws the world a tick behind", true, true },
        { "without it the newest tick is drawn", false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.start();
        rig.state().settings.motion_smoothing = c.motion_smoothing;
        rig.event(window_event::RedrawRequested {});
        ASSERT_TRUE(rig.session->view_layout_sent);
        EXPECT_EQ(rig.session->view_layout_sent->view_delay, c.view_delay);
        // The switch travels with the layout into the session's client.
        auto const& layout = rig.host().last_layout;
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->view_delay, c.view_delay);
    }
    // Turning smoothing off mid-session sends the layout again, as the only thing changed.
    SessionRig rig;
    rig.start();
    rig.event(window_event::RedrawRequested {});
    auto const sent = rig.host().matching("layout").size();
    rig.state().settings.motion_smoothing = false;
    rig.event(window_event::RedrawRequested {});
    EXPECT_EQ(rig.host().matching("layout").size(), sent + 1);
    EXPECT_FALSE(rig.host().last_layout->view_delay);
}

TEST(AppEventsDeathTest, ARendererThatCannotBeBuiltStopsTheProgramNamingWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto start = [] {
        test::ManualClock clock { 1000.0 };
        test::FakeLoop loop;
        AppServices services;
        services.clock = &clock;
        services.config = std::make_shared<test::MemoryConfigStore>();
        services.renderer = [](AppWindow&) -> Result<std::unique_ptr<FrameRenderer>, std::string> {
            return Unexpected(std::string("RequestAdapterError(no adapter for the surface)"));
        };
        services.seams.first_frame_presented = [] {};
        App app(LaunchConfig {}, loop, std::move(services));
        app.resumed(loop);
    };
    EXPECT_DEATH(start(), "unable to create surface: RequestAdapterError\\(no adapter for the surface\\)");
}

}
}
