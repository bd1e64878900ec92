// The connection: the client's end of one zone session. It owns the transport, the link (encryption, reliable
// delivery, reassembly), the received-packet queue of reader mode and the clock synchronisation; it moves
// through its phases, handles core packets itself, keeps the list of files still to download, and passes
// every other packet up to the client as a ConnectionEvent.
//
// Ownership and threads:
// - A Connection is owned by the client of its session and used by one thread at a time: the thread that runs
//   that client (the simulation thread, or the main thread when the simulation runs inline). Nothing in it is
//   locked.
// - Time is a parameter: every operation that needs the clock takes `now_ms` on the process clock, which only
//   the caller reads.
// - The UDP reader thread never touches the Connection. It owns a duplicate of the socket and hands datagrams
//   over through a ReaderQueue; the simulation host moves them into `received_packets()` on this thread.
// - The loaded map grid handed over by the map installer is shared read-only (std::shared_ptr<TileGrid const>);
//   the live map copies its grid on its first write after that, so the copy held here never changes.
// - The only datum shared between threads is the process-wide count of missed connect deadlines, an atomic.
#pragma once

#include "base/game_time.h"
#include "base/result.h"
#include "map/map.h"
#include "net/clock_sync.h"
#include "net/connection_phase.h"
#include "net/link.h"
#include "net/packet/c2s.h"
#include "net/packet/core_packet.h"
#include "net/packet/errors.h"
#include "net/packet/s2c.h"
#include "net/reader_queue.h"
#include "net/security.h"
#include "net/transport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quellix::net {

using packet::ConnectError;

/// A map or lvz file still to download.
struct PendingFile {
    std::string name;
    uint32_t checksum { 0 };
    /// 0 for the map, n for lvz file n.
    uint16_t index { 0 };
    bool operator==(PendingFile const&) const = default;
};

/// File names are compared on at most this many bytes.
inline constexpr std::size_t FILE_NAME_MATCH_BYTES = 14;

/// The first pending file whose name matches `name` on their first FILE_NAME_MATCH_BYTES bytes (both cut to that
/// length, then equal in length and bytes).
std::optional<std::size_t> find_pending_file(std::span<PendingFile const> pending, std::string_view name);

/// A requested file that the zone sent larger than the file cap. The connection dropped it and took it off the
/// pending list, as it does with a file that arrives (the next one is requested); the client fails it as it
/// fails a file that cannot be read: an lvz archive is not loaded but counts as installed, the map ends the
/// session.
struct LostFile {
    PendingFile file;
    bool operator==(LostFile const&) const = default;
};

/// What one poll gives: a packet already handled at connection level (never `IncomingPacket::Error`), a file
/// lost for its size, or the error of that poll.
struct ConnectionEvent {
    std::variant<packet::IncomingPacket, ConnectError, LostFile> value;
    /// For a downloaded file (server type 42): the pending entry it answered, now off the list. A file that
    /// answers no pending entry is dropped by the connection and never passed up.
    std::optional<PendingFile> file {};

    static ConnectionEvent ignored() { return { packet::IncomingPacket::Ignored {} }; }

    /// Nothing more to deliver during this poll.
    bool is_ignored() const;
    packet::IncomingPacket const* packet() const { return std::get_if<packet::IncomingPacket>(&value); }
    ConnectError const* error() const { return std::get_if<ConnectError>(&value); }
    LostFile const* lost_file() const { return std::get_if<LostFile>(&value); }
};

/// A first connect attempt gives up after this long without data, the next after the second value, every
/// further one after the third; a connection that receives anything starts the sequence again.
inline constexpr double CONNECT_DEADLINES_MS[3] = { 3000.0, 6000.0, 10000.0 };
/// Of a gap between two polls before any data, only this much counts toward the connect deadline, so that a
/// client that was frozen is not cut off when it resumes.
inline constexpr double DEADLINE_POLL_GAP_CREDIT_MS = 100.0;
/// An unanswered encryption request is sent again after this long.
inline constexpr double KEY_REQUEST_RESEND_MS = 1000.0;
/// Due reliable packets are looked for at most this often.
inline constexpr double RESEND_PASS_INTERVAL_MS = 10.0;
/// The receive watchdog fires when both the connection ticks and the clock ticks since the last datagram exceed
/// this (45 s).
inline constexpr uint32_t RECEIVE_WATCHDOG_TICKS = 4500;
/// Packets dropped within one poll (a malformed body the parser passes over, a repeated key answer, a file
/// nobody asked for, a message past its cap) before the poll gives up until the next tick, so that a flood
/// cannot hold the thread.
inline constexpr std::size_t MAX_DROPPED_PER_POLL = 512;

