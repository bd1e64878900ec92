// Desktop notifications: while the window is in the background, a private message or a match prompt asks for
// the user's attention (the window's taskbar entry flashes) and shows a notification on the desktop; when the
// window comes back into focus, the client takes its notifications away again.
//
// The state is process-wide: the switches are written by one thread each and read without a lock (a stale read
// delays or suppresses one notification at most); the list of shown notifications is guarded by its mutex.
// The chat that notifies runs on the thread that owns the zone client; focus changes come from the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quellix::platform {

/// Notifications may be shown (the `desktop_notifications` setting as the application last saw it). Off at start.
void set_notifications_enabled(bool enabled);
bool notifications_enabled();

/// The main window has the keyboard focus. True at start.
void set_window_focused(bool focused);
bool window_focused();

/// Asks the main window for the user's attention (critical or informational); set once the window exists, empty
/// before (no attention request then). The handler may be called from any thread.
void set_attention_handler(std::function<void(bool critical)> handler);

/// What clicking one of the notifications does (the application brings its window back); set once the window
/// exists, empty before (a click then does nothing). The handler may be called from any thread.
void set_activation_handler(std::function<void()> handler);

/// A notification was clicked: the activation handler runs, when there is one. Called by the notification service's
/// thread.
void notification_activated();

/// The text as notification markup shows it literally: control characters (U+0000 to U+001F and U+007F to U+009F)
/// dropped, and the five markup characters written as entities.
std::string markup_escape(std::string_view text);

/// The desktop's notification service. `tag` names the notification a new one with the same tag replaces.
class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;
    /// `title` is plain text, `body` markup.
    virtual void show(std::string const& tag, std::string const& title, std::string const& body) = 0;
    /// Takes every notification this process showed off the desktop.
    virtual void close_all() = 0;
};

/// The service reached through libnotify. Its calls run on a worker of their own, so that a slow or missing
/// notification daemon never holds up the caller; failures are logged there.
std::unique_ptr<NotificationBackend> make_libnotify_backend(std::string const& application_name);

/// Makes `backend` the process's service; none: no notification is shown. The list of shown ones is emptied.
void install_notification_backend(std::unique_ptr<NotificationBackend> backend);

/// Most notifications remembered as shown.
inline constexpr std::size_t MAX_RECENT_NOTIFICATIONS = 16;

/// Shows a notification: the body cut to its first 200 characters and escaped, the tag to 64 characters. The
/// notification is remembered (the 16 newest) for `clear_toasts`.
void show_toast(std::string_view tag, std::string_view title, std::string_view body);

/// Takes the remembered notifications off the desktop; the service is not called when none is remembered.
void clear_toasts();

/// A private message while the window is in the background and notifications are on: attention
/// (informational), and the notification "Message from <sender>" tagged "dm:" and the sender in lower case.
void notify_private_message(std::string_view sender, std::string_view text);

/// A match prompt while the window is in the background and notifications are on: attention (critical), and
/// the notification "Match waiting on you" tagged "prompt".
void notify_match_prompt(std::string_view text);

}
