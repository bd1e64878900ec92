// The session slot's changes. A start makes the zone connection on a worker (a name lookup can take seconds, and
// the window must stay responsive meanwhile), then sets up the simulation host and the session's key bindings on
// the main thread. Then the sign-in, a log-out and a lost connection, and the two entry points that hand new
// credentials or online fields to a running session.
#include "session_slot/session_slot.h"

#include "base/log.h"
#include "drawing/game_view_drawing.h"
#include "net/connection_phase.h"
#include "session_slot/custom_graphics_folder.h"
#include "session_slot/zone_sessions.h"

#include <fmt/format.h>
#include <optional>
#include <utility>

namespace quellix::app {

namespace {

/// The worker's name in logs.
constexpr char const* ZONE_CONNECT_THREAD = "zone-connect";

}

SessionSlotKeeper::SessionSlotKeeper(base::Clock const& clock, Seams const& seams, EventLoopProxy proxy, Parts parts)
    : m_clock(clock)
    , m_seams(seams)
    , m_proxy(std::move(proxy))
    , m_parts(parts)
{
}

void SessionSlotKeeper::sprites_loaded(Sprites sprites)
{
    if (m_parts.sign_in)
        m_parts.session = slot::AwaitingSignIn { std::move(sprites) };
    else
        start(std::move(sprites));
}

void SessionSlotKeeper::start(Sprites sprites)
{
    auto& state = m_parts;
    auto const& stored = state.config.stored();
    auto sets = keybind_sets::KeybindSets::from_config(stored.keybind_sets, stored.active_keybind_set, stored.keybinds);

    slot::Connecting connecting { std::move(sprites), std::move(sets), nullptr, nullptr, now_ms() };
    auto factory = m_seams.sessions;
    // Only this start goes back to the arena of a lost session: a later reconnection asks for the one it is in.
    auto launch = state.launch;
    launch.arena = std::exchange(m_return_arena, std::nullopt);
    if (factory) {
        auto [sender, receiver] = base::make_channel<ConnectResult>();
        connecting.result = std::make_shared<base::Receiver<ConnectResult>>(std::move(receiver));
        auto worker = base::Thread::spawn(ZONE_CONNECT_THREAD,
            [factory, sender = std::move(sender), launch = std::move(launch), identity = stored.identity,
                proxy = m_proxy]() mutable {
                (void)sender.send(factory->connect_zone(launch, identity));
                (void)proxy.send_event(app_event::ZoneConnected {});
            });
        if (worker) {
            connecting.worker = std::make_shared<base::Thread>(std::move(*worker));
        } else {
            // Nothing was started: the start fails as a connection that could not be made.
            auto [failed_sender, failed_receiver] = base::make_channel<ConnectResult>();
            (void)failed_sender.send(Unexpected(std::string("the connection could not be started")));
            connecting.result = std::make_shared<base::Receiver<ConnectResult>>(std::move(failed_receiver));
        }
    }
    state.session = std::move(connecting);
    // A failure known at once (no worker) is taken without waiting for the next update.
    if (auto* waiting = std::get_if<slot::Connecting>(&state.session); waiting && waiting->result && !waiting->worker)
        update_connecting(*waiting);
}

void SessionSlotKeeper::update_connecting(slot::Connecting& connecting)
{
    if (!connecting.result)
        return;
    auto received = connecting.result->try_recv();
    std::optional<ConnectResult> result;
    if (received) {
        result = std::move(*received);
    } else if (received.error() != base::RecvError::Empty) {
        result = Unexpected(std::string("the zone connection was abandoned"));
    } else if (connect_deadline_passed(connecting.began_ms, now_ms())) {
        // The worker waits on a name lookup that does not answer. It is let go: what it builds once the lookup
        // answers is dropped unused, before it has sent the zone anything.
        result = Unexpected(fmt::format("The name lookup of {} did not answer within {:.0f} s",
            zone_address(m_parts.launch).host, TRY_DEADLINE_MS / 1000.0));
        if (connecting.worker && connecting.worker->joinable())
            connecting.worker->detach();
    }
    if (!result)
        return;
    slot::Connecting taken = std::move(connecting);
    if (taken.worker && taken.worker->joinable())
        taken.worker->join();
    finish_start(std::move(taken), std::move(*result));
}

void SessionSlotKeeper::finish_start(slot::Connecting connecting, ConnectResult result)
{
    auto& state = m_parts;
    std::unique_ptr<SessionHost> host;
    if (result) {
        SimWaker waker { m_proxy, std::make_shared<std::atomic<bool>>(false) };
        host = m_seams.sessions->start_host(std::move(*result), state.config.stored().keybinds, state.settings,
            std::move(waker), state.launch.environment.sim_thread);
        if (!host)
            result = Unexpected(std::string("the simulation could not be started"));
    }
    if (!host) {
        base::QUELLIX_LOG.error("Failed to start a session: {}", result.error());
        if (state.sign_in && connecting.sprites) {
            state.sign_in->connect_failed(result.error());
            state.session = slot::AwaitingSignIn { std::move(connecting.sprites) };
        } else {
            state.session = slot::Ended { failed_start_text(result.error()) };
        }
        return;
    }

    auto session = std::make_unique<Session>(
        std::move(host), std::move(connecting.sprites), std::move(*connecting.keybind_sets));
    for (auto const& keybind : state.config.stored().keybinds)
        session->key_map.bind_key(keybind.key, keybind.modifiers, keybind.action);
    session->settings_sent = state.settings;
    session->can_log_out = state.launch.show_connect_form;
    session->last_update_ms = now_ms();
    session->perf.last_frame_ms = now_ms();
    // The offline tutorial has no zone to be let in by.
    if (!state.launch.tutorial)
        session->entry_began_ms = connecting.began_ms;
    // The player's pictures are read afresh at every start, so a changed folder shows at the next session.
    if (auto const& folder = m_seams.custom_graphics_folder) {
        if (auto path = folder())
            session->custom_graphics_reader
                = start_custom_graphics_reader(m_proxy, std::move(*path), state.custom_graphics);
    }
    state.session = slot::Active { std::move(session) };
}

void note_session_news(SessionNews& news, sim_host::SimEvent const& event)
{
    namespace sim_event = sim_host::sim_event;
    if (auto const* lost = std::get_if<sim_event::ConnectionLost>(&event)) {
        // Of several, the last one counts; a crash is the last thing the simulation says.
        if (!news.lost || !news.lost->crashed)
            news.lost = *lost;
    } else if (std::holds_alternative<sim_event::Reconnected>(event)) {
        // What the old client reported before it was replaced is over with it.
        news.reconnected = true;
        if (!news.lost || !news.lost->crashed)
            news.lost.reset();
    } else if (auto const* failed = std::get_if<sim_event::ReconnectFailed>(&event)) {
        news.reconnect_failed = failed->error;
    }
}

void SessionSlotKeeper::update_life_cycle(SessionNews news)
{
    auto& state = m_parts;
    if (auto* waiting = std::get_if<slot::AwaitingSignIn>(&state.session); waiting && state.sign_in) {
        if (auto credentials = state.sign_in->poll()) {
            auto sprites = std::move(waiting->sprites);
            state.session = slot::Ended {};
            state.launch.username = std::move(credentials->first);
            state.launch.password = std::move(credentials->second);
            start(std::move(sprites));
        }
    }

    if (auto* active = std::get_if<slot::Active>(&state.session);
        active && active->session->log_out_requested && state.sign_in) {
        state.sign_in->logout();
        auto session = std::move(active->session);
        state.session = slot::Ended {};
        session->host->send(sim_host::command::Shutdown {});
        auto sprites = std::move(session->sprites);
        session.reset();
        // The sign-in form shows no trace of the world the session drew.
        state.renderer.forget_world();
        state.session = slot::AwaitingSignIn { std::move(sprites) };
    }

    auto* active = active_session(state.session);
    if (!active)
        return;
    // A simulation that crashed answers nothing more and connects nowhere: the session ends, whatever it was doing
    // (a way back included), rather than wait on it.
    if (news.lost && news.lost->crashed) {
        base::QUELLIX_LOG.error("The session ended: {}", news.lost->error);
        tear_down(std::move(news.lost->error), true);
        return;
    }
    // While the session connects again, the lost client stays the active one until a try takes its place, and
    // says so at every step: only the first loss starts the way back. A loss after a try took over is the new
    // client's.
    if (news.lost && !active->reconnection) {
        connection_lost(std::move(*news.lost));
        // A client that took the place before this loss is the one lost: nothing of the new way back came yet.
        news.lost.reset();
        news.reconnected = false;
    }
    if (active_session(state.session) != nullptr)
        update_reconnection(std::move(news.lost), news.reconnected, std::move(news.reconnect_failed));
    watch_entry();
}

void SessionSlotKeeper::watch_entry()
{
    auto* session = active_session(m_parts.session);
    if (!session || !session->entry_began_ms)
        return;
    // A session that lost its zone mid-session had been in the arena: the way back keeps its own deadlines.
    if (session->reconnection || session->host->world().connection.phase == net::ConnectionPhase::Playing) {
        session->entry_began_ms.reset();
        return;
    }
    if (!connect_deadline_passed(*session->entry_began_ms, now_ms()))
        return;
    auto reason
        = fmt::format("The zone did not let the pilot into the arena within {:.0f} s", TRY_DEADLINE_MS / 1000.0);
    base::QUELLIX_LOG.warn(
        "Could not connect to the zone at {}: {}", zone_address_text(zone_address(m_parts.launch)), reason);
    // The zone took the connection and holds a place for it: it is told goodbye rather than left to time it out.
    session->host->send(sim_host::command::Shutdown {});
    tear_down(std::move(reason), false);
}

void SessionSlotKeeper::connection_lost(sim_host::sim_event::ConnectionLost lost)
{
    auto& state = m_parts;
    auto& session = *active_session(state.session);
    if (!lost.mid_session) {
        // The screen says it too, but a player reporting a zone that cannot be reached is asked for the log.
        base::QUELLIX_LOG.warn(
            "Could not connect to the zone at {}: {}", zone_address_text(zone_address(state.launch)), lost.error);
        tear_down(std::move(lost.error), false);
        return;
    }
    base::QUELLIX_LOG.warn("Connection dropped mid-session: {}", lost.report);
    // With a sign-in form the player goes back to it, is told why, and the next start goes back to the arena.
    if (state.sign_in) {
        m_return_arena = std::move(lost.arena);
        tear_down(std::move(lost.error), true);
        return;
    }
    // Without a form the session connects again on its own: the launch's zone, pilot and password, the identity
    // as it now stands, and the arena the pilot was in (the client hands it on).
    auto address = zone_address_text(zone_address(state.launch));
    base::QUELLIX_LOG.info("Reconnecting to {} in {:.0f} s", address, reconnect_pause_ms(1) / 1000.0);
    session.reconnection.emplace(std::move(lost.error), std::move(address), now_ms());
}

void SessionSlotKeeper::update_reconnection(
    std::optional<sim_host::sim_event::ConnectionLost> lost, bool reconnected, std::optional<std::string> failure)
{
    auto& state = m_parts;
    auto& session = *active_session(state.session);
    auto& reconnection = session.reconnection;
    if (!reconnection)
        return;
    double const now = now_ms();
    auto const give_up = [&] {
        auto text = reconnection->gave_up_text();
        base::QUELLIX_LOG.warn("Giving up: {}", text);
        tear_down(std::move(text), true);
    };
    // A try's client took the session's place (even one whose answer came late): the pilot is back, and the
    // return is watched until it lasts.
    if (reconnected && !reconnection->back()) {
        base::QUELLIX_LOG.info(
            "Reconnected to {} at attempt {} of {}", reconnection->address(), reconnection->attempt(), RECONNECT_TRIES);
        reconnection->returned(now);
    }
    if (reconnection->back()) {
        if (lost) {
            // A zone that orders the pilot off after every return would have it come back for ever: a return it
            // ends within a minute counts against the same tries.
            base::QUELLIX_LOG.warn("Connection dropped mid-session: {}", lost->report);
            base::QUELLIX_LOG.warn("The zone at {} ended the session again before the return lasted (attempt {} of {})",
                reconnection->address(), reconnection->attempt(), RECONNECT_TRIES);
            if (!reconnection->lost_again(std::move(lost->error), now))
                give_up();
            return;
        }
        if (reconnection->return_lasted(now)) {
            base::QUELLIX_LOG.info(
                "The return to {} has lasted: a later loss starts with a first try again", reconnection->address());
            reconnection.reset();
        }
        return;
    }
    // An answer while no try is under way is not this way back's (a try of new credentials, say).
    if (failure && !reconnection->trying())
        failure.reset();
    if (!failure && reconnection->try_overdue(now)) {
        // The client of the try is let go: a zone that answers but never lets the pilot in holds it no longer.
        session.host->send(sim_host::command::Abandon {});
        failure = fmt::format("not back in the arena within {:.0f} s", TRY_DEADLINE_MS / 1000.0);
    }
    if (!failure && reconnection->take_due_try(now)) {
        base::QUELLIX_LOG.info(
            "Reconnecting to {} (attempt {} of {})", reconnection->address(), reconnection->attempt(), RECONNECT_TRIES);
        if (!session.host->connect_again(state.launch, session.host->world().identity, false))
            failure = "the connection could not be started";
    }
    if (!failure)
        return;
    base::QUELLIX_LOG.warn("Reconnection attempt {} of {} to {} failed: {}", reconnection->attempt(), RECONNECT_TRIES,
        reconnection->address(), *failure);
    if (!reconnection->try_failed(std::move(*failure), now))
        give_up();
}

void SessionSlotKeeper::tear_down(std::string error, bool lost_after_play)
{
    auto& state = m_parts;
    auto session = std::move(std::get<slot::Active>(state.session).session);
    state.session = slot::Ended {};
    auto sprites = std::move(session->sprites);
    session.reset();
    state.renderer.forget_world();
    if (state.sign_in && sprites) {
        if (lost_after_play)
            state.sign_in->connection_lost(error);
        else
            state.sign_in->connect_failed(error);
        state.session = slot::AwaitingSignIn { std::move(sprites) };
    } else {
        state.session = slot::Ended { lost_after_play ? std::move(error) : failed_start_text(error) };
    }
}

std::string SessionSlotKeeper::failed_start_text(std::string const& error) const
{
    if (m_parts.launch.tutorial)
        return error;
    return failed_connect_text(zone_address_text(zone_address(m_parts.launch)), error);
}

void SessionSlotKeeper::load_custom_graphic(app_event::LoadCustomGraphics graphic)
{
    auto& state = m_parts;
    auto* session = active_session(state.session);
    if (!session || !session->sprites)
        return;
    std::optional<std::span<uint8_t const>> bytes;
    if (graphic.image)
        bytes = std::span<uint8_t const>(*graphic.image);
    if (!m_seams.drawing->apply_custom_graphic(state.renderer, *session->sprites, graphic.sheet, bytes))
        return;
    if (bytes)
        state.custom_graphics.insert(std::move(graphic.sheet));
    else
        state.custom_graphics.erase(graphic.sheet);
}

void SessionSlotKeeper::apply_sign_in(std::string display_name, std::string token)
{
    auto& state = m_parts;
    state.launch.username = std::move(display_name);
    state.launch.password = std::move(token);
    if (auto* session = active_session(state.session))
        (void)session->host->connect_again(state.launch, session->host->world().identity, false);
}

void SessionSlotKeeper::prepare_online(app_event::PrepareOnline fields)
{
    auto& state = m_parts;
    auto* session = active_session(state.session);
    if (!session) {
        base::QUELLIX_LOG.warn("prepare_online before the session is running; ignored");
        return;
    }
    state.launch.tutorial = false;
    state.launch.online_field_1 = std::move(fields.field_1);
    state.launch.online_field_2 = std::move(fields.field_2);
    state.launch.username = std::move(fields.username);
    state.launch.password = std::move(fields.password);
    (void)session->host->connect_again(state.launch, session->host->world().identity, true);
}

void SessionSlotKeeper::end()
{
    if (auto* connecting = std::get_if<slot::Connecting>(&m_parts.session); connecting && connecting->worker)
        connecting->worker->detach();
    m_parts.session = slot::Ended {};
}

}
