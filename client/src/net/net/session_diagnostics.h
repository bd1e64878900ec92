// Session diagnostics: the process-wide record that a zone client feeds while it runs (when the session began,
// the heartbeat of its update loop, the last stalls of that loop), and the one line that reports a lost
// connection with it, to tell a dead network from a frozen client.
//
// It sits in the net library beside the connection it reads, so that the dependency stays one way: the client
// session feeds the record and the simulation step asks for the line, both from above.
//
// Threads: one record per process behind one mutex, held only while fields are written or copied, with no
// other lock taken inside. A crash of a thread that holds it poisons it: from then on recording does nothing
// and the summary reads an empty record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::net {

class Connection;

/// Stalls the record keeps, newest last.
inline constexpr std::size_t MAX_RECORDED_STALLS = 8;
/// Stalls the summary names, newest first.
inline constexpr std::size_t SUMMARY_STALLS = 2;
/// A heartbeat older than this, in seconds, means the update loop was stalled when the connection died.
inline constexpr float STALLED_HEARTBEAT_SECONDS = 2.0f;

/// One stall of the update loop: when it was noticed and how many ticks the loop had been held up.
struct UpdateStall {
    uint32_t stamp_tick { 0 };
    uint32_t length_ticks { 0 };
    bool operator==(UpdateStall const&) const = default;
};

/// The record. Stamps are ticks of the tick clock without offset.
struct SessionDiagnostics {
    /// When the current zone client was created.
    std::optional<uint32_t> session_start;
    /// When the client's update loop last completed a tick.
    std::optional<uint32_t> update_heartbeat;
    std::deque<UpdateStall> stalls;
};

/// A SessionDiagnostics behind a mutex that a crash while it is held poisons.
class SessionDiagnosticsStore {
public:
    /// The record, locked. Leaving the scope by a crash (an exception unwinding through it) poisons the store.
    class Lock {
    public:
        Lock(Lock&&) noexcept = default;
        Lock& operator=(Lock&&) = delete;
        Lock(Lock const&) = delete;
        Lock& operator=(Lock const&) = delete;
        ~Lock();

        SessionDiagnostics& operator*() const { return m_store->m_record; }
        SessionDiagnostics* operator->() const { return &m_store->m_record; }

    private:
        friend class SessionDiagnosticsStore;
        Lock(std::unique_lock<std::mutex> lock, SessionDiagnosticsStore* store);

        std::unique_lock<std::mutex> m_lock;
        SessionDiagnosticsStore* m_store;
        int m_exceptions_at_entry;
    };

    SessionDiagnosticsStore() = default;
    SessionDiagnosticsStore(SessionDiagnosticsStore const&) = delete;
    SessionDiagnosticsStore& operator=(SessionDiagnosticsStore const&) = delete;

    /// The locked record, or none when a crash poisoned it (the lock is then released at once).
    std::optional<Lock> lock();

    /// A new session began at `now_tick`: start stamped, heartbeat and stalls cleared.
    void reset(uint32_t now_tick);
    void record_heartbeat(uint32_t now_tick);
    /// A stall of `length_ticks` noticed at `now_tick`; the oldest beyond MAX_RECORDED_STALLS is dropped.
    void record_stall(uint32_t length_ticks, uint32_t now_tick);

private:
    std::mutex m_mutex;
    SessionDiagnostics m_record;
    bool m_poisoned { false };
};

/// The process's record (created on first use and never freed), locked; none when poisoned.
std::optional<SessionDiagnosticsStore::Lock> lock_session_diagnostics();
/// A zone client was created (also a background client of a reconnection): the record starts afresh now.
void reset_session_diagnostics();
/// The client's update loop completed a tick now.
void record_update_heartbeat();
/// The client's update loop noticed a gap of `length_ticks` (501 or more), once per gap.
void record_update_stall(uint32_t length_ticks);

/// What the summary reads of a connection.
struct ConnectionFigures {
    std::string own_player_name;
    uint32_t packets_received { 0 };
    /// Tick clock without offset.
    uint32_t last_receive_tick { 0 };
    int32_t mean_round_trip_ms { 0 };
};

ConnectionFigures connection_figures(Connection const& connection);

/// The summary line, for the log: the reason, "as <name> (the zone's choice, neutralised) | up <s>s, <n> pkts in, last
/// packet <s>s ago, rtt <ms>ms", the update loop's stalls, "tab: no visibility data" and "unix <seconds>" (or "unix ?"
/// without a time), joined by " | ". Ages are from `now_tick`, across the 31-bit wrap, never negative.
std::string format_session_summary(std::string_view reason, SessionDiagnostics const& record,
    ConnectionFigures const& connection, uint32_t now_tick, std::optional<int64_t> unix_seconds);

/// The summary of a failure of `connection` now, from the process's record and the system's wall-clock time.
std::string session_diagnostics_summary(std::string_view reason, Connection const& connection);

}
