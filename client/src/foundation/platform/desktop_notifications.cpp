// The process-wide notification state, the two notification paths, and the worker that hands notifications to the
// service at its pace.
#include "platform/desktop_notifications.h"

#include "base/thread.h"
#include "base/unicode.h"
#include "platform/platform_log_targets.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <utility>

namespace quellix::platform {

namespace {

constexpr char const* NOTIFY_THREAD = "desktop-notify";

constexpr std::size_t MAX_BODY_CHARACTERS = 200;
constexpr std::size_t MAX_TAG_CHARACTERS = 64;
/// How long the end of a service waits for its worker: a call of the service running then is left to finish alone.
constexpr std::chrono::milliseconds WORKER_STOP_WAIT { 200 };

std::atomic<bool> g_notifications_enabled { false };
std::atomic<bool> g_window_focused { true };

/// How strongly the user's attention was asked for.
enum class Attention : uint8_t {
    None,
    Informational,
    Critical,
};

/// A notification waiting for the service: the newest line of its tag and how many lines it stands for.
struct WaitingNotification {
    std::string tag;
    std::string title;
    std::string body;
    std::string lines_word;
    std::size_t lines { 1 };
};

/// What the worker and the notifying threads share. The worker holds it, so it lives as long as a call of the
/// service does, also after the service was replaced.
struct NotificationQueue {
    explicit NotificationQueue(std::unique_ptr<NotificationBackend> service, std::chrono::milliseconds pace)
        : backend(std::move(service))
        , interval(pace)
    {
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by the mutex:
    std::deque<WaitingNotification> waiting;
    bool close_due { false };
    bool stop { false };
    bool ended { false };
    Attention asked { Attention::None };
    std::chrono::steady_clock::time_point next_show {};
    // The worker's alone once it runs:
    std::unique_ptr<NotificationBackend> backend;
    std::chrono::milliseconds const interval;
};

struct Center {
    std::mutex mutex;
    std::shared_ptr<NotificationQueue> queue;
    base::Thread worker;
    std::deque<std::string> recent;
    std::function<void(bool)> attention;
    std::function<void()> activation;
};

Center& center()
{
    // Never freed: a program that ends without uninstalling its service (the benchmark) must not wait at exit for a
    // worker that sleeps until it is told to stop, nor for a call of a service that does not answer.
    static auto* const instance = new Center();
    return *instance;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string without_controls(std::string_view text)
{
    std::string kept;
    base::for_each_code_point(text, [&](char32_t c) {
        if (!is_control(c))
            base::append_utf8(kept, c);
    });
    return kept;
}

/// The body a waiting notification is shown with: its line, or how many lines it stands for and the last.
std::string shown_body(WaitingNotification const& notification)
{
    std::string const text = notification.lines == 1
        ? notification.body
        : fmt::format("{} new {}, the last: {}", notification.lines, notification.lines_word, notification.body);
    // The text comes from other players: it reaches the markup only escaped.
    return markup_escape(base::cut_to_characters(text, MAX_BODY_CHARACTERS));
}

// The worker: one call of the service at a time, a close as soon as it is asked for, a show when the pace allows.
void run_worker(NotificationQueue& queue)
{
    using Clock = std::chrono::steady_clock;
    while (true) {
        std::unique_lock lock(queue.mutex);
        while (!queue.stop && !queue.close_due) {
            if (queue.waiting.empty())
                queue.changed.wait(lock);
            else if (Clock::now() < queue.next_show)
                queue.changed.wait_until(lock, queue.next_show);
            else
                break;
        }
        if (queue.stop)
            break;
        if (queue.close_due) {
            queue.close_due = false;
            lock.unlock();
            queue.backend->close_all();
            continue;
        }
        auto const notification = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        if (queue.waiting.empty())
            queue.asked = Attention::None;
        queue.next_show = Clock::now() + queue.interval;
        lock.unlock();
        queue.backend->show(notification.tag, notification.title, shown_body(notification));
    }
    // The service goes on this thread, which made every call of it.
    queue.backend.reset();
    std::lock_guard lock(queue.mutex);
    queue.ended = true;
    queue.changed.notify_all();
}

// Tells the worker of `queue` to stop, dropping what waits; waits a moment for it, and leaves it to end alone when a
// call of the service holds it longer.
void stop_worker(std::shared_ptr<NotificationQueue> queue, base::Thread worker)
{
    if (!queue)
        return;
    bool ended = false;
    {
        std::unique_lock lock(queue->mutex);
        queue->stop = true;
        queue->waiting.clear();
        queue->changed.notify_all();
        ended = queue->changed.wait_for(lock, WORKER_STOP_WAIT, [&] { return queue->ended; });
    }
    if (!worker.joinable())
        return;
    if (ended) {
        worker.join();
    } else {
        TOAST_LOG.warn("the notification service did not answer; the program goes on without waiting for it");
        worker.detach();
    }
}

// Queues a notification, remembered for clear_toasts; gives true when the user's attention should be asked for at
// `attention`: the first time notifications wait, and again only for a stronger kind while they do.
bool show_toast(
    std::string_view tag, std::string_view title, std::string_view body, std::string_view lines, Attention attention)
{
    WaitingNotification notification { std::string(base::cut_to_characters(tag, MAX_TAG_CHARACTERS)),
        without_controls(title), std::string(base::cut_to_characters(body, MAX_BODY_CHARACTERS)), std::string(lines) };
    std::lock_guard center_lock(center().mutex);
    auto& state = center();
    if (!state.queue)
        return false;
    state.recent.push_back(notification.tag);
    if (state.recent.size() > MAX_RECENT_NOTIFICATIONS)
        state.recent.pop_front();

    auto& queue = *state.queue;
    std::lock_guard lock(queue.mutex);
    auto const same_tag = std::find_if(queue.waiting.begin(), queue.waiting.end(),
        [&](WaitingNotification const& waiting) { return waiting.tag == notification.tag; });
    if (same_tag != queue.waiting.end()) {
        // A counter and the newest line: what a flood of one sender's lines costs while the service catches up.
        ++same_tag->lines;
        same_tag->title = std::move(notification.title);
        same_tag->body = std::move(notification.body);
    } else {
        if (queue.waiting.size() >= MAX_WAITING_NOTIFICATIONS)
            queue.waiting.pop_front();
        queue.waiting.push_back(std::move(notification));
        queue.changed.notify_all();
    }
    if (attention <= queue.asked)
        return false;
    queue.asked = attention;
    return true;
}

void request_attention(bool critical)
{
    std::function<void(bool)> handler;
    {
        std::lock_guard lock(center().mutex);
        handler = center().attention;
    }
    if (handler)
        handler(critical);
}

}

void set_notifications_enabled(bool enabled) { g_notifications_enabled = enabled; }
bool notifications_enabled() { return g_notifications_enabled; }
void set_window_focused(bool focused) { g_window_focused = focused; }
bool window_focused() { return g_window_focused; }

void set_attention_handler(std::function<void(bool critical)> handler)
{
    std::lock_guard lock(center().mutex);
    center().attention = std::move(handler);
}

void set_activation_handler(std::function<void()> handler)
{
    std::lock_guard lock(center().mutex);
    center().activation = std::move(handler);
}

void notification_activated()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(center().mutex);
        handler = center().activation;
    }
    if (handler)
        handler();
}

std::string markup_escape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    base::for_each_code_point(text, [&](char32_t c) {
        switch (c) {
        case U'"':
            escaped += "&quot;";
            return;
        case U'&':
            escaped += "&amp;";
            return;
        case U'\'':
            escaped += "&apos;";
            return;
        case U'<':
            escaped += "&lt;";
            return;
        case U'>':
            escaped += "&gt;";
            return;
        default:
            if (!is_control(c))
                base::append_utf8(escaped, c);
        }
    });
    return escaped;
}

