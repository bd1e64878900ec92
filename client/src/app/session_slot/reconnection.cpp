// The tries of a lost session to come back, their deadlines, the returns that did not last, and their texts.
#include "session_slot/reconnection.h"

#include "chat/chat_text.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <utility>

namespace quellix::app {

namespace {

constexpr double FIRST_PAUSE_MS = 1000.0;

// Whole seconds, rounded up: "in 0 s" would say the try runs already.
uint32_t seconds_up(double ms) { return static_cast<uint32_t>(std::max(1.0, std::ceil(ms / 1000.0))); }

}

// A try that began at 10 000 ms has failed from 40 000 ms on: the deadline itself counts as
// passed.
bool connect_deadline_passed(double began_ms, double now_ms) { return now_ms - began_ms >= TRY_DEADLINE_MS; }

double reconnect_pause_ms(uint32_t attempt)
{
    // Attempts out of range are clamped, so attempt 0 pauses like the first and any beyond
    // RECONNECT_TRIES like the last. The shift therefore runs 0 to 4: attempt 3 gives 1000 × 4 =
    // 4000 ms.
    uint32_t const doublings = std::clamp<uint32_t>(attempt, 1, RECONNECT_TRIES) - 1;
    return FIRST_PAUSE_MS * static_cast<double>(uint32_t { 1 } << doublings);
}

// The count starts at try 1 in the Waiting stage, so the first try is due 1 s after the loss.
Reconnection::Reconnection(std::string reason, std::string address, double now_ms)
    : m_reason(std::move(reason))
    , m_address(std::move(address))
    , m_stage_ms(now_ms + reconnect_pause_ms(1))
{
}

bool Reconnection::take_due_try(double now_ms)
{
    // Moving to Trying makes this true only once per pause; m_stage_ms then marks when the try
    // began, which try_overdue measures from.
    if (m_stage != Stage::Waiting || now_ms < m_stage_ms)
        return false;
    m_stage = Stage::Trying;
    m_stage_ms = now_ms;
    return true;
}

bool Reconnection::try_overdue(double now_ms) const
{
    return m_stage == Stage::Trying && connect_deadline_passed(m_stage_ms, now_ms);
}

bool Reconnection::next_try(double now_ms)
{
    // The count is checked before it grows, so m_attempt never passes RECONNECT_TRIES. On false,
    // the stage and its time are left as they were.
    if (m_attempt >= RECONNECT_TRIES)
        return false;
    ++m_attempt;
    m_stage = Stage::Waiting;
    m_stage_ms = now_ms + reconnect_pause_ms(m_attempt);
    return true;
}

bool Reconnection::try_failed(std::string error, double now_ms)
{
    m_last_failure = std::move(error);
    // Clearing the flag makes gave_up_text report this failure rather than an earlier short
    // return.
    m_last_was_short_return = false;
    return next_try(now_ms);
}

void Reconnection::returned(double now_ms)
{
    m_stage = Stage::Back;
    // From here m_stage_ms is the start of the return, which both return_lasted and lost_again
    // measure from.
    m_stage_ms = now_ms;
}

bool Reconnection::return_lasted(double now_ms) const
{
    return m_stage == Stage::Back && now_ms - m_stage_ms >= RETURN_LASTS_MS;
}

bool Reconnection::lost_again(std::string reason, double now_ms)
{
    m_last_failure = fmt::format(
        "back for {} s, then the zone ended the session again", static_cast<uint32_t>((now_ms - m_stage_ms) / 1000.0));
    m_reason = std::move(reason);
    ++m_short_returns;
    m_last_was_short_return = true;
    return next_try(now_ms);
}

std::vector<std::string> Reconnection::notice(double now_ms) const
{
    if (m_stage == Stage::Back)
        return {};
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Connection lost: {}", m_reason));
    if (m_stage == Stage::Waiting) {
        lines.push_back(fmt::format("Reconnecting to {} in {} s (attempt {} of {})", m_address,
            seconds_up(m_stage_ms - now_ms), m_attempt, RECONNECT_TRIES));
    } else {
        lines.push_back(fmt::format("Reconnecting to {} (attempt {} of {})", m_address, m_attempt, RECONNECT_TRIES));
    }
    if (m_last_failure)
        lines.push_back(fmt::format("Last try: {}", *m_last_failure));
    lines.emplace_back("Escape then Q quits");
    return lines;
}

std::string Reconnection::gave_up_text() const
{
    if (m_last_was_short_return)
        return fmt::format("Connection lost: {}\nThe zone kept ending the session: it ended {} return{} to {} within a "
                           "minute",
            m_reason, m_short_returns, m_short_returns == 1 ? "" : "s", m_address);
    return fmt::format("Connection lost: {}\nCould not reconnect to {} in {} tries: {}", m_reason, m_address,
        RECONNECT_TRIES, m_last_failure.value_or("no answer"));
}

std::string failed_connect_text(std::string_view address, std::string_view error)
{
    // A newcomer starts the client before the zone listens as often as not: the address says which zone was
    // meant, and the last line what to do about it.
    return fmt::format("Could not connect to the zone at {}\n{}\nIs the zone running? If not, start the client again "
                       "once it is.",
        address, error);
}

std::vector<std::string_view> ended_screen_lines(std::string_view message)
{
    std::vector<std::string_view> lines;
    // Letting `at` reach the size keeps a trailing newline's empty line: "a\n" gives "a" and "".
    // An empty message adds no lines of its own.
    for (std::size_t at = 0; !message.empty() && at <= message.size();) {
        // When no newline is left, find returns npos and the minimum cuts the piece at the
        // message's end.
        auto const end = std::min(message.find('\n', at), message.size());
        lines.push_back(message.substr(at, end - at));
        at = end + 1;
    }
    lines.emplace_back("Escape quits");
    return lines;
}

std::vector<std::string_view> wrap_screen_lines(std::span<std::string_view const> lines, std::size_t columns)
{
    std::vector<std::string_view> wrapped;
    for (auto const line : lines) {
        // A width of 0 is raised to 1, so the wrap always gets a positive width.
        for (auto const range : chat::wrap_chat_text(line, std::max<std::size_t>(columns, 1))) {
            auto piece = line.substr(range.start, range.end - range.start);
            // A line broken at a space starts the next one with it.
            if (range.start != 0 && piece.starts_with(' '))
                piece.remove_prefix(1);
            wrapped.push_back(piece);
        }
    }
    return wrapped;
}

}
