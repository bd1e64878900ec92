// SessionSlotKeeper: the changes of the session slot. A start connects to the zone on a worker and sets up the
// simulation host on the main thread; the sign-in form's credentials start one, a log-out or a lost connection
// ends one (back to the sign-in screen, or to the ended screen without a form); new credentials or online fields
// make the running one connect again. The application holds one from its first resume.
#pragma once

#include "base/clock.h"
#include "session_slot/running_state.h"
#include "session_slot/seams.h"
#include "sim_host/sim_command.h"
#include "window/app_event.h"
#include "window/event_loop.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quellix::app {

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
    /// Takes the connect worker's result once it is there: the session runs, or the start failed.
    void update_connecting(slot::Connecting& connecting);
    /// The sign-in form's credentials, a requested log-out and a lost connection (the step's last one, if any).
    void update_life_cycle(std::optional<sim_host::sim_event::ConnectionLost> lost);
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

    base::Clock const& m_clock;
    Seams const& m_seams;
    EventLoopProxy m_proxy;
    Parts m_parts;
};

}
