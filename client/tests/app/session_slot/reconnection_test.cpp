// The way back of a lost session: the tries' growing pauses and their bound, the screen's lines, and the session
// slot driving them with a test host: a session without a sign-in form connects again until a try takes its place
// or the last one fails (the ended screen then says why), one with a form goes back to it with the reason.
#include "app/app_fakes.h"
#include "session_slot/reconnection.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellix::app {
namespace {

using sim_host::sim_event::ConnectionLost;
using sim_host::sim_event::Reconnected;
using sim_host::sim_event::ReconnectFailed;
using test::AppRig;

constexpr char const* CLOSED = "The zone closed the connection";
constexpr char const* SILENT = "No data received (timeout)";

TEST(Reconnection, TriesWaitGrowingPausesAndAreBounded)
{
    EXPECT_EQ(RECONNECT_TRIES, 5u);
    std::vector<double> pauses;
    for (uint32_t attempt = 1; attempt <= RECONNECT_TRIES + 1; ++attempt)
        pauses.push_back(reconnect_pause_ms(attempt));
    EXPECT_EQ(pauses, (std::vector<double> { 1000.0, 2000.0, 4000.0, 8000.0, 16000.0, 16000.0 }));

    Reconnection way_back(CLOSED, "127.0.0.1:5000", 0.0);
    double now = 0.0;
    for (uint32_t attempt = 1; attempt <= RECONNECT_TRIES; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(way_back.trying());
        EXPECT_FALSE(way_back.take_due_try(now + reconnect_pause_ms(attempt) - 1.0)) << "not before its pause";
        now += reconnect_pause_ms(attempt);
        EXPECT_TRUE(way_back.take_due_try(now));
        EXPECT_FALSE(way_back.take_due_try(now + 100000.0)) << "one try at a time";
        EXPECT_TRUE(way_back.trying());
        EXPECT_EQ(way_back.attempt(), attempt);
        EXPECT_EQ(way_back.try_failed(SILENT, now), attempt < RECONNECT_TRIES) << "false after the last";
    }
    EXPECT_EQ(way_back.gave_up_text(),
        "Connection lost: The zone closed the connection\nCould not reconnect to 127.0.0.1:5000 in 5 tries: "
        "No data received (timeout)");
}

TEST(Reconnection, TheScreenSaysWhyTheTryTheAddressAndHowToLeave)
{
    Reconnection way_back(CLOSED, "[::1]:5000", 0.0);
    EXPECT_EQ(way_back.notice(0.0),
        (std::vector<std::string> { "Connection lost: The zone closed the connection",
            "Reconnecting to [::1]:5000 in 1 s (attempt 1 of 5)", "Escape then Q quits" }));
    ASSERT_TRUE(way_back.take_due_try(1000.0));
    EXPECT_EQ(way_back.notice(1500.0)[1], "Reconnecting to [::1]:5000 (attempt 1 of 5)");
    ASSERT_TRUE(way_back.try_failed("Connection refused", 2000.0));
    EXPECT_EQ(way_back.notice(2000.0),
        (std::vector<std::string> { "Connection lost: The zone closed the connection",
            "Reconnecting to [::1]:5000 in 2 s (attempt 2 of 5)", "Last try: Connection refused",
            "Escape then Q quits" }));
    EXPECT_EQ(way_back.notice(3999.0)[1], "Reconnecting to [::1]:5000 in 1 s (attempt 2 of 5)") << "rounded up";
}

LaunchConfig command_line_launch()
{
    LaunchConfig launch;
    launch.username = "tester";
    launch.password = "secret";
    return launch;
}

// The application in a session started with `launch`, its frames 16 ms apart.
struct LostRig : AppRig {
    explicit LostRig(LaunchConfig launch)
        : AppRig(std::move(launch))
    {
        resume();
        for (int i = 0; i < 20 && std::holds_alternative<slot::Loading>(state().session); ++i)
            frame();
        if (state().launch.show_connect_form) {
            form->credentials = std::pair<std::string, std::string> { "Pilot", "token" };
            frame();
        }
        finish_connecting();
        if (sessions->host)
            calls = sessions->host->calls;
    }
    Session* session() { return active_session(state().session); }
    /// What the next frame's step reports.
    void report(sim_host::SimEvent event) { host().events.push_back(std::move(event)); }
    /// Frames for `ms`.
    void run(double ms)
    {
        for (double end = clock.now_ms() + ms; clock.now_ms() < end;)
            frame();
    }
    /// The tries asked of the host, which may be gone with its session.
    std::size_t tries() const { return test::lines_starting_with(*calls, "reconnect ").size(); }

