// The connection's phases, poll and tick, its handling of core packets and of the few server packets it reads
// itself, the file requests, and the sends of the login and the security answer.
#include "net/connection.h"

#include "base/arith.h"
#include "base/clock.h"
#include "base/game_time.h"
#include "base/log.h"
#include "base/neutralise.h"
#include "net/packet/net_log_targets.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <numeric>

namespace quellix::net {

namespace {

constexpr uint16_t WEAPON_TYPE_MASK = 0x1F;

using packet::CoreKind;
using packet::IncomingPacket;
using packet::ServerPacket;
using P = IncomingPacket;

// Shared by every connection of the process: each deadline that fires lengthens the next connection's.
std::atomic<uint32_t> g_connect_deadline_misses { 0 };

void count_connect_deadline_miss()
{
    uint32_t misses = g_connect_deadline_misses.load(std::memory_order_relaxed);
    while (misses != std::numeric_limits<uint32_t>::max()
        && !g_connect_deadline_misses.compare_exchange_weak(misses, misses + 1, std::memory_order_relaxed)) { }
}

// The tiles of a map that has not been installed yet: all empty. Zero-initialised static storage, never written.
map::TileGrid const& empty_map_tiles()
{
    static map::TileGrid tiles {};
    return tiles;
}

static_assert(map::MAP_TILE_COUNT == SECURITY_MAP_TILES);

ConnectionEvent error_event(ConnectError error) { return { std::move(error) }; }

}

std::string_view to_string(ConnectionPhase phase)
{
    switch (phase) {
    case ConnectionPhase::Initialization:
        return "Initialization";
    case ConnectionPhase::EncryptionHandshake:
        return "EncryptionHandshake";
    case ConnectionPhase::Authentication:
        return "Authentication";
    case ConnectionPhase::Registering:
        return "Registering";
    case ConnectionPhase::ArenaLogin:
        return "ArenaLogin";
    case ConnectionPhase::MapDownload:
        return "MapDownload";
    case ConnectionPhase::Playing:
        return "Playing";
    case ConnectionPhase::Disconnected:
        return "Disconnected";
    }
    return "Unknown";
}

std::optional<std::size_t> find_pending_file(std::span<PendingFile const> pending, std::string_view name)
{
    auto const wanted = name.substr(0, FILE_NAME_MATCH_BYTES);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (std::string_view(pending[i].name).substr(0, FILE_NAME_MATCH_BYTES) == wanted)
            return i;
    }
    return std::nullopt;
}

bool ConnectionEvent::is_ignored() const
{
    auto const* incoming = packet();
    return incoming != nullptr && incoming->is<P::Ignored>();
}

uint32_t connect_deadline_misses() { return g_connect_deadline_misses.load(std::memory_order_relaxed); }

void reset_connect_deadline_misses() { g_connect_deadline_misses.store(0, std::memory_order_relaxed); }

double connect_deadline_for_misses(uint32_t misses)
{
    return CONNECT_DEADLINES_MS[std::min<std::size_t>(misses, std::size(CONNECT_DEADLINES_MS) - 1)];
}

std::string format_received_packet_trace(std::span<uint8_t const> datagram)
{
    std::string line = "Recv [";
    for (std::size_t i = 0; i < datagram.size(); ++i) {
        if (i != 0)
            line += ", ";
        fmt::format_to(std::back_inserter(line), "{}", datagram[i]);
    }
    line += ']';
    return line;
}

Connection::Connection(Transport transport, double now_ms, ConnectionOptions options)
    : m_transport(std::move(transport))
    , m_link(m_transport, options.limits, options.parse_game)
    , m_clock(now_ms)
    , m_parse_game(options.parse_game)
    , m_last_poll_ms(now_ms)
    , m_attempt_start_ms(now_ms)
    , m_connect_deadline_ms(connect_deadline_for_misses(connect_deadline_misses()))
    , m_last_deadline_poll_ms(now_ms)
    , m_last_receive_tick(base::ticks_from_ms(now_ms, 0))
{
}

// --- Sending ---

Result<void, packet::SendError> Connection::send_unreliable(packet::OutgoingPacket const& packet)
{
    return m_link.send_unreliable(packet);
}

Result<void, packet::SendError> Connection::send_reliable(packet::OutgoingPacket const& payload, double now_ms)
{
    return m_link.send_reliable(payload, now_ms);
}

