// The chat log file: lazily opened once, appended to line by line, failures reported once, lines a slow reader has no
// room for left out and counted.
#include "chat/chat_log.h"

#include "base/env.h"
#include "base/log.h"
#include "base/neutralise.h"
#include "chat/chat_log_targets.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace quellix::chat {

namespace {

/// The characters that end or split a line or a column for the programs that read the log, as UTF-8: the tab, the
/// line feed, the vertical tab, the form feed, the carriage return, U+0085, U+2028 and U+2029.
constexpr std::array<std::string_view, 8> LINE_BREAKS { "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8",
    "\xE2\x80\xA9" };

// The line breaks and tabs become spaces, so the line keeps its columns; every other control, and a byte that is not
// UTF-8, is shown as the logs show it.
void append_column(std::string& line, std::string_view text)
{
    std::string spaced;
    spaced.reserve(text.size());
    while (!text.empty()) {
        auto const found = std::find_if(LINE_BREAKS.begin(), LINE_BREAKS.end(),
            [&](std::string_view line_break) { return text.starts_with(line_break); });
        if (found != LINE_BREAKS.end()) {
            spaced += ' ';
            text.remove_prefix(found->size());
        } else {
            spaced += text.front();
            text.remove_prefix(1);
        }
    }
    base::append_neutralised(line, spaced);
}

}

std::string chat_log_line(uint8_t type, std::string_view sender, std::string_view text)
{
    std::string line = fmt::format("{}\t", type);
    append_column(line, sender);
    line += '\t';
    append_column(line, text);
    line += '\n';
    return line;
}

std::shared_ptr<ChatLog> ChatLog::from_environment(uint64_t max_bytes)
{
    return std::shared_ptr<ChatLog>(new ChatLog(max_bytes));
}

void ChatLog::open_locked()
{
    if (auto const value = base::env_var(CHAT_LOG_VARIABLE); value && !value->empty())
        m_path = *value;
    m_state = State::Off;
    if (!m_path)
        return;
    // Private messages go into the log: other users of the machine have no business reading it, also in a log
    // an earlier run left readable.
    auto rolled = *m_path;
    rolled += ".1";
    auto file = platform::LogFile::open_appending(*m_path, std::move(rolled), m_max_bytes);
    if (!file.has_value()) {
        base::QUELLIX_LOG.warn("{}={}: {}", CHAT_LOG_VARIABLE, m_path->string(), file.error().message());
        return;
    }
    m_file = std::move(file.value());
    m_state = State::Open;
}

ChatLog::~ChatLog()
{
    std::lock_guard const lock(m_mutex);
    report_left_out_locked();
}

void ChatLog::report_left_out_locked()
{
    if (m_left_out == 0)
        return;
    CHAT_LOG.info(
        "{} lines were left out of the chat log {} while its reader did not keep up", m_left_out, m_path->string());
    m_left_out = 0;
}

void ChatLog::write_line(uint8_t type, std::string_view sender, std::string_view text)
{
    std::lock_guard const lock(m_mutex);
    if (m_state == State::NotOpened)
        open_locked();
    if (m_state != State::Open)
        return;
    auto const written = m_file->append_line(chat_log_line(type, sender, text));
    if (written.has_value()) {
        report_left_out_locked();
        return;
    }
    // A pipe whose reader has no room left: waiting for it would hold the simulation.
    if (written.error() == std::errc::resource_unavailable_try_again) {
        if (m_left_out++ == 0)
            CHAT_LOG.warn("The chat log {} is not read as fast as it is written: lines are left out until its reader "
                          "catches up",
                m_path->string());
        return;
    }
    if (!m_write_failure_reported) {
        m_write_failure_reported = true;
        CHAT_LOG.warn("Could not write to the chat log {}: {}", m_path->string(), written.error().message());
    }
}

}
