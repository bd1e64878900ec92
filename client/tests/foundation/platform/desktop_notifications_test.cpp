#include "platform/desktop_notifications.h"
#include "support/env_guard.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::platform {
namespace {

struct Shown {
    std::string tag;
    std::string title;
    std::string body;
};

class RecordingBackend final : public NotificationBackend {
public:
    RecordingBackend(std::vector<Shown>& shown, int& closes)
        : m_shown(shown)
        , m_closes(closes)
    {
    }
    void show(std::string const& tag, std::string const& title, std::string const& body) override
    {
        m_shown.push_back({ tag, title, body });
    }
    void close_all() override { ++m_closes; }

private:
    std::vector<Shown>& m_shown;
    int& m_closes;
};

class DesktopNotifications : public testing::Test {
protected:
    void SetUp() override
    {
        install_notification_backend(std::make_unique<RecordingBackend>(shown, closes));
        set_attention_handler([this](bool critical) { attention.push_back(critical); });
        set_notifications_enabled(true);
        set_window_focused(false);
    }
    void TearDown() override
    {
        install_notification_backend(nullptr);
        set_attention_handler({});
        set_notifications_enabled(false);
        set_window_focused(true);
    }
    std::vector<Shown> shown;
    int closes { 0 };
    std::vector<bool> attention;
};

TEST(MarkupEscape, EntitiesAndControlCharacters)
{
    struct Case {
        char const* text;
        char const* escaped;
    };
    Case const cases[] = {
        { "<b>hi</b>", "&lt;b&gt;hi&lt;/b&gt;" },
        { "a & \"b\" 'c'", "a &amp; &quot;b&quot; &apos;c&apos;" },
        { "tab\there\nline", "tabhereline" },
        { "caf\xc3\xa9 \xc2\x85", "caf\xc3\xa9 " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(markup_escape(c.text), c.escaped);
    }
}

TEST_F(DesktopNotifications, APrivateMessageInTheBackgroundFlashesAndNotifies)
{
    notify_private_message("Pilot", "meet at <base>");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].tag, "dm:pilot");
    EXPECT_EQ(shown[0].title, "Message from Pilot");
    EXPECT_EQ(shown[0].body, "meet at &lt;base&gt;");
    EXPECT_EQ(attention, std::vector<bool> { false });

    notify_match_prompt("ready?");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].tag, "prompt");
    EXPECT_EQ(shown[1].title, "Match waiting on you");
    EXPECT_EQ(attention, (std::vector<bool> { false, true }));
}

TEST_F(DesktopNotifications, NothingWhileFocusedOrSwitchedOff)
{
    set_window_focused(true);
    notify_private_message("Pilot", "hello");
    set_window_focused(false);
    set_notifications_enabled(false);
    notify_match_prompt("ready?");
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(attention.empty());
}

TEST_F(DesktopNotifications, LongBodiesAreCutBeforeEscaping)
{
    std::string body(199, 'x');
    body += "<<<";
    show_toast("t", "title", body);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].body, std::string(199, 'x') + "&lt;");
}

TEST_F(DesktopNotifications, SixteenAreRememberedAndAFocusGainClearsThemOnce)
{
    clear_toasts();
    EXPECT_EQ(closes, 0) << "nothing shown, nothing cleared";
    for (int i = 0; i < 18; ++i)
        show_toast("t" + std::to_string(i), "title", "body");
    EXPECT_EQ(shown.size(), 18u) << "every one is shown, past the sixteen remembered too";
    clear_toasts();
    clear_toasts();
    EXPECT_EQ(closes, 1) << "the first clear forgot them all";
    show_toast("t", "title", "body");
    clear_toasts();
    EXPECT_EQ(closes, 2);
}

TEST(DesktopNotificationService, FailsCleanlyWithoutASessionBus)
{
    // A session bus that cannot be reached: the worker reports the failure in the log and nothing blocks.
    test::EnvGuard env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quellix-test-bus");
    test::LogCapture log;
    auto backend = make_libnotify_backend("Zorvane: Quellix");
    backend->show("t", "title", "body");
    backend->close_all();
    backend.reset();
    EXPECT_TRUE(log.contains("could not show a notification")) << testing::PrintToString(log.lines());
}

}
}
