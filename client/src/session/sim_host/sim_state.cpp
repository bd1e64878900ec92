// The simulation step, the commands' effects, the promotion of a background client and the packet reader.
#include "sim_host/sim_state.h"

#include "base/game_time.h"
#include "chat/chat_state.h"
#include "native_latency/control_trace.h"
#include "native_latency/forecast.h"
#include "native_latency/probe_csv.h"
#include "net/packet/core_packet.h"
#include "net/session_diagnostics.h"
#include "session/client_tick.h"
#include "session/login.h"
#include "session/session_steps.h"
#include "sim_host/sim_host_log_targets.h"
#include "sim_trace/sim_trace.h"

#include <cmath>

namespace quellix::sim_host {

namespace {

using net::ConnectionPhase;

void copy_view_values(session::Client& client)
{
    client.world.connection = session::connection_copy(client.connection);
}

// A client running in the background keeps its view events in its mirror instead of handing them on.
void fold_into_mirror(session::Client& client)
{
    if (client.background)
        session::mirror_view_events(client.banner_map, std::exchange(client.events, {}));
}

void fade_chat_overlay(session::World& world, uint32_t now_cs)
{
    uint32_t const gap = now_cs - world.chat_fade_tick;
    world.chat_fade_tick = now_cs;
    float step = 0.0f;
    if (gap <= CHAT_FADE_GAP_TICKS)
        step = std::min(base::ticks_to_seconds(static_cast<float>(gap)) / CHAT_FADE_SECONDS, 1.0f);
    float const target = world.chat.history_mode ? 1.0f : 0.0f;
    if (std::fabs(target - world.chat_fade) <= step)
        world.chat_fade = target;
    else
        world.chat_fade += target > world.chat_fade ? step : -step;
}

std::optional<bool> own_spectating(session::Client const& client)
{
    auto const id = client.connection.own_player_id();
    if (id == player::NO_PLAYER)
        return std::nullopt;
    auto const* own = client.world.players.find_player(id);
    if (own == nullptr)
        return std::nullopt;
    return own->ship == arena_settings::SPECTATOR_SHIP;
}

void take_pending_value(std::optional<uint8_t>& value, std::vector<SimEvent>& events, bool lines)
{
    if (!value)
        return;
    if (lines)
        events.emplace_back(sim_event::ChatLinesSet { *value });
    else
        events.emplace_back(sim_event::SoundLevelSet { *value });
    value.reset();
}

// A factory's result replaces any background client, which says goodbye to its zone rather than leave it holding a
// place for a connection nobody counts any more.
void adopt_background(SimState& state, std::unique_ptr<session::Client> fresh, bool background_connect)
{
    if (state.background)
        (void)state.background->connection.send_unreliable(
            net::packet::build_core_packet(net::packet::CoreKind::Disconnect));
    fresh->background = true;
    state.background = std::move(fresh);
    if (background_connect) {
        state.ready_reported = false;
        state.background_connect = true;
        state.hold_promotion = !state.promote_requested;
    } else {
        state.hold_promotion = false;
        state.background_connect = false;
    }
}

void run_factory(SimState& state, ClientFactory const& factory, bool background_connect)
{
    auto built = factory ? factory()
                         : Result<std::unique_ptr<session::Client>, net::packet::ConnectError>(Unexpected(
                             net::packet::ConnectError { net::packet::ConnectError::Message { "no client factory" } }));
    if (built && *built) {
        // The new connection takes the player's place: what the old one kept of the arenas it left goes with it,
        // and a reconnection's pilot asks for the ship it flew.
        session::hand_over_arenas(*state.client, **built);
        if (!background_connect)
            session::hand_over_ship(*state.client, **built);
        adopt_background(state, std::move(*built), background_connect);
        return;
    }
    std::string const text = built ? std::string("no client was built") : net::packet::to_string(built.error());
    if (background_connect) {
        SIM_HOST_LOG.error("Background connect failed to build a client: {}", text);
        state.events.emplace_back(sim_event::BackgroundConnectFailed { text });
    } else {
        SIM_HOST_LOG.error("Reconnect failed to build a client: {}", text);
        state.events.emplace_back(sim_event::ReconnectFailed { text });
    }
}

// A try past its deadline: the client still connecting for it is let go, with a goodbye to its zone, so that it
// neither takes the session's place later nor holds a place in the zone.
void abandon_reconnection(SimState& state)
{
    if (!state.background || state.background_connect)
        return;
    (void)state.background->connection.send_unreliable(
        net::packet::build_core_packet(net::packet::CoreKind::Disconnect));
    state.background.reset();
    state.hold_promotion = false;
    state.last_status = session_status(*state.client);
}

void deliver_packets(SimState& state, std::shared_ptr<net::ReaderQueue> const& queue)
{
    // Only the reader of the active client counts: a reader of a replaced client may still have woken us.
    if (!state.reader || state.reader->queue != queue)
        return;
    auto& received = state.client->connection.received_packets();
    for (auto& entry : queue->drain(state.clock.now_ms()))
        (void)received.deliver(std::move(entry));
}

}

SessionStatus session_status(session::Client const& client)
{
    auto const phase = client.connection.phase();
    if (static_cast<uint8_t>(phase) < static_cast<uint8_t>(ConnectionPhase::MapDownload))
        return client.connection.logged_in() ? SessionStatus::LoggedIn : SessionStatus::Connecting;
    return static_cast<SessionStatus>(static_cast<uint8_t>(phase) - 3);
}

SimState::SimState(std::unique_ptr<session::Client> active, sim_input::SimInput keyboard,
    persistence::GameSettings game_settings, base::Clock const& step_clock)
    : clock(step_clock)
    , client(std::move(active))
    , settings(std::move(game_settings))
    , input(std::move(keyboard))
{
    // The client tick's probe rows and forecast check live above the session; they do nothing unless the probe
    // or the control trace is on.
    session::set_probe_rows_hook(native_latency::write_tick_records);
}

SimState::~SimState()
{
    // The reader thread is stopped and waited for before the clients (and their sockets) go.
    reader.reset();
}

void apply_mode(SimState& state, bool blocked)
{
    state.input_blocked = blocked;
    auto& world = state.client->world;
    bool const full_radar = world.radar.full_radar;
    uint8_t const focus = full_radar ? 2 : (blocked ? 1 : 0);
    if (focus != world.input_focus) {
        world.chat.input_open = false;
        world.chat.input_line.clear();
    }
    world.input_focus = focus;
    if (state.last_full_radar != full_radar) {
        state.last_full_radar = full_radar;
        state.events.emplace_back(sim_event::FullRadarChanged { full_radar });
    }
}

void apply_sim_command(SimState& state, SimCommand command)
{
    std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::Run>) {
                sim_trace::record_dispatch_latency(state.clock.now_ms() - c.created_ms);
                apply_operation(state, std::move(c.operation));
            } else if constexpr (std::is_same_v<C, command::Settings>) {
                state.settings = std::move(c.settings);
            } else if constexpr (std::is_same_v<C, command::Mode>) {
                apply_mode(state, c.blocked);
            } else if constexpr (std::is_same_v<C, command::Reconnect>) {
                run_factory(state, c.factory, false);
            } else if constexpr (std::is_same_v<C, command::BackgroundConnect>) {
                run_factory(state, c.factory, true);
            } else if constexpr (std::is_same_v<C, command::Abandon>) {
                abandon_reconnection(state);
            } else if constexpr (std::is_same_v<C, command::Promote>) {
                state.hold_promotion = false;
                state.promote_requested = true;
                if (state.background && state.background->connection.phase() == ConnectionPhase::Playing)
                    promote_background_client(state);
            } else if constexpr (std::is_same_v<C, command::Packets>) {
                deliver_packets(state, c.queue);
            } else if constexpr (std::is_same_v<C, command::Tick>) {
                // Only ends the wait.
            } else if constexpr (std::is_same_v<C, command::Shutdown>) {
                send_disconnect(state);
            }
        },
        command);
}