/// The process-wide count of connect deadlines that fired since a connection last received anything.
uint32_t connect_deadline_misses();
/// Starts the count again, as a connection that receives data does (for tests).
void reset_connect_deadline_misses();
/// The connect deadline of a connection created while `misses` deadlines are counted.
double connect_deadline_for_misses(uint32_t misses);

/// What a connection is built with besides its transport.
struct ConnectionOptions {
    packet::SequencerLimits limits {};
    /// The game packet parser; link tests pass one that keeps packets as bytes.
    packet::GamePacketParser parse_game { packet::parse_s2c_packet };
};

class Connection {
public:
    /// A new connection over an opened transport, created at `now_ms`, in Initialization. Its connect deadline
    /// follows the process-wide miss count.
    Connection(Transport transport, double now_ms, ConnectionOptions options = {});

    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    /// The next event: called in a loop by the client each tick until it gives `Ignored`. Slews the clock,
    /// resends what is due, then takes what the link holds or reads one datagram. Packets the connection
    /// drops are passed over within the same poll: `Ignored` means nothing is left to read now, never that a
    /// packet was dropped. In Disconnected it gives `Ignored` at once. Once a reliable packet found the resend list
    /// full, the next poll ends the session: the zone is sent the disconnect and the poll gives `Unacknowledged`.
    ConnectionEvent poll(double now_ms);

    /// Timed upkeep, once per client tick after the events were taken: key request resends, the clock sync
    /// schedule, the tick and silence counters, and the start of the handshake on a ready transport (a WebTransport
    /// one once its session is established).
    void tick(double now_ms);

    /// Sends the key request 00 01 (plain, 8 bytes). A failure is logged and ends the session.
    Result<void, packet::SendError> send_encryption_request(double now_ms);

    /// Sends a clock sync request (and a precise one once samples exist); the client sends one after its login.
    Result<void, packet::SendError> send_clock_sync(double now_ms);

    /// Sends the login packet 0x09 reliably.
    Result<void, packet::SendError> send_login(packet::LoginRecord const& record, double now_ms);

    /// Sends the answer to a security request, 0x1A, reliably.
    Result<void, packet::SendError> send_security_response(packet::SecurityReport const& report, double now_ms);

    // The link's send operations, for everything else the client sends.
    Result<void, packet::SendError> send_unreliable(packet::OutgoingPacket const& packet);
    Result<void, packet::SendError> send_reliable(packet::OutgoingPacket const& payload, double now_ms);
    Result<void, packet::SendError> send_large_reliable(std::span<uint8_t const> message, double now_ms);

    // Downloads.

    /// Stops any download: during MapDownload or while a stream arrives, drops the stream and sends the cancel;
    /// in every case empties the pending list.
    void cancel_downloads(double now_ms);
    /// Asks the zone for a file: 0C alone for the map (index 0), 0C and the u16 index for lvz file n. Nothing
    /// is sent on the offline transport; a failed send is logged. On an established WebTransport session the
    /// request, encrypted, goes with the name, checksum and index as a frame on the session's stream, where the
    /// file then arrives; otherwise it is sent reliably.
    void request_file(std::string_view name, uint32_t checksum, uint16_t index, double now_ms);
    /// Requests the first pending file, if any.
    void request_next_file(double now_ms);
    /// Appends a file listed by the map information.
    void add_pending_file(PendingFile file) { m_pending_files.push_back(std::move(file)); }
    std::span<PendingFile const> pending_files() const { return m_pending_files; }
    /// Takes the first pending file with `index` off the list (the cache supplied it); false when none has it.
    bool remove_pending_index(uint16_t index);

    // The answer to the security request.

    /// Hands over the map's tile grid as the level file loaded it, before any brick; the map installer calls it
    /// with a share of the new map's grid. Until it does, the grid of an empty map is checksummed.
    void set_loaded_map_tiles(std::shared_ptr<map::TileGrid const> tiles) { m_loaded_tiles = std::move(tiles); }
    /// The report for a security request with `key`, from the connection's own figures (weapon packets, clock
    /// samples, lag statistics, loaded map) and the client's announced map checksum and settings record; none
    /// for key 0 or before a map checksum was announced. A report starts the lag statistics' next period.
    std::optional<packet::SecurityReport> security_report(
        uint32_t key, uint32_t announced_map_checksum, std::span<uint8_t const, SECURITY_SETTINGS_BYTES> settings);
    /// The lag statistics of received position packets, kept by the client.
    PositionLagStatistics& lag_statistics() { return m_lag_statistics; }
    PositionLagStatistics const& lag_statistics() const { return m_lag_statistics; }

    // Reader mode.

