// The way back of a session that lost its zone and has no sign-in form to return to: a bounded number of tries to
// connect again, spaced by growing pauses, each with a deadline of its own (the deadline a session's first
// connection has too); a return that the zone ends again within a minute counts as a try that failed, one that
// lasts starts the count afresh; and what the screen says meanwhile, once the last try has failed, or once a first
// connection has failed. Time is a parameter: the caller reads the clock, so nothing here ever waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::app {

/// Tries at most; after the last one fails the session ends.
inline constexpr uint32_t RECONNECT_TRIES = 5;
/// A try that has not brought the pilot back into the arena this long after it started has failed: a zone that
/// answers but never lets the pilot in, or stalls its files, does not hold the way back. A session's first
/// connection, from its name lookup on, has as long to bring the pilot into the arena.
inline constexpr double TRY_DEADLINE_MS = 30'000.0;
/// A return the zone ends again sooner than this counts against the tries; one that lasts starts a fresh count.
inline constexpr double RETURN_LASTS_MS = 60'000.0;

/// Whether a connection that began at `began_ms` (a session's first, or a try of the way back) and has not brought
/// the pilot into the arena has failed at `now_ms`.
bool connect_deadline_passed(double began_ms, double now_ms);

/// The pause before try `attempt` (1 to RECONNECT_TRIES): 1 s before the first, doubling up to 16 s before the
/// fifth, so that a zone that restarts has time to come back and one that is gone is not pressed.
double reconnect_pause_ms(uint32_t attempt);

/// A lost session on its way back: which try it is at, whether that try waits for its pause to end, is under way,
/// or brought the pilot back (until the return has lasted), and why the session was lost and the last try failed.
class Reconnection {
public:
    /// Lost at `now_ms` for `reason` (the connection's error, as the player reads it); the tries go to `address`
    /// ("host:port"). The first try is due after its pause.
    Reconnection(std::string reason, std::string address, double now_ms);

    /// True once, when the try waited for is due at `now_ms`: it is under way from then on.
    bool take_due_try(double now_ms);
    /// The try under way has not brought the pilot back by its deadline.
    bool try_overdue(double now_ms) const;
    /// The try under way failed with `error` at `now_ms`. False when it was the last one (the session ends);
    /// else the next try is due after its pause.
    bool try_failed(std::string error, double now_ms);
    /// A try took the session's place at `now_ms`: the pilot is back, and the return is watched until it lasts.
    void returned(double now_ms);
    /// The return has lasted: the way back is over, and a later loss starts a fresh count.
    bool return_lasted(double now_ms) const;
    /// The zone ended the session again for `reason` at `now_ms`, before the return lasted: it counts as the
    /// try's failure. False when it was the last try (the session ends); else the next try is due after its pause.
    bool lost_again(std::string reason, double now_ms);

    /// The try under way or waited for, 1 to RECONNECT_TRIES; after a return, the try that brought it.
    uint32_t attempt() const { return m_attempt; }
    /// A try is under way (its answer is awaited).
    bool trying() const { return m_stage == Stage::Trying; }
    /// A try brought the pilot back and the return has not lasted yet.
    bool back() const { return m_stage == Stage::Back; }
    std::string const& address() const { return m_address; }

    /// The lines the screen shows over the stopped arena at `now_ms`: why it stopped, the try and the zone's
    /// address ("Reconnecting to 127.0.0.1:5000 (attempt 2 of 5)", or "... in 3 s (attempt 2 of 5)" while the
    /// pause runs), why the last try failed, and how to leave. None once the pilot is back.
    std::vector<std::string> notice(double now_ms) const;
    /// The ended screen's text once the last try failed: why the session was lost, and why it could not come back
    /// (the zone kept ending it, when the last try's return was ended again).
    std::string gave_up_text() const;

private:
    enum class Stage : uint8_t {
        Waiting,
        Trying,
        Back,
    };
    /// The try has failed: the next one waits for its pause, or none is left.
    bool next_try(double now_ms);

    std::string m_reason;
    std::string m_address;
    uint32_t m_attempt { 1 };
    Stage m_stage { Stage::Waiting };
    /// When the try waited for is due, the one under way began, or the pilot came back.
    double m_stage_ms { 0.0 };
    std::optional<std::string> m_last_failure;
    /// The returns the zone ended again before they lasted, and whether the last try's failure was one.
    uint32_t m_short_returns { 0 };
    bool m_last_was_short_return { false };
};

/// The ended screen's text of a session whose first connection, to `address` ("host:port"), failed with `error`
/// (as the player reads it, kept as it stands on a line of its own): which zone could not be reached, and what to
/// try.
std::string failed_connect_text(std::string_view address, std::string_view error);

/// The lines of the ended screen for `message` (its lines as the message breaks them), then how to leave it.
std::vector<std::string_view> ended_screen_lines(std::string_view message);

/// `lines` as a screen `columns` characters wide shows them, each broken at spaces (a word longer than a line at a
/// character), so that no line is cut at the window's edges. Views into `lines`' texts.
std::vector<std::string_view> wrap_screen_lines(std::span<std::string_view const> lines, std::size_t columns);

}
