// The optional chat log: one line per chat message (type, sender and text separated by tabs), appended to the
// file that QUELLIX_CHAT_LOG names.
#pragma once

#include "platform/file_io.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::chat {

/// The environment variable naming the chat log file.
inline constexpr char const* CHAT_LOG_VARIABLE = "QUELLIX_CHAT_LOG";
/// The most the chat log file holds, as the program's log: past it the file goes on afresh and the lines before are
/// kept beside it, in the file's name followed by ".1" (one such file). A zone sending thousands of lines a second
/// would otherwise fill the disk.
inline constexpr uint64_t CHAT_LOG_MAX_BYTES = uint64_t { 8 } << 20;

/// One log line: the type in decimal, a tab, the sender, a tab, the text and a line feed. Tabs and line breaks
/// inside the sender and the text (which other players choose) become spaces, so that a message cannot forge a
/// line or a column of its own; every other control character is shown as base::append_neutralised shows it, so
/// that reading the log in a terminal cannot set its title or reorder a line.
std::string chat_log_line(uint8_t type, std::string_view sender, std::string_view text);

/// The chat log of a session. The file is opened at the first line, once, as platform::open_own_file opens it (a
/// link, a file with other names or a named pipe that nothing reads is refused): a file that cannot be opened leaves
/// the log off after one warning, and the first failed write is reported once; the chat goes on either way.
/// Lines are added to what the file already holds, and the file rolls over as platform::LogFile::open_appending
/// says. The file is its user's alone. A named pipe whose reader does not keep up never holds the simulation: the
/// lines it has no room for are left out and counted, and the log says so when they begin to be left out and how
/// many were once a line goes through again (or the log ends). Safe to use from several threads.
class ChatLog {
public:
    /// Logs to the file that QUELLIX_CHAT_LOG names, read at the first line; unset or empty: no log. The file
    /// rolls over past `max_bytes` (the program's CHAT_LOG_MAX_BYTES; tests give less).
    static std::shared_ptr<ChatLog> from_environment(uint64_t max_bytes = CHAT_LOG_MAX_BYTES);
    ~ChatLog();
    ChatLog(ChatLog const&) = delete;
    ChatLog& operator=(ChatLog const&) = delete;

    void write_line(uint8_t type, std::string_view sender, std::string_view text);

private:
    enum class State : uint8_t {
        NotOpened,
        Open,
        Off,
    };

    explicit ChatLog(uint64_t max_bytes)
        : m_max_bytes(max_bytes)
    {
    }
    void open_locked();
    void report_left_out_locked();

    uint64_t const m_max_bytes;
    std::mutex m_mutex;
    std::optional<std::filesystem::path> m_path;
    std::unique_ptr<platform::LogFile> m_file;
    State m_state { State::NotOpened };
    bool m_write_failure_reported { false };
    /// Lines left out since the last one the reader took.
    uint64_t m_left_out { 0 };
};

}
