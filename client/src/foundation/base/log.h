// The process-wide logger: records with a level and a target (the emitting module's path), filtered by a
// fixed threshold table and written whole, one line each, to one sink.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <string_view>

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

/// Where lines go. The logger calls it under its lock, one whole line at a time.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write_line(std::string_view line) = 0;
    /// A file descriptor a fatal-signal handler may write to directly, or -1.
    virtual int signal_safe_descriptor() const { return -1; }
};

/// Lines to an open file, flushed after each line.
class FileLogSink final : public LogSink {
public:
    /// Writes to a file already open for writing, which it then owns; none for nullptr.
    static std::unique_ptr<FileLogSink> adopt(std::FILE* file);
    ~FileLogSink() override;
    void write_line(std::string_view line) override;
    int signal_safe_descriptor() const override;

private:
    explicit FileLogSink(std::FILE* file)
        : m_file(file)
    {
    }
    std::FILE* m_file;
};

/// Lines to the standard error stream.
class StderrLogSink final : public LogSink {
public:
    void write_line(std::string_view line) override;
    int signal_safe_descriptor() const override;
};

/// Installs the process-wide sink; nullptr turns logging off. Before the first install records are dropped.
void install_log_sink(std::unique_ptr<LogSink> sink);

/// The descriptor of the installed sink for fatal-signal reports, or -1.
int log_signal_safe_descriptor();

/// True when a record of this level and target would be written.
bool log_enabled(LogLevel level, std::string_view target);

/// Writes one record now, with the current time, when it passes.
void log_record(LogLevel level, std::string_view target, std::string_view message);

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
        if (log_enabled(level, m_name))
            log_record(level, m_name, fmt::format(format, std::forward<Args>(args)...));
    }

    std::string_view m_name;
};

}
