// What crosses between the application and the simulation host: the commands the host applies (SimCommand, the
// application's operations among them), the events a step reports (SimEvent), and one step's output (SimOutput).
#pragma once

#include "base/result.h"
#include "net/packet/errors.h"
#include "net/reader_queue.h"
#include "persistence/game_settings.h"
#include "session/client.h"
#include "session/client_event.h"
#include "session/sound_command.h"
#include "sim_host/operations.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quellix::sim_host {

/// Builds a new zone client on the simulation thread. It is handed an address already resolved, so that a slow
/// name lookup never holds the steps (see resolve_zone and zone_client_factory).
using ClientFactory = std::function<Result<std::unique_ptr<session::Client>, net::packet::ConnectError>()>;

namespace command {
/// One of the application's operations, carried out on the side that owns the state between two steps.
struct Run {
    /// Any operation converts, so that one is sent as it stands: `host.send(op::ClearInput {})`.
    template <typename Op>
    requires std::is_constructible_v<Operation, Op&&> Run(Op&& sent)
        : operation(std::forward<Op>(sent))
    {
    }
    Operation operation;
    /// When it was sent, on the session's clock: the host's send stamps it, and the simulation records how long
    /// it waited.
    double created_ms { 0.0 };
};
struct Settings {
    persistence::GameSettings settings;
};
/// A menu or the in-game menu holds the keyboard.
struct Mode {
    bool blocked { false };
};
struct Reconnect {
    ClientFactory factory;
};
struct BackgroundConnect {
    ClientFactory factory;
};
/// A Reconnect's try is over (it ran past its deadline): its client, when it is still connecting, says goodbye to
/// the zone and goes. A background connect's client stays.
struct Abandon { };
struct Promote { };
/// The packet reader queued datagrams in `queue`.
struct Packets {
    std::shared_ptr<net::ReaderQueue> queue;
};
/// A 10 ms boundary passed; only ends the loop's wait.
struct Tick { };
struct Shutdown { };
}

using SimCommand = std::variant<command::Run, command::Settings, command::Mode, command::Reconnect,
    command::BackgroundConnect, command::Abandon, command::Promote, command::Packets, command::Tick, command::Shutdown>;

/// What the view shows of a session.
enum class SessionStatus : uint8_t {
    Connecting = 0,
    LoggedIn = 1,
    Downloading = 2,
    Playing = 3,
    Disconnected = 4,
};

/// The status of a client: below the map download its logged-in flag, from there on its phase minus 3.
SessionStatus session_status(session::Client const& client);

namespace sim_event {
struct StatusChanged {
    SessionStatus status { SessionStatus::Connecting };
    bool operator==(StatusChanged const&) const = default;
};
struct FullRadarChanged {
    bool on { false };
    bool operator==(FullRadarChanged const&) const = default;
};
struct SpectatingChanged {
    bool spectating { false };
    bool operator==(SpectatingChanged const&) const = default;
};
struct ChatLinesSet {
    uint8_t lines { 0 };
    bool operator==(ChatLinesSet const&) const = default;
};
struct SoundLevelSet {
    uint8_t level { 0 };
    bool operator==(SoundLevelSet const&) const = default;
};
struct PublicChatHiddenSet {
    bool hidden { false };
    bool operator==(PublicChatHiddenSet const&) const = default;
};
struct RenderScaleSet {
    float scale { 1.0f };
    bool operator==(RenderScaleSet const&) const = default;
};
struct ReconnectFailed {
    std::string error;
    bool operator==(ReconnectFailed const&) const = default;
};
/// A held-back background client reached the playing phase (once per background client).
struct BackgroundReady {
    bool operator==(BackgroundReady const&) const = default;
};
struct BackgroundConnectFailed {
    std::string error;
    bool operator==(BackgroundConnectFailed const&) const = default;
};
/// The active client failed (or the simulation thread crashed): `report` is the diagnostics summary or the
/// crash report; `mid_session` says the session had played (it may have been changing arena since). Reported in
/// every step in which the active client's tick fails, and in that step before anything the background client does.
struct ConnectionLost {
    std::string error;
    std::string report;
    bool mid_session { false };
    /// The simulation thread crashed: nothing is left to step, answer or connect again.
    bool crashed { false };
    /// The arena a new connection of the pilot asks for (none: any public arena).
    std::optional<std::string> arena;
    bool operator==(ConnectionLost const&) const = default;
};
/// The answer to an Escape operation: `menu` when the chat had nothing to undo, so the press is the menu's.
struct EscapeAnswered {
    /// The operation's id.
    uint32_t id { 0 };
    bool menu { false };
    bool operator==(EscapeAnswered const&) const = default;
};
/// A Reconnect's client reached the game and took the active client's place. A ConnectionLost reported after it
/// is the new client's; the ones before it were the old one's.
struct Reconnected {
    bool operator==(Reconnected const&) const = default;
};
}

using SimEvent = std::variant<sim_event::StatusChanged, sim_event::FullRadarChanged, sim_event::SpectatingChanged,
    sim_event::ChatLinesSet, sim_event::SoundLevelSet, sim_event::PublicChatHiddenSet, sim_event::RenderScaleSet,
    sim_event::ReconnectFailed, sim_event::BackgroundReady, sim_event::BackgroundConnectFailed,
    sim_event::ConnectionLost, sim_event::EscapeAnswered, sim_event::Reconnected>;

/// The error text of a lost session whose simulation thread crashed.
inline constexpr std::string_view SIMULATION_CRASHED_ERROR = "the simulation stopped after a crash";

/// What one step has to report, moved (never copied) to the application.
struct SimOutput {
    std::vector<session::ClientEvent> client_events;
    std::vector<session::SoundCommand> sounds;
    std::vector<SimEvent> events;

    bool empty() const { return client_events.empty() && sounds.empty() && events.empty(); }
};

}