Result<void, packet::SendError> Connection::send_large_reliable(std::span<uint8_t const> message, double now_ms)
{
    return m_link.send_large_reliable(message, now_ms);
}

Result<void, packet::SendError> Connection::send_encryption_request(double now_ms)
{
    m_key_request_ms = now_ms;
    auto sent = m_link.send_unreliable(packet::build_encryption_request(m_client_key));
    if (!sent) {
        CONNECTION_LOG.error("Could not send the encryption request: {}", packet::to_string(sent.error()));
        end(ConnectError { ConnectError::Send { sent.error() } });
    }
    return sent;
}

void Connection::end(ConnectError reason)
{
    if (m_phase == ConnectionPhase::Disconnected && m_end_reason)
        return;
    m_phase = ConnectionPhase::Disconnected;
    m_end_reason = std::move(reason);
}

Result<void, packet::SendError> Connection::send_clock_sync(double now_ms) { return m_clock.send_sync(m_link, now_ms); }

Result<void, packet::SendError> Connection::send_login(packet::LoginRecord const& record, double now_ms)
{
    return m_link.send_reliable(packet::build_login_packet(record), now_ms);
}

Result<void, packet::SendError> Connection::send_security_response(packet::SecurityReport const& report, double now_ms)
{
    CONNECTION_LOG.trace("Sending game sync packet");
    return m_link.send_reliable(packet::build_security_response(report), now_ms);
}

// --- Downloads ---

void Connection::cancel_downloads(double now_ms)
{
    if (m_phase == ConnectionPhase::MapDownload || m_link.sequencer().stream_bytes_received() != 0) {
        if (auto cancelled = m_link.cancel_stream(now_ms); !cancelled)
            CONNECTION_LOG.error("Could not cancel the download: {}", packet::to_string(cancelled.error()));
    }
    m_pending_files.clear();
}

void Connection::request_file(std::string_view name, uint32_t checksum, uint16_t index, double now_ms)
{
    if (m_transport.is_offline())
        return;
    auto const request = packet::build_file_request(index == 0 ? std::nullopt : std::optional<uint16_t> { index });
    if (auto* webtransport = m_transport.webtransport(); webtransport && webtransport->ready()) {
        // The file comes on the session's stream: the request goes there, encrypted as a datagram would be.
        std::array<uint8_t, packet::MAX_PACKET_BYTES> encrypted {};
        auto const bytes = std::span(encrypted).first(request.size());
        crypt_encrypt(m_link.crypt(), request.bytes(), bytes);
        send_control_frame(webtransport->shared(), name, checksum, index, bytes);
        return;
    }
    if (auto sent = m_link.send_reliable(request, now_ms); !sent)
        CONNECTION_LOG.error(
            "Could not request the file {}: {}", base::Neutralised { name }, packet::to_string(sent.error()));
}

bool Connection::remove_pending_index(uint16_t index)
{
    auto const found = std::find_if(
        m_pending_files.begin(), m_pending_files.end(), [&](PendingFile const& file) { return file.index == index; });
    if (found == m_pending_files.end())
        return false;
    m_pending_files.erase(found);
    return true;
}

void Connection::request_next_file(double now_ms)
{
    if (m_pending_files.empty())
        return;
    // A copy: the request must not hold a reference into the list it may outlive.
    PendingFile const first = m_pending_files.front();
    request_file(first.name, first.checksum, first.index, now_ms);
}

// --- The security answer ---

std::optional<packet::SecurityReport> Connection::security_report(
    uint32_t key, uint32_t announced_map_checksum, std::span<uint8_t const, SECURITY_SETTINGS_BYTES> settings)
{
    auto const round_trips = m_clock.recent_round_trips();
    map::TileGrid const& tiles = m_loaded_tiles ? *m_loaded_tiles : empty_map_tiles();
    SecurityAnswerInputs const inputs { key, announced_map_checksum, m_weapon_packets, settings,
        std::span<uint8_t const, SECURITY_MAP_TILES>(tiles), round_trips, m_clock.mean_round_trip_ms() };
    return answer_security_request(inputs, m_lag_statistics);
}

// --- Timed upkeep ---

