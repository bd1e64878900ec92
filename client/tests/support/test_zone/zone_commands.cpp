// The steering lines of the test zone program, read and carried out on its seats.
#include "support/test_zone/zone_commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace quellix::test {

namespace {

/// A line longer than this is not a command: it is dropped rather than kept growing.
constexpr std::size_t MAX_LINE_BYTES = 256;
/// A command's duration (a restart, deafness) is five minutes at most.
constexpr double MAX_SECONDS = 300.0;

/// What a command takes after its word.
enum class Takes : uint8_t {
    Nothing,
    Seconds,
    Seat,
    SeatAndSeconds,
    SeatSecondsAndProcess,
};

struct Form {
    std::string_view word;
    Takes takes;
    /// As the list of known commands shows it.
    std::string_view shown;
};

constexpr std::array<Form, 8> FORMS { {
    { "drop", Takes::Seat, "drop <seat>" },
    { "silence", Takes::Seat, "silence <seat>" },
    { "deaf", Takes::SeatAndSeconds, "deaf <seat> <seconds>" },
    { "kick", Takes::SeatAndSeconds, "kick <seat> <seconds>" },
    { "cut", Takes::SeatAndSeconds, "cut <seat> <seconds>" },
    { "freeze", Takes::SeatSecondsAndProcess, "freeze <seat> <seconds> <pid>" },
    { "restart", Takes::Seconds, "restart <seconds>" },
    { "back", Takes::Nothing, "back" },
} };

/// A line read: its command's word and what it names.
struct Command {
    std::string_view word;
    std::size_t seat { 0 };
    double seconds { 0.0 };
    int process { 0 };
};

// The seat of a command's argument, 1 to `seats`, counted from 0 (none for anything else).
std::optional<std::size_t> seat_of(std::string_view text, std::size_t seats)
{
    std::size_t seat = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), seat);
    if (error != std::errc {} || end != text.data() + text.size() || seat < 1 || seat > seats)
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

// The words of a line, between spaces or tabs: at most five, so that a line of more is never a command.
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (words.size() < 5) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos)
            break;
        std::size_t const end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The command a line gives, for a zone of `seats` seats; none for a line that is not one.
