// A zone session for tests: a Client on an in-process transport to the test zone, on a manual clock. The test
// scripts the zone's packets (plain, inside reliable packets, clusters or chunks) and reads what the client sent
// as the zone took it out of its framing: packets, not datagrams. Every step moves the clock, lets the zone
// send what it queued, and runs one client tick.
#pragma once

#include "persistence/game_settings.h"
#include "session/client.h"
#include "session/client_tick.h"
#include "session/held_actions.h"
#include "support/manual_clock.h"
#include "support/test_zone/test_zone.h"
#include "support/test_zone/zone_clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::test {

/// How a scripted server packet travels to the client.
enum class Framing : uint8_t {
    /// Alone, unreliable.
    Plain,
    /// Inside a reliable packet.
    Reliable,
    /// In a cluster of its own, unreliable.
    Cluster,
    /// In a cluster inside a reliable packet.
    ReliableCluster,
    /// As a chunked message of reliable pieces.
    Chunked,
};

struct SessionOptions {
    std::string user_name { "Pilot" };
    std::string credential { "secret" };
    bool encrypt { true };
    /// The zone answers the client's clock sync requests from the start.
    bool zone_clock { true };
    /// The process clock's time at the start.
    double start_ms { 1'000'000.0 };
    /// The position reports' extra triggers; none: the process's.
    std::optional<session::SendTriggers> send_triggers;
};

class SessionHarness {
public:
    explicit SessionHarness(SessionOptions options = {});
    ~SessionHarness();
    SessionHarness(SessionHarness const&) = delete;
    SessionHarness& operator=(SessionHarness const&) = delete;

    session::Client& client() { return *m_client; }
    TestZone& zone() { return m_zone; }
    ManualClock& clock() { return m_clock; }
    /// The zone starts (or stops) answering the clock sync requests.
    void set_zone_clock(bool on);
    /// From now on every datagram the client sends fails with `error` (a zone that cannot be reached).
    void fail_sends(std::error_code error);

    /// What the application hands every tick.
    persistence::GameSettings settings;
    session::SimInput input;

    /// Moves the clock by `ms`, lets the zone send what it queued, and runs one client tick.
    Result<uint32_t, net::packet::ConnectError> step(double ms = 10.0);
    /// As step, giving the ticks run, or none when the tick failed.
    std::optional<uint32_t> step_ticks(double ms = 10.0);
    /// Steps of 10 ms until `done` holds, for at most `limit_ms`; false when the limit passed or a tick failed
    /// (its error is kept).
    bool run_until(std::function<bool()> const& done, double limit_ms = 5000.0);
    /// The error of the last step that failed.
    std::optional<net::packet::ConnectError> const& last_error() const { return m_last_error; }

    /// A server packet to the client (queued for the zone's next tick when reliable).
    void send(std::vector<uint8_t> packet, Framing framing = Framing::Reliable);

    /// Every game packet the client sent, unwrapped, in order.
    std::vector<TestZone::ClientPacket> const& sent() const { return m_zone.received_in_order(); }
    /// The packets of one type the client sent, from the `from`-th packet of `sent()` on.
    std::vector<std::vector<uint8_t>> sent_of_type(uint8_t type, std::size_t from = 0) const;

    /// Steps through the key exchange until the login packet reached the zone.
    bool connect();
    /// The zone's answer to the login (server packet 10) with a wire code.
    void answer_login(uint8_t wire_code, bool registration_wanted = false);
    /// Connects, answers Ok and steps until the arena login reached the zone.
    bool log_in();

    /// Puts the logged-in session into the playing phase as the zone's packets would: `settings` installed, the
    /// own player (id 1, frequency 0) in `ship` (9 to spectate) at `position` (thousandths of a pixel) with the
    /// controller of that ship, the connection playing and the session's tick on the zone's time.
    player::Player& enter_playing(uint8_t ship, arena_settings::ArenaSettings settings, player::IntVec2 position);

private:
    class Port;

    ManualClock m_clock;
    std::shared_ptr<Port> m_port;
    TestZone m_zone;
    ZoneClock m_zone_clock;
    std::unique_ptr<session::Client> m_client;
    std::optional<net::packet::ConnectError> m_last_error;
};

/// The own player's id in `enter_playing`.
inline constexpr player::PlayerId HARNESS_OWN_ID = 1;

/// Server packet 10: the login answer with its wire code.
std::vector<uint8_t> login_reply_packet(uint8_t wire_code, bool registration_wanted = false);

/// A client position packet (0x03) read back.
struct SentPosition {
    net::packet::PositionReport report;
    /// The 32-byte form, with the extra block.
    bool extra { false };
    uint32_t item_word { 0 };
};
SentPosition read_position_packet(std::span<uint8_t const> packet);

}
