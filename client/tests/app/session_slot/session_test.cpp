/*
 * Drives the application's session slot through its states (Loading, AwaitingSignIn, Connecting,
 * Active, Ended) with fakes, then reads the slot after each event. An AppRig or SessionRig
 * supplies a hand-moved clock, a fake loop, host, renderer, form, session starter and config
 * store, and each test pushes redraws, wake ticks, keys or host events into it. The usual order is
 * resume, frames until loading ends, then finish_connecting so the connect worker's answer lands.
 * The checks read the recorded host calls, config writes, sound frames and captured log lines. The
 * persistence tests also drive ConfigKeeper directly, and the launch-environment tests check how
 * environment variables become LaunchEnvironment fields.
 */
#include "app/app_fakes.h"
#include "drawing/renderer_seams.h"
#include "input/key_map.h"
#include "menu_models/menu_models.h"
#include "persistence/persisted_files.h"
#include "render/animations.h"
#include "render/game_sprites.h"
#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quellix::app {
namespace {

using input::KeyCode;
using test::AppRig;

// A launch with a name and a password, so loading goes on to Connecting without the sign-in form;
// the session starter is expected to see the name "tester".
LaunchConfig developer_launch()
{
    LaunchConfig launch;
    launch.username = "tester";
    launch.password = "secret";
    return launch;
}

// A launch that asks for the sign-in form, so loading ends in AwaitingSignIn and the credentials
// come from rig.form on a later redraw.
LaunchConfig form_launch()
{
    LaunchConfig launch;
    launch.show_connect_form = true;
    return launch;
}

// Frames 16 ms apart until the slot leaves loading.
void run_frames_until_loaded(AppRig& rig, int limit = 20)
{
    // The limit bounds the loop, so a slot stuck in loading gives a failed check rather than a
    // hang: 20 frames cover 320 ms of clock. The clock moves before each redraw so the time-based
    // loading checks see time pass.
    for (int i = 0; i < limit && std::holds_alternative<slot::Loading>(rig.state().session); ++i) {
        rig.clock.advance_ms(16.0);
        rig.event(window_event::RedrawRequested {});
    }
}

// The common path to an Active slot; finish_connecting comes after the loading frames because the
// tests expect the slot to be in Connecting only once loading has ended.
AppRig& in_session(AppRig& rig)
{
    rig.resume();
    run_frames_until_loaded(rig);
    rig.finish_connecting();
    return rig;
}

// Any slot past loading counts as arrived, so callers can poll this in a loop that runs on after
// loading ends.
bool sheets_arrived(AppRig& rig)
{
    auto const* loading = std::get_if<slot::Loading>(&rig.state().session);
    return loading == nullptr || loading->sprites.has_value();
}

// The update in which the sheets arrive counts as the first, so loading must end in the update
// that is four 16 ms frames, or 64 ms, after the arrival.
TEST(Loading, FramesSixteenMillisecondsApartEndLoadingInTheFifthUpdate)
{
    AppRig rig(developer_launch());
    rig.resume();
    // The resume frame alone never delivers the sheets, so the first counted update always comes
    // from the loop.
    EXPECT_FALSE(sheets_arrived(rig)) << "the first frame's update leaves the sheets for later";
    int updates = 0;
    // The cap of 20 keeps a loading screen that never ends from looping forever.
    while (std::holds_alternative<slot::Loading>(rig.state().session) && updates < 20) {
        rig.clock.advance_ms(16.0);
        rig.event(window_event::RedrawRequested {});
        // Counted from the update in which the sheets arrived.
        if (updates > 0 || sheets_arrived(rig))
            ++updates;
    }
    // Example: if the sheets arrive in update k, updates k to k+4 count 1 to 5, and the slot must
    // have left loading at the fifth.
    EXPECT_EQ(updates, 5);
    EXPECT_TRUE(std::holds_alternative<slot::Connecting>(rig.state().session));
}

// Frames 150 ms apart never let loading finish on its own, so only the 5000 ms time-out measured
// from the sheets' arrival ends it.
TEST(Loading, FramesFarApartNeverSettleAndLoadingEndsAfterFiveSeconds)
{
    AppRig rig(developer_launch());
    rig.resume();
    std::optional<double> arrived;
    // The loop stops 6000 ms after the arrival even if loading never ends, so a missing time-out
    // fails the check below instead of hanging.
    while (std::holds_alternative<slot::Loading>(rig.state().session)
        && (!arrived || rig.clock.now_ms() < *arrived + 6000.0)) {
        rig.clock.advance_ms(150.0);
        rig.event(window_event::RedrawRequested {});
        // The arrival time is the clock value of the first update that has the sheets, and the
        // time-out is measured from it.
        if (!arrived && sheets_arrived(rig))
            arrived = rig.clock.now_ms();
    }
    ASSERT_TRUE(arrived.has_value());
    // 5000 / 150 is about 33.3, so the 34th frame after arrival is the first at or past the
    // time-out: 34 × 150 = 5100.
    EXPECT_EQ(rig.clock.now_ms() - *arrived, 5100.0) << "the first update at or past 5000 ms";
}

TEST(Loading, AWindowThatPresentsNothingTakesTheSheetsWhenItIsShownWithoutAFrame)
{
    AppRig rig(developer_launch());
    // The acquisition never finishes: no frame is presented, and only wake ticks run the update.
    rig.prepare_renderer = [](test::FakeRenderer& renderer) { renderer.async_answer = render::AsyncPrepare::Pending; };
    rig.resume();
    // At 999 ms a wake tick still gives no sheets; one more millisecond reaches 1000 ms, and the
    // next wake tick hands them over.
    rig.clock.advance_ms(999.0);
    rig.app->user_event(rig.loop, app_event::WakeTick {});
    EXPECT_FALSE(sheets_arrived(rig));
    rig.clock.advance_ms(1.0);
    rig.app->user_event(rig.loop, app_event::WakeTick {});
    EXPECT_TRUE(sheets_arrived(rig)) << "the instant the window is shown without a frame";
}

// While loading, Escape followed directly by Q ends the program; any other key between them breaks
// the pair, and Q alone does nothing.
TEST(Loading, EscapeThenQEndsTheProgramButNotWithAnotherKeyBetween)
{
    struct Case {
        std::vector<KeyCode> keys;
        bool ends;
    };
    Case const cases[] = {
        { { KeyCode::Escape, KeyCode::KeyQ }, true },
        { { KeyCode::Escape, KeyCode::KeyW, KeyCode::KeyQ }, false },
        { { KeyCode::KeyQ }, false },
    };
    for (auto const& c : cases) {
        // Each case has a different key count (2, 3 or 1), so the count alone names the failing
        // case.
        SCOPED_TRACE(c.keys.size());
        // The program's sheets never arrive at a renderer without its textures' door: the loading screen stays.
        Seams parts;
        parts.sheets = std::make_shared<RendererSheets>(QUELLIX_CLASSIC_SHEETS_DIR);
        // Each case gets a fresh rig, so a half-pressed Escape from one case cannot carry into the
        // next.
        AppRig rig(developer_launch(), std::move(parts));
        rig.resume();
        ASSERT_TRUE(std::holds_alternative<slot::Loading>(rig.state().session));
        for (auto const key : c.keys)
            rig.key(key);
        EXPECT_EQ(rig.loop.exited, c.ends);
    }
}

// A developer launch ends Active with one connect attempt under its name, and with no log-out,
// since there is no sign-in form to return to.
TEST(SessionSlot, ADeveloperStartConnectsOnAWorkerAndBecomesActive)
{
    AppRig rig(developer_launch());
    in_session(rig);
    ASSERT_NE(active_session(rig.state().session), nullptr);
    // Exactly one connect, so loading and connecting did not start the worker twice.
    EXPECT_EQ(rig.sessions->connected_as, std::vector<std::string> { "tester" });
    auto const& session = *active_session(rig.state().session);
    EXPECT_FALSE(session.can_log_out);
    // The session's key map holds exactly the stored bindings.
    EXPECT_EQ(session.key_map.all_bindings(), rig.state().config.stored().keybinds);
    // The worker was started with the same bindings the config holds, and that set has the default
    // count, so nothing was added or dropped on the way.
    EXPECT_EQ(rig.sessions->started_with, rig.state().config.stored().keybinds);
    EXPECT_EQ(rig.state().config.stored().keybinds.size(), input::DEFAULT_BINDING_COUNT);
}

// The same starter failure gives two outcomes: without the form the slot ends with a message, and
// with the form it goes back to AwaitingSignIn and the form is told why.
TEST(SessionSlot, AFailedStartShowsTheErrorOrGoesBackToTheSignInScreen)
{
    {
        test::LogCapture log;
        AppRig rig(developer_launch());
        // A non-empty failure text makes the fake starter fail with that text.
        rig.sessions->failure = "no address found for nowhere";
        in_session(rig);
        auto const* ended = std::get_if<slot::Ended>(&rig.state().session);
        ASSERT_NE(ended, nullptr);
        // The zone's address and what to try around the error as it stands.
        EXPECT_EQ(ended->message,
            "Could not connect to the zone at 127.0.0.1:5000\nno address found for nowhere\nIs the zone running? If "
            "not, start the client again once it is.");
        // The failure is logged exactly once, with the same text the message carries.
        EXPECT_EQ(log.count("quellix", "Failed to start a session: no address found for nowhere"), 1u);
        rig.key(KeyCode::Escape);
        // Escape ends the program from the ended screen rather than waiting for a second key.
        EXPECT_TRUE(rig.loop.exited) << "Escape on the ended screen ends the program";
    }
    {
        test::LogCapture log;
        AppRig rig(form_launch());
        rig.sessions->failure = "refused";
        rig.resume();
        run_frames_until_loaded(rig);
        ASSERT_TRUE(std::holds_alternative<slot::AwaitingSignIn>(rig.state().session));
        // The form's credentials are taken on the next redraw and copied into the launch
        // configuration, as the two checks below show.
        rig.form->credentials = std::pair<std::string, std::string> { "Pilot", "token" };
        rig.event(window_event::RedrawRequested {});
        EXPECT_EQ(rig.state().launch.username, "Pilot");
        EXPECT_EQ(rig.state().launch.password, "token");
        // The failure lands when connecting finishes, and the slot is back at the form, whose last
        // call carries the reason.
        rig.finish_connecting();
        EXPECT_TRUE(std::holds_alternative<slot::AwaitingSignIn>(rig.state().session));
        EXPECT_EQ(rig.form->calls.back(), "failed refused");
    }
}

// A lost connection is weighed by two things: whether the session had played (mid_session) and
// whether there is a form to return to.
TEST(SessionSlot, ConnectionLostByLoginFormAndMidSession)
{
    struct Case {
        char const* name;
        bool form;
        bool mid_session;
        char const* state;
        bool warned;
        char const* host;
        /// The line that says which zone could not be reached, and why; none after a game was played.
        char const* not_reached;
    };
    Case const cases[] = {
        { "mid-session without a form keeps the session", false, true, "active", true, "127.0.0.1", nullptr },
        { "mid-session with a form tears down", true, true, "sign-in", true, "127.0.0.1", nullptr },
        { "before playing without a form ends", false, false, "ended", false, " 127.0.0.1 ",
            "Could not connect to the zone at 127.0.0.1:9: timed out" },
        { "before playing with a form", true, false, "sign-in", false, "::1",
            "Could not connect to the zone at [::1]:9: timed out" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        LaunchConfig launch = developer_launch();
        // Port 9 with each case's host, so the not-reached text shows exactly how the address is
        // written.
        launch.host = c.host;
        launch.port = 9;
        if (c.form)
            launch.show_connect_form = true;
        AppRig rig(launch);
        rig.resume();
        run_frames_until_loaded(rig);
        if (c.form) {
            rig.form->credentials = std::pair<std::string, std::string> { "Pilot", "token" };
            rig.event(window_event::RedrawRequested {});
        }
        // Each case must reach Active before the connection is lost, so the loss comes from the
        // running session and not from a failed start.
        rig.finish_connecting();
        ASSERT_NE(active_session(rig.state().session), nullptr);
        // Two losses arrive in the same frame; the checks expect the second one's text ("timed
        // out") in the message, the form call and the not-reached line.
        rig.host().events.push_back(
            sim_host::sim_event::ConnectionLost { "first", "r1", c.mid_session, false, std::nullopt });
        rig.host().events.push_back(
            sim_host::sim_event::ConnectionLost { "timed out", "report", c.mid_session, false, std::nullopt });
        rig.event(window_event::RedrawRequested {});
        auto const& slot = rig.state().session;
        // A session that ends takes what the renderer kept of its world with it; one that goes on keeps it.
        EXPECT_EQ(rig.renderer->worlds_forgotten, std::string_view(c.state) == "active" ? 0 : 1);
        // Only the mid-session case without a form keeps the Active slot; every other case leaves
        // it.
        if (std::string_view(c.state) == "active") {
            EXPECT_TRUE(std::holds_alternative<slot::Active>(slot));
        } else if (std::string_view(c.state) == "ended") {
            ASSERT_TRUE(std::holds_alternative<slot::Ended>(slot));
            EXPECT_EQ(std::get<slot::Ended>(slot).message,
                "Could not connect to the zone at 127.0.0.1:9\ntimed out\nIs the zone running? If not, start the "
                "client again once it is.")
                << "the last event's text";
        } else {
            // The form says whether the connection was lost after the session played, or could not be made.
            EXPECT_TRUE(std::holds_alternative<slot::AwaitingSignIn>(slot));
            EXPECT_EQ(rig.form->calls.back(), c.mid_session ? "lost timed out" : "failed timed out");
        }
        // The mid-session warning with the second event's report is logged once in the mid-session
        // cases and never in the others.
        EXPECT_EQ(log.count("quellix", "Connection dropped mid-session: report"), c.warned ? 1u : 0u);
        // Every line with the not-reached prefix is counted, so a second one (for example from the
        // first event) would fail the check of exactly one.
        std::size_t not_reached_lines = 0;
        for (auto const& line : log.lines())
            not_reached_lines += line.find("Could not connect to the zone") != std::string::npos ? 1 : 0;
        EXPECT_EQ(not_reached_lines, c.not_reached ? 1u : 0u);
        if (c.not_reached) {
            // The single not-reached line also has the exact address form the case expects.
            EXPECT_EQ(log.count("quellix", c.not_reached), 1u);
        }
    }
}

// With the form, log-out shuts the host down, tells the form, forgets the renderer's world and
// returns to AwaitingSignIn.
TEST(SessionSlot, LogOutShutsTheHostDownAndReturnsToTheSignInScreen)
{
    AppRig rig(form_launch());
    rig.resume();
    run_frames_until_loaded(rig);
    rig.form->credentials = std::pair<std::string, std::string> { "Pilot", "token" };
    rig.event(window_event::RedrawRequested {});
    rig.finish_connecting();
    auto* session = active_session(rig.state().session);
    ASSERT_NE(session, nullptr);
    // A session started from the form may log out, unlike a developer launch.
    EXPECT_TRUE(session->can_log_out);
    // The call record is taken before the log-out so it can still be read after the session has
    // gone.
    auto calls = rig.host().calls;
    // The flag is acted on during the next redraw, not when it is set.
    session->log_out_requested = true;
    rig.event(window_event::RedrawRequested {});
    EXPECT_TRUE(std::holds_alternative<slot::AwaitingSignIn>(rig.state().session));
    EXPECT_EQ(calls->back(), "shutdown");
    EXPECT_EQ(rig.form->calls.back(), "logout");
    EXPECT_EQ(rig.renderer->worlds_forgotten, 1);
    // Nothing restates the session's loops any more: the engine is told to fall silent, every frame.
    ASSERT_FALSE(rig.sound_frames->empty());
    EXPECT_FALSE(rig.sound_frames->back().on);
    // After clearing, one redraw gives exactly one sound frame, and it is off: the engine still
    // runs each frame with no session.
    rig.sound_frames->clear();
    rig.event(window_event::RedrawRequested {});
    ASSERT_EQ(rig.sound_frames->size(), 1u);
    EXPECT_FALSE(rig.sound_frames->back().on);
}

// Without the form, L in the game menu ends the program and logs why once; Q ends it too but never
// logs that line.
TEST(SessionSlot, LogOutWithoutTheSignInFormSaysInTheLogWhyTheProgramEnds)
{
    std::string const why = "Log-out ends the program: this session was started without the sign-in form (a name "
                            "and password on the command line, or the tutorial), so there is no sign-in to return to";
    struct Case {
        char const* name;
        KeyCode key;
        std::size_t lines;
    };
    Case const cases[] = {
        { "log-out", KeyCode::KeyL, 1 },
        { "quit says nothing of a log-out", KeyCode::KeyQ, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::SessionRig rig;
        rig.start();
        // Escape opens the game menu, which shows as open only after a frame has run.
        rig.key(KeyCode::Escape);
        rig.frame();
        ASSERT_TRUE(rig.session->game_menu.open);
        rig.key(c.key);
        EXPECT_TRUE(rig.loop.exited);
        EXPECT_EQ(log.count("quellix", why), c.lines);
    }
}

// Each kind of config reset is logged once at start and shown once as a centre notice, and only
// after the session is in its arena.
TEST(SessionSlot, ADamagedConfigIsToldOnceWhenTheSessionIsInItsArena)
{
    struct Case {
        char const* name;
        std::optional<DamagedConfig> damaged;
        std::vector<std::string> notice;
        char const* log_line;
    };
    // The same kept path appears in the log line and on its own line of the notice.
    std::filesystem::path const kept = "/data/Zorvane Quellix/quellix_config.json.damaged";
    Case const cases[] = {
        { "kept", DamagedConfig { kept },
            { "notice Settings were reset: the config file was damaged. It is kept as", "notice " + kept.string() },
            "Settings reset to the defaults: the config file was damaged; it is kept as "
            "/data/Zorvane Quellix/quellix_config.json.damaged" },
        { "not kept", DamagedConfig {}, { "notice Settings were reset: the config file was damaged." },
            "Settings reset to the defaults: the config file was damaged and no copy of it could be kept" },
        // A config may be valid and only too large to be read: it is not called damaged.
        { "too large, kept", DamagedConfig { kept, true },
            { "notice Settings were reset: the config file was too large. It is kept as", "notice " + kept.string() },
            "Settings reset to the defaults: the config file is too large to read (over 1 MiB); it is kept as "
            "/data/Zorvane Quellix/quellix_config.json.damaged" },
        { "too large, not kept", DamagedConfig { std::nullopt, true },
            { "notice Settings were reset: the config file was too large." },
            "Settings reset to the defaults: the config file is too large to read (over 1 MiB) and no copy of it could "
            "be kept" },
        { "not damaged", std::nullopt, {}, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        AppRig rig(developer_launch());
        rig.config->damaged = c.damaged;
        rig.resume();
        run_frames_until_loaded(rig);
        rig.finish_connecting();
        ASSERT_NE(active_session(rig.state().session), nullptr);
        if (c.log_line)
            EXPECT_EQ(log.count("quellix", c.log_line), 1u);
        else
            EXPECT_FALSE(log.contains("Settings reset"));

        // Centre messages are drawn only in the arena: the notice waits for it, and is told once.
        rig.event(window_event::RedrawRequested {});
        // Before the player has a ship there is no arena, so the notice waits.
        EXPECT_TRUE(rig.host().matching("notice").empty());
        // own_ship(1) puts the session in the arena; the second redraw after it checks that the
        // notice is not told again.
        rig.host().builder.own_ship(1);
        rig.event(window_event::RedrawRequested {});
        rig.event(window_event::RedrawRequested {});
        EXPECT_EQ(rig.host().matching("notice"), c.notice);
    }
}

// A data folder that cannot be used is logged once at start and shown once in the arena, with the
// folder it tried on a line of its own.
TEST(SessionSlot, SettingsThatCannotBeKeptAreToldOnceWithTheFolderTried)
{
    using Kind = platform::DataFolderFault::Kind;
    std::filesystem::path const folder = "/data/Zorvane Quellix";
    struct Case {
        char const* name;
        platform::DataFolderFault fault;
        bool damaged;
        std::vector<std::string> notice;
        std::string log_line;
    };
    Case const cases[] = {
        { "APPDATA names a file", { Kind::CannotMake, folder, std::make_error_code(std::errc::not_a_directory) }, false,
            { "notice Settings cannot be kept: this data folder cannot be made:", "notice /data/Zorvane Quellix" },
            "Settings cannot be kept: the data folder /data/Zorvane Quellix cannot be made: Not a directory" },
        { "read-only", { Kind::CannotWrite, folder, std::make_error_code(std::errc::read_only_file_system) }, false,
            { "notice Settings cannot be kept: this data folder cannot be written:", "notice /data/Zorvane Quellix" },
            "Settings cannot be kept: no file can be made in the data folder /data/Zorvane Quellix: Read-only file "
            "system" },
        { "none named", { Kind::Unnamed, {}, {} }, false,
            { "notice Settings cannot be kept: no data folder is set (APPDATA or HOME)." },
            "Settings cannot be kept: no data folder is set (APPDATA, XDG_DATA_HOME and HOME name none)" },
        // A damaged config in a folder that cannot be written: its copy could not be kept either.
        { "and a damaged config", { Kind::CannotWrite, folder, std::make_error_code(std::errc::permission_denied) },
            true,
            { "notice Settings were reset: the config file was damaged.",
                "notice Settings cannot be kept: this data folder cannot be written:", "notice /data/Zorvane Quellix" },
            "Settings cannot be kept: no file can be made in the data folder /data/Zorvane Quellix: Permission "
            "denied" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        AppRig rig(developer_launch());
        // The fault is set before resume, and the log line is checked straight after it, before
        // any loading frame has run.
        rig.config->unwritable = c.fault;
        if (c.damaged)
            rig.config->damaged = DamagedConfig {};
        rig.resume();
        EXPECT_EQ(log.count("quellix", c.log_line), 1u);
        run_frames_until_loaded(rig);
        rig.finish_connecting();
        ASSERT_NE(active_session(rig.state().session), nullptr);
        rig.host().builder.own_ship(1);
        // Three frames in the arena, yet the notice list holds each line once.
        for (int i = 0; i < 3; ++i)
            rig.event(window_event::RedrawRequested {});
        EXPECT_EQ(rig.host().matching("notice"), c.notice) << "told once, in the arena";
    }
}

// PrepareOnline before a session is logged and ignored, leaving the launch name as it was; a
// StartSession during a session makes the host reconnect under the new name.
TEST(SessionSlot, SignInDuringASessionReconnectsAndOnlineFieldsAreRefusedBeforeOne)
{
    test::LogCapture log;
    AppRig rig(developer_launch());
    rig.resume();
    rig.app->user_event(rig.loop, app_event::PrepareOnline { "a", "b", "c", "d" });
    EXPECT_EQ(log.count("quellix", "prepare_online before the session is running; ignored"), 1u);
    EXPECT_EQ(rig.state().launch.username, "tester");
    run_frames_until_loaded(rig);
    rig.finish_connecting();
    rig.app->user_event(rig.loop, app_event::StartSession { "Pilot", "token" });
    // The reconnect carries the name only, as "reconnect Pilot".
    EXPECT_EQ(rig.host().matching("reconnect"), std::vector<std::string> { "reconnect Pilot" });
}

// Over three frames, unchanged settings are never sent and mode and layout are sent once; one
// change to chat_lines sends the settings once over the next two frames.
TEST(Update, SettingsFocusAndLayoutReachTheHostOnlyWhenTheyChange)
{
    AppRig rig(developer_launch());
    in_session(rig);
    auto& host = rig.host();
    for (int i = 0; i < 3; ++i)
        rig.event(window_event::RedrawRequested {});
    EXPECT_EQ(host.matching("settings").size(), 0u);
    EXPECT_EQ(host.matching("mode").size(), 1u);
    EXPECT_EQ(host.matching("layout").size(), 1u);
    rig.state().settings.chat_lines = 12;
    rig.event(window_event::RedrawRequested {});
    rig.event(window_event::RedrawRequested {});
    EXPECT_EQ(host.matching("settings").size(), 1u);
}

// Step events from the host write straight into the app settings: level 0 turns sound off at
// volume 0, and level 25 turns it back on at volume 1.0.
TEST(Update, StepEventsChangeTheSettings)
{
    AppRig rig(developer_launch());
    in_session(rig);
    auto& settings = rig.state().settings;
    auto& events = rig.host().events;
    events.emplace_back(sim_host::sim_event::SoundLevelSet { 0 });
    events.emplace_back(sim_host::sim_event::ChatLinesSet { 3 });
    events.emplace_back(sim_host::sim_event::PublicChatHiddenSet { true });
    rig.event(window_event::RedrawRequested {});
    EXPECT_FALSE(settings.sound_enabled);
    EXPECT_EQ(settings.sound_volume, 0.0f);
    EXPECT_EQ(settings.chat_lines, 3);
    EXPECT_TRUE(settings.hide_public_chat);
    events.emplace_back(sim_host::sim_event::SoundLevelSet { 25 });
    events.emplace_back(sim_host::sim_event::RenderScaleSet { 2.0f });
    rig.event(window_event::RedrawRequested {});
    EXPECT_TRUE(settings.sound_enabled);
    EXPECT_EQ(settings.sound_volume, 1.0f);
    EXPECT_EQ(settings.render_scale, 2.0f);
}

// The sound engine gets one frame per redraw with the master volume set; it is on only when sound
// is enabled and no tutorial is paused before its end.
TEST(Update, TheSoundEngineRunsEveryFrameAndIsOnWhenTheSettingAndTheTutorialAllowIt)
{
    /// A tutorial, paused or over.
    struct Tutorial {
        bool paused;
        bool finished;
    };
    struct Case {
        char const* name;
        bool sound_enabled;
        std::optional<Tutorial> tutorial;
        bool on;
    };
    Case const cases[] = {
        { "sound on", true, std::nullopt, true },
        { "sound off", false, std::nullopt, false },
        { "tutorial running", true, Tutorial { false, false }, true },
        { "tutorial paused", true, Tutorial { true, false }, false },
        { "tutorial paused at its end", true, Tutorial { true, true }, true },
        { "sound off in a running tutorial", false, Tutorial { false, false }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        AppRig rig(developer_launch());
        in_session(rig);
        rig.state().settings.sound_enabled = c.sound_enabled;
        rig.state().settings.sound_volume = 0.4f;
        if (c.tutorial)
            rig.host().builder.tutorial("rotate", c.tutorial->paused, c.tutorial->finished);
        // Clearing first makes sure the single frame counted is the one from this redraw.
        rig.sound_frames->clear();
        rig.event(window_event::RedrawRequested {});
        ASSERT_EQ(rig.sound_frames->size(), 1u);
        // The master volume passes through as 0.4 even in the cases where the engine is off.
        EXPECT_EQ(rig.sound_frames->back().master, 0.4f);
        EXPECT_EQ(rig.sound_frames->back().on, c.on);
    }
}

/// A session drawing the stand-in art on the processor, for what a frame does to the sheets and animations.
class FrameUpdate : public ::testing::Test {
protected:
    // prepare_renderer must be set before start, so the processor frame is attached to the
    // renderer as the session makes it.
    void SetUp() override
    {
        rig.prepare_renderer = [this](test::FakeRenderer& renderer) { cpu.attach(renderer); };
        rig.start();
        ASSERT_TRUE(rig.session && rig.session->sprites);
        // The sheets pointer points into the session's sprites and is read by each test after
        // later frames.
        sheets = rig.session->sprites->game_sprites();
        ASSERT_NE(sheets, nullptr);
    }

    static Seams stand_in_art()
    {
        Seams parts;
        parts.sheets = std::make_shared<RendererSheets>(QUELLIX_CLASSIC_SHEETS_DIR);
        return parts;
    }

    // cpu is declared before rig, so it is built first and destroyed after the rig whose renderer
    // it is attached to.
    test::CpuFrame cpu;
    test::SessionRig rig { stand_in_art() };
    render::GameSprites const* sheets { nullptr };
};

// The colour column depends on the arena tick alone: a new tick moves it, and going back to 1000
// gives the first value again.
TEST_F(FrameUpdate, TheColoursCycleWithTheArenaTick)
{
    // Each call sets the tick, draws one frame, checks that the colours took the tick, and returns
    // the column.
    auto const column_at = [&](uint32_t tick) {
        rig.host().builder.tick(tick);
        rig.frame();
        EXPECT_EQ(sheets->colors.cycle_tick, tick);
        return sheets->colors.column_u;
    };
    float const first = column_at(1000);
    EXPECT_NE(column_at(1001), first);
    EXPECT_EQ(column_at(1000), first);
}

TEST_F(FrameUpdate, AnimationsAndColoursStandAtTheTickOfTheWorldTheFrameDraws)
{
    // A bomb explosion from tick 1000: 44 frames over 132 ticks, each shown for 3 ticks.
    rig.host().builder.tick(1000);
    rig.frame();
    auto& animations = cpu.frame.animations().animations();
    animations.push_back(
        render::RunningAnimation::start(render::SheetId::BombExplosion, 0, 44, 132, 1000, 0, 0, base::Layer::Repels));
    // Each step moves the World on by 7 ticks: the frame after it shows the World of tick 1007.
    rig.host().ticks_per_step = 7;
    rig.frame();
    // The drawn World is the one after the step, so the colours and the animation both stand at
    // 1007, not 1000.
    ASSERT_EQ(rig.host().builder.get().connection.tick, 1007u);
    EXPECT_EQ(sheets->colors.cycle_tick, 1007u);
    ASSERT_EQ(animations.size(), 1u);
    // 7 ticks at 3 ticks a frame is frame 2, with the fraction dropped.
    EXPECT_EQ(animations.front().current_frame, 2u) << "7 ticks in";
    rig.frame();
    EXPECT_EQ(sheets->colors.cycle_tick, 1014u);
    // Another step of 7 makes 14 ticks in: 14 / 3 is frame 4.
    EXPECT_EQ(animations.front().current_frame, 4u) << "14 ticks in";
}

TEST(ViewLayout, SizesFollowZoomScaleAndClassicHudScale)
{
    // Worked: 1600 / 2.0 = 800 for both sizes.
    EXPECT_EQ(view_sizes(1600, 1200, 2.0f, 1.0f, 0.0f), (ViewSizes { 800, 600, 800, 600 }));
    // 800 / 0.5 = 1600 for the view, and 800 / 3 = 266 for the second width, with the fraction
    // dropped.
    EXPECT_EQ(view_sizes(800, 600, 1.0f, 0.5f, 3.0f), (ViewSizes { 1600, 1200, 266, 200 }));
    // The interface scale is clamped to 1..4; a zoom of 0 divides by the floor of 0.0001.
    EXPECT_EQ(view_sizes(800, 600, 0.5f, 0.0f, 0.0f), (ViewSizes { 8'000'000, 6'000'000, 800, 600 }));
    // 4,000,000 over the same 0.0001 floor would be 40,000,000,000, past 32 bits, so the width
    // stops at its largest unsigned value.
    EXPECT_EQ(view_sizes(4'000'000, 600, 1.0f, 0.0f, 0.0f).view_width, 0xFFFF'FFFFu);
}

// Config persistence.

TEST(Persist, TheFirstFrameWritesTheCurrentSchemaOnceAndAChangeOnceMore)
{
    AppRig rig(developer_launch());
    rig.resume();
    // Resume writes once, because the defaults carry schema 0 and the current schema differs.
    EXPECT_EQ(rig.config->writes, 1) << "the defaults carry schema 0";
    ASSERT_TRUE(rig.config->stored.has_value());
    EXPECT_EQ(rig.config->stored->schema, persistence::CURRENT_SCHEMA);
    // The session's connect worker answers when it will; once the session runs, its key map and identity are
    // what is persisted (the first frame with it may write them), so the counting starts after that frame.
    run_frames_until_loaded(rig);
    rig.finish_connecting();
    rig.event(window_event::RedrawRequested {});
    int const writes = rig.config->writes;
    for (int i = 0; i < 3; ++i)
        rig.event(window_event::RedrawRequested {});
    // Three frames with nothing changed write nothing.
    EXPECT_EQ(rig.config->writes, writes);
    rig.state().settings.show_perf = true;
    for (int i = 0; i < 3; ++i)
        rig.event(window_event::RedrawRequested {});
    // One changed setting is written once over the next three frames, not once per frame.
    EXPECT_EQ(rig.config->writes, writes + 1);
    EXPECT_TRUE(rig.config->stored->settings.show_perf);
}

TEST(Persist, AKeyBindingChangedInASessionIsWrittenOnceOnTheNextFrame)
{
    AppRig rig(developer_launch());
    in_session(rig);
    int const writes = rig.config->writes;
    // Binding J adds a binding to the session's key map; the next frames pick it up from there.
    active_session(rig.state().session)->key_map.bind_key(KeyCode::KeyJ, 0, input::InputAction::Thor);
    rig.event(window_event::RedrawRequested {});
    rig.event(window_event::RedrawRequested {});
    // Two frames give one write, and the stored set has one binding more than the default count.
    EXPECT_EQ(rig.config->writes, writes + 1);
    EXPECT_EQ(rig.config->stored->keybinds.size(), input::DEFAULT_BINDING_COUNT + 1);
}

TEST(Persist, AFailedSaveKeepsTheStoredCopyAndRetriesAtALimitedRateAndAtExit)
{
    test::LogCapture log;
    AppRig rig(developer_launch());
    rig.config->failing = true;
    rig.resume();
    EXPECT_EQ(rig.config->writes, 1);
    // The keeper updates its stored copy only when a write succeeds, so after a failure it still
    // holds schema 0.
    EXPECT_EQ(rig.state().config.stored().schema, 0u) << "the stored copy still says what the file holds";
    // Ten frames of 100 ms cover 1000 ms; the check below holds only with a retry interval longer
    // than that.
    for (int i = 0; i < 10; ++i) {
        rig.clock.advance_ms(100.0);
        rig.event(window_event::RedrawRequested {});
    }
    EXPECT_EQ(rig.config->writes, 1) << "no retry within the interval";
    rig.clock.advance_ms(CONFIG_RETRY_INTERVAL_MS);
    rig.event(window_event::RedrawRequested {});
    EXPECT_EQ(rig.config->writes, 2);
    rig.config->failing = false;
    // At exit, a change that is still unwritten is tried once more whatever the interval, and this
    // time it succeeds.
    rig.app->exiting(rig.loop);
    EXPECT_EQ(rig.config->writes, 3) << "once more at exit";
    EXPECT_EQ(rig.config->stored->schema, persistence::CURRENT_SCHEMA);
    // A second exit finds the stored copy up to date and writes nothing.
    rig.app->exiting(rig.loop);
    EXPECT_EQ(rig.config->writes, 3) << "nothing left to write";
}

TEST(Persist, TheKeeperWritesOnlyChangesAndAfterAFailureWaitsTheWholeInterval)
{
    auto store = std::make_shared<test::MemoryConfigStore>();
    ConfigKeeper keeper(store);
    persistence::GameSettings defaults;
    defaults.show_perf = true;
    // With nothing stored, load returns no config, and the keeper's stored copy is the given
    // defaults with the default bindings.
    EXPECT_FALSE(keeper.load(defaults).has_value());
    EXPECT_TRUE(keeper.stored().settings.show_perf) << "without a stored config the defaults hold";
    EXPECT_EQ(keeper.stored().keybinds, default_config().keybinds);

    // Saving the stored copy itself is no change and never reaches the store.
    keeper.save_if_changed(keeper.stored(), 0.0);
    EXPECT_EQ(store->writes, 0) << "nothing changed";

    auto changed = keeper.stored();
    changed.schema = persistence::CURRENT_SCHEMA;
    store->failing = true;
    struct Step {
        double now_ms;
        bool failing;
        int writes;
    };
    // After the failure at 1000 ms, the next try waits a whole interval from that failure: half a
    // millisecond early gives nothing, even once the store works again.
    Step const steps[] = {
        { 1000.0, true, 1 },
        { 1000.0 + CONFIG_RETRY_INTERVAL_MS - 0.5, true, 1 },
        { 1000.0 + CONFIG_RETRY_INTERVAL_MS, true, 2 },
        { 1000.0 + 2 * CONFIG_RETRY_INTERVAL_MS - 0.5, false, 2 },
        { 1000.0 + 2 * CONFIG_RETRY_INTERVAL_MS, false, 3 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.now_ms);
        store->failing = step.failing;
        keeper.save_if_changed(changed, step.now_ms);
        EXPECT_EQ(store->writes, step.writes);
    }
    EXPECT_EQ(keeper.stored().schema, persistence::CURRENT_SCHEMA);
    // Once written, the next change goes out at once.
    changed.settings.show_perf = false;
    // After a success, the next change is written at once, only 1 ms later.
    keeper.save_if_changed(changed, 1000.0 + 2 * CONFIG_RETRY_INTERVAL_MS + 1.0);
    EXPECT_EQ(store->writes, 4);
}

// A store whose folder is known to be unwritable is not tried by save_if_changed at any time; only
// save_at_exit tries it once, and logs when that fails.
TEST(Persist, AStoreThatCannotBeWrittenIsTriedOnlyAtTheEnd)
{
    auto store = std::make_shared<test::MemoryConfigStore>();
    store->unwritable
        = platform::DataFolderFault { platform::DataFolderFault::Kind::CannotWrite, "/data", std::error_code {} };
    store->failing = true;
    ConfigKeeper keeper(store);
    (void)keeper.load({});
    auto changed = keeper.stored();
    changed.settings.show_perf = !changed.settings.show_perf;
    // Times 0, one interval and ten intervals: none of them causes a write.
    for (double const now_ms : { 0.0, CONFIG_RETRY_INTERVAL_MS, 10 * CONFIG_RETRY_INTERVAL_MS })
        keeper.save_if_changed(changed, now_ms);
    EXPECT_EQ(store->writes, 0) << "the player was told once; no error line every few seconds";
    test::LogCapture log;
    keeper.save_at_exit(changed);
    EXPECT_EQ(store->writes, 1) << "the folder may have been mended meanwhile";
    EXPECT_EQ(log.count("quellix", "the settings changed since the last save could not be written"), 1u);
}

// QUELLIX_MOTION_SMOOTHING sets the setting for this run only: "0" turns it off, while "1", "true"
// or no variable leave it on, and the stored value is never changed by it.
TEST(Persist, TheEnvironmentsMotionSmoothingHoldsForTheRunAndIsNeverStored)
{
    struct Case {
        char const* value;
        bool running;
    };
    Case const cases[] = { { "0", false }, { "1", true }, { "true", true }, { nullptr, true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        auto launch = developer_launch();
        launch.environment
            = c.value ? test::environment_of({ { "QUELLIX_MOTION_SMOOTHING", c.value } }) : test::environment_of({});
        AppRig rig(launch);
        rig.resume();
        EXPECT_EQ(rig.state().settings.motion_smoothing, c.running);
        // Another setting is changed so that a write happens, which shows the stored smoothing
        // value was left alone on purpose.
        rig.state().settings.show_perf = true;
        for (int i = 0; i < 2; ++i)
            rig.event(window_event::RedrawRequested {});
        ASSERT_TRUE(rig.config->stored.has_value());
        EXPECT_TRUE(rig.config->stored->settings.show_perf) << "other changes are written";
        EXPECT_TRUE(rig.config->stored->settings.motion_smoothing) << "the stored setting stays as it was";
    }
}

TEST(Persist, DefaultsSavedAndLoadedAgainGiveTheSame64Bindings)
{
    test::TempDir root;
    test::EnvGuard env;
    // APPDATA points at the temporary folder, so both file stores below read and write there.
    env.set("APPDATA", root.path().string());
    test::LogCapture log;
    FileConfigStore store;
    // A fresh folder holds no config yet.
    ASSERT_FALSE(store.load().has_value());
    // The rig's application with the real file behind it.
    AppRig file_rig(developer_launch());
    // The rig's own application is dropped first, so only the one built with the file store runs.
    file_rig.app.reset();
    {
        app::AppServices real;
        real.clock = &file_rig.clock;
        real.config = std::make_shared<FileConfigStore>();
        // The renderer factory records the fake it makes in the rig, so the rig's helpers still
        // reach the renderer.
        real.renderer = [&file_rig](AppWindow&) -> Result<std::unique_ptr<FrameRenderer>, std::string> {
            auto made = std::make_unique<test::FakeRenderer>();
            file_rig.renderer = made.get();
            return std::unique_ptr<FrameRenderer>(std::move(made));
        };
        real.seams.first_frame_presented = [] {};
        file_rig.app = std::make_unique<App>(developer_launch(), file_rig.loop, std::move(real));
    }
    file_rig.resume();
    // The store made here reads the file the application wrote: current schema and the default
    // bindings.
    auto const first = store.load();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->schema, persistence::CURRENT_SCHEMA);
    EXPECT_EQ(first->keybinds, default_config().keybinds);
    EXPECT_EQ(first->keybinds.size(), input::DEFAULT_BINDING_COUNT);
    // Saving what was read and loading it again gives back the same bindings.
    ASSERT_TRUE(store.save(*first));
    EXPECT_EQ(store.load()->keybinds, default_config().keybinds);
}

// Each switch is compared with an exact value: "0" turns off a default-on switch and "1" turns on
// a default-off one, while "off", "true", "01" and "" count as neither.
TEST(LaunchEnvironment, EachSwitchIsReadOnceWithItsDefaultAndExactValue)
{
    struct Case {
        char const* name;
        char const* value;
        // A pointer to member lets one table cover every boolean field.
        bool LaunchEnvironment::*field;
        bool on;
    };
    Case const cases[] = {
        { "QUELLIX_SIM_THREAD", nullptr, &LaunchEnvironment::sim_thread, true },
        { "QUELLIX_SIM_THREAD", "0", &LaunchEnvironment::sim_thread, false },
        { "QUELLIX_SIM_THREAD", "off", &LaunchEnvironment::sim_thread, true },
        { "QUELLIX_UNLOCK_FPS", nullptr, &LaunchEnvironment::unlock_fps, false },
        { "QUELLIX_UNLOCK_FPS", "1", &LaunchEnvironment::unlock_fps, true },
        { "QUELLIX_UNLOCK_FPS", "true", &LaunchEnvironment::unlock_fps, false },
        { "QUELLIX_ASYNC_ACQUIRE", nullptr, &LaunchEnvironment::async_acquire, true },
        { "QUELLIX_ASYNC_ACQUIRE", "0", &LaunchEnvironment::async_acquire, false },
        { "QUELLIX_LATE_INPUT", "1", &LaunchEnvironment::late_input, true },
        { "QUELLIX_LATE_INPUT", "", &LaunchEnvironment::late_input, false },
        { "QUELLIX_FULLSCREEN", "1", &LaunchEnvironment::fullscreen, true },
        { "QUELLIX_FULLSCREEN", "01", &LaunchEnvironment::fullscreen, false },
        { "QUELLIX_UI_FEEDBACK_CHANGES_ONLY", nullptr, &LaunchEnvironment::ui_feedback_changes_only, true },
        { "QUELLIX_UI_FEEDBACK_CHANGES_ONLY", "0", &LaunchEnvironment::ui_feedback_changes_only, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "(unset)"));
        std::map<std::string, std::string> variables;
        if (c.value)
            variables[c.name] = c.value;
        // The environment is built from the map alone, so a variable is set only in its own case.
        EXPECT_EQ(test::environment_of(variables).*c.field, c.on);
    }

    // The probe's switches; its dispatch mode only with the probe itself asked for.
    auto const probe
        = test::environment_of({ { "QUELLIX_NATIVE_PROBE", "probe.csv" }, { "QUELLIX_NATIVE_DISPATCH", "late" },
            { "QUELLIX_NATIVE_SYNTHETIC_ONLY", "1" }, { "QUELLIX_NATIVE_REPEL_KEYS", "1" },
            { "QUELLIX_NATIVE_SIZE", "1024x768" }, { "QUELLIX_NATIVE_PROBE_SECONDS", "+30" },
            { "QUELLIX_NATIVE_PROBE_LIFECYCLE", "1" }, { "QUELLIX_CONTROL_TRACE", "control.jsonl" } });
    EXPECT_EQ(probe.probe.csv_path, "probe.csv");
    EXPECT_EQ(probe.probe.dispatch_mode, DispatchMode::Late);
    EXPECT_TRUE(probe.probe.synthetic_only);
    EXPECT_TRUE(probe.probe.thread.repel_keys);
    EXPECT_FALSE(probe.probe.thread.prediction_keys);
    EXPECT_TRUE(probe.probe.thread.lifecycle);
    EXPECT_EQ(probe.probe.thread.seconds, 30u);
    EXPECT_EQ(probe.probe.control_trace_path, "control.jsonl");
    EXPECT_EQ(probe.probe.window.size, std::pair(1024u, 768u));
    auto const unprobed = test::environment_of({ { "QUELLIX_NATIVE_DISPATCH", "late" },
        { "QUELLIX_CONTROL_TRACE", "control.jsonl" }, { "QUELLIX_NATIVE_PREDICTION_KEYS", "1" } });
    // Without the probe path, "late" is ignored and the control trace is dropped, but the
    // prediction keys are still read.
    EXPECT_EQ(unprobed.probe.dispatch_mode, DispatchMode::Off);
    EXPECT_FALSE(unprobed.probe.csv_path.has_value());
    EXPECT_FALSE(unprobed.probe.control_trace_path.has_value()) << "the control trace only with the probe";
    EXPECT_TRUE(unprobed.probe.thread.prediction_keys);

    // The renderer's switches and the traces' files, read with the rest.
    auto const rendered = test::environment_of({ { "QUELLIX_BACKEND", "vulkan" }, { "QUELLIX_PRESENT", "immediate" },
        { "QUELLIX_FRAME_LATENCY", "1" }, { "QUELLIX_FRAME_TRACE", "" }, { "QUELLIX_DRAW_TRACE", "draws.csv" } });
    EXPECT_EQ(rendered.render.backend, render::Backend::Vulkan);
    EXPECT_TRUE(rendered.render.backend_asked);
    EXPECT_EQ(rendered.render.present_mode, render::PresentMode::Immediate);
    EXPECT_EQ(rendered.render.frame_latency, 1u);
    EXPECT_TRUE(rendered.render.frame_trace) << "set with any value";
    EXPECT_EQ(rendered.frame_trace_path, "");
    EXPECT_EQ(rendered.draw_trace_path, "draws.csv");
    auto const unlocked = test::environment_of({ { "QUELLIX_UNLOCK_FPS", "1" }, { "QUELLIX_PRESENT", "immediate" } });
    // QUELLIX_UNLOCK_FPS=1 overrides an asked-for immediate present mode, but "true" does not
    // unlock, so immediate stands.
    EXPECT_EQ(unlocked.render.present_mode, render::PresentMode::AutoNoVsync);
    EXPECT_FALSE(unlocked.render.frame_trace);
    EXPECT_EQ(test::environment_of({ { "QUELLIX_UNLOCK_FPS", "true" }, { "QUELLIX_PRESENT", "immediate" } })
                  .render.present_mode,
        render::PresentMode::Immediate);
    auto const defaults = test::environment_of({}).render;
    EXPECT_EQ(defaults.backend, render::Backend::Dx12);
    EXPECT_FALSE(defaults.backend_asked);
    EXPECT_EQ(defaults.present_mode, render::PresentMode::Fifo);
    EXPECT_EQ(defaults.frame_latency, render::DEFAULT_FRAME_LATENCY);
    EXPECT_FALSE(defaults.frame_trace);
    // An empty display is no display.
    auto const displays = test::environment_of(
        { { "DISPLAY", ":7" }, { "WAYLAND_DISPLAY", "" }, { "XDG_RUNTIME_DIR", "/run/user/7" } });
    EXPECT_EQ(displays.x_display, ":7");
    EXPECT_FALSE(displays.wayland_display.has_value());
    EXPECT_EQ(displays.runtime_folder, "/run/user/7");
    // An empty runtime folder is no folder, as with the displays.
    EXPECT_FALSE(test::environment_of({ { "XDG_RUNTIME_DIR", "" } }).runtime_folder.has_value());
}

// The environment read at launch reaches the window the loop creates and the session starter:
// fullscreen, the X display and whether the simulation runs on its own thread.
TEST(LaunchEnvironment, TheVariablesReachTheWindowAndTheSessionThroughTheLaunchConfiguration)
{
    struct Case {
        char const* what;
        std::map<std::string, std::string> variables;
        bool threaded;
        bool fullscreen;
        std::optional<std::string> x_display;
    };
    Case const cases[] = {
        { "none set", {}, true, false, std::nullopt },
        { "main-thread simulation", { { "QUELLIX_SIM_THREAD", "0" } }, false, false, std::nullopt },
        { "fullscreen", { { "QUELLIX_FULLSCREEN", "1" } }, true, true, std::nullopt },
        { "an X display", { { "DISPLAY", ":3" } }, true, false, ":3" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The first argument is left at its default; only the environment changes between cases.
        test::SessionRig rig({}, test::environment_of(c.variables));
        rig.start();
        ASSERT_TRUE(rig.loop.created.has_value());
        EXPECT_EQ(rig.loop.created->borderless_fullscreen, c.fullscreen);
        EXPECT_EQ(rig.loop.created->x_display, c.x_display);
        EXPECT_EQ(rig.sessions->started_threaded, c.threaded);
        // The main-thread simulation's wake thread ends once the loop takes no more events.
        std::lock_guard lock(rig.loop.sink->mutex);
        rig.loop.sink->running = false;
    }
}

}
}