    std::shared_ptr<std::vector<std::string>> calls;
};

TEST(ReconnectingSession, WithoutAFormTheSessionConnectsAgainUntilATryTakesItsPlace)
{
    test::LogCapture log;
    LostRig rig(command_line_launch());
    ASSERT_NE(rig.session(), nullptr);
    rig.report(ConnectionLost { CLOSED, "the report", true });
    rig.frame();
    ASSERT_NE(rig.session(), nullptr) << "kept";
    ASSERT_TRUE(rig.session()->reconnection.has_value());
    EXPECT_EQ(rig.session()->reconnection->address(), "127.0.0.1:5000");
    EXPECT_EQ(log.count("quellix", "Connection dropped mid-session: the report"), 1u);

    // The lost client says so at every step meanwhile: nothing starts again.
    rig.report(ConnectionLost { CLOSED, "again", true });
    rig.run(900.0);
    EXPECT_EQ(rig.tries(), 0u) << "the first try waits its pause";
    rig.report(ConnectionLost { CLOSED, "again", true });
    rig.run(200.0);
    EXPECT_EQ(test::lines_starting_with(*rig.calls, "reconnect "), (std::vector<std::string> { "reconnect tester" }));
    EXPECT_EQ(log.count("quellix", "Reconnecting to 127.0.0.1:5000 (attempt 1 of 5)"), 1u);

    rig.report(ReconnectFailed { "Connection refused" });
    rig.frame();
    EXPECT_EQ(rig.session()->reconnection->attempt(), 2u);
    rig.run(1900.0);
    EXPECT_EQ(rig.tries(), 1u);
    rig.run(200.0);
    EXPECT_EQ(rig.tries(), 2u);

    // The old client's last loss and the new client's arrival in one batch: back in the game.
    rig.report(ConnectionLost { CLOSED, "again", true });
    rig.report(Reconnected {});
    rig.frame();
    ASSERT_NE(rig.session(), nullptr);
    EXPECT_FALSE(rig.session()->reconnection.has_value());
    rig.run(20000.0);
    EXPECT_EQ(rig.tries(), 2u);

    // A loss of the new client starts the way back afresh.
    rig.report(Reconnected {});
    rig.report(ConnectionLost { SILENT, "later", true });
    rig.frame();
    ASSERT_TRUE(rig.session()->reconnection.has_value());
    EXPECT_EQ(rig.session()->reconnection->attempt(), 1u);
}

TEST(ReconnectingSession, AfterTheLastFailedTryTheEndedScreenSaysWhy)
{
    struct Case {
        char const* what;
        /// connect_again could not start the tries.
        bool starts;
    };
    Case const cases[] = {
        { "the tries' answers fail", true },
        { "no try could even start", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        LostRig rig(command_line_launch());
        rig.host().connects = c.starts;
        rig.report(ConnectionLost { CLOSED, "report", true });
        rig.frame();
        for (uint32_t attempt = 1; attempt <= RECONNECT_TRIES; ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_NE(rig.session(), nullptr);
            rig.run(reconnect_pause_ms(attempt) + 20.0);
            EXPECT_EQ(rig.tries(), attempt);
            if (c.starts)
                rig.report(ReconnectFailed { SILENT });
            rig.frame();
        }
        auto const* ended = std::get_if<slot::Ended>(&rig.state().session);
        ASSERT_NE(ended, nullptr);
        EXPECT_EQ(ended->message,
            std::string("Connection lost: The zone closed the connection\nCould not reconnect to 127.0.0.1:5000 in 5 "
                        "tries: ")
                + (c.starts ? SILENT : "the connection could not be started"));
    }
}

TEST(ReconnectingSession, ASessionThatCannotComeBackEnds)
{
    struct Case {
        char const* what;
        bool form;
        ConnectionLost lost;
        /// Where the player is afterwards: the form's notice, or the ended screen's text.
        char const* form_notice;
        char const* ended;
    };
    Case const cases[] = {
        { "started from the sign-in form: back to it with the reason", true, { CLOSED, "report", true },
            "failed The zone closed the connection", nullptr },
        { "the simulation crashed", false,
            { std::string(sim_host::SIMULATION_CRASHED_ERROR), "the crash report", true }, nullptr,
            "the simulation stopped after a crash" },
        { "it never played", false, { SILENT, "report", false }, nullptr, SILENT },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchConfig launch = command_line_launch();
        launch.show_connect_form = c.form;
        LostRig rig(launch);
        ASSERT_NE(rig.session(), nullptr);
        rig.report(c.lost);
        rig.frame();
        rig.run(40000.0);
        EXPECT_EQ(rig.tries(), 0u);
        if (c.form_notice) {
            EXPECT_TRUE(std::holds_alternative<slot::AwaitingSignIn>(rig.state().session));
            EXPECT_EQ(rig.form->calls.back(), c.form_notice);
        } else {
            auto const* ended = std::get_if<slot::Ended>(&rig.state().session);
            ASSERT_NE(ended, nullptr);
            EXPECT_EQ(ended->message, c.ended);
        }
    }
}

}
}
