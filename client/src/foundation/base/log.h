// The process-wide logger: records with a level and a target (the emitting module's path), filtered by a
// fixed threshold table, folded when one source repeats itself too often, and written whole, one line each, to one
// sink.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::base {

/// Record levels, most severe first.
enum class LogLevel : uint8_t {
    Error,
    Warn,
    Info,
    Debug,
    Trace,
};

/// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(LogLevel);

struct LogThreshold {
    std::string_view target_prefix;
    LogLevel least_severe_written;
};

/// Fixed at build time: nothing at run time changes what is logged. A record passes the threshold of the
/// longest prefix its target begins with (a plain text prefix, so "quellix" covers "quellixclient").
inline constexpr std::array<LogThreshold, 3> LOG_THRESHOLDS { {
    { "", LogLevel::Warn },
    { "quellix", LogLevel::Info },
    // The sound bank's count of loaded clips is how a player finds out why a sound is missing.
    { "quellix::audio::bank", LogLevel::Debug },
} };

/// True when the threshold table lets a record of this level and target through.
bool log_passes(LogLevel level, std::string_view target);

/// One log line: "[2026-12-13T05:24:20Z WARN  target] message", continuation lines indented by four blanks,
/// ending in a line break.
std::string format_log_line(
    std::chrono::sys_seconds time, LogLevel level, std::string_view target, std::string_view message);

/// Lines one source (a target and a format string) writes in a second before the rest of that second are left out.
inline constexpr uint32_t LOG_LINES_PER_SOURCE_SECOND = 10;
/// The sources whose lines are counted; the lines of sources past these are written as they come.
inline constexpr std::size_t LOG_FOLD_SOURCES = 1024;
/// Bytes of the first line left out that the line telling of the fold quotes.
inline constexpr std::size_t LOG_FOLD_EXAMPLE_BYTES = 200;

/// A line that tells how many lines of one source were left out, with the level and target of those lines.
struct LogFold {
    LogLevel level { LogLevel::Error };
    std::string target;
    std::string message;
};

/// Folds repeated lines, so that a source that something outside can make speak (a zone's packets) cannot fill the
/// disk: a source writes at most LOG_LINES_PER_SOURCE_SECOND lines in a second that begins at its first line; the
/// rest of that second are counted, and once the second is over one line says how many were left out, quoting the
/// first of them. Time is handed in.
class LogFolder {
public:
    /// Whether the record is written (true) or left out (false). First, `due` receives the line of every source
    /// whose second is over and that left lines out in it, this record's source included.
    bool admit(LogLevel level, std::string_view target, std::string_view source, std::string_view message,
        std::chrono::steady_clock::time_point now, std::vector<LogFold>& due);
    /// The line of every source that has left lines out and not yet said so, whether or not its second is over.
    void flush(std::vector<LogFold>& due);

private:
    struct SourceName {
        std::string_view target;
        std::string_view format;
        auto operator<=>(SourceName const&) const = default;
    };
    struct SourceKey {
        std::string target;
        std::string format;
    };
    struct SourceOrder {
        using is_transparent = void;
        static SourceName name(SourceKey const& key) { return { key.target, key.format }; }
        static SourceName name(SourceName name) { return name; }
        template <typename A, typename B>
        bool operator()(A const& a, B const& b) const
        {
            return name(a) < name(b);
        }
    };
    struct Source {
        std::chrono::steady_clock::time_point second_began;
        uint32_t written { 0 };
        uint64_t left_out { 0 };
        LogLevel level { LogLevel::Error };
        std::string example;
    };

    void tell(std::string const& target, Source& source, std::vector<LogFold>& due);

    std::map<SourceKey, Source, SourceOrder> m_sources;
    /// The sources that left lines out and have not said so yet.
    std::vector<std::map<SourceKey, Source, SourceOrder>::value_type*> m_folding;
};

/// Where lines go. The logger calls it under its lock, one whole line at a time.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write_line(std::string_view line) = 0;
    /// A file descriptor a fatal-signal handler may write to directly, or -1.
    virtual int signal_safe_descriptor() const = 0;
};

/// Lines to the standard error stream.
class StderrLogSink final : public LogSink {
public:
    void write_line(std::string_view line) override;
    int signal_safe_descriptor() const override;
};

/// Installs the process-wide sink; nullptr turns logging off. Before the first install records are dropped. The lines
/// of folds not yet told go to the sink being replaced, and the new one starts with no source folded.
void install_log_sink(std::unique_ptr<LogSink> sink);

/// Writes the lines of the folds still counting, whether or not their second is over: at the program's end, so that
/// the log tells every line it left out.
void flush_log_folds();

/// The descriptor of the installed sink for fatal-signal reports, or -1.
int log_signal_safe_descriptor();

/// True when a record of this level and target would be written.
bool log_enabled(LogLevel level, std::string_view target);

/// Writes one record now, with the current time, when it passes and its source (the format string it was made
/// from) has not been folded.
void log_record(LogLevel level, std::string_view target, std::string_view source, std::string_view message);

/// A module's log target. Formatting happens only for records that will be written.
class LogTarget {
public:
    explicit constexpr LogTarget(std::string_view name)
        : m_name(name)
    {
    }

    constexpr std::string_view name() const { return m_name; }
    bool enabled(LogLevel level) const { return log_enabled(level, m_name); }

    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const
    {
        emit(LogLevel::Error, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) const
    {
        emit(LogLevel::Warn, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const
    {
        emit(LogLevel::Info, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const
    {
        emit(LogLevel::Debug, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void trace(fmt::format_string<Args...> format, Args&&... args) const
    {
        emit(LogLevel::Trace, format, std::forward<Args>(args)...);
    }

private:
    template <typename... Args>
    void emit(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const
    {
        if (log_enabled(level, m_name)) {
            fmt::string_view const source = format;
            log_record(level, m_name, std::string_view(source.data(), source.size()),
                fmt::format(format, std::forward<Args>(args)...));
        }
    }

    std::string_view m_name;
};

/// The program's own records that no library's target takes: the application's (its loop, sign-in screen, config,
/// drawing, input, window icon, session slot and start-up work) and the chat log's opening.
inline constexpr LogTarget QUELLIX_LOG { "quellix" };

}
