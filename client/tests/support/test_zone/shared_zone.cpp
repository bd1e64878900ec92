// The steered shared arena of the test zone program.
#include "support/test_zone/shared_zone.h"

#include <cerrno>
#include <charconv>
#include <poll.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace quellix::test {

namespace {

/// A line longer than this is not a command: it is dropped rather than kept growing.
constexpr std::size_t MAX_LINE_BYTES = 256;
/// A command's duration (a restart, deafness) is five minutes at most.
constexpr double MAX_SECONDS = 300.0;

// The seat of a command's argument: 1 or 2 (none for anything else).
std::optional<std::size_t> seat_of(std::string_view text)
{
    unsigned seat = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), seat);
    if (error != std::errc {} || end != text.data() + text.size() || seat < 1 || seat > 2)
        return std::nullopt;
    return seat - 1;
}

// A duration in seconds, 0 to a minute (none for anything else).
std::optional<double> seconds_of(std::string_view text)
{
    double seconds = 0.0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc {} || end != text.data() + text.size() || !(seconds >= 0.0) || seconds > MAX_SECONDS)
        return std::nullopt;
    return seconds;
}

}

CommandLines::CommandLines(int descriptor)
    : m_descriptor(descriptor)
{
}

std::vector<std::string> CommandLines::take()
{
    std::vector<std::string> lines;
    while (!m_ended) {
        pollfd watched { m_descriptor, POLLIN, 0 };
        if (::poll(&watched, 1, 0) != 1)
            break;
        char buffer[512];
        ssize_t const got = ::read(m_descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_ended = true;
            break;
        }
        for (char const c : std::string_view(buffer, static_cast<std::size_t>(got))) {
            if (c == '\n') {
                if (m_partial.size() <= MAX_LINE_BYTES)
                    lines.push_back(std::move(m_partial));
                m_partial.clear();
            } else if (c != '\r' && m_partial.size() <= MAX_LINE_BYTES) {
                m_partial.push_back(c);
            }
        }
    }
    return lines;
}

void CommandLines::wait(int wait_ms) const
{
    if (m_ended) {
        ::poll(nullptr, 0, wait_ms);
        return;
    }
    pollfd watched { m_descriptor, POLLIN, 0 };
    ::poll(&watched, 1, wait_ms);
}

SharedZone::SharedZone(SharedArenaOptions options, int commands)
    : m_options(options)
    , m_commands(commands)
    , m_arena(std::make_unique<SharedArena>(options))
{
    m_ports = { m_arena->port(0), m_arena->port(1) };
    m_options.ports = { m_ports[0], m_ports[1] };
}

void SharedZone::run_command(std::string const& line, double now_ms)
{
    std::string_view const text = line;
    auto const space = text.find(' ');
    auto const word = text.substr(0, space);
    auto const argument = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    auto const last_space = argument.rfind(' ');
    auto const seat = seat_of(argument.substr(0, last_space));
    auto const seconds = seconds_of(last_space == std::string_view::npos ? argument : argument.substr(last_space + 1));
    if (word == "drop" && seat && m_arena) {
        m_arena->drop(*seat);
    } else if (word == "silence" && seat && m_arena) {
        m_arena->silence(*seat);
    } else if (word == "deaf" && seat && seconds && last_space != std::string_view::npos && m_arena) {
        m_arena->deafen(*seat, now_ms + *seconds * 1000.0);
    } else if (word == "back" && argument.empty()) {
        if (m_arena) {
            m_arena->deafen(0, 0.0);
            m_arena->deafen(1, 0.0);
        } else {
            m_back_at_ms = now_ms;
        }
    } else if (word == "restart" && seconds && m_arena) {
        // Gone at once, its sockets closed: what the clients send meanwhile is refused by the system.
        m_arena.reset();
        m_back_at_ms = now_ms + *seconds * 1000.0;
        m_lines.emplace_back("restarting");
        return;
    } else {
        m_lines.push_back("unknown command " + line);
        return;
    }
    m_lines.push_back(line);
}

void SharedZone::serve(double now_ms, int wait_ms)
{
    for (auto const& line : m_commands.take())
        run_command(line, now_ms);
    if (m_back_at_ms && now_ms >= *m_back_at_ms) {
        m_back_at_ms.reset();
        m_arena = std::make_unique<SharedArena>(m_options);
        m_lines.emplace_back("restarted");
    }
    if (!m_arena) {
        m_commands.wait(wait_ms);
        return;
    }
    m_arena->serve(now_ms, wait_ms);
    auto said = m_arena->take_lines();
    m_lines.insert(m_lines.end(), std::make_move_iterator(said.begin()), std::make_move_iterator(said.end()));
}

std::vector<std::string> SharedZone::take_lines() { return std::exchange(m_lines, {}); }

bool SharedZone::deserted() const { return m_arena && m_arena->deserted(); }

}
