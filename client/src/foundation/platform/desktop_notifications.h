// Desktop notifications: while the window is in the background, a private message or a match prompt asks for
// the user's attention (the window's taskbar entry flashes) and shows a notification on the desktop; when the
// window comes back into focus, the client takes its notifications away again.
//
// The state is process-wide: the switches are written by one thread each and read without a lock (a stale read
// delays or suppresses one notification at most); the list of shown notifications is guarded by its mutex.
// The chat that notifies runs on the thread that owns the zone client; focus changes come from the main thread.
// Notifications reach the service through a worker ("desktop-notify") and a bounded queue that joins the lines of
// one sender, so a flood of private lines costs a counter, and a slow or silent service costs nobody but the worker.
#pragma once

#include <chrono>
#include <cstddef>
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

/// The desktop's notification service. Its calls come from the notification worker, one at a time, and may take as
/// long as the service does: a service that never answers holds that worker, never the chat that notifies, and the
/// notifications waiting meanwhile stay within MAX_WAITING_NOTIFICATIONS. `tag` names the notification a new one with
/// the same tag replaces.
class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;
    /// `title` is plain text, `body` markup.
    virtual void show(std::string const& tag, std::string const& title, std::string const& body) = 0;
    /// Takes every notification this process showed off the desktop.
    virtual void close_all() = 0;
};

/// The service reached through libnotify, whose daemon's answers (and the clicks on its notifications) come on a
/// thread of its own; a call returns once the daemon answered or failed. Failures are logged.
std::unique_ptr<NotificationBackend> make_libnotify_backend(std::string const& application_name);

/// Most notifications waiting for the service, one per tag: a line for a tag already waiting joins it, and a new tag
/// past the bound takes the place of the one waiting longest.
inline constexpr std::size_t MAX_WAITING_NOTIFICATIONS = 16;
/// The least time between two notifications shown: a zone sending thousands of private lines a second shows one
/// notification a second, each telling how many lines it stands for.
inline constexpr std::chrono::milliseconds NOTIFICATION_INTERVAL { 1000 };

/// Makes `backend` the process's service, shown to at most one notification per `interval` by a worker of its own;
/// none: no notification is shown. The list of shown ones is emptied. The previous service's worker is told to stop
/// and what waited for it is dropped; a call of it still running is not waited for beyond a moment (the worker ends
/// on its own once the call returns), so a service that never answers cannot hold up the program's end.
void install_notification_backend(
    std::unique_ptr<NotificationBackend> backend, std::chrono::milliseconds interval = NOTIFICATION_INTERVAL);

/// Most notifications remembered as shown.
inline constexpr std::size_t MAX_RECENT_NOTIFICATIONS = 16;

/// Takes the remembered notifications off the desktop, and drops those still waiting; the service is not called
/// when none is remembered.
void clear_toasts();

/// A private message while the window is in the background and notifications are on: the notification "Message
/// from <sender>" tagged "dm:" and the sender in lower case, and attention (informational). A notification is queued
/// for the service with its body cut to its first 200 characters and escaped, its tag to 64 characters; lines of one
/// tag that wait together are shown as one notification saying how many there were ("12 new private lines, the
/// last: ..."), and the 16 newest are remembered for `clear_toasts`. Attention is asked for
/// once while notifications wait, and again only for a stronger kind, so a flood asks about once a second.
void notify_private_message(std::string_view sender, std::string_view text);

/// A match prompt while the window is in the background and notifications are on: the notification "Match waiting
/// on you" tagged "prompt", and attention (critical), asked for as notify_private_message says.
void notify_match_prompt(std::string_view text);

}
