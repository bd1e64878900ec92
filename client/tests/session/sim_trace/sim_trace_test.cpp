// The simulation trace's file and rows, and the trace drive's timeline.
#include "net/packet/c2s.h"
#include "player/player.h"
#include "session/client.h"
#include "sim_input/sim_input.h"
#include "sim_trace/sim_trace.h"
#include "support/foreign_files.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/session_harness.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <csignal>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quellix::sim_trace {
namespace {

constexpr auto SHIP_REQUEST_PACKET = static_cast<uint8_t>(net::packet::ClientPacketType::ShipRequest);

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SimTrace, AMissingFolderMeansNoTrace)
{
    test::TempDir dir;
    test::ManualClock clock(5.0);
    auto const path = dir.path() / "missing" / "trace.csv";
    SimTrace trace(path.string(), clock);
    trace.write_step_row(1, 2, 3);
    trace.record_dispatch_latency(1.0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SimTrace, RowsFollowTheHeaderAndCommandsDoNotCount)
{
    test::TempDir dir;
    test::ManualClock clock(1234.5);
    auto const path = dir.path() / "trace.csv";
    {
        SimTrace trace(path.string(), clock);
        // The header is there as soon as the trace is.
        ASSERT_EQ(read_file(path), SIM_TRACE_HEADER);
        trace.record_dispatch_latency(0.25);
        trace.write_step_row(1, 2, 30);
        clock.advance_ms(10.0);
        trace.write_step_row(0, 0, 31);
        // Written at once: nothing waits for the trace to close.
        EXPECT_EQ(read_file(path),
            "pass,t_ms,ticks,packets_sent,rtt_ms\n"
            "cmd,1234.500,0.250,\n"
            "0,1234.500,1,2,30\n"
            "1,1244.500,0,0,31\n");
    }
}

TEST(SimTrace, TheTraceIsItsOwnersOnly)
{
    // Whatever the umask lets other files be, and also a trace an earlier run left readable to everybody.
    test::UmaskGuard permissive(0);
    test::TempDir dir;
    test::ManualClock clock(1.0);
    auto const fresh = dir.path() / "fresh.csv";
    auto const earlier = dir.path() / "earlier.csv";
    test::write_text_file(earlier, "earlier run\n");
    ::chmod(earlier.c_str(), 0666);
    for (auto const& path : { fresh, earlier }) {
        SCOPED_TRACE(path.string());
        SimTrace trace(path.string(), clock);
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(test::permission_bits(path.c_str()), 0600);
        EXPECT_EQ(read_file(path), "pass,t_ms,ticks,packets_sent,rtt_ms\n");
    }
}

// The simulation is never held nor ended by the trace's reader: on a pipe whose reader stops reading, the steps go
// on and their rows are left out; on one whose reader has gone, the trace stops after one line in the log. What the
// reader took is whole rows, in order.
TEST(SimTrace, APipeWhoseReaderStopsOrLeavesNeverHoldsOrEndsTheSimulation)
{
    struct Case {
        char const* what;
        bool leaves;
        std::string_view said;
    };
    Case const cases[] = {
        { "a reader that stops reading", false,
            "is not read as fast as it is written: rows are left out until its reader catches up" },
        { "a reader that leaves", true, "is no longer read (its reader has gone): nothing more is written to it" },
    };
    // More than ten times what the pipe holds.
    constexpr uint32_t STEPS = 2'000;
    constexpr uint32_t READ_UNTIL = 100;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::ReadPipe pipe(dir.path() / "trace.fifo");
        test::ManualClock clock(10.0);
        test::LogCapture log;
        std::string got;
        {
            SimTrace trace(pipe.path().string(), clock);
            for (uint32_t step = 0; step < STEPS; ++step) {
                trace.write_step_row(1, 2, 30);
                clock.advance_ms(10.0);
                if (step < READ_UNTIL)
                    got += pipe.drain();
                else if (step == READ_UNTIL && c.leaves)
                    pipe.leave();
            }
            got += pipe.drain();
        }
        sigset_t pending;
        sigemptyset(&pending);
        ASSERT_EQ(::sigpending(&pending), 0);
        EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
        ASSERT_TRUE(got.starts_with(SIM_TRACE_HEADER));
        std::istringstream rows(got.substr(SIM_TRACE_HEADER.size()));
        uint64_t expected_pass = 0;
        for (std::string line; std::getline(rows, line);) {
            SCOPED_TRACE(line);
            auto const pass = std::stoull(line.substr(0, line.find(',')));
            EXPECT_EQ(line, fmt::format("{},{:.3f},1,2,30", pass, 10.0 + static_cast<double>(pass) * 10.0));
            EXPECT_GE(pass, expected_pass);
            expected_pass = pass + 1;
        }
        EXPECT_GE(expected_pass, uint64_t { READ_UNTIL }) << "every row while it read";
        EXPECT_LT(expected_pass, uint64_t { STEPS }) << "the last rows never reached the reader";
        EXPECT_EQ(log.count("quellix::platform", fmt::format("The trace {} {}", pipe.path().string(), c.said)), 1u);
    }
}

TEST(SimTrace, DriveModes)
{
    EXPECT_EQ(parse_drive_mode("pan"), DriveMode::Pan);
    EXPECT_EQ(parse_drive_mode("fly"), DriveMode::Fly);
    EXPECT_EQ(parse_drive_mode("Fly"), DriveMode::None);
    EXPECT_EQ(parse_drive_mode(std::nullopt), DriveMode::None);
}

TEST(TraceDrive, FlyAsksForAShipOnceAndThrustsFromThreeSecondsForTheThrustTime)
{
    // A spectator on the test zone, whose ship requests the zone reads back.
    test::SessionHarness session;
    ASSERT_TRUE(session.log_in());
    auto& client = session.client();
    sim_input::SimInput input;
    TraceDrive drive(DriveMode::Fly, 2.0);
    // No own player yet: nothing happens, and the drive's clock has not started.
    drive.apply(client, input, 9'000.0);
    EXPECT_EQ(input.actions.actions.held, 0u);

    session.enter_playing(arena_settings::SPECTATOR_SHIP, arena_settings::ArenaSettings {}, { 512'000, 512'000 });
    client.connection.set_own_player(test::HARNESS_OWN_ID, "Pilot");
    std::size_t const mark = session.sent().size();
    auto const requests = [&] {
        (void)session.step();
        return session.sent_of_type(SHIP_REQUEST_PACKET, mark);
    };

    auto const forward = input::action_bit(input::InputAction::MoveForward);
    struct Moment {
        double t_s;
        bool thrust;
        std::size_t requests;
    };
    constexpr Moment moments[] = {
        { 0.0, false, 0 },
        { 0.99, false, 0 },
        { 1.0, false, 1 },
        { 2.5, false, 1 },
        { 3.0, true, 1 },
        { 4.99, true, 1 },
        { 5.0, false, 1 },
        { 9.0, false, 1 },
    };
    for (auto const& m : moments) {
        SCOPED_TRACE(m.t_s);
        drive.apply(client, input, 20'000.0 + m.t_s * 1000.0);
        EXPECT_EQ((input.actions.actions.held & forward) != 0, m.thrust);
        EXPECT_EQ(input.actions.actions.effective, input.actions.actions.held);
        EXPECT_EQ(requests().size(), m.requests);
    }
    // The wire's ship numbers count from 0: ship 1 is 0.
    EXPECT_EQ(requests().at(0), (std::vector<uint8_t> { SHIP_REQUEST_PACKET, 0 }));
}

}
}
