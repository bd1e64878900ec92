// The tries of a lost session to come back, and their texts.
#include "session_slot/reconnection.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <utility>

namespace quellix::app {

namespace {

constexpr double FIRST_PAUSE_MS = 1000.0;

}

double reconnect_pause_ms(uint32_t attempt)
{
    uint32_t const doublings = std::clamp<uint32_t>(attempt, 1, RECONNECT_TRIES) - 1;
    return FIRST_PAUSE_MS * static_cast<double>(uint32_t { 1 } << doublings);
}

Reconnection::Reconnection(std::string reason, std::string address, double now_ms)
    : m_reason(std::move(reason))
    , m_address(std::move(address))
    , m_due_ms(now_ms + reconnect_pause_ms(1))
{
}

bool Reconnection::take_due_try(double now_ms)
{
    if (!m_due_ms || now_ms < *m_due_ms)
        return false;
    m_due_ms.reset();
    return true;
}

bool Reconnection::try_failed(std::string error, double now_ms)
{
    m_last_failure = std::move(error);
    if (m_attempt >= RECONNECT_TRIES)
        return false;
    ++m_attempt;
    m_due_ms = now_ms + reconnect_pause_ms(m_attempt);
    return true;
}

std::vector<std::string> Reconnection::notice(double now_ms) const
{
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Connection lost: {}", m_reason));
    if (m_due_ms) {
        // Whole seconds, rounded up: "in 0 s" would say the try runs already.
        auto const seconds = static_cast<uint32_t>(std::max(1.0, std::ceil((*m_due_ms - now_ms) / 1000.0)));
        lines.push_back(fmt::format(
            "Reconnecting to {} in {} s (attempt {} of {})", m_address, seconds, m_attempt, RECONNECT_TRIES));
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
    return fmt::format("Connection lost: {}\nCould not reconnect to {} in {} tries: {}", m_reason, m_address,
        RECONNECT_TRIES, m_last_failure.value_or("no answer"));
}

}
