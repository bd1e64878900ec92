// The session diagnostics record and its summary line.
#include "net/session_diagnostics.h"

#include "base/clock.h"
#include "base/game_time.h"
#include "base/neutralise.h"
#include "net/connection.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <fmt/format.h>
#include <vector>

namespace quellix::net {

namespace {

// Every stamp is taken with offset 0, the same tick scale as the record's stamps and
// ConnectionFigures::last_receive_tick, so differences between them are ages.
uint32_t now_tick() { return base::tick_clock(0); }

// The age of a stamp in seconds: the 31-bit difference from now, not below 0, as a 32-bit float.
float age_seconds(uint32_t now, uint32_t stamp)
{
    // A stamp that comes out ahead of now across the 31-bit wrap gives a negative difference; it
    // is clamped so the age reads 0 and never goes negative.
    int32_t const ticks = std::max(base::tick_diff(now, stamp), 0);
    return base::ticks_to_seconds(static_cast<float>(ticks));
}

std::optional<int64_t> unix_seconds_now()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Flooring rather than truncating keeps any time before the epoch negative (−0.5 s becomes −1,
    // not 0), so such a clock is reported as "unix ?" and not as 0.
    auto const seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    if (seconds < 0)
        return std::nullopt;
    return static_cast<int64_t>(seconds);
}

}

// Counting the exceptions already in flight at entry lets the destructor tell a new exception
// unwinding through this scope from a Lock taken inside a catch handler or during another
// unwinding.
SessionDiagnosticsStore::Lock::Lock(std::unique_lock<std::mutex> lock, SessionDiagnosticsStore* store)
    : m_lock(std::move(lock))
    , m_store(store)
    , m_exceptions_at_entry(std::uncaught_exceptions())
{
}

SessionDiagnosticsStore::Lock::~Lock()
{
    // A crash on a worker thread unwinds its stack: a record left half-written must not be trusted again.
    if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions_at_entry)
        m_store->m_poisoned = true;
}

std::optional<SessionDiagnosticsStore::Lock> SessionDiagnosticsStore::lock()
{
    std::unique_lock guard(m_mutex);
    // Returning here destroys guard, so a poisoned store releases its mutex at once; otherwise the
    // guard moves into the Lock and stays held as long as the caller keeps the optional.
    if (m_poisoned)
        return std::nullopt;
    return Lock(std::move(guard), this);
}

void SessionDiagnosticsStore::reset(uint32_t now)
{
    // Each recorder holds the lock only for its own field writes and does nothing once the store
    // is poisoned.
    if (auto record = lock()) {
        (*record)->session_start = now;
        (*record)->update_heartbeat.reset();
        (*record)->stalls.clear();
    }
}

void SessionDiagnosticsStore::record_heartbeat(uint32_t now)
{
    if (auto record = lock())
        (*record)->update_heartbeat = now;
}

void SessionDiagnosticsStore::record_stall(uint32_t length_ticks, uint32_t now)
{
    if (auto record = lock()) {
        auto& stalls = (*record)->stalls;
        // Pushing before trimming keeps the newest. With 8 stalls held, a ninth makes 9, and the
        // front, the oldest, is popped to leave 8.
        stalls.push_back({ now, length_ticks });
        while (stalls.size() > MAX_RECORDED_STALLS)
            stalls.pop_front();
    }
}

namespace {

SessionDiagnosticsStore& process_record()
{
    // Never freed: a thread that fails while the process exits may still write to it.
    static auto* const store = new SessionDiagnosticsStore();
    return *store;
}

}

std::optional<SessionDiagnosticsStore::Lock> lock_session_diagnostics() { return process_record().lock(); }

void reset_session_diagnostics() { process_record().reset(now_tick()); }

void record_update_heartbeat() { process_record().record_heartbeat(now_tick()); }

void record_update_stall(uint32_t length_ticks) { process_record().record_stall(length_ticks, now_tick()); }

ConnectionFigures connection_figures(Connection const& connection)
{
    // The name is copied into the figures' own string, so the summary holds no reference into the
    // connection.
    return { connection.own_player_name(), connection.link().packets_received(), connection.last_receive_tick(),
        connection.clock_sync().mean_round_trip_ms() };
}

std::string format_session_summary(std::string_view reason, SessionDiagnostics const& record,
    ConnectionFigures const& connection, uint32_t now, std::optional<int64_t> unix_seconds)
{
    std::string const uptime = record.session_start ? fmt::format("up {:.0f}s", age_seconds(now, *record.session_start))
                                                    : std::string("up ?");
    std::string const connection_part = fmt::format("as {} | {}, {} pkts in, last packet {:.1f}s ago, rtt {}ms",
        base::Neutralised { connection.own_player_name }, uptime, connection.packets_received,
        age_seconds(now, connection.last_receive_tick), connection.mean_round_trip_ms);

    std::vector<std::string> items;
    if (record.update_heartbeat) {
        float const heartbeat_age = age_seconds(now, *record.update_heartbeat);
        // A heartbeat that is fresh or absent adds nothing, so a record without one still reads
        // "no stalls".
        if (heartbeat_age > STALLED_HEARTBEAT_SECONDS)
            items.push_back(fmt::format("stalled {:.1f}s at death", heartbeat_age));
    }
    std::size_t const named = std::min(record.stalls.size(), SUMMARY_STALLS);
    for (std::size_t i = 0; i < named; ++i) {
        // Reading from the back puts the newest first. With 8 recorded and SUMMARY_STALLS at 2, i
        // = 0 reads stalls[7] and i = 1 reads stalls[6]; with fewer recorded, all are named.
        auto const& stall = record.stalls[record.stalls.size() - 1 - i];
        items.push_back(fmt::format("{:.0f}s stall ended {:.0f}s before death",
            base::ticks_to_seconds(static_cast<float>(stall.length_ticks)), age_seconds(now, stall.stamp_tick)));
    }
    std::string const update_part = items.empty() ? std::string("update loop: no stalls")
                                                  : fmt::format("update loop: {}", fmt::join(items, "; "));
    std::string const clock_part = unix_seconds ? fmt::format("unix {}", *unix_seconds) : std::string("unix ?");

    return fmt::format("{} | {} | {} | tab: no visibility data | {}", reason, connection_part, update_part, clock_part);
}

std::string session_diagnostics_summary(std::string_view reason, Connection const& connection)
{
    // Now is read once, before the lock, and every age in the line is measured from it, so the
    // ages agree with each other.
    uint32_t const now = now_tick();
    // The copy is taken and the lock released before any text is built; a poisoned record reads as empty.
    SessionDiagnostics record;
    if (auto locked = lock_session_diagnostics())
        record = **locked;
    return format_session_summary(reason, record, connection_figures(connection), now, unix_seconds_now());
}

}