void Connection::tick(double now_ms)
{
    // Once the session is over nothing more goes to the zone; the counters still run for whoever reads them.
    bool const sending = m_phase != ConnectionPhase::Disconnected;

    if (m_phase == ConnectionPhase::EncryptionHandshake && !m_key_response_seen
        && now_ms - m_key_request_ms >= KEY_REQUEST_RESEND_MS)
        (void)send_encryption_request(now_ms);

    if (sending && m_key_response_seen && m_clock.initial_sync_due(now_ms)) {
        if (auto sent = send_clock_sync(now_ms); !sent)
            CONNECTION_LOG.error("Could not send a clock sync request: {}", packet::to_string(sent.error()));
    }

    if (m_phase != ConnectionPhase::Initialization) {
        m_tick_counter = base::tick_add(m_tick_counter, 1);
        m_silence_ticks = base::sat_add<uint32_t>(m_silence_ticks, 1);
        if (sending && m_clock.periodic_sync_due(now_ms)) {
            if (auto sent = send_clock_sync(now_ms); !sent)
                CONNECTION_LOG.error("Could not send a clock sync request: {}", packet::to_string(sent.error()));
        }
    }

    if (m_phase == ConnectionPhase::Initialization && m_transport.ready_for_handshake()) {
        m_client_key = crypt_client_key(base::ticks_from_ms(now_ms, 0));
        m_link.crypt() = crypt_fresh_state(m_client_key);
        m_phase = ConnectionPhase::EncryptionHandshake;
        (void)send_encryption_request(now_ms);
    }
}

// --- Receiving ---

std::optional<ConnectionEvent> Connection::check_silence(double now_ms)
{
    bool const offline = m_transport.is_offline();
    if (!m_received_anything) {
        // Time the client spent away from its poll (a frozen window, a debugger) counts only in part: the zone
        // cannot have answered into a loop that was not running.
        double const gap = now_ms - m_last_deadline_poll_ms;
        m_last_deadline_poll_ms = now_ms;
        if (gap > DEADLINE_POLL_GAP_CREDIT_MS)
            m_attempt_start_ms += gap - DEADLINE_POLL_GAP_CREDIT_MS;
        if (!offline && now_ms - m_attempt_start_ms > m_connect_deadline_ms) {
            CONNECTION_LOG.warn("Connect deadline: nothing from the zone {:.1f}s after the attempt began ({})",
                m_connect_deadline_ms / 1000.0, to_string(m_phase));
            count_connect_deadline_miss();
            end(ConnectError { ConnectError::NoData {} });
            return error_event(ConnectError { ConnectError::NoData {} });
        }
    }

    if (m_silence_ticks > RECEIVE_WATCHDOG_TICKS && !offline) {
        int32_t const since = base::tick_diff(base::ticks_from_ms(now_ms, 0), m_last_receive_tick);
        if (since > static_cast<int32_t>(RECEIVE_WATCHDOG_TICKS)) {
            CONNECTION_LOG.warn("Receive watchdog fired: {} ticks and {:.1f}s since the last packet, nothing queued",
                m_silence_ticks, base::ticks_to_seconds(static_cast<double>(since)));
            end(ConnectError { ConnectError::NoData {} });
            (void)m_link.send_unreliable(packet::build_core_packet(CoreKind::Disconnect));
            return error_event(ConnectError { ConnectError::NoData {} });
        }
    }
    return std::nullopt;
}

ConnectionEvent Connection::stop_unacknowledged()
{
    auto const& sequencer = m_link.sequencer();
    auto const list = sequencer.resend_list();
    uint32_t const most_tries = std::accumulate(list.begin(), list.end(), uint32_t { 0 },
        [](uint32_t most, packet::ReliableEntry const& entry) { return std::max(most, entry.tries); });
    CONNECTION_LOG.error(
        "The zone stopped acknowledging: {} reliable packets ({} bytes) unanswered after up to {} tries; ending "
        "the session",
        list.size(), sequencer.resend_list_bytes(), most_tries);
    ConnectError const reason { ConnectError::Unacknowledged { list.size(), sequencer.resend_list_bytes() } };
    end(reason);
    (void)m_link.send_unreliable(packet::build_core_packet(CoreKind::Disconnect));
    return error_event(reason);
}

