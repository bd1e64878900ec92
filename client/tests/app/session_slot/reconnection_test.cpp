// The way back of a lost session: the tries' growing pauses and their bound, each try's deadline, the returns the
// zone ends again before they last, the screen's lines, and the session slot driving them with a test host: a
// session without a sign-in form connects again until a return lasts or the last try fails (the ended screen then
// says why), a crash of the simulation ends it at any moment, Escape then Q quits in every state of the way back,
// and one with a form goes back to it with the reason; and the program's own session, coming back again and again to
// a zone that restarts with new files, holding no more after each return than after its first start.
#include "app/app_fakes.h"
#include "base/game_time.h"
#include "drawing/renderer_seams.h"
#include "session/weapon_events.h"
#include "session_slot/reconnection.h"
#include "support/allocation_counter.h"
#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_zone/furnished_arena.h"
#include "support/test_zone/shared_arena.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quellix::app {
namespace {

using sim_host::sim_event::ConnectionLost;
using sim_host::sim_event::Reconnected;
using sim_host::sim_event::ReconnectFailed;
using test::AppRig;

// What a step reports of a lost connection: its error, diagnostics report, whether the session had played, whether
// the simulation crashed, and the arena the pilot was in.
ConnectionLost lost(std::string error, std::string report, bool mid_session, bool crashed = false,
    std::optional<std::string> arena = std::nullopt)
{
    return ConnectionLost { std::move(error), std::move(report), mid_session, crashed, std::move(arena) };
}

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

TEST(Reconnection, EachTryHasADeadlineOfItsOwn)
{
    Reconnection way_back(CLOSED, "127.0.0.1:5000", 0.0);
    EXPECT_FALSE(way_back.try_overdue(100000.0)) << "no try under way while the pause runs";
    ASSERT_TRUE(way_back.take_due_try(1000.0));
    EXPECT_FALSE(way_back.try_overdue(1000.0 + TRY_DEADLINE_MS - 1.0));
    EXPECT_TRUE(way_back.try_overdue(1000.0 + TRY_DEADLINE_MS));
    ASSERT_TRUE(way_back.try_failed("not back in the arena within 30 s", 1000.0 + TRY_DEADLINE_MS));
    EXPECT_FALSE(way_back.try_overdue(1000.0 + 3 * TRY_DEADLINE_MS)) << "the next try waits for its pause";
    ASSERT_TRUE(way_back.take_due_try(1000.0 + TRY_DEADLINE_MS + reconnect_pause_ms(2)));
    EXPECT_FALSE(way_back.try_overdue(1000.0 + 2 * TRY_DEADLINE_MS + reconnect_pause_ms(2) - 1.0))
        << "counted from its own start";
    way_back.returned(1000.0 + TRY_DEADLINE_MS + reconnect_pause_ms(2) + 5000.0);
    EXPECT_FALSE(way_back.try_overdue(1.0e9)) << "back: no try under way";
}

TEST(Reconnection, AReturnTheZoneEndsWithinAMinuteCountsAgainstTheTries)
{
    Reconnection way_back(CLOSED, "127.0.0.1:5000", 0.0);
    double now = 0.0;
    for (uint32_t attempt = 1; attempt <= RECONNECT_TRIES; ++attempt) {
        SCOPED_TRACE(attempt);
        now += reconnect_pause_ms(attempt);
        ASSERT_TRUE(way_back.take_due_try(now));
        now += 2000.0;
        way_back.returned(now);
        EXPECT_TRUE(way_back.back());
        EXPECT_TRUE(way_back.notice(now).empty()) << "nothing over the arena once the pilot is back";
        EXPECT_FALSE(way_back.return_lasted(now + RETURN_LASTS_MS - 1.0));
        now += 3000.0;
        EXPECT_EQ(way_back.lost_again("The zone closed the connection", now), attempt < RECONNECT_TRIES)
            << "false after the last";
        if (attempt < RECONNECT_TRIES) {
            EXPECT_EQ(way_back.attempt(), attempt + 1);
            EXPECT_EQ(way_back.notice(now)[2], "Last try: back for 3 s, then the zone ended the session again");
        }
    }
    EXPECT_EQ(way_back.gave_up_text(),
        "Connection lost: The zone closed the connection\nThe zone kept ending the session: it ended 5 returns to "
        "127.0.0.1:5000 within a minute");

    // A return that lasts ends the way back: the next loss starts a fresh count (the slot makes a new one).
    Reconnection lasting(CLOSED, "127.0.0.1:5000", 0.0);
    ASSERT_TRUE(lasting.take_due_try(1000.0));
    lasting.returned(2000.0);
    EXPECT_TRUE(lasting.return_lasted(2000.0 + RETURN_LASTS_MS));

    // The last try failing to connect after short returns says why it failed, not that the zone ended it.
    Reconnection mixed(CLOSED, "127.0.0.1:5000", 0.0);
    now = 0.0;
    for (uint32_t attempt = 1; attempt <= RECONNECT_TRIES; ++attempt) {
        now += reconnect_pause_ms(attempt);
        ASSERT_TRUE(mixed.take_due_try(now));
        now += 1000.0;
        if (attempt < RECONNECT_TRIES) {
            mixed.returned(now - 500.0);
            ASSERT_TRUE(mixed.lost_again(SILENT, now));
        } else {
            EXPECT_FALSE(mixed.try_failed("Connection refused", now));
        }
    }
    EXPECT_EQ(mixed.gave_up_text(),
        "Connection lost: No data received (timeout)\nCould not reconnect to 127.0.0.1:5000 in 5 tries: Connection "
        "refused");
}

TEST(Reconnection, TheEndedScreenSaysHowToLeave)
{
    struct Case {
        char const* message;
        std::vector<std::string_view> lines;
    };
    Case const cases[] = {
        { "no address found for nowhere", { "no address found for nowhere", "Escape quits" } },
        { "Connection lost: x\nCould not reconnect", { "Connection lost: x", "Could not reconnect", "Escape quits" } },
        { "", { "Escape quits" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ended_screen_lines(c.message), c.lines);
    }
}

TEST(Reconnection, LongScreenLinesBreakAtTheirSpacesToTheWindowsWidth)
{
    struct Case {
        char const* what;
        std::vector<std::string_view> lines;
        /// Characters of font 1 the window is wide: 630 and 320 pixels hold 78 and 40.
        std::size_t columns;
        std::vector<std::string_view> shown;
    };
    Case const cases[] = {
        { "the give-up text in a 630-pixel window",
            { "Connection lost: The zone closed the connection",
                "Could not reconnect to 127.0.0.1:5000 in 5 tries: not back in the arena within 30 s", "Escape quits" },
            78,
            { "Connection lost: The zone closed the connection",
                "Could not reconnect to 127.0.0.1:5000 in 5 tries: not back in the arena within", "30 s",
                "Escape quits" } },
        { "a failed first connection in a 320-pixel window",
            { "Could not connect to the zone at 127.0.0.1:5000", "Connection refused",
                "Is the zone running? If not, start the client again once it is." },
            40,
            { "Could not connect to the zone at", "127.0.0.1:5000", "Connection refused",
                "Is the zone running? If not, start the", "client again once it is." } },
        { "a word longer than the window is cut at a character, never inside one",
            { "host \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" }, 4,
            { "host", "\xc3\xa9", "\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9" } },
        { "a line that fits, and an empty one, stay as they are", { "fits", "" }, 4, { "fits", "" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wrap_screen_lines(c.lines, c.columns), c.shown);
    }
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
    /// `prepare_host` sets the session's host's answers before its first frame.
    explicit LostRig(LaunchConfig launch, std::function<void(test::TestHost&)> prepare_host = {})
        : AppRig(std::move(launch))
    {
        sessions->prepare_host = std::move(prepare_host);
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
    /// Frames `step_ms` apart until the session has ended or `limit_ms` has passed.
    void run_until_ended(double limit_ms, double step_ms)
    {
        for (double end = clock.now_ms() + limit_ms; session() != nullptr && clock.now_ms() < end;) {
            clock.advance_ms(step_ms);
            event(window_event::RedrawRequested {});
        }
    }
    /// The tries asked of the host, which may be gone with its session.
    std::size_t tries() const { return test::lines_starting_with(*calls, "reconnect ").size(); }
    std::string ended_text()
    {
        auto const* ended = std::get_if<slot::Ended>(&state().session);
        return ended ? ended->message : "(not ended)";
    }

    std::shared_ptr<std::vector<std::string>> calls;
};

TEST(ReconnectingSession, WithoutAFormTheSessionConnectsAgainUntilATryTakesItsPlace)
{
    test::LogCapture log;
    LostRig rig(command_line_launch());
    ASSERT_NE(rig.session(), nullptr);
    rig.report(lost(CLOSED, "the report", true));
    rig.frame();
    ASSERT_NE(rig.session(), nullptr) << "kept";
    ASSERT_TRUE(rig.session()->reconnection.has_value());
    EXPECT_EQ(rig.session()->reconnection->address(), "127.0.0.1:5000");
    EXPECT_EQ(log.count("quellix", "Connection dropped mid-session: the report"), 1u);

    // The lost client says so at every step meanwhile: nothing starts again.
    rig.report(lost(CLOSED, "again", true));
    rig.run(900.0);
    EXPECT_EQ(rig.tries(), 0u) << "the first try waits its pause";
    rig.report(lost(CLOSED, "again", true));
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

    // The old client's last loss and the new client's arrival in one batch: back in the game, the lines gone.
    rig.report(lost(CLOSED, "again", true));
    rig.report(Reconnected {});
    rig.frame();
    ASSERT_NE(rig.session(), nullptr);
    ASSERT_TRUE(rig.session()->reconnection.has_value());
    EXPECT_TRUE(rig.session()->reconnection->back());
    EXPECT_TRUE(rig.session()->reconnection->notice(rig.clock.now_ms()).empty());
    rig.run(20000.0);
    EXPECT_EQ(rig.tries(), 2u);

    // A loss of the new client once the return has lasted starts the way back afresh.
    rig.run(RETURN_LASTS_MS);
    rig.report(Reconnected {});
    rig.report(lost(SILENT, "later", true));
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
        rig.report(lost(CLOSED, "report", true));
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
        ConnectionLost loss;
        /// Where the player is afterwards: the form's notice, or the ended screen's text.
        char const* form_notice;
        char const* ended;
    };
    Case const cases[] = {
        { "started from the sign-in form: back to it with the reason", true, lost(CLOSED, "report", true),
            "lost The zone closed the connection", nullptr },
        { "the simulation crashed", false,
            lost(std::string(sim_host::SIMULATION_CRASHED_ERROR), "the crash report", true, true), nullptr,
            "the simulation stopped after a crash" },
        { "it never played", false, lost(SILENT, "report", false), nullptr,
            "Could not connect to the zone at 127.0.0.1:5000\nNo data received (timeout)\nIs the zone running? If "
            "not, start the client again once it is." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchConfig launch = command_line_launch();
        launch.show_connect_form = c.form;
        LostRig rig(launch);
        ASSERT_NE(rig.session(), nullptr);
        rig.report(c.loss);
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

TEST(ReconnectingSession, AZoneThatEndsEveryReturnEndsTheSessionAfterFiveReturns)
{
    test::LogCapture log;
    LostRig rig(command_line_launch());
    rig.report(lost(CLOSED, "report", true));
    rig.frame();
    for (uint32_t attempt = 1; attempt <= RECONNECT_TRIES; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_NE(rig.session(), nullptr);
        rig.run(reconnect_pause_ms(attempt) + 20.0);
        ASSERT_EQ(rig.tries(), attempt);
        rig.report(Reconnected {});
        rig.frame();
        ASSERT_TRUE(rig.session()->reconnection.has_value()) << "watched until the return lasts";
        EXPECT_TRUE(rig.session()->reconnection->back());
        rig.run(3000.0);
        rig.report(lost(CLOSED, "ordered off again", true));
        rig.frame();
    }
    EXPECT_EQ(rig.ended_text(),
        "Connection lost: The zone closed the connection\nThe zone kept ending the session: it ended 5 returns to "
        "127.0.0.1:5000 within a minute");
    EXPECT_EQ(rig.tries(), RECONNECT_TRIES);
    EXPECT_EQ(log.count("quellix", "Reconnected to 127.0.0.1:5000 at attempt 5 of 5"), 1u);
}

TEST(ReconnectingSession, AReturnThatLastsStartsTheTriesAfresh)
{
    test::LogCapture log;
    LostRig rig(command_line_launch());
    rig.report(lost(CLOSED, "report", true));
    rig.frame();
    rig.run(reconnect_pause_ms(1) + 20.0);
    rig.report(ReconnectFailed { "Connection refused" });
    rig.frame();
    rig.run(reconnect_pause_ms(2) + 20.0);
    ASSERT_EQ(rig.tries(), 2u);
    rig.report(Reconnected {});
    rig.frame();
    rig.run(RETURN_LASTS_MS - 100.0);
    ASSERT_TRUE(rig.session()->reconnection.has_value());
    rig.run(200.0);
    EXPECT_FALSE(rig.session()->reconnection.has_value());
    EXPECT_EQ(
        log.count("quellix", "The return to 127.0.0.1:5000 has lasted: a later loss starts with a first try again"),
        1u);

    rig.report(lost(SILENT, "later", true));
    rig.frame();
    ASSERT_TRUE(rig.session()->reconnection.has_value());
    EXPECT_EQ(rig.session()->reconnection->attempt(), 1u);
    EXPECT_EQ(
        rig.session()->reconnection->notice(rig.clock.now_ms())[0], "Connection lost: No data received (timeout)");
}

TEST(ReconnectingSession, ATryWhoseZoneNeverLetsThePilotInFailsAtItsDeadlineAndTheSessionEnds)
{
    LostRig rig(command_line_launch());
    rig.report(lost(CLOSED, "report", true));
    rig.frame();
    double const lost_ms = rig.clock.now_ms();
    // No try ever answers: the zone took each connection and never let the pilot into the arena.
    rig.run_until_ended(400000.0, 250.0);
    EXPECT_EQ(rig.ended_text(),
        "Connection lost: The zone closed the connection\nCould not reconnect to 127.0.0.1:5000 in 5 tries: not back "
        "in "
        "the arena within 30 s");
    double pauses = 0.0;
    for (uint32_t attempt = 1; attempt <= RECONNECT_TRIES; ++attempt)
        pauses += reconnect_pause_ms(attempt);
    EXPECT_LE(rig.clock.now_ms() - lost_ms, pauses + RECONNECT_TRIES * (TRY_DEADLINE_MS + 250.0));
    EXPECT_EQ(rig.tries(), RECONNECT_TRIES);
    EXPECT_EQ(test::lines_starting_with(*rig.calls, "abandon").size(), RECONNECT_TRIES)
        << "each overdue try's client is let go";
}

TEST(ReconnectingSession, TheFirstConnectionHasATrysDeadlineUntilThePilotIsInTheArena)
{
    struct Case {
        char const* what;
        bool tutorial;
        /// When the World first shows the pilot in the arena, from the start; none: never.
        std::optional<double> enters_ms;
        bool ends;
    };
    Case const cases[] = {
        { "never let in: ended at the deadline, the zone told goodbye", false, std::nullopt, true },
        { "let in just before the deadline: plays on past it", false, TRY_DEADLINE_MS - 500.0, false },
        { "the offline tutorial has no zone to wait for", true, std::nullopt, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        LaunchConfig launch = command_line_launch();
        launch.tutorial = c.tutorial;
        LostRig rig(
            launch, [](test::TestHost& host) { host.builder.phase(net::ConnectionPhase::EncryptionHandshake); });
        ASSERT_NE(rig.session(), nullptr);
        double const started = rig.clock.now_ms();
        for (double at = 0.0; at < 2 * TRY_DEADLINE_MS && rig.session() != nullptr; at = rig.clock.now_ms() - started) {
            // An arena change later leaves the arena for a while: only the first entry is watched.
            if (c.enters_ms && at >= *c.enters_ms)
                rig.host().builder.phase(
                    at < *c.enters_ms + 1000.0 ? net::ConnectionPhase::Playing : net::ConnectionPhase::MapDownload);
            rig.clock.advance_ms(100.0);
            rig.event(window_event::RedrawRequested {});
        }
        if (!c.ends) {
            EXPECT_NE(rig.session(), nullptr);
            continue;
        }
        EXPECT_EQ(rig.ended_text(),
            "Could not connect to the zone at 127.0.0.1:5000\nThe zone did not let the pilot into the arena within 30 "
            "s\nIs the zone running? If not, start the client again once it is.");
        EXPECT_LE(rig.clock.now_ms() - started, TRY_DEADLINE_MS + 100.0);
        EXPECT_EQ(test::lines_starting_with(*rig.calls, "shutdown").size(), 1u);
    }
}

TEST(ReconnectingSession, ACrashOfTheSimulationEndsTheWayBackAtAnyMoment)
{
    enum class Moment : uint8_t { Countdown, Try, Back };
    struct Case {
        char const* what;
        Moment moment;
    };
    Case const cases[] = {
        { "while the pause before a try runs", Moment::Countdown },
        { "while a try is under way", Moment::Try },
        { "back, before the return lasted", Moment::Back },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        LostRig rig(command_line_launch());
        rig.report(lost(CLOSED, "report", true));
        rig.frame();
        if (c.moment != Moment::Countdown)
            rig.run(reconnect_pause_ms(1) + 20.0);
        if (c.moment == Moment::Back) {
            rig.report(Reconnected {});
            rig.frame();
        }
        std::size_t const tries = rig.tries();
        // The crash comes after the lost client's own report in the same batch: it still ends the session.
        rig.report(lost(CLOSED, "report", true));
        rig.report(lost(std::string(sim_host::SIMULATION_CRASHED_ERROR), "the crash report", true, true));
        rig.frame();
        EXPECT_EQ(rig.ended_text(), "the simulation stopped after a crash");
        rig.run(40000.0);
        EXPECT_EQ(rig.tries(), tries) << "no try goes to the dead simulation";
    }
}

TEST(ReconnectingSession, EscapeThenQQuitsInEveryStateOfTheWayBack)
{
    enum class Moment : uint8_t { Countdown, Try, Ended };
    struct Case {
        char const* what;
        Moment moment;
    };
    Case const cases[] = {
        { "during the countdown", Moment::Countdown },
        { "during a try", Moment::Try },
        { "on the ended screen", Moment::Ended },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        LostRig rig(command_line_launch());
        // A simulation that answers nothing (stuck, or gone): the keys must not wait on it.
        rig.host().answers = false;
        rig.host().connects = c.moment != Moment::Ended;
        rig.report(lost(CLOSED, "report", true));
        rig.frame();
        if (c.moment == Moment::Try)
            rig.run(reconnect_pause_ms(1) + 20.0);
        if (c.moment == Moment::Ended)
            rig.run_until_ended(100000.0, 250.0);
        ASSERT_EQ(c.moment == Moment::Ended, std::holds_alternative<slot::Ended>(rig.state().session));
        rig.key(input::KeyCode::Escape);
        rig.key(input::KeyCode::Escape, false);
        rig.frame();
        rig.key(input::KeyCode::KeyQ);
        EXPECT_TRUE(rig.loop.exited);
    }
}

TEST(ReconnectingSession, ASignInSessionLostAfterItPlayedGoesBackToItsArenaAtTheNextStart)
{
    LaunchConfig launch = command_line_launch();
    launch.show_connect_form = true;
    LostRig rig(launch);
    ASSERT_NE(rig.session(), nullptr);
    rig.report(lost(CLOSED, "report", true, false, "duel"));
    rig.frame();
    ASSERT_TRUE(std::holds_alternative<slot::AwaitingSignIn>(rig.state().session));
    EXPECT_EQ(rig.form->calls.back(), "lost The zone closed the connection");

    rig.form->credentials = std::pair<std::string, std::string> { "Pilot", "token" };
    rig.frame();
    rig.finish_connecting();
    ASSERT_NE(rig.session(), nullptr);
    // Lost before it played: the form says it could not connect, and the next start asks for any public arena.
    rig.report(lost(SILENT, "report", false, false, "duel"));
    rig.frame();
    EXPECT_EQ(rig.form->calls.back(), "failed No data received (timeout)");
    rig.form->credentials = std::pair<std::string, std::string> { "Pilot", "token" };
    rig.frame();
    rig.finish_connecting();
    EXPECT_EQ(
        rig.sessions->arenas_asked, (std::vector<std::optional<std::string>> { std::nullopt, "duel", std::nullopt }));
}

// The test zone's furnished arena (a map with its tileset, archives of pictures, a crowd with banners, chat), which
// restarts with another edition of its files when told to, and the scratch data folder its files are cached in.
struct FurnishedZone {
    FurnishedZone()
    {
        env.set("APPDATA", (root.path() / "appdata").string());
        env.set("XDG_DATA_HOME", (root.path() / "data").string());
        options.furnished = true;
        zone.emplace(options);
        options.ports = { zone->port(0), zone->port(1) };
    }
    LaunchConfig launch() const
    {
        LaunchConfig config = command_line_launch();
        config.host = "127.0.0.1";
        config.port = options.ports[0];
        return config;
    }

    test::TempDir root;
    test::EnvGuard env;
    test::SharedArenaOptions options;
    std::optional<test::SharedArena> zone;
};

Seams classic_art()
{
    Seams parts;
    parts.sheets = std::make_shared<RendererSheets>(QUELLIX_CLASSIC_SHEETS_DIR);
    return parts;
}

// The program's own session against the furnished zone, run inline on the test's clock and drawn on a CPU frame: it
// comes back by itself after each restart of the zone.
struct ReturningRig : FurnishedZone, AppRig {
    ReturningRig()
        : AppRig(launch(), classic_art(), std::make_shared<test::InlineZoneSessions>(clock))
    {
        prepare_renderer = [this](test::FakeRenderer& made) { cpu.attach(made); };
        resume();
        // The classic sheets load on a worker, in a few seconds at most.
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::holds_alternative<slot::Loading>(state().session) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame();
        }
    }

    Session* session() { return active_session(state().session); }
    /// One frame of the application, then the zone's pass over what the client sent; the session start's connect
    /// worker is waited for.
    void frame()
    {
        AppRig::frame();
        finish_connecting();
        if (zone)
            zone->serve(clock.now_ms());
    }
    /// Frames until `done` holds, at most `limit_ms` on the clock.
    bool frames_until(std::function<bool()> const& done, double limit_ms)
    {
        for (double end = clock.now_ms() + limit_ms; !done();) {
            if (clock.now_ms() >= end)
                return false;
            frame();
        }
        return true;
    }
    /// The session plays in the arena of the zone's current edition, a second on (its banners and lines in), the
    /// view having made every picture of that edition's archives.
    bool playing_this_edition()
    {
        std::string const mark = "p" + std::to_string(options.edition) + "_";
        auto const settled = [&] {
            auto* active = session();
            if (active == nullptr || (active->reconnection && !active->reconnection->back()))
                return false;
            if (active->host->world().connection.phase != net::ConnectionPhase::Playing)
                return false;
            auto const& made = cpu.frame.lvz_textures().handled_files;
            return std::count_if(made.begin(), made.end(), [&](std::string const& name) {
                return name.starts_with(mark);
            }) == static_cast<std::ptrdiff_t>(test::FURNISHED_ARCHIVES * test::FURNISHED_PICTURES);
        };
        if (!frames_until(settled, 30'000.0))
            return false;
        double const until = clock.now_ms() + 1000.0;
        return frames_until([&] { return clock.now_ms() >= until; }, 2000.0) && settled();
    }
    /// The zone goes away, its ports closed, until the session has noticed, and comes back with its next edition,
    /// counting its ticks from its new start.
    bool restart_zone()
    {
        zone.reset();
        if (!frames_until(
                [&] { return session() && session()->reconnection && !session()->reconnection->back(); }, 5000.0))
            return false;
        ++options.edition;
        options.clock_offset_ms = -clock.now_ms();
        zone.emplace(options);
        return true;
    }
    int textures_held() const { return cpu.textures.made - cpu.textures.released; }
    /// The map's markers that outlive the frame's World by more than any of its own: the last World's.
    std::size_t markers_of_another_world()
    {
        uint32_t const tick = session()->host->world().connection.tick;
        auto const& markers = cpu.frame.markers();
        return static_cast<std::size_t>(
            std::count_if(markers.begin(), markers.end(), [&](render::Marker const& marker) {
                return base::tick_diff(marker.expiry_tick, tick) > static_cast<int32_t>(session::MARKER_TICKS);
            }));
    }

    test::CpuFrame cpu;
};

TEST(ReconnectingSession, EachReturnLetsGoOfWhatTheLostSessionHeld)
{
    ReturningRig rig;
    ASSERT_TRUE(rig.playing_this_edition());
    int const held = rig.textures_held();
    ASSERT_FALSE(rig.cpu.frame.markers().empty()) << "the pilots on the radar";
    // What the first return settles (the caches the program fills once) is in by then.
    ASSERT_TRUE(rig.restart_zone());
    ASSERT_TRUE(rig.playing_this_edition());
    EXPECT_EQ(rig.textures_held(), held);
    EXPECT_EQ(rig.markers_of_another_world(), 0u);
    test::AllocationCounter counter;
    // The most returns in a row the way back makes, each ended by the zone before it lasted.
    for (uint32_t back = 2; back <= RECONNECT_TRIES; ++back) {
        SCOPED_TRACE(back);
        ASSERT_TRUE(rig.restart_zone());
        ASSERT_TRUE(rig.playing_this_edition());
        EXPECT_EQ(rig.session()->reconnection->attempt(), back);
        // The view drew this edition's pictures and banners, and let go of the last one's: the renderer holds as
        // many textures as after the first start.
        EXPECT_EQ(rig.textures_held(), held);
        EXPECT_EQ(
            rig.cpu.frame.lvz_textures().handled_files.size(), test::FURNISHED_ARCHIVES * test::FURNISHED_PICTURES);
        // The radar shows this World's pilots, prizes and bombs, none left where the last World had them.
        EXPECT_EQ(rig.markers_of_another_world(), 0u);
    }
    // A client the program kept would hold its map's grid alone (1 MiB), and its archives' pictures besides.
    EXPECT_LT(counter.held_bytes(), std::ptrdiff_t { 256 } << 10);
}

}
}
