// Desktop notifications through libnotify, on a worker of their own: each call to the notification daemon is
// a D-Bus round trip that may wait for a slow daemon (or fail at once when there is no session bus). The worker
// runs a GLib main context of its own, which is where the daemon's signal of a clicked notification arrives.
#include "base/channel.h"
#include "base/log.h"
#include "base/thread.h"
#include "platform/desktop_notifications.h"

#include <deque>
#include <libnotify/notify.h>
#include <optional>
#include <variant>

namespace quellix::platform {

namespace {

constexpr base::LogTarget LOG { "quellix::os_notify::toast" };
constexpr char const* NOTIFY_THREAD = "desktop-notify";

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
            LOG.warn("could not show a notification: {}", error_text(error));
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
            LOG.warn("could not clear notifications: {}", *failure);
    }

private:
    std::deque<std::pair<std::string, NotifyNotification*>> m_shown;
};

class LibnotifyBackend final : public NotificationBackend {
public:
    explicit LibnotifyBackend(std::string application_name)
        : m_context(g_main_context_new())
    {
        auto [sender, receiver] = base::make_channel<Command>();
        m_commands.emplace(std::move(sender));
        auto thread = base::Thread::spawn(NOTIFY_THREAD,
            [receiver = std::make_shared<base::Receiver<Command>>(std::move(receiver)),
                name = std::move(application_name), context = m_context] { run(*receiver, name, context); });
        if (thread)
            m_thread = std::move(*thread);
        else
            LOG.warn("could not start the notification worker; notifications are off");
    }

    ~LibnotifyBackend() override
    {
        m_commands.reset();
        g_main_context_wakeup(m_context);
        if (m_thread.joinable())
            m_thread.join();
        g_main_context_unref(m_context);
    }

    void show(std::string const& tag, std::string const& title, std::string const& body) override
    {
        send(ShowCommand { tag, title, body });
    }

    void close_all() override { send(CloseAllCommand {}); }

private:
    void send(Command command)
    {
        if (!m_thread.joinable())
            return;
        (void)m_commands->send(std::move(command));
        // The worker sleeps in its main context; the wake-up is kept until it next looks, so none is lost.
        g_main_context_wakeup(m_context);
    }

    static void run(base::Receiver<Command>& commands, std::string const& name, GMainContext* context)
    {
        // The library's connection to the daemon is made on first use, here, so the daemon's signals (a click
        // on a notification) are dispatched by this thread's context.
        g_main_context_push_thread_default(context);
        if (!notify_init(name.c_str())) {
            LOG.warn("could not show a notification: the notification library did not start");
            g_main_context_pop_thread_default(context);
            return;
        }
        {
            Shown shown;
            bool open = true;
            while (open) {
                while (true) {
                    auto command = commands.try_recv();
                    if (!command) {
                        open = command.error() != base::RecvError::Disconnected;
                        break;
                    }
                    if (auto const* show = std::get_if<ShowCommand>(&*command))
                        shown.show(*show);
                    else
                        shown.close_all();
                }
                if (open)
                    g_main_context_iteration(context, TRUE);
            }
        }
        notify_uninit();
        g_main_context_pop_thread_default(context);
    }

    GMainContext* m_context;
    std::optional<base::Sender<Command>> m_commands;
    base::Thread m_thread;
};

}

std::unique_ptr<NotificationBackend> make_libnotify_backend(std::string const& application_name)
{
    return std::make_unique<LibnotifyBackend>(application_name);
}

}
