// The simulation step and the commands' effects stepped inline: the reports and their order, the chat fade,
// the lost connection, reconnection and background connection with their promotion, and the dispatch family.
#include "base/game_time.h"
#include "chat/chat_state.h"
#include "session/client_tick.h"
#include "sim_fixture.h"
#include "sim_host/sim_host.h"
#include "sim_host/sim_state.h"
#include "simulation/timed_messages.h"
#include "support/manual_clock.h"
#include "tutorial/tutorial_director.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quellix::sim_host {
namespace {

using test::ManualClock;

// Drives a SimHost's simulation inline, through StepRig: a manual clock, a silent port and an
// inline sim whose SimState is read and written directly. Each test moves the clock and steps the
// sim, or sends commands and operations, which on this host take effect at once. It then checks
// the events it takes from the sim and the client's World. The checks rely on take_events handing
// over what gathered since the last take, so a test drops the events of its setup before the step
// it checks. Every rig's clock starts at STEP_START_MS milliseconds.
constexpr double STEP_START_MS = 2'000'000.0;

// Keeps, in their order, copies of the events that hold alternative T. For example,
// [StatusChanged, ConnectionLost, StatusChanged] with T = StatusChanged gives the two status
// reports.
template <typename T>
std::vector<T> events_of(std::vector<SimEvent> const& events)
{
    std::vector<T> found;
    for (auto const& event : events) {
        if (auto const* e = std::get_if<T>(&event))
            found.push_back(*e);
    }
    return found;
}

// The members are built in declaration order, and that order is needed: the clock and the port
// must exist before the sim's client is made from them, and state binds to the sim already built.
// The port is shared so a test can set its failure or read its sent count after the client has
// taken it.
struct StepRig {
    ManualClock clock { STEP_START_MS };
    std::shared_ptr<test::SilentPort> port = std::make_shared<test::SilentPort>();
    test::InlineSim sim { test::silent_client(clock, "Pilot", port) };
    SimState& state = sim.state();

    // The clock moves before the step, so each step sees that much time passed; the default of 10
    // ms is one ordinary step, and a large value makes a long gap between steps.
    void step(double ms = 10.0)
    {
        clock.advance_ms(ms);
        sim.step();
    }

    // The factory captures this, so the rig must outlive every factory it hands out; name and port
    // are captured by value. A test passes its own port when it must count what that client sent,
    // such as the goodbye when the client is let go.
    ClientFactory factory(std::string name, std::shared_ptr<test::SilentPort> fresh_port = nullptr)
    {
        return [this, name, fresh_port] {
            return Result<std::unique_ptr<session::Client>, net::packet::ConnectError>(
                test::silent_client(clock, name, fresh_port));
        };
    }
    // The error's text "refused" is what the failure events carry back, as the tests check.
    static ClientFactory failing_factory()
    {
        return [] {
            return Result<std::unique_ptr<session::Client>, net::packet::ConnectError>(
                Unexpected(net::packet::ConnectError { net::packet::ConnectError::Message { "refused" } }));
        };
    }
};

// The first step reports the status even though nothing changed before it; after that a step
// reports only a change.
TEST(SimStep, FirstStepReportsTheStatusOnceAndThenOnlyChanges)
{
    StepRig rig;
    rig.step();
    EXPECT_EQ(events_of<sim_event::StatusChanged>(rig.sim.take_events()),
        (std::vector { sim_event::StatusChanged { SessionStatus::Connecting } }));
    rig.step();
    // With no change the whole event list is empty, not only its status reports.
    EXPECT_TRUE(rig.sim.take_events().empty());
    rig.state.client->connection.set_logged_in(true);
    rig.step();
    EXPECT_EQ(events_of<sim_event::StatusChanged>(rig.sim.take_events()),
        (std::vector { sim_event::StatusChanged { SessionStatus::LoggedIn } }));
}

// Each row sets the phase and the login flag on one client and reads session_status directly, with
// no step. The MapDownload and Disconnected rows are logged in yet report their phase, and the
// Playing row reports Playing without a login.
TEST(SimStep, StatusOfEachPhase)
{
    struct Case {
        net::ConnectionPhase phase;
        bool logged_in;
        SessionStatus status;
    };
    constexpr Case cases[] = {
        { net::ConnectionPhase::Initialization, false, SessionStatus::Connecting },
        { net::ConnectionPhase::EncryptionHandshake, true, SessionStatus::LoggedIn },
        { net::ConnectionPhase::MapDownload, true, SessionStatus::Downloading },
        { net::ConnectionPhase::Playing, false, SessionStatus::Playing },
        { net::ConnectionPhase::Disconnected, true, SessionStatus::Disconnected },
    };
    ManualClock clock { STEP_START_MS };
    auto client = test::silent_client(clock);
    for (auto const& c : cases) {
        // The trace names the phase by its integer value.
        SCOPED_TRACE(static_cast<int>(c.phase));
        client->connection.set_phase(c.phase);
        client->connection.set_logged_in(c.logged_in);
        EXPECT_EQ(session_status(*client), c.status);
    }
}

TEST(SimStep, PendingValuesAreReportedInOrderAndTaken)
{
    StepRig rig;
    // The first step's status report is dropped, so exactly the four setting reports remain.
    rig.step();
    (void)rig.sim.take_events();
    auto& client = *rig.state.client;
    client.setting_requests.pending_zoom = 1.5f;
    client.setting_requests.pending_sound_level = 7;
    client.setting_requests.pending_chat_lines = 12;
    client.setting_requests.pending_hide_public_chat = true;
    rig.step();
    auto const events = rig.sim.take_events();
    // The reports come as chat lines, sound level, public chat and render scale, not in the order
    // the values were set.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<sim_event::ChatLinesSet>(events[0]).lines, 12);
    EXPECT_EQ(std::get<sim_event::SoundLevelSet>(events[1]).level, 7);
    EXPECT_TRUE(std::get<sim_event::PublicChatHiddenSet>(events[2]).hidden);
    EXPECT_EQ(std::get<sim_event::RenderScaleSet>(events[3]).scale, 1.5f);
    // A reported value is taken: its pending slot is left empty for the next step.
    EXPECT_FALSE(client.setting_requests.pending_chat_lines || client.setting_requests.pending_sound_level
        || client.setting_requests.pending_zoom);
}

TEST(SimStep, ChatFadeSwingsIn18TicksAndIgnoresLongGaps)
{
    StepRig rig;
    // Each following step is 10 ms. Seventeen of them bring the fade above 0.9 but short of 1.0,
    // and the eighteenth reaches it.
    rig.step();
    auto& world = rig.state.client->world;
    world.chat.history_mode = true;
    for (int i = 0; i < 17; ++i)
        rig.step();
    EXPECT_LT(world.chat_fade, 1.0f);
    EXPECT_GT(world.chat_fade, 0.9f);
    rig.step();
    EXPECT_EQ(world.chat_fade, 1.0f);
    world.chat.history_mode = false;
    // An 11-second gap is one step that moves the fade not at all; the next ordinary step starts
    // the fade back down.
    rig.step(11'000.0);
    EXPECT_EQ(world.chat_fade, 1.0f);
    rig.step();
    EXPECT_LT(world.chat_fade, 1.0f);
}

TEST(SimStep, ShowingTheStatboxAgainKeepsItsListModeAndHidesItOnlyInTheAutoHideMode)
{
    struct Case {
        bool auto_hide;
        bool hides_itself;
    };
    // The third row repeats the first, so it shows that an auto-hide set by the row before is
    // cleared when the statbox is shown without it.
    Case const cases[] = { { false, false }, { true, true }, { false, false } };
    StepRig rig;
    auto& statbox = rig.state.client->world.statbox;
    statbox.mode = statbox::StatboxMode::Points;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.auto_hide ? "auto-hide" : "shown");
        // Hiding it first shows that the operation shows the statbox again, whatever the row.
        statbox.hidden = true;
        rig.sim.send(op::SetStatboxMode { c.auto_hide });
        EXPECT_EQ(statbox.mode, statbox::StatboxMode::Points);
        EXPECT_FALSE(statbox.hidden);
        // Only the auto-hide mode sets a deadline: the current tick plus STATBOX_AUTO_HIDE_CS.
        // Otherwise the deadline is cleared.
        EXPECT_EQ(statbox.hide_at,
            c.hides_itself ? std::optional(base::tick_add(rig.clock.tick(), statbox::STATBOX_AUTO_HIDE_CS))
                           : std::nullopt);
    }
}