std::pair<uint32_t, uint32_t> step_sim(SimState& state)
{
    auto& active = *state.client;
    auto& world = active.world;
    fade_chat_overlay(world, state.clock.tick());
    sim_trace::apply_trace_drive(active, state.input);

    uint32_t const sent_before = active.connection.link().packets_sent();
    auto ticked = session::client_tick(active, state.settings, state.input.actions);
    copy_view_values(active);
    fold_into_mirror(active);
    world.forecast = native_latency::maybe_trace_forecast(native_latency::process_control_trace(), world,
        state.input.actions.actions, sim_trace::local_input_prediction());
    // The view draws the own ship between the forecast's two ends.
    world.own_pose.reset();
    if (auto const& forecast = world.forecast)
        world.own_pose = session::OwnPosePair { forecast->x, forecast->y, forecast->end_x, forecast->end_y,
            forecast->start_rotation, forecast->rotation_change, forecast->player };
    if (state.hooks.after_client_tick)
        state.hooks.after_client_tick(active, state.input);
    uint32_t const ticks = ticked ? *ticked : 0;
    uint32_t const sent = active.connection.link().packets_sent() - sent_before;
    sim_input::end_step_latch(state.input);
    // A failure of the active client is described from its own connection now, and reported ahead of what the
    // background client does in this step: one promoted below replaces it, and would otherwise lend the report its
    // connection and phase, or seem to be the one that failed.
    if (!ticked) {
        auto const error = net::packet::to_string(ticked.error());
        // A session that played is lost mid-session also while it was changing arena (its files downloading).
        bool const played = state.was_playing || active.connection.phase() == ConnectionPhase::Playing;
        state.events.emplace_back(sim_event::ConnectionLost { error,
            net::session_diagnostics_summary(error, active.connection), played, false, active.login.arena_name });
    }

    auto& requests = active.setting_requests;
    take_pending_value(requests.pending_chat_lines, state.events, true);
    take_pending_value(requests.pending_sound_level, state.events, false);
    if (requests.pending_hide_public_chat) {
        state.events.emplace_back(sim_event::PublicChatHiddenSet { *requests.pending_hide_public_chat });
        requests.pending_hide_public_chat.reset();
    }
    if (requests.pending_zoom) {
        state.events.emplace_back(sim_event::RenderScaleSet { *requests.pending_zoom });
        requests.pending_zoom.reset();
    }

    if (state.background) {
        auto& background = *state.background;
        auto background_ticked = session::client_tick(background, state.settings, state.idle_input);
        copy_view_values(background);
        fold_into_mirror(background);
        if (!background_ticked) {
            auto const text = net::packet::to_string(background_ticked.error());
            state.background.reset();
            state.last_status = session_status(*state.client);
            if (state.background_connect)
                state.events.emplace_back(sim_event::BackgroundConnectFailed { text });
            else
                state.events.emplace_back(sim_event::ReconnectFailed { text });
        } else if (background.connection.phase() == ConnectionPhase::Playing) {
            if (!state.hold_promotion) {
                promote_background_client(state);
            } else if (!state.ready_reported) {
                state.ready_reported = true;
                state.events.emplace_back(sim_event::BackgroundReady {});
            }
        }
    }

    // The promotion may have replaced the active client.
    auto& shown = (state.background && !state.hold_promotion) ? *state.background : *state.client;
    auto const status = session_status(shown);
    if (state.last_status != status) {
        state.last_status = status;
        state.events.emplace_back(sim_event::StatusChanged { status });
    }
    auto& current = *state.client;
    if (current.connection.phase() == ConnectionPhase::Playing)
        state.was_playing = true;
    if (auto const spectating = own_spectating(current); spectating && state.last_spectating != spectating) {
        state.last_spectating = spectating;
        state.events.emplace_back(sim_event::SpectatingChanged { *spectating });
    }
    sim_trace::write_sim_trace_row(ticks, sent, static_cast<uint32_t>(current.world.connection.round_trip_ms));
    if (state.input_blocked)
        apply_mode(state, *state.input_blocked);
    native_latency::count_probe_step(ticks);
    if (state.hooks.step_done)
        state.hooks.step_done(ticks);
    return { ticks, sent };
}