    /// Set by the client once a reader thread feeds `received_packets()`; the socket is then left to it.
    void set_reader_mode(bool on) { m_reader_mode = on; }
    /// The queue the simulation host moves the reader's datagrams into.
    ReceivedPacketQueue& received_packets() { return m_received; }

    // State.

    ConnectionPhase phase() const { return m_phase; }
    /// The client moves the phase to MapDownload or Playing; `end` is the way to Disconnected.
    void set_phase(ConnectionPhase phase) { m_phase = phase; }
    /// The session is over for `reason`: the phase becomes Disconnected, and the first reason given is kept.
    void end(ConnectError reason);
    /// Why the session ended; none while it runs.
    std::optional<ConnectError> const& end_reason() const { return m_end_reason; }

    /// The session's tick: one per tick, set to the zone's tick when the first clock estimate is made.
    uint32_t tick_counter() const { return m_tick_counter; }
    void set_tick_counter(uint32_t tick) { m_tick_counter = tick & base::TICK_MASK; }
    /// The zone's tick at `now_ms` by the offset in force.
    uint32_t server_tick(double now_ms) const { return m_clock.server_tick(now_ms); }

    uint16_t own_player_id() const { return m_own_player_id; }
    /// The name of the player record that carried the own id, empty until one arrived: the name the session is
    /// logged in with.
    std::string const& own_player_name() const { return m_own_player_name; }
    /// Sets the own id and name without a zone: the offline session plays both parts.
    void set_own_player(uint16_t id, std::string name)
    {
        m_own_player_id = id;
        m_own_player_name = std::move(name);
    }
    /// The zone accepted the login; set by the client, shown as the logged-in session status.
    bool logged_in() const { return m_logged_in; }
    void set_logged_in(bool logged_in) { m_logged_in = logged_in; }
    /// Starts the count of position packets that carried a weapon again, which the security answer reports (the
    /// client does so at the own id packet).
    void reset_weapon_packet_count() { m_weapon_packets = 0; }
    /// The byte of the last one-byte server type 28, 0 until one arrived.
    uint8_t server_flag() const { return m_server_flag; }

    /// The tick clock (no offset) when the last datagram arrived, or when the connection was created.
    uint32_t last_receive_tick() const { return m_last_receive_tick; }

    ClockSync& clock_sync() { return m_clock; }
    ClockSync const& clock_sync() const { return m_clock; }
    Link& link() { return m_link; }
    Link const& link() const { return m_link; }
    Transport& transport() { return m_transport; }

private:
    std::optional<ConnectionEvent> handle_packet(packet::IncomingPacket packet, double now_ms);
    std::optional<ConnectionEvent> handle_game_packet(packet::IncomingPacket packet, double now_ms);
    std::optional<ConnectionEvent> drop_oversized_message(packet::ReassemblyError const& error, double now_ms);
    std::optional<PendingFile> take_pending_file(std::string_view name, double now_ms);
    std::optional<ConnectionEvent> check_silence(double now_ms);
    /// The resend list passed its bounds: the session ends with the zone told and the reason given.
    ConnectionEvent stop_unacknowledged();

    Transport m_transport;
    Link m_link;
    ClockSync m_clock;
    packet::GamePacketParser m_parse_game;
    ReceivedPacketQueue m_received;
    std::vector<PendingFile> m_pending_files;
    std::shared_ptr<map::TileGrid const> m_loaded_tiles;
    PositionLagStatistics m_lag_statistics;
    std::string m_own_player_name;
    std::optional<ConnectError> m_end_reason;

    // The receive time of the datagram being handled; none for packets the link releases.
    std::optional<double> m_received_note;
    double m_last_poll_ms;
    double m_last_resend_pass_ms { -1000.0 };
    double m_key_request_ms { 0.0 };
    double m_attempt_start_ms;
    double m_connect_deadline_ms;
    double m_last_deadline_poll_ms;

    uint32_t m_tick_counter { 0 };
    uint32_t m_weapon_packets { 0 };
    // Ticks since the last datagram, saturating.
    uint32_t m_silence_ticks { 0 };
    uint32_t m_last_receive_tick;
    uint32_t m_client_key { 0 };
    uint16_t m_own_player_id { player::NO_PLAYER };
    uint8_t m_server_flag { 0 };
    // The zone's key answer was taken. Only the first one that parses counts, wherever it arrives.
    bool m_key_response_seen { false };
    bool m_received_anything { false };
    bool m_reader_mode { false };
    bool m_logged_in { false };
    ConnectionPhase m_phase { ConnectionPhase::Initialization };
};

/// The trace line of a received datagram, "Recv [0, 2, ...]", its bytes as decimal numbers.
std::string format_received_packet_trace(std::span<uint8_t const> datagram);

}
