#include "platform/desktop_notifications.h"
#include "support/env_guard.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quellix::platform {
namespace {

struct Shown {
    std::string tag;
    std::string title;
    std::string body;
    bool operator==(Shown const&) const = default;
};

// What a test's service was asked, in order (a close as a Shown with the tag "close"), and a gate that holds its
// calls while shut: a service that never answers until the test says so.
struct ServiceRecord {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Shown> calls;
    bool gate_open { true };
    bool waiting_at_gate { false };
    bool destroyed { false };

    void take(Shown call)
    {
        std::unique_lock lock(mutex);
        waiting_at_gate = !gate_open;
        changed.notify_all();
        changed.wait(lock, [&] { return gate_open; });
        waiting_at_gate = false;
        calls.push_back(std::move(call));
        changed.notify_all();
    }
    template <typename Done>
    bool wait_until(Done done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(); });
    }
    bool wait_for_calls(std::size_t count)
    {
        return wait_until([&] { return calls.size() >= count; });
    }
    std::vector<Shown> calls_now()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    void open_gate()
    {
        std::lock_guard lock(mutex);
        gate_open = true;
        changed.notify_all();
    }
};

class RecordingBackend final : public NotificationBackend {
public:
    explicit RecordingBackend(std::shared_ptr<ServiceRecord> record)
        : m_record(std::move(record))
    {
    }
    ~RecordingBackend() override
    {
        std::lock_guard lock(m_record->mutex);
        m_record->destroyed = true;
        m_record->changed.notify_all();
    }
    void show(std::string const& tag, std::string const& title, std::string const& body) override
    {
        m_record->take({ tag, title, body });
    }
    void close_all() override { m_record->take({ "close", {}, {} }); }

private:
    std::shared_ptr<ServiceRecord> m_record;
};

Shown const CLOSE { "close", {}, {} };

// The service shows as fast as it is called: no pause between notifications.
class DesktopNotifications : public testing::Test {
protected:
    void SetUp() override
    {
        install_notification_backend(std::make_unique<RecordingBackend>(record), std::chrono::milliseconds(0));
        set_attention_handler([this](bool critical) {
            std::lock_guard lock(attention_mutex);
            attention.push_back(critical);
        });
        set_notifications_enabled(true);
        set_window_focused(false);
    }
    void TearDown() override
    {
        record->open_gate();
        install_notification_backend(nullptr);
        set_attention_handler({});
        set_notifications_enabled(false);
        set_window_focused(true);
    }
    std::vector<bool> attention_now()
    {
        std::lock_guard lock(attention_mutex);
        return attention;
    }
    std::shared_ptr<ServiceRecord> record = std::make_shared<ServiceRecord>();
    std::mutex attention_mutex;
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
    ASSERT_TRUE(record->wait_for_calls(1));
    notify_match_prompt("ready?");
    ASSERT_TRUE(record->wait_for_calls(2));
    EXPECT_EQ(record->calls_now(),
        (std::vector<Shown> { { "dm:pilot", "Message from Pilot", "meet at &lt;base&gt;" },
            { "prompt", "Match waiting on you", "ready?" } }));
    EXPECT_EQ(attention_now(), (std::vector<bool> { false, true }));
}

TEST_F(DesktopNotifications, NothingWhileFocusedOrSwitchedOff)
{
    set_window_focused(true);
    notify_private_message("Pilot", "hello");
    set_window_focused(false);
    set_notifications_enabled(false);
    notify_match_prompt("ready?");
    install_notification_backend(nullptr); // the worker has ended: whatever it was given is in the record
    EXPECT_TRUE(record->calls_now().empty());
    EXPECT_TRUE(attention_now().empty());
}

TEST_F(DesktopNotifications, LongBodiesAreCutBeforeEscaping)
{
    std::string body(199, 'x');
    body += "<<<";
    notify_match_prompt(body);
    ASSERT_TRUE(record->wait_for_calls(1));
    EXPECT_EQ(record->calls_now()[0].body, std::string(199, 'x') + "&lt;");
}

