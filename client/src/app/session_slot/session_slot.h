// SessionSlotKeeper: the changes of the session slot. A start connects to the zone on a worker and sets up the
// simulation host on the main thread, and fails, as a connection that could not be made, when the zone has not let
// the pilot into its arena by the deadline a try of the way back has; the sign-in form's credentials start one, a
// log-out or a lost connection ends one (back to the sign-in screen, whose next start goes back to the arena the pilot
// was in, or to the ended screen without a form) unless, without a form, the session connects again; a crash of the
// simulation ends it whatever it was doing; new credentials or online fields make the running one connect again. The
// application holds one from its first resume.
#pragma once

#include "app_events/app_event.h"
#include "base/clock.h"
#include "session_slot/running_state.h"
#include "session_slot/seams.h"
#include "sim_host/sim_command.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quellix::app {

/// What a frame's steps told of the session's connection, gathered in the order they came (note_session_news).
struct SessionNews {
    /// The last loss of the client that is active now, or the simulation's crash. Those reported before a
    /// reconnection took over were the old client's, and are left out.
    std::optional<sim_host::sim_event::ConnectionLost> lost;
    /// Why a try to connect again failed.
    std::optional<std::string> reconnect_failed;
    /// A reconnection's client took the session's place.
    bool reconnected { false };
};

/// Folds one of the step's events into `news`; the events that say nothing of the connection change nothing.
void note_session_news(SessionNews& news, sim_host::SimEvent const& event);

class SessionSlotKeeper {
public:
    /// What the keeper reads and changes of the running state.
    struct Parts {
        SessionSlot& session;
        FrameRenderer& renderer;
        ConfigKeeper& config;
        persistence::GameSettings& settings;
        LaunchConfig& launch;
        std::unique_ptr<SignInScreen>& sign_in;
        /// The slots whose custom graphic the sprite set carries.
        std::set<std::string>& custom_graphics;
    };

    /// `parts` and `seams` outlive the keeper (both belong to the application that holds it).
    SessionSlotKeeper(base::Clock const& clock, Seams const& seams, EventLoopProxy proxy, Parts parts);
    SessionSlotKeeper(SessionSlotKeeper const&) = delete;
    SessionSlotKeeper& operator=(SessionSlotKeeper const&) = delete;

    /// The loading screen's end: the sign-in screen when there is a login form, else a session start.
    void sprites_loaded(Sprites sprites);
    /// Starts a session with the stored bindings and identity; the zone connection is made on a worker.
    void start(Sprites sprites);
    /// Takes the connect worker's result once it is there: the session runs, or the start failed; a worker whose
    /// name lookup has not answered by the connection's deadline is let go, and the start fails.
    void update_connecting(slot::Connecting& connecting);
    /// The sign-in form's credentials, a requested log-out, a lost connection and the way back of a session
    /// without a sign-in form: its tries to connect again, their answers, and the end after the last one.
    void update_life_cycle(SessionNews news = {});
    /// New credentials for the running session, which connects again with them.
    void apply_sign_in(std::string display_name, std::string token);
    /// The online fields: the running session leaves the tutorial and connects again with them.
    void prepare_online(app_event::PrepareOnline fields);
    /// Sets or clears a custom graphic of the session's sprite set (nothing without a session).
    void load_custom_graphic(app_event::LoadCustomGraphics graphic);
    /// Empties the slot: a threaded simulation stops and its thread is joined; a connect worker still waiting for
    /// its zone is let go.
    void end();

private:
    double now_ms() const { return m_clock.now_ms(); }
    void finish_start(slot::Connecting connecting, ConnectResult result);
    /// Acts on the active session's lost connection: a session without a sign-in form that had played connects
    /// again; any other ends (back to the form with the reason, or the ended screen).
    void connection_lost(sim_host::sim_event::ConnectionLost lost);
    /// The session came back, was ended again before the return lasted, or has lasted; the reconnection's failed
    /// try (`failure`, or its deadline passed), and its next try when one is due.
    void update_reconnection(
        std::optional<sim_host::sim_event::ConnectionLost> lost, bool reconnected, std::optional<std::string> failure);
    /// The first connection's watch: over once the pilot is in the arena; at its deadline a zone that never let the
    /// pilot in ends the session as a connection that failed (with a goodbye to the zone).
    void watch_entry();
    /// Ends the active session (its host dropped, no goodbye sent): back to the sign-in form with `error` when
    /// there is one (a connection lost after the session played, or one that failed before), else the ended
    /// screen with `error` (for a first connection that failed, with the zone's address and what to try).
    void tear_down(std::string error, bool lost_after_play);
    /// The ended screen's text of a session start or first connection that failed with `error`.
    std::string failed_start_text(std::string const& error) const;

    base::Clock const& m_clock;
    Seams const& m_seams;
    EventLoopProxy m_proxy;
    Parts m_parts;
    /// The arena the next start from the sign-in form asks for: the one a session lost after it played was in.
    std::optional<std::string> m_return_arena;
};

}
