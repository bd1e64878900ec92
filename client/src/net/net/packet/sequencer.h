// The sequencer: reliable delivery (resend list, round-trip estimate, in-order release of received reliable
// payloads) and reassembly (clusters, chunked messages, streams). Time is a parameter: every operation that needs
// the clock takes `now_ms` on the process clock.
#pragma once

#include "base/result.h"
#include "net/packet/core_packet.h"
#include "net/packet/packet_buffer.h"
#include "net/packet/s2c.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace quellix::net::packet {

/// A reliable packet sent and not yet acknowledged.
struct ReliableEntry {
    double send_time_ms;
    /// The whole 00 03 packet.
    PacketBuffer packet;
    uint32_t id;
    /// 1 at the first send.
    uint32_t tries;
};

/// A received reliable payload waiting for its turn.
struct OutOfOrderEntry {
    PacketBuffer payload;
    uint32_t id;
};

/// The type byte of a file transfer (a map or lvz file), the one reassembled packet allowed to be large.
inline constexpr uint8_t FILE_PACKET_TYPE = 42;
/// The largest file a chunked message or stream may carry.
inline constexpr std::size_t FILE_CAP_BYTES = std::size_t { 64 } << 20;
/// The largest reassembled packet of any other type. The longest packets a zone has reason to send are lists
/// bounded by id spaces: an lvz modify (type 54) touching all 32768 object ids is 1 + 32768 x 11 = 360,449 bytes,
/// the entry lists (type 65) of a full arena of 1024 players (the batched positions carry 10-bit ids), each with
/// 8 entries of 32 bytes, are 2 + 1024 x 283 = 289,794 bytes, and that arena's arrival (type 3) 65,536 bytes.
/// The cap is the next power of two above the largest.
inline constexpr std::size_t MESSAGE_CAP_BYTES = std::size_t { 512 } << 10;
/// Bytes kept from the start of a message dropped for its size: the type byte and a file's 16-byte name.
inline constexpr std::size_t DROPPED_HEAD_BYTES = 17;

/// A chunked message or a stream that passed the cap of its type. The message is dropped; the session goes on.
struct ReassemblyError {
    enum class Kind : uint8_t {
        ChunkedMessageTooLarge,
        StreamTooLarge,
    };
    Kind kind { Kind::ChunkedMessageTooLarge };
    /// How large the message is as far as known: the bytes received with the piece that passed the cap, or a
    /// stream's declared total when that is more.
    std::size_t size_bytes { 0 };
    /// The cap in force, chosen by the message's type byte.
    std::size_t cap_bytes { 0 };
    /// The message's first bytes, at most DROPPED_HEAD_BYTES: its type and, for a file, the file's name.
    std::vector<uint8_t> head;

    /// The type byte of the message.
    uint8_t type() const { return head.empty() ? uint8_t { 0 } : head.front(); }
    bool operator==(ReassemblyError const&) const = default;
};

/// "Dropping a chunked message of 524289 bytes or more: packet type 47 is capped at 524288 bytes", or
/// "Cancelling a stream of ...".
std::string to_string(ReassemblyError const&);

/// Reliable packets sent and not yet acknowledged that the resend list keeps at most. A zone that answers keeps a
/// handful unacknowledged: the login, a file request, a registration form of two pieces, chat lines, security
/// answers, each acknowledged within a round trip, so even a zone that lags for seconds leaves the list far below
/// this. Only a zone that stopped acknowledging fills it, and each entry it holds is resent every few seconds.
inline constexpr std::size_t RESEND_LIST_MAX_PACKETS = 512;
/// The bytes of those packets at most: below 512 full packets of 520 bytes, so that a list of large packets ends
/// the session before a list of small ones would. With the entries' fixed bodies, the list holds under 300 KiB.
inline constexpr std::size_t RESEND_LIST_MAX_BYTES = std::size_t { 256 } << 10;

/// Bounds on what a peer can make the sequencer hold.
struct SequencerLimits {
    /// Received reliable ids from the next expected one up to this many ahead are kept; ids further ahead are
    /// neither kept nor acknowledged, so the zone sends them again later.
    uint32_t out_of_order_window { 1024 };
    /// The largest chunked message or stream of a file (type 42), in bytes.
    std::size_t file_cap_bytes { FILE_CAP_BYTES };
    /// The largest chunked message or stream of any other type, in bytes.
    std::size_t message_cap_bytes { MESSAGE_CAP_BYTES };
    /// The resend list's bounds: a reliable packet that would pass either is refused, and the zone counts as one
    /// that stopped acknowledging.
    std::size_t resend_list_max_packets { RESEND_LIST_MAX_PACKETS };
    std::size_t resend_list_max_bytes { RESEND_LIST_MAX_BYTES };

    /// The cap of a reassembled packet whose first byte is `type`.
    std::size_t cap_for(uint8_t type) const { return type == FILE_PACKET_TYPE ? file_cap_bytes : message_cap_bytes; }
};

/// What became of a received reliable packet.
enum class ReliableReceipt : uint8_t {
    /// Kept for release in id order; acknowledge it.
    Stored,
    /// Already kept, or already released; acknowledge it again.
    Duplicate,
    /// Too far ahead of the next expected id: not kept and not acknowledged.
    BeyondWindow,
};