std::optional<Command> command_of(std::string_view line, std::size_t seats)
{
    auto const words = words_of(line);
    if (words.empty())
        return std::nullopt;
    auto const form = std::find_if(FORMS.begin(), FORMS.end(), [&](Form const& f) { return f.word == words[0]; });
    if (form == FORMS.end())
        return std::nullopt;
    Command command { form->word };
    std::size_t const arguments = words.size() - 1;
    switch (form->takes) {
    case Takes::Nothing:
        return arguments == 0 ? std::optional(command) : std::nullopt;
    case Takes::Seconds: {
        auto const seconds = arguments == 1 ? seconds_of(words[1]) : std::nullopt;
        if (!seconds)
            return std::nullopt;
        command.seconds = *seconds;
        return command;
    }
    case Takes::Seat:
    case Takes::SeatAndSeconds:
    case Takes::SeatSecondsAndProcess:
        break;
    }
    std::size_t const wanted = form->takes == Takes::Seat ? 1 : form->takes == Takes::SeatAndSeconds ? 2 : 3;
    if (arguments != wanted)
        return std::nullopt;
    auto const seat = seat_of(words[1], seats);
    auto const seconds = wanted >= 2 ? seconds_of(words[2]) : std::optional(0.0);
    auto const process = wanted == 3 ? process_of(words[3]) : std::optional(0);
    if (!seat || !seconds || !process)
        return std::nullopt;
    command.seat = *seat;
    command.seconds = *seconds;
    command.process = *process;
    return command;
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

ZoneCommands::ZoneCommands(int descriptor, std::size_t seats, Say say)
    : m_lines(descriptor)
    , m_seats(seats)
    , m_say(std::move(say))
{
}

ZoneCommands::~ZoneCommands()
{
    if (m_frozen && m_frozen->wakes_ms)
        ::kill(m_frozen->process, SIGCONT);
}

void ZoneCommands::take(std::span<ZoneSeat* const> seats, double now_ms)
{
    m_now_ms = now_ms;
    for (auto& line : m_lines.take())
        m_pending.push_back(std::move(line));
    // A line that sends the zone away or brings it back ends the pass: the lines after it find the seats closed, or
    // open again, at the next.
    bool const was_away = away();
    while (!m_pending.empty()) {
        std::string const line = std::move(m_pending.front());
        m_pending.pop_front();
        run(line, seats, now_ms);
        if (away() != was_away || (m_back_at_ms && now_ms >= *m_back_at_ms))
            break;
    }
    if (m_frozen && m_frozen->wakes_ms && now_ms >= *m_frozen->wakes_ms) {
        ::kill(m_frozen->process, SIGCONT);
        m_say(m_frozen->who + " woken");
        m_frozen.reset();
    }
    if (m_back_at_ms && now_ms >= *m_back_at_ms) {
        m_back_at_ms.reset();
        m_say("restarted");
    }
}

void ZoneCommands::run(std::string const& line, std::span<ZoneSeat* const> seats, double now_ms)
{
    auto const command = command_of(line, m_seats);
    if (!command) {
        m_say(unknown(line));
        return;
    }
    if (command->word == "back") {
        for (auto* seat : seats) {
            seat->deafen(0.0);
            seat->drop_after_entry(std::nullopt);
        }
        if (away())
            m_back_at_ms = now_ms;
        m_say(line);
        return;
    }
    if (away() || seats.size() != m_seats) {
        m_say(line + " ignored: the zone is away");
        return;
    }
    if (command->word == "restart") {
        // Gone at once, its sockets closed by its owner: what the clients send meanwhile is refused by the system.
        m_back_at_ms = now_ms + command->seconds * 1000.0;
        m_say("restarting");
        return;
    }
    auto& seat = *seats[command->seat];
    double const for_ms = command->seconds * 1000.0;
    if (command->word == "drop") {
        seat.drop();
    } else if (command->word == "silence") {
        seat.silence();
    } else if (command->word == "deaf") {
        seat.deafen(now_ms + for_ms);
    } else if (command->word == "kick") {
        seat.drop_after_entry(for_ms);
    } else if (command->word == "cut") {
        seat.cut(now_ms + for_ms);
    } else if (command->word == "freeze") {
        // One program at a time stands stopped; a freeze the seat never carried out (its player had gone) is
        // forgotten.
        if (m_frozen && m_frozen->wakes_ms) {
            m_say(line + " ignored: a program is frozen already");
            return;
        }
        m_frozen = Frozen { command->process, seat.who(), for_ms, std::nullopt };
        seat.drop([this] {
            // Stopped before the zone's order goes, so that the order waits for the program when it goes on.
            ::kill(m_frozen->process, SIGSTOP);
            m_frozen->wakes_ms = m_now_ms + m_frozen->for_ms;
            m_say(m_frozen->who + " frozen");
        });
    }
    m_say(line);
}

std::string ZoneCommands::unknown(std::string_view line) const
{
    // The line as typed, its control characters shown as "?" so that the answer cannot steer the terminal.
    std::string shown;
    for (char const c : line)
        shown.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    std::string answer = "unknown command \"" + shown + "\"; the zone takes ";
    for (std::size_t i = 0; i < FORMS.size(); ++i)
        answer.append(i == 0 ? "" : i + 1 == FORMS.size() ? " or " : ", ").append(FORMS[i].shown);
    std::string const seats = m_seats == 2 ? "1 or 2" : "1 to " + std::to_string(m_seats);
    answer += m_seats == 1 ? " (seat 1, the player" : " (seat " + seats + ", 1 the first port's player";
    return answer + "; seconds 0 to 300)";
}

}
