// One sink behind one lock: every line is formatted first and written whole, so threads never interleave.
#include "base/log.h"

#include <atomic>
#include <mutex>

namespace quellix::base {

namespace {

// Guards g_sink. install_log_sink and log_record both take it, so a sink is never replaced or
// destroyed while a line is being written to it.
std::mutex g_log_mutex;
std::unique_ptr<LogSink> g_sink;
// Read by log_enabled without the mutex, with relaxed order, so a disabled record skips formatting
// cheaply. log_record still checks g_sink under the lock before writing.
std::atomic<bool> g_sink_installed { false };
// The installed sink's descriptor, or -1 with none. It is atomic so log_signal_safe_descriptor can
// read it without taking the mutex.
std::atomic<int> g_signal_descriptor { -1 };

}

std::string_view level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "ERROR";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Trace:
        return "TRACE";
    }
    // Reached only for a value outside the listed enumerators, which is then named "ERROR".
    return "ERROR";
}

bool log_passes(LogLevel level, std::string_view target)
{
    LogThreshold const* best = nullptr;
    // Keeps the longest prefix the target starts with. With the table's entries,
    // "quellix::audio::bank" matches all three and takes Debug, and "quellixclient" matches "" and
    // "quellix" and takes Info.
    for (auto const& threshold : LOG_THRESHOLDS) {
        if (target.starts_with(threshold.target_prefix)
            && (best == nullptr || threshold.target_prefix.size() > best->target_prefix.size()))
            best = &threshold;
    }
    // Levels run most severe first, so <= means "at least as severe". Against an Info threshold,
    // Warn (1) passes and Debug (3) does not.
    return best != nullptr && level <= best->least_severe_written;
}

std::string format_log_line(
    std::chrono::sys_seconds time, LogLevel level, std::string_view target, std::string_view message)
{
    // Flooring to days gives midnight UTC. The remainder is the time of day that hh_mm_ss splits
    // into hours, minutes and seconds.
    auto const day = std::chrono::floor<std::chrono::days>(time);
    std::chrono::year_month_day const date { day };
    std::chrono::hh_mm_ss const clock { time - day };

    std::string line = fmt::format("[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z {:<5} {}] ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
        clock.minutes().count(), clock.seconds().count(), level_name(level), target);
    line.reserve(line.size() + message.size() + 1);
    // Each '\n' in the message is followed by four blanks, so a continuation line never starts
    // with "[" like a new record.
    for (char c : message) {
        line.push_back(c);
        if (c == '\n')
            line.append("    ");
    }
    line.push_back('\n');
    return line;
}

std::unique_ptr<FileLogSink> FileLogSink::adopt(std::FILE* file)
{
    // A null file gives a null sink, which install_log_sink treats as turning logging off.
    if (file == nullptr)
        return nullptr;
    return std::unique_ptr<FileLogSink>(new FileLogSink(file));
}

FileLogSink::~FileLogSink() { std::fclose(m_file); }

void FileLogSink::write_line(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), m_file);
    // Flushes after every line, so nothing stays in the stdio buffer between records.
    std::fflush(m_file);
}

int FileLogSink::signal_safe_descriptor() const { return fileno(m_file); }

void StderrLogSink::write_line(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int StderrLogSink::signal_safe_descriptor() const { return fileno(stderr); }

void install_log_sink(std::unique_ptr<LogSink> sink)
{
    std::lock_guard lock(g_log_mutex);
    // All three are set under the lock, so log_record never sees a new sink with a stale installed
    // flag.
    g_signal_descriptor.store(sink ? sink->signal_safe_descriptor() : -1);
    g_sink_installed.store(sink != nullptr);
    g_sink = std::move(sink);
}

int log_signal_safe_descriptor() { return g_signal_descriptor.load(); }

bool log_enabled(LogLevel level, std::string_view target)
{
    return g_sink_installed.load(std::memory_order_relaxed) && log_passes(level, target);
}

void log_record(LogLevel level, std::string_view target, std::string_view message)
{
    if (!log_passes(level, target))
        return;
    // The time is taken and the line formatted before locking, so the mutex is held only for the
    // write itself.
    auto const now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto const line = format_log_line(now, level, target, message);
    std::lock_guard lock(g_log_mutex);
    if (g_sink)
        g_sink->write_line(line);
}

}