ConnectionEvent Connection::poll(double now_ms)
{
    if (m_phase == ConnectionPhase::Disconnected)
        return ConnectionEvent::ignored();

    if (m_link.sequencer().resend_list_overflowed())
        return stop_unacknowledged();

    double const gap_ms = now_ms - m_last_poll_ms;
    m_last_poll_ms = now_ms;
    m_clock.slew(now_ms, gap_ms, m_phase == ConnectionPhase::Playing);

    if (now_ms - m_last_resend_pass_ms >= RESEND_PASS_INTERVAL_MS) {
        m_last_resend_pass_ms = now_ms;
        if (auto resent = m_link.resend_due(now_ms); !resent) {
            CONNECTION_LOG.error("Error: {}", packet::to_string(resent.error()));
            return error_event(ConnectError { ConnectError::Send { resent.error() } });
        }
    }

    // A dropped packet does not end the poll: the client stops taking events at the first `Ignored`, and the
    // packets behind a dropped one must still be read this tick.
    for (std::size_t dropped = 0; dropped < MAX_DROPPED_PER_POLL; ++dropped) {
        m_received_note.reset();

        if (m_link.sequencer().has_ordered_packet()) {
            auto released = m_link.sequencer().next_ordered_packet();
            if (auto const* error = released.get_if<P::Error>())
                return error_event(ConnectError { ConnectError::Packet { error->error } });
            if (released.is<P::Ignored>())
                continue;
            if (auto event = handle_packet(std::move(released), now_ms))
                return std::move(*event);
            continue;
        }

        auto received = receive_datagram(m_transport, m_link, m_received, m_reader_mode, now_ms);
        if (!received) {
            if (m_phase == ConnectionPhase::Playing)
                end(received.error());
            return error_event(received.error());
        }
        if (!*received) {
            if (auto fired = check_silence(now_ms))
                return std::move(*fired);
            return ConnectionEvent::ignored();
        }

        // The zone's bytes, at most 520 (the transport's buffer bounds them), already decrypted.
        auto const& datagram = **received;
        auto const bytes = datagram.bytes.bytes();
        if (CONNECTION_LOG.enabled(base::LogLevel::Trace))
            CONNECTION_LOG.trace("{}", format_received_packet_trace(bytes));
        m_silence_ticks = 0;
        m_last_receive_tick = base::ticks_from_ms(now_ms, 0);
        if (!m_received_anything) {
            m_received_anything = true;
            reset_connect_deadline_misses();
        }
        // The key answer travels plain, so its header reads the same after decryption. A repeat (the answer to a
        // resent request) is dropped unread; which one counts is decided where it is handled, for answers that
        // come inside other packets too.
        if (m_key_response_seen && bytes.size() >= 2 && bytes[0] == 0
            && bytes[1] == static_cast<uint8_t>(CoreKind::EncryptionResponse))
            continue;
        m_received_note = datagram.received_ms;

        auto parsed = packet::parse_packet(bytes, m_parse_game);
        if (auto const* error = parsed.get_if<P::Error>())
            return error_event(ConnectError { ConnectError::Packet { error->error } });
        if (parsed.is<P::Ignored>())
            continue;
        if (auto event = handle_packet(std::move(parsed), now_ms))
            return std::move(*event);
    }
    return ConnectionEvent::ignored();
}