TEST(SimStep, ConnectionLostSaysWhetherTheSessionHadPlayed)
{
    {
        // Never played: the connect deadline passes without data.
        StepRig rig;
        std::vector<sim_event::ConnectionLost> lost;
        // The loop stops at the first step that reports the loss; 400 steps of 10 ms bound the
        // wait.
        for (int i = 0; i < 400 && lost.empty(); ++i) {
            rig.step();
            lost = events_of<sim_event::ConnectionLost>(rig.sim.take_events());
        }
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_FALSE(lost[0].mid_session);
        // The report text holds the error text.
        EXPECT_NE(lost[0].report.find(lost[0].error), std::string::npos);
    }
    {
        // Played, then the socket failed.
        StepRig rig;
        rig.state.client->connection.set_phase(net::ConnectionPhase::Playing);
        rig.step();
        // One step in Playing is enough to mark the session as one that played.
        EXPECT_TRUE(rig.state.was_playing);
        rig.port->failure = std::make_error_code(std::errc::connection_refused);
        rig.step();
        auto const lost = events_of<sim_event::ConnectionLost>(rig.sim.take_events());
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_TRUE(lost[0].mid_session);
        // No arena is given, so a new connection may go to any public arena.
        EXPECT_FALSE(lost[0].arena.has_value()) << "any public arena";
    }
    {
        // Played, then went to another arena ("?go"): its files were downloading when the zone was lost. The
        // session is lost as from play, and a new connection goes to the arena asked for.
        StepRig rig;
        auto& client = *rig.state.client;
        client.connection.set_phase(net::ConnectionPhase::Playing);
        rig.step();
        client.login.arena_name = "elsewhere";
        client.connection.set_phase(net::ConnectionPhase::MapDownload);
        rig.step();
        (void)rig.sim.take_events();
        rig.port->failure = std::make_error_code(std::errc::connection_refused);
        rig.step();
        auto const lost = events_of<sim_event::ConnectionLost>(rig.sim.take_events());
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_TRUE(lost[0].mid_session);
        EXPECT_EQ(lost[0].arena, "elsewhere");
        // A lost connection is not reported as a crash.
        EXPECT_FALSE(lost[0].crashed);
    }
}

