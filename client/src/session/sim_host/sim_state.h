// The simulation state and its step: the active zone client and a background one being connected, the keyboard
// input, the settings, the packet reader, and the flags of the promotion and of the reports; the step that
// ticks the clients and turns what they want to tell the application into SimEvents; the commands' effects.
//
// Threads: a SimState is owned by the thread that steps it (the simulation thread, or the main thread with an
// inline host). Nothing in it is locked; the packet reader thread reaches it only through the command channel.
#pragma once

#include "base/clock.h"
#include "net/reader_queue.h"
#include "net/transport.h"
#include "persistence/game_settings.h"
#include "session/client.h"
#include "sim_host/sim_command.h"
#include "sim_input/sim_input.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quellix::sim_host {

/// The running packet reader of the active client: its queue, its stop flag and its thread, which stops and is
/// waited for when this is dropped.
struct PacketReader {
    std::shared_ptr<net::ReaderQueue> queue;
    std::shared_ptr<std::atomic<bool>> stop;
    net::UdpReader handle;
};

/// What the step does after the client tick that other modules provide (the forecast sample of the control
/// trace, the latency probe's counters); empty hooks do nothing.
struct StepHooks {
    /// After the client tick, before the reports: the control trace's forecast sample.
    void (*after_client_tick)(session::Client&, sim_input::SimInput const&) { nullptr };
    /// At the end of every step with the ticks it ran: the latency probe's counters.
    void (*step_done)(uint32_t ticks) { nullptr };
};

struct SimState {
    /// A state around `client`, its input and the settings, stepping on `clock` (the client's own).
    SimState(std::unique_ptr<session::Client> client, sim_input::SimInput input, persistence::GameSettings settings,
        base::Clock const& clock);
    SimState(SimState const&) = delete;
    SimState& operator=(SimState const&) = delete;
    /// Stops the packet reader first, then lets both clients go.
    ~SimState();

    base::Clock const& clock;
    std::unique_ptr<session::Client> client;
    std::unique_ptr<session::Client> background;
    /// How a packet reader wakes the host (a threaded host's Packets command); none with an inline host, whose
    /// client reads its own socket.
    net::ReaderWake reader_sender;
    std::vector<SimEvent> events;
    persistence::GameSettings settings;
    sim_input::SimInput input;
    /// What the background client's ticks are handed: nothing held.
    session::SimInput idle_input;
    StepHooks hooks;

    bool hold_promotion { false };
    bool promote_requested { false };
    bool ready_reported { false };
    bool background_connect { false };
    bool was_playing { false };
    std::optional<bool> last_full_radar;
    std::optional<bool> last_spectating;
    std::optional<bool> input_blocked;
    std::optional<SessionStatus> last_status;

    /// Last, so that it stops before anything else goes.
    std::optional<PacketReader> reader;
};

/// A gap between two steps longer than this (centiseconds), or a clock going backwards, moves no fade.
inline constexpr uint32_t CHAT_FADE_GAP_TICKS = 1000;
/// Seconds a full swing of the chat overlay's fade takes.
inline constexpr float CHAT_FADE_SECONDS = 0.18f;

/// One step: the chat fade, the trace drive, the active client's tick and its reports, the background client's
/// tick and promotion, the status, spectating and lost-connection reports, the trace row. Gives the ticks run
/// and the packets sent during the step.
std::pair<uint32_t, uint32_t> step_sim(SimState& state);

/// Applies one command (the threaded loop for every command it takes; an inline host at once).
void apply_sim_command(SimState& state, SimCommand command);

/// The background client becomes the active one; nothing without one.
void promote_background_client(SimState& state);

/// (Re)starts the active client's packet reader, waking the host through `sender`.
void start_sim_packet_reader(SimState& state, net::ReaderWake sender);

/// The core disconnect to the zone of the active client (at Shutdown).
void send_disconnect(SimState& state);

/// The Mode rule: the keyboard's focus, the chat line closed on a change, the full radar reported.
void apply_mode(SimState& state, bool blocked);

}