void promote_background_client(SimState& state)
{
    if (!state.background)
        return;
    auto fresh = std::move(state.background);
    bool const was_background_connect = std::exchange(state.background_connect, false);
    session::take_pending_events(*fresh);

    auto& old = *state.client;
    session::hand_over_view(old, *fresh);
    fresh->hud_layout = old.hud_layout;
    fresh->world.view_anchor = old.world.view_anchor;
    fresh->world.chat.available_lines = old.hud_layout.view_anchor[0];
    fresh->world.chat.wrap_width = old.hud_layout.view_anchor[1];
    if (was_background_connect) {
        state.last_status.reset();
    } else {
        // A reconnection keeps the player's chat: the line being typed, the scroll-back and the history, where the
        // loss was told and the return is told now, after what the zone said while the new client entered.
        std::swap(fresh->world.chat, old.world.chat);
        chat::append_chat_messages(fresh->world.chat, old.world.chat.messages);
        fresh->world.camera = old.world.camera;
        chat::add_chat_message(fresh->world.chat, chat::CHAT_TYPE_NOTICE, {}, std::string(session::RECONNECTED_LINE),
            session::local_tick(*fresh));
    }
    (void)old.connection.send_unreliable(net::packet::build_core_packet(net::packet::CoreKind::Disconnect));
    state.reader.reset();
    state.client = std::move(fresh);
    if (state.reader_sender)
        start_sim_packet_reader(state, state.reader_sender);
    if (!was_background_connect)
        state.events.emplace_back(sim_event::Reconnected {});
}

void start_sim_packet_reader(SimState& state, net::ReaderWake sender)
{
    state.reader.reset();
    auto queue = std::make_shared<net::ReaderQueue>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto handle = session::start_socket_reader(*state.client, sender, queue, stop);
    if (handle)
        state.reader.emplace(PacketReader { std::move(queue), std::move(stop), std::move(*handle) });
    state.reader_sender = std::move(sender);
}

void send_disconnect(SimState& state)
{
    if (auto sent
        = state.client->connection.send_unreliable(net::packet::build_core_packet(net::packet::CoreKind::Disconnect));
        !sent)
        SIM_HOST_LOG.error("{}", net::packet::to_string(sent.error()));
}

}
