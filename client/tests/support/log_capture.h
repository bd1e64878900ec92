// Captures the lines the process-wide logger writes while it lives, and turns logging off again afterwards.
#pragma once

#include "base/log.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::test {

class LogCapture {
public:
    LogCapture() { base::install_log_sink(std::make_unique<Sink>(m_lines)); }
    ~LogCapture() { base::install_log_sink(nullptr); }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::vector<std::string> const& lines() const { return m_lines; }

    /// Turns logging off now, as the destructor does: the logger first tells the folds still counting, so that
    /// lines() then holds every line the program wrote.
    void stop() { base::install_log_sink(nullptr); }

    /// The number of records that ended with "<target>] <message>", with the records of folds that quote this message
    /// (all the lines a fold left out are counted as like the one it quotes); stop() first, so that every fold is told.
    std::size_t count_with_folds(std::string_view target, std::string_view message) const
    {
        std::string const head = std::string(target) + "] ";
        std::string const ending = std::string(message) + "\n";
        std::size_t found = 0;
        for (auto const& line : m_lines) {
            if (!line.ends_with(ending))
                continue;
            if (line.ends_with(head + ending))
                ++found;
            else
                found += left_out(line, head + std::string(FOLD_HEAD), std::string(FOLD_TAIL) + ending);
        }
        return found;
    }

    /// The number of records the program wrote: the lines, but those telling of a fold, plus the records the folds
    /// left out (stop() first).
    std::size_t records() const
    {
        std::size_t found = 0;
        for (auto const& line : m_lines) {
            auto const head = line.find("] ");
            std::size_t const folded
                = head == std::string::npos ? 0 : left_out(line.substr(head), "] " + std::string(FOLD_HEAD), FOLD_TAIL);
            found += folded > 0 ? folded : 1;
        }
        return found;
    }

    /// The number of lines that end with "<target>] <message>".
    std::size_t count(std::string_view target, std::string_view message) const
    {
        std::string const ending = std::string(target) + "] " + std::string(message) + "\n";
        std::size_t found = 0;
        for (auto const& line : m_lines)
            found += line.ends_with(ending) ? 1 : 0;
        return found;
    }

    /// True when some line holds `text`.
    bool contains(std::string_view text) const
    {
        for (auto const& line : m_lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    static constexpr std::string_view FOLD_HEAD = "left out ";
    static constexpr std::string_view FOLD_TAIL = " like this one: ";

    /// The count of a line "...<head>N more line(s)<tail>...", or 0 for another line.
    static std::size_t left_out(std::string_view line, std::string_view head, std::string_view tail)
    {
        auto const at = line.find(head);
        if (at == std::string_view::npos || line.find(tail, at) == std::string_view::npos)
            return 0;
        std::size_t count = 0;
        for (auto digit = line.begin() + static_cast<std::ptrdiff_t>(at + head.size());
             digit != line.end() && *digit >= '0' && *digit <= '9'; ++digit)
            count = count * 10 + static_cast<std::size_t>(*digit - '0');
        return count;
    }

    class Sink final : public base::LogSink {
    public:
        explicit Sink(std::vector<std::string>& lines)
            : m_lines(lines)
        {
        }
        void write_line(std::string_view line) override { m_lines.emplace_back(line); }
        /// The lines are kept in memory: no descriptor a fatal-signal handler could write to.
        int signal_safe_descriptor() const override { return -1; }

    private:
        std::vector<std::string>& m_lines;
    };

    std::vector<std::string> m_lines;
};

}
