// The way back of a session that lost its zone and has no sign-in form to return to: a bounded number of tries to
// connect again, spaced by growing pauses, and what the screen says meanwhile and once the last try has failed.
// Time is a parameter: the caller reads the clock, so nothing here ever waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellix::app {

/// Tries at most; after the last one fails the session ends.
inline constexpr uint32_t RECONNECT_TRIES = 5;

/// The pause before try `attempt` (1 to RECONNECT_TRIES): 1 s before the first, doubling up to 16 s before the
/// fifth, so that a zone that restarts has time to come back and one that is gone is not pressed.
double reconnect_pause_ms(uint32_t attempt);

/// A lost session on its way back: which try it is at, whether that try is under way or waits for its pause to
/// end, and why the session was lost and the last try failed.
class Reconnection {
public:
    /// Lost at `now_ms` for `reason` (the connection's error, as the player reads it); the tries go to `address`
    /// ("host:port"). The first try is due after its pause.
    Reconnection(std::string reason, std::string address, double now_ms);

    /// True once, when the try waited for is due at `now_ms`: it is under way from then on.
    bool take_due_try(double now_ms);
    /// The try under way failed with `error` at `now_ms`. False when it was the last one (the session ends);
    /// else the next try is due after its pause.
    bool try_failed(std::string error, double now_ms);

    /// The try under way or waited for, 1 to RECONNECT_TRIES.
    uint32_t attempt() const { return m_attempt; }
    /// A try is under way (its answer is awaited), rather than waited for.
    bool trying() const { return !m_due_ms.has_value(); }
    std::string const& address() const { return m_address; }

    /// The lines the screen shows over the stopped arena at `now_ms`: why it stopped, the try and the zone's
    /// address ("Reconnecting to 127.0.0.1:5000 (attempt 2 of 5)", or "... in 3 s (attempt 2 of 5)" while the
    /// pause runs), why the last try failed, and how to leave.
    std::vector<std::string> notice(double now_ms) const;
    /// The ended screen's lines once the last try failed: why the session was lost, and why it could not come back.
    std::string gave_up_text() const;

private:
    std::string m_reason;
    std::string m_address;
    uint32_t m_attempt { 1 };
    /// When the try waited for is due; none while one is under way.
    std::optional<double> m_due_ms;
    std::optional<std::string> m_last_failure;
};

}
