// The steered shared arena of the test zone program.
#include "support/test_zone/shared_zone.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <poll.h>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace quellix::test {

namespace {

/// A line longer than this is not a command: it is dropped rather than kept growing.
constexpr std::size_t MAX_LINE_BYTES = 256;
/// A command's duration (a restart, deafness) is five minutes at most.
constexpr double MAX_SECONDS = 300.0;
/// The most arguments a command takes.
constexpr std::size_t MAX_ARGUMENTS = 3;

// The seat of a command's argument: 1 or 2 (none for anything else).
std::optional<std::size_t> seat_of(std::string_view text)
{
    unsigned seat = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), seat);
    if (error != std::errc {} || end != text.data() + text.size() || seat < 1 || seat > 2)
        return std::nullopt;
    return seat - 1;
}

// A process to stop and let go on: a number above 1 (none for anything else, the system's own first process
// included).
std::optional<int> process_of(std::string_view text)
{
    int process = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), process);
    if (error != std::errc {} || end != text.data() + text.size() || process <= 1)
        return std::nullopt;
    return process;
}

// A duration in seconds, 0 to five minutes (none for anything else).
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
    // The words of the line: a command and at most three arguments.
    std::vector<std::string_view> words;
    std::string_view rest = line;
    while (!rest.empty() && words.size() <= MAX_ARGUMENTS) {
        auto const space = rest.find(' ');
        words.push_back(rest.substr(0, space));
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    std::string_view const word = words.empty() ? std::string_view() : words[0];
    std::size_t const arguments = words.empty() ? 0 : words.size() - 1;
    auto const seat = arguments >= 1 ? seat_of(words[1]) : std::nullopt;
    auto const seconds = arguments >= 2 ? seconds_of(words[2]) : std::nullopt;
    bool const seat_and_seconds = rest.empty() && arguments == 2 && seat && seconds;
    // Every branch below checks the words it reads; an optimising build cannot follow that through the flags above,
    // so the values are taken here, with a default that no branch uses.
    std::size_t const player = seat.value_or(0);
    double const for_ms = seconds.value_or(0.0) * 1000.0;
    if (word == "drop" && arguments == 1 && seat && m_arena) {
        m_arena->drop(player);
    } else if (word == "silence" && arguments == 1 && seat && m_arena) {
        m_arena->silence(player);
    } else if (word == "deaf" && seat_and_seconds && m_arena) {
        m_arena->deafen(player, now_ms + for_ms);
    } else if (word == "kick" && seat_and_seconds && m_arena) {
        m_arena->drop_after_entry(player, for_ms);
    } else if (word == "cut" && seat_and_seconds && m_arena) {
        m_arena->cut(player, now_ms + for_ms);
    } else if (word == "freeze" && rest.empty() && arguments == 3 && seat && seconds && process_of(words[3]) && m_arena
        && !m_frozen) {
        std::string who = "player " + std::to_string(m_arena->player_id(player));
        m_frozen = Frozen { *process_of(words[3]), who, for_ms, std::nullopt };
        m_arena->drop(player, [this] {
            // Stopped before the zone's order goes, so that the order waits for the program when it goes on.
            ::kill(m_frozen->process, SIGSTOP);
            m_frozen->wakes_ms = m_now_ms + m_frozen->for_ms;
            m_lines.push_back(m_frozen->who + " frozen");
        });
    } else if (word == "back" && arguments == 0) {
        if (m_arena) {
            for (std::size_t each = 0; each < 2; ++each) {
                m_arena->deafen(each, 0.0);
                m_arena->drop_after_entry(each, std::nullopt);
            }
        } else {
            m_back_at_ms = now_ms;
        }
    } else if (word == "restart" && arguments == 1 && seconds_of(words[1]) && m_arena) {
        // Gone at once, its sockets closed: what the clients send meanwhile is refused by the system.
        m_arena.reset();
        m_back_at_ms = now_ms + *seconds_of(words[1]) * 1000.0;
        m_lines.emplace_back("restarting");
        return;
    } else {
        m_lines.push_back("unknown command " + line);
        return;
    }
    m_lines.push_back(line);
}

SharedZone::~SharedZone()
{
    if (m_frozen && m_frozen->wakes_ms)
        ::kill(m_frozen->process, SIGCONT);
}

void SharedZone::serve(double now_ms, int wait_ms)
{
    m_now_ms = now_ms;
    for (auto const& line : m_commands.take())
        run_command(line, now_ms);
    if (m_frozen && m_frozen->wakes_ms && now_ms >= *m_frozen->wakes_ms) {
        ::kill(m_frozen->process, SIGCONT);
        m_lines.push_back(m_frozen->who + " woken");
        m_frozen.reset();
    }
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
