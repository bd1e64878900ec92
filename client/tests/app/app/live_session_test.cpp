// The application over the real session, not a stand-in: the offline session (as the tutorial runs it) on a real
// Client, stepped on the main thread by the application's frames, with the keys the window gives. What the keys
// did is read back from the session's World: the clipboard pasted into the chat line, the settings menu opened
// with the World's statbox mode, and the page keys of the in-game menu following the statbox's hidden flag.
#include "app/app_fakes.h"
#include "menu_models/menu_models.h"
#include "menus/settings_menu.h"
#include "platform/clipboard.h"
#include "statbox/statbox.h"
#include "support/settings_menu_reading.h"
#include "support/x11_video.h"

#include <gtest/gtest.h>

namespace quellix::app {
namespace {

using input::KeyCode;

LaunchConfig offline_launch()
{
    LaunchConfig launch;
    launch.username = "Pilot";
    launch.tutorial = true;
    return launch;
}

/// The application with the offline session running and its tutorial skipped (the guide's key), so the game's
/// own rules hold: chat allowed, every key the game's.
struct LiveRig : test::AppRig {
    LiveRig()
        : AppRig(offline_launch(), {}, std::make_shared<test::InlineZoneSessions>(clock))
    {
        resume();
        for (int i = 0; i < 20 && !active_session(state().session); ++i) {
            frame();
            finish_connecting();
        }
        session = active_session(state().session);
        if (!session)
            return;
        frame();
        key(KeyCode::F9);
        key(KeyCode::F9, false);
        frame();
    }
    void frame(double ms = 16.0)
    {
        clock.advance_ms(ms);
        event(window_event::RedrawRequested {});
    }
    /// A key pressed and released; after Escape, the frame that takes the simulation's answer to it.
    void press(KeyCode key_code, std::optional<std::string> text = std::nullopt)
    {
        key(key_code, true, std::move(text));
        key(key_code, false);
        if (key_code == KeyCode::Escape)
            frame();
    }
    session::World const& world() { return session->host->world(); }

    Session* session { nullptr };
};

/// The key presses that take the settings menu's cursor from where it opens to the statbox's View row.
int presses_to_the_statbox_view()
{
    menus::SettingsMenu menu(statbox::StatboxMode::Names);
    persistence::GameSettings settings;
    int presses = 0;
    while (test::settings_menu_selected(menu, settings) != "View" && presses < 100) {
        (void)menu.key(settings, KeyCode::ArrowDown, true);
        ++presses;
    }
    return presses;
}

TEST(LiveSession, ControlVPastesTheClipboardIntoTheOpenChatLine)
{
    test::X11Video const video;
    if (video.missing())
        GTEST_SKIP() << *video.missing();
    {
        LiveRig rig;
        ASSERT_NE(rig.session, nullptr);
        ASSERT_TRUE(rig.world().tutorial && rig.world().tutorial->pace.done);
        platform::clipboard_set("pasted words");
        // Typed text starts the chat line (no key is bound to chat).
        rig.press(KeyCode::KeyH, "h");
        rig.frame();
        ASSERT_EQ(rig.world().chat.input_line, "h");
        rig.event(window_event::ModifiersChanged { WINDOW_MOD_CONTROL });
        rig.key(KeyCode::ControlLeft);
        rig.press(KeyCode::KeyV);
        rig.key(KeyCode::ControlLeft, false);
        rig.event(window_event::ModifiersChanged { 0 });
        EXPECT_EQ(rig.world().chat.input_line, "hpasted words");
    }
    platform::clipboard_set("");
}

TEST(LiveSession, TheSettingsMenuOpensWithTheWorldsStatboxMode)
{
    LiveRig rig;
    ASSERT_NE(rig.session, nullptr);
    int const presses = presses_to_the_statbox_view();
    auto const cycle_the_view = [&] {
        rig.press(KeyCode::Escape);
        ASSERT_TRUE(rig.session->game_menu.open);
        rig.press(KeyCode::KeyG, "g");
        ASSERT_TRUE(rig.session->open_menu);
        for (int i = 0; i < presses; ++i)
            rig.press(KeyCode::ArrowDown);
        rig.press(KeyCode::ArrowRight);
        rig.press(KeyCode::Escape);
        rig.press(KeyCode::Escape);
        rig.frame();
    };
    ASSERT_EQ(rig.world().statbox.mode, statbox::StatboxMode::Names);
    cycle_the_view();
    EXPECT_EQ(rig.world().statbox.mode, statbox::StatboxMode::Points);
    // Opened again, the menu starts from the mode the World has now, so the next step goes on from it.
    cycle_the_view();
    EXPECT_EQ(rig.world().statbox.mode, statbox::StatboxMode::PointSort);
}

TEST(LiveSession, ThePageKeysOnlyShowAStatboxThatAutoHideHid)
{
    LiveRig rig;
    ASSERT_NE(rig.session, nullptr);
    auto& settings = rig.state().settings;
    settings.statbox_auto_hide = true;
    settings.statbox_visible_count = 20;
    rig.frame();
    rig.press(KeyCode::Escape);
    ASSERT_TRUE(rig.session->game_menu.open);
    rig.press(KeyCode::PageDown);
    EXPECT_EQ(settings.statbox_visible_count, 21u) << "a box on screen grows";
    rig.frame();
    EXPECT_FALSE(rig.world().statbox.hidden);
    // Ten seconds on, auto-hide has hidden it.
    rig.frame(statbox::STATBOX_AUTO_HIDE_CS * 10.0 + 100.0);
    rig.frame();
    ASSERT_TRUE(rig.world().statbox.hidden);
    rig.press(KeyCode::PageDown);
    EXPECT_EQ(settings.statbox_visible_count, 21u) << "a hidden box is only shown again";
    EXPECT_FALSE(rig.world().statbox.hidden);
    rig.press(KeyCode::PageUp);
    EXPECT_EQ(settings.statbox_visible_count, 20u);
}

}
}
