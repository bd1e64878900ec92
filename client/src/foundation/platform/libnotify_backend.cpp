// Desktop notifications through libnotify, on a thread of their own: each call to the notification daemon is a D-Bus
// round trip that may wait for a slow daemon (or fail at once when there is no session bus). The thread runs a GLib
// main context of its own, which is where the daemon's signal of a clicked notification arrives. The notification
// worker (desktop_notifications.cpp) makes the calls one at a time and keeps what waits for them bounded.

#include "base/thread.h"
#include "platform/desktop_notifications.h"
#include "platform/platform_log_targets.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <libnotify/notify.h>
#include <mutex>
#include <optional>
#include <variant>

namespace quellix::platform {

namespace {

constexpr char const* NOTIFY_THREAD = "libnotify";

struct ShowCommand {
    std::string tag;
    std::string title;
    std::string body;
};
struct CloseAllCommand { };
using Command = std::variant<ShowCommand, CloseAllCommand>;

/// The action a notification server invokes when the notification itself is clicked.
constexpr char const* DEFAULT_ACTION = "default";

void on_action(NotifyNotification*, char*, gpointer) { notification_activated(); }

std::string error_text(GError* error)
{
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

// Runs on the worker: the notifications it showed, oldest first, by tag.
class Shown {
public:
    ~Shown()
    {
        for (auto& [tag, notification] : m_shown)
            g_object_unref(notification);
    }

    void show(ShowCommand const& command)
    {
        NotifyNotification* notification = nullptr;
        for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
            if (it->first == command.tag) {
                // The same tag replaces the earlier notification on the desktop.
                notification = it->second;
                m_shown.erase(it);
                notify_notification_update(notification, command.title.c_str(), command.body.c_str(), nullptr);
                break;
            }
        }
        if (!notification) {
            notification = notify_notification_new(command.title.c_str(), command.body.c_str(), nullptr);
            // Clicking it brings the window back; the label is for servers that show the default action.
            notify_notification_add_action(notification, DEFAULT_ACTION, "Open", on_action, nullptr, nullptr);
        }
        GError* error = nullptr;
        if (!notify_notification_show(notification, &error)) {
            TOAST_LOG.warn("could not show a notification: {}", error_text(error));
            g_object_unref(notification);
            return;
        }
        m_shown.emplace_back(command.tag, notification);
        if (m_shown.size() > MAX_RECENT_NOTIFICATIONS) {
            g_object_unref(m_shown.front().second);
            m_shown.pop_front();
        }
    }

    void close_all()
    {
        std::optional<std::string> failure;
        for (auto& [tag, notification] : m_shown) {
            GError* error = nullptr;
            if (!notify_notification_close(notification, &error) && !failure)
                failure = error_text(error);
            else if (error)
                g_error_free(error);
            g_object_unref(notification);
        }
        m_shown.clear();
        if (failure)
            TOAST_LOG.warn("could not clear notifications: {}", *failure);
    }

private:
    std::deque<std::pair<std::string, NotifyNotification*>> m_shown;
};

// The calls run on a thread of the backend's own, whose GLib main context the daemon's signals (a click on a
// notification) are dispatched by; the caller hands it one call at a time and waits for its end.
class LibnotifyBackend final : public NotificationBackend {
public:
    explicit LibnotifyBackend(std::string application_name)
        : m_context(g_main_context_new())
    {
        auto thread = base::Thread::spawn(NOTIFY_THREAD, [this, name = std::move(application_name)] { run(name); });
        if (thread) {
            m_thread = std::move(*thread);
        } else {
            TOAST_LOG.warn("could not start the notification worker; notifications are off");
            m_alive = false;
        }
    }

    ~LibnotifyBackend() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        g_main_context_wakeup(m_context);
        if (m_thread.joinable())
            m_thread.join();
        g_main_context_unref(m_context);
    }

    void show(std::string const& tag, std::string const& title, std::string const& body) override
    {
        call(ShowCommand { tag, title, body });
    }

    void close_all() override { call(CloseAllCommand {}); }

private:
    // Hands the command to the thread and waits until it ran it, or until the thread is gone.
    void call(Command command)
    {
        std::unique_lock lock(m_mutex);
        if (!m_alive)
            return;
        m_command = std::move(command);
        uint64_t const ticket = ++m_calls;
        // The thread sleeps in its main context; the wake-up is kept until it next looks, so none is lost.
        g_main_context_wakeup(m_context);
        m_done.wait(lock, [&] { return m_finished >= ticket || !m_alive; });
    }

    void run(std::string const& name)
    {
        // The library's connection to the daemon is made on first use, here, so the daemon's signals (a click
        // on a notification) are dispatched by this thread's context.
        g_main_context_push_thread_default(m_context);
        if (!notify_init(name.c_str())) {
            TOAST_LOG.warn("could not show a notification: the notification library did not start");
            g_main_context_pop_thread_default(m_context);
            std::lock_guard lock(m_mutex);
            m_alive = false;
            m_done.notify_all();
            return;
        }
        {
            Shown shown;
            while (true) {
                std::optional<Command> command;
                {
                    std::lock_guard lock(m_mutex);
                    if (m_stopping)
                        break;
                    command = std::exchange(m_command, std::nullopt);
                }
                if (!command) {
                    g_main_context_iteration(m_context, TRUE);
                    continue;
                }
                if (auto const* show = std::get_if<ShowCommand>(&*command))
                    shown.show(*show);
                else
                    shown.close_all();
                std::lock_guard lock(m_mutex);
                ++m_finished;
                m_done.notify_all();
            }
        }
        notify_uninit();
        g_main_context_pop_thread_default(m_context);
        std::lock_guard lock(m_mutex);
        m_alive = false;
        m_done.notify_all();
    }

    GMainContext* m_context;
    std::mutex m_mutex;
    std::condition_variable m_done;
    // Guarded by the mutex:
    std::optional<Command> m_command;
    uint64_t m_calls { 0 };
    uint64_t m_finished { 0 };
    bool m_alive { true };
    bool m_stopping { false };
    base::Thread m_thread;
};

}

std::unique_ptr<NotificationBackend> make_libnotify_backend(std::string const& application_name)
{
    return std::make_unique<LibnotifyBackend>(application_name);
}

}
