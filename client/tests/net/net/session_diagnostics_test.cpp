/*
 * Tests the session diagnostics record and the one-line summary built from it when a connection
 * dies: uptime, packet figures, update-loop stalls, tab visibility and unix time. The store is
 * filled through reset, record_heartbeat and record_stall, and read through lock, which yields
 * nothing once a holder has thrown. format_session_summary takes a copy of the record, the
 * connection figures, the current tick and an optional unix time. The expectations show ticks of
 * 10 ms, so 1230 ticks print as up 12s.
 */
#include "net/session_diagnostics.h"

#include "base/clock.h"
#include "net/connection.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace quellix::net {
namespace {

constexpr uint32_t NOW = 500000;
constexpr int64_t UNIX = 1700000000;

// Name, packets received, the tick of the last packet and round-trip milliseconds; a stamp 40
// ticks before now prints as 0.4s ago.
ConnectionFigures pilot(uint32_t now) { return { "Pilot", 140, now - 40, 200 }; }

/// What the summary reads of a store: a copy of its record, an empty one when poisoned.
SessionDiagnostics copied(SessionDiagnosticsStore& store)
{
    if (auto locked = store.lock())
        return **locked;
    return {};
}

TEST(SessionDiagnostics, SummaryOfAClientThatRanAndLostItsZone)
{
    SessionDiagnosticsStore store;
    store.reset(NOW - 1230);
    store.record_heartbeat(NOW - 50);
    EXPECT_EQ(format_session_summary("No data received (timeout)", copied(store), pilot(NOW), NOW, UNIX),
        "No data received (timeout) | as Pilot | up 12s, 140 pkts in, last packet 0.4s ago, rtt 200ms"
        " | update loop: no stalls | tab: no visibility data | unix 1700000000");

    // With nothing recorded the uptime is unknown, a last-packet stamp of 0 is all 500000 ticks
    // old and prints as 5000.0s, and a missing unix time prints as a question mark.
    EXPECT_EQ(format_session_summary("lost", SessionDiagnostics {}, ConnectionFigures {}, NOW, std::nullopt),
        "lost | as  | up ?, 0 pkts in, last packet 5000.0s ago, rtt 0ms | update loop: no stalls"
        " | tab: no visibility data | unix ?");
}

TEST(SessionDiagnostics, AHeartbeatOlderThanTwoSecondsIsAStall)
{
    struct Case {
        uint32_t heartbeat_age_ticks;
        char const* update_part;
    };
    // Exactly 200 ticks is not yet a stall, but 201 ticks is and prints cut to one decimal as
    // 2.0s, just as 1234 ticks prints as 12.3s.
    Case const cases[] = {
        { 200, "update loop: no stalls" },
        { 201, "update loop: stalled 2.0s at death" },
        { 1234, "update loop: stalled 12.3s at death" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.heartbeat_age_ticks);
        SessionDiagnosticsStore store;
        store.reset(NOW - 5000);
        store.record_heartbeat(NOW - c.heartbeat_age_ticks);
        auto const line = format_session_summary("r", copied(store), pilot(NOW), NOW, UNIX);
        EXPECT_NE(line.find(std::string(" | ") + c.update_part + " | "), std::string::npos) << line;
    }
}

TEST(SessionDiagnostics, KeepsEightStallsAndNamesTheNewestTwo)
{
    SessionDiagnosticsStore store;
    store.reset(NOW - 100000);
    // Stall i lasts 600 * i ticks and ends 1000 * (10 - i) ticks before now. The ninth pushes out
    // the first, so the oldest one kept is i = 2: 1200 ticks, ending 8000 ticks before now.
    for (uint32_t i = 1; i <= 9; ++i)
        store.record_stall(600 * i, NOW - 1000 * (10 - i));
    auto const record = copied(store);
    ASSERT_EQ(record.stalls.size(), MAX_RECORDED_STALLS);
    EXPECT_EQ(record.stalls.front(), (UpdateStall { NOW - 8000, 1200 }));
    EXPECT_EQ(record.stalls.back(), (UpdateStall { NOW - 1000, 5400 }));

    store.record_heartbeat(NOW - 300);
    auto const line = format_session_summary("r", copied(store), pilot(NOW), NOW, UNIX);
    // Only the newest two are named. i = 9 lasted 5400 ticks (54s) and ended 1000 ticks (10s)
    // before now; i = 8 lasted 48s and ended 20s before.
    EXPECT_NE(line.find(" | update loop: stalled 3.0s at death; 54s stall ended 10s before death;"
                        " 48s stall ended 20s before death | "),
        std::string::npos)
        << line;
}

// A background client created for a reconnection starts the record again: a later failure measures from it.
TEST(SessionDiagnostics, ANewClientStartsTheRecordAgain)
{
    SessionDiagnosticsStore store;
    store.reset(NOW - 90000);
    store.record_stall(700, NOW - 20000);
    store.record_heartbeat(NOW - 20000);
    // The second reset drops the earlier stall and heartbeat, so uptime counts only 300 ticks (3s)
    // and no stall is reported.
    store.reset(NOW - 300);
    auto const line = format_session_summary("r", copied(store), pilot(NOW), NOW, UNIX);
    EXPECT_NE(line.find("| up 3s, "), std::string::npos) << line;
    EXPECT_NE(line.find("| update loop: no stalls |"), std::string::npos) << line;
}

TEST(SessionDiagnostics, AgesCrossTheTickWrapAndNeverGoNegative)
{
    SessionDiagnosticsStore store;
    uint32_t const now = 5;
    // The tick counter wraps at 2^31: from 0x7FFFFFFB up to 0x7FFFFFFF and on to 5 is 10 ticks,
    // which prints as up 0s.
    store.reset(0x7FFF'FFFFu - 4); // 10 ticks before now, across the wrap
    ConnectionFigures figures { "P", 1, now + 50, 0 }; // a stamp after now counts as no age
    auto const line = format_session_summary("r", copied(store), figures, now, UNIX);
    EXPECT_NE(line.find("as P | up 0s, 1 pkts in, last packet 0.0s ago, rtt 0ms"), std::string::npos) << line;

    // 295 ticks up to the wrap plus 5 after it make 300 ticks, which prints as 3s.
    store.reset(0x7FFF'FFFFu - 294);
    EXPECT_NE(format_session_summary("r", copied(store), figures, now, UNIX).find("| up 3s,"), std::string::npos);
}

TEST(SessionDiagnostics, APoisonedRecordIsNeitherWrittenNorRead)
{
    SessionDiagnosticsStore store;
    store.reset(NOW - 1000);
    store.record_stall(900, NOW - 10);
    try {
        auto locked = store.lock();
        ASSERT_TRUE(locked.has_value());
        (*locked)->stalls.clear();
        // Leaving the scope by this exception while the guard is held poisons the store. From then
        // on locks yield nothing, and later resets, heartbeats and stalls leave no trace in what
        // copied returns.
        throw std::runtime_error("a thread failed while holding the record");
    } catch (std::runtime_error const&) {
    }
    EXPECT_FALSE(store.lock().has_value());
    store.reset(NOW);
    store.record_heartbeat(NOW);
    store.record_stall(600, NOW);
    auto const record = copied(store);
    EXPECT_FALSE(record.session_start.has_value());
    EXPECT_FALSE(record.update_heartbeat.has_value());
    EXPECT_TRUE(record.stalls.empty());
    auto const line = format_session_summary("r", record, pilot(NOW), NOW, UNIX);
    EXPECT_NE(line.find("| up ?, "), std::string::npos) << line;

    // A scope left normally does not poison.
    SessionDiagnosticsStore healthy;
    {
        auto locked = healthy.lock();
        ASSERT_TRUE(locked.has_value());
    }
    EXPECT_TRUE(healthy.lock().has_value());
}

TEST(SessionDiagnostics, TheProcessRecordFeedsTheSummaryOfAConnection)
{
    reset_session_diagnostics();
    record_update_heartbeat();
    record_update_stall(700);
    ASSERT_TRUE(lock_session_diagnostics().has_value());
    {
        auto locked = lock_session_diagnostics();
        ASSERT_TRUE(locked.has_value());
        EXPECT_TRUE((*locked)->session_start.has_value());
        EXPECT_EQ((*locked)->stalls.size(), 1u);
    }

    // An offline connection has no name and no packets yet, so the summary shows an empty name and
    // 0 pkts, while the process record supplies the uptime and the 700-tick stall.
    Connection connection(Transport::offline(), base::monotonic_ms());
    auto const line = session_diagnostics_summary("Failed", connection);
    EXPECT_TRUE(line.starts_with("Failed | as  | up ")) << line;
    EXPECT_NE(line.find(", 0 pkts in, last packet "), std::string::npos) << line;
    EXPECT_NE(line.find("| update loop: 7s stall ended "), std::string::npos) << line;
    EXPECT_NE(line.find(" | tab: no visibility data | unix "), std::string::npos) << line;
    EXPECT_EQ(line.find("unix ?"), std::string::npos) << line;
}

}
}
