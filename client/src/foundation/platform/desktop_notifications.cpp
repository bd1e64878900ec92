// The process-wide notification state and the two notification paths.
#include "platform/desktop_notifications.h"

#include "base/unicode.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace quellix::platform {

namespace {

constexpr std::size_t MAX_BODY_CHARACTERS = 200;
constexpr std::size_t MAX_TAG_CHARACTERS = 64;

std::atomic<bool> g_notifications_enabled { false };
std::atomic<bool> g_window_focused { true };

struct Center {
    std::mutex mutex;
    std::unique_ptr<NotificationBackend> backend;
    std::deque<std::string> recent;
    std::function<void(bool)> attention;
    std::function<void()> activation;
};

Center& center()
{
    static Center instance;
    return instance;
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

void install_notification_backend(std::unique_ptr<NotificationBackend> backend)
{
    std::unique_ptr<NotificationBackend> old;
    {
        std::lock_guard lock(center().mutex);
        old = std::exchange(center().backend, std::move(backend));
        center().recent.clear();
    }
}

void show_toast(std::string_view tag, std::string_view title, std::string_view body)
{
    // The body comes from other players: it reaches the markup only escaped.
    std::string const shown_body = markup_escape(base::cut_to_characters(body, MAX_BODY_CHARACTERS));
    std::string const shown_title = without_controls(title);
    std::string const shown_tag(base::cut_to_characters(tag, MAX_TAG_CHARACTERS));
    std::lock_guard lock(center().mutex);
    auto& state = center();
    if (!state.backend)
        return;
    state.backend->show(shown_tag, shown_title, shown_body);
    state.recent.push_back(shown_tag);
    if (state.recent.size() > MAX_RECENT_NOTIFICATIONS)
        state.recent.pop_front();
}

void clear_toasts()
{
    std::lock_guard lock(center().mutex);
    auto& state = center();
    if (state.recent.empty())
        return;
    state.recent.clear();
    if (state.backend)
        state.backend->close_all();
}

void notify_private_message(std::string_view sender, std::string_view text)
{
    if (!notifications_enabled() || window_focused())
        return;
    request_attention(false);
    show_toast("dm:" + base::simple_case_fold(sender), "Message from " + std::string(sender), text);
}

void notify_match_prompt(std::string_view text)
{
    if (!notifications_enabled() || window_focused())
        return;
    request_attention(true);
    show_toast("prompt", "Match waiting on you", text);
}

}