TEST(SimStep, TheWorldSaysTheZoneWentSilentOnlyWhenNothingCameFromIt)
{
    {
        // Nothing ever comes: the connect deadline ends the session for a silent zone.
        StepRig rig;
        // Until the deadline ends the session, the World never marks the zone silent.
        for (int i = 0; i < 400 && rig.state.client->connection.phase() != net::ConnectionPhase::Disconnected; ++i) {
            EXPECT_FALSE(rig.state.client->world.connection.zone_silent);
            rig.step();
        }
        EXPECT_EQ(rig.state.client->world.connection.phase, net::ConnectionPhase::Disconnected);
        EXPECT_TRUE(rig.state.client->world.connection.zone_silent);
    }
    using net::packet::ConnectError;
    struct Case {
        char const* name;
        ConnectError reason;
        bool silent;
    };
    Case const cases[] {
        { "the watchdog found the zone silent", ConnectError { ConnectError::NoData {} }, true },
        { "the zone ordered the client off", ConnectError { ConnectError::ZoneDisconnect {} }, false },
        { "the zone stopped acknowledging", ConnectError { ConnectError::Unacknowledged { 512, 4096 } }, false },
        { "the socket failed",
            ConnectError { ConnectError::Io { std::make_error_code(std::errc::connection_refused) } }, false },
    };
    // Each row plays first, so the zone had sent something; only the watchdog's NoData ending then
    // marks it silent.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        auto& client = *rig.state.client;
        client.connection.set_phase(net::ConnectionPhase::Playing);
        rig.step();
        EXPECT_FALSE(client.world.connection.zone_silent);
        client.connection.end(c.reason);
        // The step copies the ended connection into the World, phase and silence alike.
        rig.step();
        EXPECT_EQ(client.world.connection.phase, net::ConnectionPhase::Disconnected);
        EXPECT_EQ(client.world.connection.zone_silent, c.silent);
    }
}

TEST(SimStep, TheLostConnectionIsTheFailedClientsWhenABackgroundClientIsPromotedInTheSameStep)
{
    StepRig rig;
    rig.step();
    (void)rig.sim.take_events();
    // Reconnect builds the background client at once, before any step.
    rig.sim.send(command::Reconnect { rig.factory("Second") });
    ASSERT_NE(rig.state.background, nullptr);
    // The active client never played; it fails as the background client reaches the game.
    rig.port->failure = std::make_error_code(std::errc::connection_refused);
    rig.state.background->connection.set_phase(net::ConnectionPhase::Playing);
    rig.step();
    // The background client reached Playing in this step, so it is the client by the step's end.
    EXPECT_EQ(rig.state.client->login.user_name, "Second");
    auto const lost = events_of<sim_event::ConnectionLost>(rig.sim.take_events());
    ASSERT_EQ(lost.size(), 1u);
    // The loss reported is the old client's: it never played, so it is not mid-session.
    EXPECT_FALSE(lost[0].mid_session);
}

TEST(SimStep, AnEndedSessionIsLostAtEveryStepUntilAReconnectionTakesItsPlace)
{
    StepRig rig;
    auto& old = *rig.state.client;
    old.connection.set_phase(net::ConnectionPhase::Playing);
    old.login.arena_name = "duel";
    rig.step();
    (void)rig.sim.take_events();
    old.connection.end(net::packet::ConnectError { net::packet::ConnectError::ZoneDisconnect {} });
    // The ended session is reported again at each step, with the same text and mid-session flag,
    // until something replaces it.
    for (int i = 0; i < 3; ++i) {
        rig.step();
        auto const lost = events_of<sim_event::ConnectionLost>(rig.sim.take_events());
        ASSERT_EQ(lost.size(), 1u) << "step " << i;
        EXPECT_EQ(lost[0].error, "The zone closed the connection");
        EXPECT_TRUE(lost[0].mid_session);
    }

    rig.sim.send(command::Reconnect { rig.factory("Pilot") });
    ASSERT_NE(rig.state.background, nullptr);
    // The new client asks for the arena the old one was in.
    EXPECT_EQ(rig.state.background->login.arena_name, "duel") << "the new client asks for the arena the pilot was in";
    rig.state.background->connection.set_phase(net::ConnectionPhase::Playing);
    rig.step();
    // The old client's loss of this step comes before the new client's arrival: a loss after it is the new one's.
    auto const events = rig.sim.take_events();
    // The lambda gives the index of the first matching event, or events.size() when none matches.
    // The assert below thus requires a Reconnected report, and the check after it fails too if no
    // loss was reported.
    auto const at = [&](auto const& is) { return std::find_if(events.begin(), events.end(), is) - events.begin(); };
    auto const lost_at = at([](SimEvent const& e) { return std::holds_alternative<sim_event::ConnectionLost>(e); });
    auto const back_at = at([](SimEvent const& e) { return std::holds_alternative<sim_event::Reconnected>(e); });
    ASSERT_LT(back_at, static_cast<std::ptrdiff_t>(events.size()));
    EXPECT_LT(lost_at, back_at);
    // The old client was replaced in this step, so the reference old must not be used past here.
    EXPECT_NE(rig.state.client.get(), &old);
    rig.step();
    // Once replaced, the old ended session is reported no more.
    EXPECT_TRUE(events_of<sim_event::ConnectionLost>(rig.sim.take_events()).empty());
}

