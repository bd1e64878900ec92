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
    class Sink final : public base::LogSink {
    public:
        explicit Sink(std::vector<std::string>& lines)
            : m_lines(lines)
        {
        }
        void write_line(std::string_view line) override { m_lines.emplace_back(line); }

    private:
        std::vector<std::string>& m_lines;
    };

    std::vector<std::string> m_lines;
};

}