void install_notification_backend(std::unique_ptr<NotificationBackend> backend, std::chrono::milliseconds interval)
{
    std::shared_ptr<NotificationQueue> queue;
    base::Thread worker;
    if (backend) {
        queue = std::make_shared<NotificationQueue>(std::move(backend), interval);
        auto spawned = base::Thread::spawn(NOTIFY_THREAD, [queue] { run_worker(*queue); });
        if (spawned) {
            worker = std::move(*spawned);
        } else {
            TOAST_LOG.warn(
                "could not start the notification worker; notifications are off: {}", base::to_string(spawned.error()));
            queue.reset();
        }
    }
    std::shared_ptr<NotificationQueue> old_queue;
    base::Thread old_worker;
    {
        std::lock_guard lock(center().mutex);
        old_queue = std::exchange(center().queue, std::move(queue));
        old_worker = std::exchange(center().worker, std::move(worker));
        center().recent.clear();
    }
    stop_worker(std::move(old_queue), std::move(old_worker));
}

void clear_toasts()
{
    std::lock_guard lock(center().mutex);
    auto& state = center();
    if (state.recent.empty())
        return;
    state.recent.clear();
    if (!state.queue)
        return;
    // The user is back: what still waits would only tell what the window now shows.
    std::lock_guard queue_lock(state.queue->mutex);
    state.queue->waiting.clear();
    state.queue->asked = Attention::None;
    state.queue->close_due = true;
    state.queue->changed.notify_all();
}

void notify_private_message(std::string_view sender, std::string_view text)
{
    if (!notifications_enabled() || window_focused())
        return;
    if (show_toast("dm:" + base::simple_case_fold(sender), "Message from " + std::string(sender), text, "private lines",
            Attention::Informational))
        request_attention(false);
}

void notify_match_prompt(std::string_view text)
{
    if (!notifications_enabled() || window_focused())
        return;
    if (show_toast("prompt", "Match waiting on you", text, "match prompts", Attention::Critical))
        request_attention(true);
}

}