TEST(SimStep, ReconnectShowsTheNewClientAndPromotesItWhenPlaying)
{
    StepRig rig;
    rig.step();
    // The active client reports LoggedIn in this step; the check after Reconnect below shows the
    // shown status going back to Connecting.
    rig.state.client->connection.set_logged_in(true);
    rig.step();
    (void)rig.sim.take_events();
    rig.state.client->world.chat.input_line = "half typed";
    // The notice gets the active client's local tick, and the zone's lines below reuse it.
    auto const now = session::local_tick(*rig.state.client);
    chat::add_chat_message(rig.state.client->world.chat, chat::CHAT_TYPE_NOTICE, {}, "lost", now);
    rig.sim.send(command::Reconnect { rig.factory("Second") });
    ASSERT_NE(rig.state.background, nullptr);
    // The new client is flagged as a background client while it connects.
    EXPECT_TRUE(rig.state.background->background);
    // What the zone says while the new client enters the arena.
    for (auto const* line : { "Welcome back", "Edition 2" })
        chat::add_chat_message(rig.state.background->world.chat, chat::CHAT_TYPE_ARENA, {}, line, now);
    // While the background client connects, the status reported is its own.
    rig.step();
    // The shown status is the new client's, still connecting.
    EXPECT_EQ(events_of<sim_event::StatusChanged>(rig.sim.take_events()),
        (std::vector { sim_event::StatusChanged { SessionStatus::Connecting } }));

    rig.state.background->connection.set_phase(net::ConnectionPhase::Playing);
    rig.step();
    // Playing promotes it in the step: the background slot is empty and the client is no longer
    // flagged.
    EXPECT_EQ(rig.state.background, nullptr);
    EXPECT_EQ(rig.state.client->login.user_name, "Second");
    EXPECT_FALSE(rig.state.client->background);
    // The chat moved with the player, took in what the zone said meanwhile and says it is back; no ready report
    // in reconnect mode.
    EXPECT_EQ(rig.state.client->world.chat.input_line, "half typed");
    auto const& messages = rig.state.client->world.chat.messages;
    ASSERT_GE(messages.size(), 4u);
    std::vector<std::string> newest;
    // newest(0) is the newest message, so counting age down from 4 to 1 reads newest(3) through
    // newest(0), oldest first.
    for (std::size_t age = 4; age > 0; --age)
        newest.push_back(messages.newest(age - 1).text);
    EXPECT_EQ(newest,
        (std::vector<std::string> { "lost", "Welcome back", "Edition 2", std::string(session::RECONNECTED_LINE) }));
    // The zone's lines keep their arena type after the move.
    EXPECT_EQ(messages.newest(1).type, chat::CHAT_TYPE_ARENA);
    auto const events = rig.sim.take_events();
    // A reconnection gives no ready report; the promotion happens by itself.
    EXPECT_TRUE(events_of<sim_event::BackgroundReady>(events).empty());
    EXPECT_EQ(events_of<sim_event::StatusChanged>(events),
        (std::vector { sim_event::StatusChanged { SessionStatus::Playing } }));
}

