// One sink behind one lock: every line is formatted first and written whole, so threads never interleave.
#include "base/log.h"

#include "base/unicode.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace quellix::base {

namespace {

constexpr auto FOLD_SECOND = std::chrono::seconds { 1 };

std::mutex g_log_mutex;
std::unique_ptr<LogSink> g_sink;
LogFolder g_folder;
std::vector<LogFold> g_due;
std::atomic<bool> g_sink_installed { false };
std::atomic<int> g_signal_descriptor { -1 };

std::chrono::sys_seconds now_seconds()
{
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Under the lock, with a sink.
void write_folds_locked(std::chrono::sys_seconds now)
{
    for (auto const& fold : g_due)
        g_sink->write_line(format_log_line(now, fold.level, fold.target, fold.message));
    g_due.clear();
}

}

void LogFolder::tell(std::string const& target, Source& source, std::vector<LogFold>& due)
{
    due.push_back({ source.level, target,
        fmt::format("left out {} more line{} like this one: {}", source.left_out, source.left_out == 1 ? "" : "s",
            source.example) });
    source.left_out = 0;
    source.example.clear();
}

bool LogFolder::admit(LogLevel level, std::string_view target, std::string_view source, std::string_view message,
    std::chrono::steady_clock::time_point now, std::vector<LogFold>& due)
{
    std::erase_if(m_folding, [&](auto* folding) {
        if (now - folding->second.second_began < FOLD_SECOND)
            return false;
        tell(folding->first.target, folding->second, due);
        return true;
    });

    auto found = m_sources.find(SourceName { target, source });
    if (found == m_sources.end()) {
        if (m_sources.size() >= LOG_FOLD_SOURCES)
            return true;
        found = m_sources
                    .emplace(SourceKey { std::string(target), std::string(source) },
                        Source { now, 0, 0, LogLevel::Error, {} })
                    .first;
    }
    auto& counted = found->second;
    if (now - counted.second_began >= FOLD_SECOND) {
        counted.second_began = now;
        counted.written = 0;
    }
    if (counted.written < LOG_LINES_PER_SOURCE_SECOND) {
        ++counted.written;
        return true;
    }
    if (counted.left_out++ == 0) {
        counted.level = level;
        auto const kept = cut_to_bytes(message, LOG_FOLD_EXAMPLE_BYTES);
        counted.example = kept.size() < message.size() ? std::string(kept) + "…" : std::string(kept);
        m_folding.push_back(&*found);
    }
    return false;
}

void LogFolder::flush(std::vector<LogFold>& due)
{
    for (auto* folding : m_folding)
        tell(folding->first.target, folding->second, due);
    m_folding.clear();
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
    return "ERROR";
}

bool log_passes(LogLevel level, std::string_view target)
{
    LogThreshold const* best = nullptr;
    for (auto const& threshold : LOG_THRESHOLDS) {
        if (target.starts_with(threshold.target_prefix)
            && (best == nullptr || threshold.target_prefix.size() > best->target_prefix.size()))
            best = &threshold;
    }
    return best != nullptr && level <= best->least_severe_written;
}

std::string format_log_line(
    std::chrono::sys_seconds time, LogLevel level, std::string_view target, std::string_view message)
{
    auto const day = std::chrono::floor<std::chrono::days>(time);
    std::chrono::year_month_day const date { day };
    std::chrono::hh_mm_ss const clock { time - day };

    std::string line = fmt::format("[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z {:<5} {}] ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
        clock.minutes().count(), clock.seconds().count(), level_name(level), target);
    line.reserve(line.size() + message.size() + 1);
    for (char c : message) {
        line.push_back(c);
        if (c == '\n')
            line.append("    ");
    }
    line.push_back('\n');
    return line;
}

void StderrLogSink::write_line(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int StderrLogSink::signal_safe_descriptor() const { return fileno(stderr); }

void install_log_sink(std::unique_ptr<LogSink> sink)
{
    std::lock_guard lock(g_log_mutex);
    if (g_sink) {
        g_folder.flush(g_due);
        write_folds_locked(now_seconds());
    }
    // The new sink counts afresh.
    g_folder = LogFolder {};
    g_due.clear();
    g_signal_descriptor.store(sink ? sink->signal_safe_descriptor() : -1);
    g_sink_installed.store(sink != nullptr);
    g_sink = std::move(sink);
}

void flush_log_folds()
{
    std::lock_guard lock(g_log_mutex);
    if (!g_sink)
        return;
    g_folder.flush(g_due);
    write_folds_locked(now_seconds());
}

int log_signal_safe_descriptor() { return g_signal_descriptor.load(); }

bool log_enabled(LogLevel level, std::string_view target)
{
    return g_sink_installed.load(std::memory_order_relaxed) && log_passes(level, target);
}

void log_record(LogLevel level, std::string_view target, std::string_view source, std::string_view message)
{
    if (!log_passes(level, target))
        return;
    auto const now = now_seconds();
    auto const steady_now = std::chrono::steady_clock::now();
    std::lock_guard lock(g_log_mutex);
    if (!g_sink)
        return;
    bool const written = g_folder.admit(level, target, source, message, steady_now, g_due);
    write_folds_locked(now);
    if (written)
        g_sink->write_line(format_log_line(now, level, target, message));
}

}