TEST_F(DesktopNotifications, SixteenAreRememberedAndAFocusGainClearsThemOnce)
{
    clear_toasts();
    for (std::size_t i = 0; i < 18; ++i) {
        notify_private_message("Pilot " + std::to_string(i), "body");
        ASSERT_TRUE(record->wait_for_calls(i + 1)) << "every one is shown, past the sixteen remembered too";
    }
    clear_toasts();
    clear_toasts();
    notify_private_message("Pilot", "body");
    ASSERT_TRUE(record->wait_for_calls(20));
    clear_toasts();
    ASSERT_TRUE(record->wait_for_calls(21));
    auto const calls = record->calls_now();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), CLOSE), 2)
        << "nothing shown, nothing cleared; the first clear forgot them all";
    EXPECT_EQ(calls[18], CLOSE);
    EXPECT_EQ(calls[20], CLOSE);
}

// A zone's flood of private lines while the service never answers: the chat is never held up, one notification per
// sender waits, the newest sixteen senders' at most, each counting its lines, and attention is asked for once per
// wait, not per line. Once the service answers, it is called for those sixteen and nothing more.
TEST_F(DesktopNotifications, AFloodWaitsBoundedAndJoinedPerSenderWhileTheServiceDoesNotAnswer)
{
    {
        std::lock_guard lock(record->mutex);
        record->gate_open = false;
    }
    notify_private_message("Pilot", "first");
    ASSERT_TRUE(record->wait_until([&] { return record->waiting_at_gate; })) << "the worker is in the service's call";
    for (int sender = 0; sender < 20; ++sender)
        notify_private_message("Crowd " + std::to_string(sender), "hello");
    for (int line = 0; line < 100'000; ++line)
        notify_private_message("Pilot", "line " + std::to_string(line));
    EXPECT_EQ(attention_now(), (std::vector<bool> { false, false }))
        << "once for the first line, once more when the flood began to wait";

    record->open_gate();
    ASSERT_TRUE(record->wait_for_calls(1 + MAX_WAITING_NOTIFICATIONS));
    install_notification_backend(nullptr); // the worker ends, and nothing more reaches the service
    auto const calls = record->calls_now();
    ASSERT_EQ(calls.size(), 1 + MAX_WAITING_NOTIFICATIONS);
    EXPECT_EQ(calls.front(), (Shown { "dm:pilot", "Message from Pilot", "first" }));
    for (std::size_t i = 1; i < MAX_WAITING_NOTIFICATIONS; ++i)
        EXPECT_EQ(calls[i].tag, "dm:crowd " + std::to_string(i + 4)) << "the five waiting longest made room";
    EXPECT_EQ(
        calls.back(), (Shown { "dm:pilot", "Message from Pilot", "100000 new private lines, the last: line 99999" }));
}

// Within the pace, lines wait: a thousand lines after one notification make no second call before the pause is
// over, and a focus gain drops them with the notifications shown.
TEST_F(DesktopNotifications, LinesWithinThePaceWaitAndAFocusGainDropsThem)
{
    install_notification_backend(std::make_unique<RecordingBackend>(record), std::chrono::hours(1));
    notify_private_message("Pilot", "first");
    ASSERT_TRUE(record->wait_for_calls(1));
    for (int line = 0; line < 1000; ++line)
        notify_private_message(line % 2 == 0 ? "Pilot" : "Rover", "more");
    set_window_focused(true);
    clear_toasts();
    ASSERT_TRUE(record->wait_for_calls(2));
    install_notification_backend(nullptr);
    EXPECT_EQ(record->calls_now(), (std::vector<Shown> { { "dm:pilot", "Message from Pilot", "first" }, CLOSE }));
}

// The program's end does not wait for a service that never answers: the worker is left to end once the call
// returns, and ends then, taking the service with it.
TEST_F(DesktopNotifications, TheEndDoesNotWaitForAServiceThatNeverAnswers)
{
    {
        std::lock_guard lock(record->mutex);
        record->gate_open = false;
    }
    notify_private_message("Pilot", "first");
    ASSERT_TRUE(record->wait_until([&] { return record->waiting_at_gate; }));
    notify_private_message("Rover", "waiting");
    install_notification_backend(nullptr);
    notify_private_message("Pilot", "after the end");
    EXPECT_FALSE(record->destroyed) << "the call still runs";

    record->open_gate();
    ASSERT_TRUE(record->wait_until([&] { return record->destroyed; }));
    EXPECT_EQ(record->calls_now(), (std::vector<Shown> { { "dm:pilot", "Message from Pilot", "first" } }))
        << "what waited was dropped";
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