TEST(SimStep, APromotedClientsWorldIsNewToWhatTheViewMadeOfTheOldOne)
{
    // The view keeps the textures of the lvz pictures and the radar's pictures while the generations of the World
    // it reads stay as they were. A new client counts its own from where every client begins, as the old one did
    // (here, both at the start): the promotion carries them on, or the view would keep the old client's pictures
    // and show them for the new one's.
    struct Case {
        char const* what;
        bool background_connect;
    };
    Case const cases[] = { { "a reconnection", false }, { "an online preparation", true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        StepRig rig;
        rig.step();
        // Generations of the client before promotion; the new client's World must count past them.
        uint32_t const lvz = rig.state.client->world.lvz.generation;
        uint32_t const radar = rig.state.client->world.radar.layout.generation;
        if (c.background_connect) {
            rig.sim.send(command::BackgroundConnect { rig.factory("Second") });
            // Promote comes before the background client plays, so the promotion waits for the
            // step where it reaches Playing.
            rig.sim.send(command::Promote {});
        } else {
            rig.sim.send(command::Reconnect { rig.factory("Second") });
        }
        ASSERT_NE(rig.state.background, nullptr);
        rig.state.background->connection.set_phase(net::ConnectionPhase::Playing);
        rig.step();
        ASSERT_EQ(rig.state.client->login.user_name, "Second");
        EXPECT_GT(rig.state.client->world.lvz.generation, lvz);
        EXPECT_GT(rig.state.client->world.radar.layout.generation, radar);
    }
}

TEST(SimStep, AFailingFactoryKeepsTheBackgroundClient)
{
    StepRig rig;
    auto const second_port = std::make_shared<test::SilentPort>();
    // Sends without steps: each Reconnect is handled at once.
    rig.sim.send(command::Reconnect { rig.factory("Second", second_port) });
    rig.sim.send(command::Reconnect { StepRig::failing_factory() });
    // The failed factory leaves the earlier background client in place.
    ASSERT_NE(rig.state.background, nullptr);
    EXPECT_EQ(rig.state.background->login.user_name, "Second");
    EXPECT_EQ(events_of<sim_event::ReconnectFailed>(rig.sim.take_events()),
        (std::vector { sim_event::ReconnectFailed { "refused" } }));
    // The kept client has sent nothing, so it was not let go.
    EXPECT_EQ(second_port->sent, 0u);
    rig.sim.send(command::Reconnect { rig.factory("Third") });
    EXPECT_EQ(rig.state.background->login.user_name, "Third");
    // A successful factory replaces the background client, and the replaced client sends one
    // goodbye.
    EXPECT_EQ(second_port->sent, 1u) << "the replaced client's goodbye";
    rig.sim.send(command::BackgroundConnect { StepRig::failing_factory() });
    // The background-connect path reports its own failure event.
    EXPECT_EQ(events_of<sim_event::BackgroundConnectFailed>(rig.sim.take_events()).size(), 1u);
}

TEST(SimStep, AReconnectionsTryPastItsDeadlineIsLetGoWithAGoodbyeAndABackgroundConnectStays)
{
    StepRig rig;
    rig.step();
    (void)rig.sim.take_events();
    auto port = std::make_shared<test::SilentPort>();
    rig.sim.send(command::Reconnect { rig.factory("Second", port) });
    // The step lets the try send whatever it sends first, so the goodbye is counted from this
    // baseline.
    rig.step();
    ASSERT_NE(rig.state.background, nullptr);
    uint64_t const sent = port->sent;
    rig.sim.send(command::Abandon {});
    // Abandon drops the try at once.
    EXPECT_EQ(rig.state.background, nullptr);
    EXPECT_EQ(port->sent, sent + 1) << "the goodbye to the try's zone";
    rig.state.client->connection.set_phase(net::ConnectionPhase::Playing);
    rig.step();
    auto const events = rig.sim.take_events();
    EXPECT_TRUE(events_of<sim_event::Reconnected>(events).empty());
    // Once the try was given up, no failure is reported for it later.
    EXPECT_TRUE(events_of<sim_event::ReconnectFailed>(events).empty()) << "the slot gave the try up already";
    EXPECT_EQ(rig.state.client->login.user_name, "Pilot");

    // The online preparation's client is not a try of the way back.
    rig.sim.send(command::BackgroundConnect { rig.factory("Online") });
    // Abandon ignores a background client made by BackgroundConnect.
    rig.sim.send(command::Abandon {});
    ASSERT_NE(rig.state.background, nullptr);
    EXPECT_EQ(rig.state.background->login.user_name, "Online");
}

TEST(SimStep, BackgroundConnectWaitsForPromote)
{
    StepRig rig;
    rig.step();
    (void)rig.sim.take_events();
    rig.state.client->world.chat.input_line = "stays";
    // No step runs between the connect and setting the phase: the background client exists as soon
    // as the command is sent.
    rig.sim.send(command::BackgroundConnect { rig.factory("Online") });
    rig.state.background->connection.set_phase(net::ConnectionPhase::Playing);
    rig.step();
    // Two steps in Playing still report ready only once.
    rig.step();
    auto events = rig.sim.take_events();
    EXPECT_EQ(events_of<sim_event::BackgroundReady>(events).size(), 1u);
    // The status stays the active client's.
    EXPECT_TRUE(events_of<sim_event::StatusChanged>(events).empty());
    EXPECT_EQ(rig.state.client->login.user_name, "Pilot");

    rig.sim.send(command::Promote {});
    EXPECT_EQ(rig.state.client->login.user_name, "Online");
    // Promote swaps the client at once. Unlike a reconnection, the typed chat line does not move
    // with it.
    EXPECT_TRUE(rig.state.client->world.chat.input_line.empty());
    rig.step();
    // The status is reported afresh for the promoted client.
    EXPECT_EQ(events_of<sim_event::StatusChanged>(rig.sim.take_events()).size(), 1u);
}

TEST(SimStep, PromoteBeforeBackgroundConnectPromotesAsSoonAsPlaying)
{
    StepRig rig;
    rig.sim.send(command::Promote {});
    rig.sim.send(command::BackgroundConnect { rig.factory("Online") });
    // A Promote sent before the connect is not held back, so the client is promoted as soon as it
    // plays.
    EXPECT_FALSE(rig.state.hold_promotion);
    rig.state.background->connection.set_phase(net::ConnectionPhase::Playing);
    rig.step();
    EXPECT_EQ(rig.state.client->login.user_name, "Online");
}

TEST(SimStep, AFailingBackgroundTickIsReportedAndTheActiveStatusKept)
{
    StepRig rig;
    rig.step();
    (void)rig.sim.take_events();
    auto port = std::make_shared<test::SilentPort>();
    rig.sim.send(command::BackgroundConnect { rig.factory("Online", port) });
    rig.step();
    port->failure = std::make_error_code(std::errc::connection_refused);
    rig.state.background->connection.set_phase(net::ConnectionPhase::Playing);
    // Holding the promotion keeps the Playing background client from being promoted before its
    // socket failure is seen.
    rig.state.hold_promotion = true;
    std::vector<SimEvent> events;
    // Events gather across steps, since the failure may come after several; the loop ends once the
    // background slot is empty.
    for (int i = 0; i < 10 && rig.state.background; ++i) {
        rig.step();
        auto more = rig.sim.take_events();
        events.insert(events.end(), more.begin(), more.end());
    }
    EXPECT_EQ(rig.state.background, nullptr);
    EXPECT_EQ(events_of<sim_event::BackgroundConnectFailed>(events).size(), 1u);
    // The background client's failure changes nothing in the active client's status.
    EXPECT_TRUE(events_of<sim_event::StatusChanged>(events).empty());
    EXPECT_EQ(rig.state.client->login.user_name, "Pilot");
}

TEST(SimCommands, ModeSetsTheFocusAndClosesTheChatOnAChange)
{
    StepRig rig;
    auto& world = rig.state.client->world;
    world.chat.input_open = true;
    world.chat.input_line = "hello";
    world.radar.full_radar = true;
    // The mode operation acts at once: it sets the focus, closes the chat and empties its line. It
    // reports the full radar's state.
    rig.sim.send(command::Mode { true });
    EXPECT_EQ(world.input_focus, 2);
    EXPECT_FALSE(world.chat.input_open);
    EXPECT_TRUE(world.chat.input_line.empty());
    EXPECT_EQ(events_of<sim_event::FullRadarChanged>(rig.sim.take_events()),
        (std::vector { sim_event::FullRadarChanged { true } }));
    // The step applies the rule again: a full radar released in the step is reported.
    world.radar.full_radar = false;
    // The effective action bits are cleared before the step, so the step applies the rule with no
    // action set.
    rig.state.input.actions.actions.effective = 0;
    rig.step();
    EXPECT_EQ(world.input_focus, 1);
    EXPECT_EQ(events_of<sim_event::FullRadarChanged>(rig.sim.take_events()),
        (std::vector { sim_event::FullRadarChanged { false } }));
}

TEST(SimCommands, DispatchFamilyOnALocalHost)
{
    StepRig rig;
    auto& world = rig.state.client->world;
    auto& input = rig.state.input;

    // Far more lines are available than the cap, so the second scroll shows the cap itself.
    world.chat.available_lines = 10000;
    rig.sim.send(op::SetChatScroll { -5 });
    // A negative scroll clamps to 0; 5000 clamps to 4096.
    EXPECT_EQ(world.chat.scroll_offset, 0u);
    rig.sim.send(op::SetChatScroll { 5000 });
    EXPECT_EQ(world.chat.scroll_offset, 4096u);

    rig.sim.send(op::SetControlKey { true, input::KeyCode::ShiftLeft });
    rig.sim.send(op::SetControlKey { false, input::KeyCode::ShiftLeft });
    // After the press and the release, pressed_modifiers reads left shift, and neither these keys
    // nor a plain key set the action modifiers.
    EXPECT_EQ(input.actions.pressed_modifiers, input::MODIFIER_LSHIFT);
    EXPECT_EQ(input.actions.actions.modifiers, 0);
    rig.sim.send(op::SetControlKey { true, input::KeyCode::KeyA });
    EXPECT_EQ(input.actions.actions.modifiers, 0);

    // 129 records carry the ids 0 through 128 in their first byte. The ring keeps 128, so id 0 is
    // dropped: the front is 1 and the back is 128.
    for (uint8_t i = 0; i <= 128; ++i) {
        DispatchRecord record {};
        record[0] = i;
        rig.sim.send(op::RecordDispatch { record });
    }
    ASSERT_EQ(world.dispatch_ring.size(), 128u);
    EXPECT_EQ(world.dispatch_ring.front().id, 1u);
    EXPECT_EQ(world.dispatch_ring.back().id, 128u);

    rig.sim.send(op::SetInputLatch {});
    EXPECT_TRUE(input.swallow_text);
    rig.sim.send(op::RefuseCustomize {});
    EXPECT_EQ(world.chat.messages.newest(0).text, CUSTOMIZE_REFUSAL);
    // Each line fills the next timed slot in order, with the notice timer.
    rig.sim.send(op::ShowNotice { { "first line", "second line" } });
    EXPECT_EQ(world.timed_messages.slots[0].text, "first line");
    EXPECT_EQ(world.timed_messages.slots[1].text, "second line");
    EXPECT_EQ(world.timed_messages.slots[1].timer, simulation::TIMED_NOTICE_TICKS);

    rig.sim.send(op::SetMacros { { "one", "two" } });
    EXPECT_EQ(world.identity.macros, (std::vector<std::string> { "one", "two" }));
    world.chat.input_open = true;
    world.chat.input_line = "again";
    rig.sim.send(op::CloseChatInput {});
    EXPECT_FALSE(world.chat.input_open);
    EXPECT_TRUE(world.chat.input_line.empty());
    // The anchor sets the lines available to the chat and its wrap width.
    rig.sim.send(op::SetViewAnchor { 20, 80 });
    EXPECT_EQ(world.chat.available_lines, 20u);
    EXPECT_EQ(world.chat.wrap_width, 80u);
}

TEST(SimCommands, TheTutorialAnswersTheMenuKeysThatNeedAZoneOrAHiddenStatboxAndEscapeOnItsHeldMenu)
{
    StepRig rig;
    auto& world = rig.state.client->world;
    // A tutorial director is put on the World so the operations below are answered by the
    // tutorial.
    world.tutorial = tutorial::tutorial_director_new(0);
    auto& director = *world.tutorial;
    struct Case {
        char const* name;
        Operation operation;
        uint8_t hud_mask;
        bool done;
        std::optional<std::string_view> answer;
    };
    Case const cases[] = {
        // Not the advice to spectate, which the tutorial refuses in turn.
        { "customisation", op::RefuseCustomize {}, 0, false, TUTORIAL_CUSTOMIZE_MESSAGE },
        { "the arena list", op::RequestArenaList {}, 0, false, TUTORIAL_ARENA_MESSAGE },
        { "the statbox's size in a lesson that hides it", op::SetStatboxMode { true }, 0x0F, false,
            TUTORIAL_STATBOX_MESSAGE },
        { "the statbox's size where it shows", op::SetStatboxMode { true }, tutorial::HUD_ALL, false, std::nullopt },
        { "the statbox's size after the end", op::SetStatboxMode { true }, 0x0F, true, std::nullopt },
        { "customisation after the end", op::RefuseCustomize {}, tutorial::HUD_ALL, true, TUTORIAL_CUSTOMIZE_MESSAGE },
        { "Escape on the menu the lesson holds", op::RefuseMenuClose {}, 0x0F, false,
            "This lesson holds the menu open: F8 goes on." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with no timed message showing.
        simulation::clear_timed_messages(world.timed_messages);
        director.hud_mask = c.hud_mask;
        director.pace.done = c.done;
        auto const chat_lines = world.chat.messages.size();
        // The cases are const, so each operation is copied for the send.
        rig.sim.send(Operation(c.operation));
        // A timed message, which every lesson shows, even over the menu the tutorial holds open; not the chat.
        EXPECT_EQ(world.chat.messages.size(), chat_lines);
        std::vector<std::string> shown;
        for (auto const& slot : world.timed_messages.slots) {
            if (slot.timer > 0)
                shown.push_back(slot.text);
        }
        // The rows show that the tutorial answers customisation even after its end. It answers the
        // statbox's size only in a lesson that hides the statbox, and only before the end.
        if (c.answer)
            EXPECT_EQ(shown, std::vector<std::string> { std::string(*c.answer) });
        else
            EXPECT_TRUE(shown.empty());
    }
    // A zone's session holds no menu open: nothing to answer.
    world.tutorial.reset();
    simulation::clear_timed_messages(world.timed_messages);
    rig.sim.send(op::RefuseMenuClose {});
    // With no tutorial, Escape on the menu leaves the first timed slot unset.
    EXPECT_EQ(world.timed_messages.slots[0].timer, 0u);
}

TEST(SimCommands, WorkerCommandsReachALocalHostAtItsNextStep)
{
    ManualClock clock { STEP_START_MS };
    // A local host, unlike the inline rig, keeps an inbox for commands sent from other threads.
    auto host = SimHost::local(test::silent_client(clock), {}, {});
    auto sender = host.command_sender();
    host.send(op::ShowNotice { { "at once" } });
    EXPECT_EQ(host.world().timed_messages.slots[0].text, "at once") << "the host's own send is carried out at once";
    // A worker's operation waits in the inbox until the step, which applies it first: the dispatch ring shows it.
    std::size_t const recorded = host.world().dispatch_ring.size();
    // The join makes the worker's send land in the inbox before the check.
    std::thread([sender] { sender.send(op::RecordDispatch {}); }).join();
    EXPECT_EQ(host.world().dispatch_ring.size(), recorded) << "not before the step";
    // The clock moves 10 ms before the step, as StepRig's default does.
    clock.advance_ms(10.0);
    host.step(0.01f);
    EXPECT_EQ(host.world().dispatch_ring.size(), recorded + 1);

    // A command the host's own thread sends comes after those a worker sent before it, as on a threaded host: a try's
    // client that a lookup's answer brought is there for the Abandon of that try, which lets it go with a goodbye,
    // rather than taking the session's place at the next step.
    auto const try_port = std::make_shared<test::SilentPort>();
    std::thread([&] {
        // The factory captures the clock and the port by reference; both live to the end of the
        // test.
        sender.send(command::Reconnect { [&] {
            return Result<std::unique_ptr<session::Client>, net::packet::ConnectError>(
                test::silent_client(clock, "Late", try_port));
        } });
    }).join();
    host.send(command::Abandon {});
    // The host's own Abandon first takes in the worker's Reconnect, so the try exists and gets its
    // goodbye.
    EXPECT_EQ(try_port->sent, 1u) << "the goodbye";
    for (int step = 0; step < 5; ++step) {
        clock.advance_ms(10.0);
        host.step(0.01f);
    }
    // No later step adds a send: the let-go client neither plays on nor says goodbye twice.
    EXPECT_EQ(try_port->sent, 1u) << "the try's client was let go";
}

TEST(SimCommands, EscapeTakesOneStepOfTheChatOrAnswersThatItIsTheMenus)
{
    struct Case {
        char const* name;
        bool input_open;
        bool history_mode;
        std::string line;
        bool chat_key;
        bool menu;
        bool input_open_after;
        uint32_t scroll_after;
        std::string line_after;
    };
    Case const cases[] = {
        // The history is left, the line closed, the view back at the newest line.
        { "the history shown", true, true, "typed", false, false, false, 0, "typed" },
        // The open line closes; the scroll and the typed text stay.
        { "the line open", true, false, "typed", true, false, false, 7, "typed" },
        // Only its text keeps a line typed into with no chat key on the screen: it closes emptied.
        { "a line typed into", false, false, "typed", false, false, false, 7, "" },
        // A closed line that a chat key opens keeps its text for the next time, and the press is the menu's.
        { "a closed line with a chat key", false, false, "typed", true, true, false, 7, "typed" },
        { "nothing of the chat", false, false, "", false, true, false, 7, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        auto& chat = rig.state.client->world.chat;
        chat.input_open = c.input_open;
        chat.history_mode = c.history_mode;
        chat.input_line = c.line;
        // A scroll of 7 shows whether Escape brings the view back to the newest line (0) or keeps
        // it.
        chat.scroll_offset = 7;
        // Binding F12 to the chat action puts a chat key on the map.
        if (c.chat_key)
            rig.state.input.key_map.bind_key(input::KeyCode::F12, 0, input::InputAction::Chat);
        // The answer carries back the id 3 sent with the Escape.
        rig.sim.send(op::Escape { 3 });
        std::vector<sim_event::EscapeAnswered> const answer { { 3, c.menu } };
        EXPECT_EQ(events_of<sim_event::EscapeAnswered>(rig.sim.take_events()), answer);
        EXPECT_EQ(chat.input_open, c.input_open_after);
        // Whatever the row, Escape leaves history mode.
        EXPECT_FALSE(chat.history_mode);
        EXPECT_EQ(chat.scroll_offset, c.scroll_after);
        EXPECT_EQ(chat.input_line, c.line_after);
    }
}

TEST(SimCommands, PasteGoesToTheChatLineWhenItTakesTextAndElseTheKeyToTheGame)
{
    struct Case {
        char const* name;
        bool chat_key;
        bool input_open;
        std::optional<std::string> clipboard;
        std::string line_after;
        bool key_held;
    };
    Case const cases[] = {
        { "no chat key: the line takes typed text", false, false, "pasted", "hpasted", false },
        // The line that the chat key opened just before, whatever the application's World shows yet.
        { "the line a chat key opened", true, true, "pasted", "hpasted", false },
        { "an empty clipboard", false, false, std::nullopt, "h", false },
        { "a chat key, the line closed: the key is the game's", true, false, "pasted", "h", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig;
        auto& chat = rig.state.client->world.chat;
        // The line starts as "h", so a paste appends to it: "hpasted".
        chat.input_line = "h";
        chat.input_open = c.input_open;
        if (c.chat_key)
            rig.state.input.key_map.bind_key(input::KeyCode::F12, 0, input::InputAction::Chat);
        // The latch is cleared first, so the check below shows the paste setting it.
        rig.state.input.swallow_text = false;
        rig.sim.send(op::Paste {
            c.clipboard, op::KeyEvent { input::KeyCode::KeyV, true, false, 0.0, std::nullopt, std::nullopt } });
        EXPECT_EQ(chat.input_line, c.line_after);
        // The V key is held only when the paste went to the game instead of the chat line.
        EXPECT_EQ(rig.state.input.held_keys.test(input::key_index(input::KeyCode::KeyV)), c.key_held);
        // A paste types nothing more: the key's own text (if the window gave one) is held back.
        EXPECT_EQ(rig.state.input.swallow_text, !c.key_held);
    }
}

TEST(SimCommands, SavedPrivateChatsAreThePlayersOwnAndSubscribed)
{
    StepRig rig;
    auto& world = rig.state.client->world;
    world.identity.chats = { "old" };
    // The entries replace the old list. The saved chats drop only the trailing empty entry and
    // keep the empty one between names, while all four are subscribed.
    rig.sim.send(op::SendChannels { { "pilots", "", "squad", "" } });
    EXPECT_EQ(world.identity.chats, (std::vector<std::string> { "pilots", "", "squad" }));
    EXPECT_EQ(world.subscribed_channels, (std::vector<std::string> { "pilots", "", "squad", "" }));
}

TEST(SimCommands, TheChatSelection)
{
    StepRig rig;
    auto& chat = rig.state.client->world.chat;
    chat::ChatSelection const selection { { 2, 900 }, { 5, 912 } };
    rig.sim.send(op::SetChatSelection { selection, "picked" });
    // The selection and its text are stored as given.
    EXPECT_EQ(chat.selection, selection);
    EXPECT_EQ(chat.selection_text, "picked");
    rig.sim.send(op::ClearChatSelection {});
    // Clearing empties both.
    EXPECT_FALSE(chat.selection);
    EXPECT_TRUE(chat.selection_text.empty());
}

TEST(SimCommands, TheChatViewModeIsHiddenWhileTheChatIsAndAChangeEndsTheSelection)
{
    StepRig rig;
    auto& chat = rig.state.client->world.chat;
    chat::ChatSelection const selection { { 2, 900 }, { 5, 912 } };
    struct Case {
        op::SetChatViewMode request;
        uint8_t shown;
        bool selection_kept;
    };
    // Asking for a hidden chat shows CHAT_VIEW_HIDDEN whatever mode is asked. The selection
    // survives exactly when the shown mode stays the same: NORMAL to NORMAL keeps it, NORMAL to
    // EXPANDED drops it, EXPANDED to HIDDEN drops it, HIDDEN to HIDDEN keeps it and HIDDEN to
    // NORMAL drops it.
    Case const cases[] = {
        { { chat::CHAT_VIEW_NORMAL, false }, chat::CHAT_VIEW_NORMAL, true },
        { { chat::CHAT_VIEW_EXPANDED, false }, chat::CHAT_VIEW_EXPANDED, false },
        { { chat::CHAT_VIEW_EXPANDED, true }, chat::CHAT_VIEW_HIDDEN, false },
        { { chat::CHAT_VIEW_NORMAL, true }, chat::CHAT_VIEW_HIDDEN, true },
        { { chat::CHAT_VIEW_NORMAL, false }, chat::CHAT_VIEW_NORMAL, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.request.mode) << ' ' << c.request.chat_hidden);
        // Each row sets a fresh selection first, so only its own request can end it.
        rig.sim.send(op::SetChatSelection { selection, "picked" });
        rig.sim.send(c.request);
        EXPECT_EQ(chat.view_mode, c.shown);
        EXPECT_EQ(chat.selection.has_value(), c.selection_kept);
        EXPECT_EQ(chat.selection_text.empty(), !c.selection_kept);
    }
}

}
}