std::optional<ConnectionEvent> Connection::handle_packet(IncomingPacket packet, double now_ms)
{
    if (auto const* key = packet.get_if<P::EncryptionResponse>()) {
        // The first key answer that parses sets up the encryption, whether it came alone or inside a cluster, a
        // reliable packet or a reassembled message; any later one is dropped, or a zone could turn encryption
        // off in the middle of a session. A malformed one never gets here, so the request is still resent.
        if (m_key_response_seen)
            return std::nullopt;
        m_key_response_seen = true;
        CONNECTION_LOG.trace("Initializing encryption with key {}", key->server_key);
        if (!crypt_init(m_link.crypt(), key->server_key))
            CONNECTION_LOG.error("Failed to initialize ozu encryption.");
        // The client answers the key with its login, refused or not.
        return ConnectionEvent { std::move(packet) };
    }
    if (auto const* request = packet.get_if<P::SyncRequest>()) {
        auto const answer = build_sync_answer(request->server_stamp, base::ticks_from_ms(now_ms, 0));
        if (auto sent = m_link.send_unreliable(answer); !sent)
            CONNECTION_LOG.error("Error: {}", packet::to_string(sent.error()));
        return ConnectionEvent { std::move(packet) };
    }
    if (auto const* reply = packet.get_if<P::SyncReply>()) {
        LegacyReplyContext const context { m_phase == ConnectionPhase::Playing,
            m_link.sequencer().stream_bytes_received() != 0 };
        auto const result = m_clock.on_sync_reply(*reply, m_received_note.value_or(now_ms), now_ms, context);
        if (result.first_estimate)
            set_tick_counter(m_clock.server_tick(now_ms));
        return ConnectionEvent { std::move(packet) };
    }
    if (auto const* reply = packet.get_if<P::PreciseSyncReply>()) {
        auto const result = m_clock.on_precise_sync_reply(*reply, m_received_note.value_or(now_ms), now_ms);
        if (result.first_estimate)
            set_tick_counter(m_clock.server_tick(now_ms));
        return ConnectionEvent { std::move(packet) };
    }
    if (packet.is<P::Disconnect>()) {
        CONNECTION_LOG.warn("Got disconnect order.");
        end(ConnectError { ConnectError::ZoneDisconnect {} });
        return ConnectionEvent { std::move(packet) };
    }
    if (packet.is<P::Game>())
        return handle_game_packet(std::move(packet), now_ms);

    // Reliable delivery and reassembly. A message past its cap is dropped rather than held, and the session goes
    // on without it.
    if (auto handled = m_link.handle_link_packet(packet, now_ms); !handled)
        return drop_oversized_message(handled.error(), now_ms);
    return ConnectionEvent { std::move(packet) };
}

std::optional<ConnectionEvent> Connection::drop_oversized_message(packet::ReassemblyError const& error, double now_ms)
{
    CONNECTION_LOG.warn("{}", packet::to_string(error));
    if (error.type() != packet::FILE_PACKET_TYPE)
        return std::nullopt;
    // The head is the zone's: a name that does not read, or names no pending file, loses nothing of ours.
    auto const name = packet::read_fixed_text(error.head, 1, packet::DROPPED_HEAD_BYTES - 1);
    if (!name)
        return std::nullopt;
    if (auto lost = take_pending_file(*name, now_ms))
        return ConnectionEvent { LostFile { std::move(*lost) } };
    return std::nullopt;
}

std::optional<PendingFile> Connection::take_pending_file(std::string_view name, double now_ms)
{
    auto const found = find_pending_file(m_pending_files, name);
    if (!found)
        return std::nullopt;
    PendingFile taken = std::move(m_pending_files[*found]);
    m_pending_files.erase(m_pending_files.begin() + static_cast<std::ptrdiff_t>(*found));
    if (!m_pending_files.empty())
        request_next_file(now_ms);
    return taken;
}

std::optional<ConnectionEvent> Connection::handle_game_packet(IncomingPacket packet, double now_ms)
{
    ServerPacket const& game = packet.get_if<P::Game>()->packet;
    if (auto const* own = game.get_if<ServerPacket::OwnPlayerId>()) {
        m_own_player_id = own->player_id;
    } else if (auto const* entering = game.get_if<ServerPacket::PlayerEntering>()) {
        // 0xFFFF is no player: a record carrying it is not the own one, whatever the zone sent.
        for (auto const& player : entering->players) {
            if (m_own_player_id != player::NO_PLAYER && player.player_id == m_own_player_id)
                m_own_player_name = player.name;
        }
    } else if (auto const* position = game.get_if<ServerPacket::LargePosition>()) {
        if ((position->weapon & WEAPON_TYPE_MASK) != 0)
            m_weapon_packets = base::wrap_add_u32(m_weapon_packets, 1);
    } else if (auto const* extra = game.get_if<ServerPacket::ExtraPositionData>()) {
        if (extra->flag)
            m_server_flag = *extra->flag;
    } else if (game.is<ServerPacket::MapInformation>()) {
        cancel_downloads(now_ms);
    } else if (auto const* file = game.get_if<ServerPacket::MapFile>()) {
        auto answered = take_pending_file(file->file_name, now_ms);
        if (!answered) {
            // Only a file the client asked for may be installed: anything else could replace the arena's map
            // with whatever the zone sends unasked.
            CONNECTION_LOG.warn(
                "Dropping the file \"{}\", which no pending download names", base::Neutralised { file->file_name });
            return std::nullopt;
        }
        return ConnectionEvent { std::move(packet), std::move(answered) };
    }
    return ConnectionEvent { std::move(packet) };
}

}