class Sequencer {
public:
    /// The initial round-trip estimate, ms.
    static constexpr int32_t INITIAL_SRTT_MS = 200;
    static constexpr int32_t INITIAL_RTTVAR_MS = 100;

    explicit Sequencer(SequencerLimits limits = {}, GamePacketParser parse_game = parse_s2c_packet);

    // Sending.

    /// Wraps `payload` (1 to 514 bytes) as the reliable packet with the next send id and keeps it in the resend
    /// list, stamped `now_ms`, before anything is sent. An empty or too large payload is refused and no id is
    /// used; so is one the resend list has no room for within its bounds (`Unacknowledged`), which also marks the
    /// list as overflowed.
    Result<OutgoingPacket, SendError> wrap_reliable(OutgoingPacket const& payload, double now_ms);

    /// An acknowledgement from the peer: drops the entry and updates the round-trip estimate. Unknown ids are
    /// ignored.
    void acknowledge(uint32_t id, double now_ms);

    /// The entries due for resending, in list order, each re-stamped `now_ms` with one more try.
    std::vector<OutgoingPacket> collect_due_resends(double now_ms);

    /// srtt + 4 rttvar, kept within 250..2000 ms.
    int32_t resend_timeout_ms() const;
    std::span<ReliableEntry const> resend_list() const { return m_resend_list; }
    /// The bytes of the packets in the resend list.
    std::size_t resend_list_bytes() const { return m_resend_bytes; }
    /// A reliable packet was refused because the resend list was full: the peer stopped acknowledging. It stays
    /// set for the life of the sequencer.
    bool resend_list_overflowed() const { return m_resend_overflowed; }

    // Receiving.

    /// A received reliable packet: kept for in-order release when it is new and within the window.
    ReliableReceipt store_reliable(uint32_t id, PacketBuffer const& payload);

    /// The next packet to handle before anything new is read: the front of the incoming queue, else the kept
    /// reliable payload whose turn it is, else `Ignored`.
    IncomingPacket next_ordered_packet();

    /// Whether `next_ordered_packet` has a packet to give: one waits in the incoming queue, or the kept reliable
    /// payload whose turn it is. Its result may still be `Ignored` when the packet itself parses so.
    bool has_ordered_packet() const;

    // Reassembly.

    /// Appends the sub-packets of a cluster body at the back of the incoming queue; a sub-packet that claims more
    /// bytes than remain ends the split with a warning.
    void split_cluster(std::span<uint8_t const> body);

    /// A piece of a chunked message. A piece that takes the message past the cap of its type drops the message:
    /// its bytes are freed and its further pieces ignored up to its tail.
    Result<void, ReassemblyError> append_chunk_body(std::span<uint8_t const> piece);
    /// The last piece: the whole message goes to the front of the incoming queue, unless it was dropped.
    Result<void, ReassemblyError> finish_chunked_message(std::span<uint8_t const> piece);

    /// A stream piece with the total its packet declares; the whole stream goes to the front of the incoming
    /// queue once the bytes received reach that total. Dropped while the client's cancel is unanswered. A stream
    /// that declares or reaches more than the cap of its type is cancelled locally, as `cancel_stream_locally`
    /// does; the caller sends the cancel.
    Result<void, ReassemblyError> append_stream_chunk(uint32_t declared_total, std::span<uint8_t const> piece);

    /// The client cancels the stream: its bytes are dropped and pieces are ignored until the zone acknowledges.
    void cancel_stream_locally();
    /// The zone cancelled its stream.
    void drop_stream();
    /// The zone acknowledged the client's cancel.
    void finish_stream_cancel();

    /// Stream bytes received so far; non-zero exactly while a stream is arriving.
    std::size_t stream_bytes_received() const { return m_stream_buffer.size(); }

    SequencerLimits const& limits() const { return m_limits; }

    /// The most the next files may bring, whatever the file cap: what the arena still allows. The cap in force
    /// for a file is the smaller of the two; a file past it is dropped as one past the cap.
    void set_file_allowance(std::size_t bytes) { m_file_allowance = bytes; }

private:
    IncomingPacket parse(std::span<uint8_t const> bytes) const;
    std::size_t cap_for(uint8_t type) const;
    void drop_stream_storage();

    SequencerLimits m_limits;
    std::size_t m_file_allowance { std::numeric_limits<std::size_t>::max() };
    GamePacketParser m_parse_game;

    std::vector<ReliableEntry> m_resend_list;
    std::size_t m_resend_bytes { 0 };
    std::vector<OutOfOrderEntry> m_out_of_order;
    // The ids of m_out_of_order in the same order, so that the search for an id reads one small array.
    std::vector<uint32_t> m_out_of_order_ids;
    std::deque<std::vector<uint8_t>> m_incoming;
    std::vector<uint8_t> m_stream_buffer;
    std::vector<uint8_t> m_chunk_buffer;
    int32_t m_srtt_ms { INITIAL_SRTT_MS };
    int32_t m_rttvar_ms { INITIAL_RTTVAR_MS };
    uint32_t m_next_expected_id { 0 };
    uint32_t m_next_send_id { 0 };
    // Set while the client's cancel is unanswered: the stream's pieces are ignored.
    bool m_stream_cancelled { false };
    // Set once a chunked message passed its cap: its pieces are ignored until its tail.
    bool m_chunk_dropped { false };
    bool m_resend_overflowed { false };
};

}
