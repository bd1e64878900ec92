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

/// The chat log of a session. The file is opened at the first line, once: a file that cannot be opened leaves
/// the log off after one warning, and the first failed write is reported once; the chat goes on either way.
/// Lines are added to what the file already holds, and the file rolls over as platform::LogFile::open_appending
/// says. The file is its user's alone. Safe to use from several threads.
class ChatLog {
public:
    /// Logs to the file that QUELLIX_CHAT_LOG names, read at the first line; unset or empty: no log. The file
    /// rolls over past `max_bytes` (the program's CHAT_LOG_MAX_BYTES; tests give less).
    static std::shared_ptr<ChatLog> from_environment(uint64_t max_bytes = CHAT_LOG_MAX_BYTES);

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

    uint64_t const m_max_bytes;
    std::mutex m_mutex;
    std::optional<std::filesystem::path> m_path;
    std::unique_ptr<platform::LogFile> m_file;
    State m_state { State::NotOpened };
    bool m_write_failure_reported { false };
};

}
