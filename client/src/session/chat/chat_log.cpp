// The chat log file: lazily opened once, appended to line by line, failures reported once.
#include "chat/chat_log.h"

#include "base/env.h"
#include "base/log.h"
#include "base/unicode.h"

#include <fmt/format.h>

namespace quellix::chat {

namespace {

constexpr base::LogTarget LOG { "quellix" };
constexpr base::LogTarget CHAT_LOG { "quellix::chat" };

/// Characters that end or split a line or a column for the programs that read the log.
bool breaks_log_line(char32_t code_point)
{
    switch (code_point) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
        return true;
    default:
        return false;
    }
}

void append_neutralised(std::string& line, std::string_view text)
{
    base::for_each_code_point(
        text, [&](char32_t code_point) { base::append_utf8(line, breaks_log_line(code_point) ? U' ' : code_point); });
}

}

std::string chat_log_line(uint8_t type, std::string_view sender, std::string_view text)
{
    std::string line = fmt::format("{}\t", type);
    append_neutralised(line, sender);
    line += '\t';
    append_neutralised(line, text);
    line += '\n';
    return line;
}

std::shared_ptr<ChatLog> ChatLog::from_environment() { return std::shared_ptr<ChatLog>(new ChatLog()); }

void ChatLog::open_locked()
{
    if (auto const value = base::env_var(CHAT_LOG_VARIABLE); value && !value->empty())
        m_path = *value;
    m_state = State::Off;
    if (!m_path)
        return;
    // Private messages go into the log: other users of the machine have no business reading it, also in a log
    // an earlier run left readable.
    auto file = platform::AppendFile::open_private(*m_path);
    if (!file.has_value()) {
        LOG.warn("{}={}: {}", CHAT_LOG_VARIABLE, m_path->string(), file.error().message());
        return;
    }
    m_file.emplace(std::move(file.value()));
    m_state = State::Open;
}

void ChatLog::write_line(uint8_t type, std::string_view sender, std::string_view text)
{
    std::lock_guard const lock(m_mutex);
    if (m_state == State::NotOpened)
        open_locked();
    if (m_state != State::Open)
        return;
    auto const written = m_file->append(chat_log_line(type, sender, text));
    if (!written.has_value() && !m_write_failure_reported) {
        m_write_failure_reported = true;
        CHAT_LOG.warn("Could not write to the chat log {}: {}", m_path->string(), written.error().message());
    }
}

}
