// Sending through the transport, and the link-level handling of received core packets.
#include "net/link.h"

#include "base/arith.h"
#include "base/log.h"
#include "net/packet/c2s.h"
#include "net/packet/net_log_targets.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <iterator>
#include <optional>

namespace quellix::net {

namespace {

// Link turns outgoing packets into encrypted datagrams and hands received core packets to its
// sequencer. Every send ends in send_unreliable, which checks the size, traces the bytes with any
// login password masked, encrypts a copy and passes it to the transport. send_reliable and
// send_large_reliable first wrap or split the payload through the sequencer. handle_link_packet
// acknowledges stored reliable packets, feeds acks, chunks, streams and clusters to the sequencer,
// and returns reassembly errors to its caller. The sent and received counters wrap at 32 bits.
constexpr auto LOGIN_PACKET_TYPE = static_cast<uint8_t>(packet::ClientPacketType::Login);
using packet::LOGIN_PASSWORD_OFFSET;
constexpr std::size_t LOGIN_PASSWORD_BYTES = packet::LOGIN_TEXT_BYTES;
// Size of each piece of a message too long for one reliable packet: 1200 bytes go as 512 and 512
// in ChunkBody packets, then 176 in a ChunkTail.
constexpr std::size_t CHUNK_PIECE_BYTES = 512;

using packet::CoreKind;
using packet::SendErrorKind;

// Where the login packet inside `bytes` begins, if `bytes` is a login packet or a reliable packet carrying one.
std::optional<std::size_t> login_packet_start(std::span<uint8_t const> bytes)
{
    if (!bytes.empty() && bytes[0] == LOGIN_PACKET_TYPE)
        return 0;
    // The size check guarantees the byte after the reliable header exists before it is compared
    // with the login type.
    if (bytes.size() > packet::RELIABLE_HEADER_BYTES && bytes[0] == 0
        && bytes[1] == static_cast<uint8_t>(CoreKind::Reliable)
        && bytes[packet::RELIABLE_HEADER_BYTES] == LOGIN_PACKET_TYPE)
        return packet::RELIABLE_HEADER_BYTES;
    return std::nullopt;
}

}

std::string format_sent_packet_trace(std::span<uint8_t const> bytes)
{
    // Both bounds at the end mean no byte is hidden when the packet is not a login.
    std::size_t hidden_begin = bytes.size();
    std::size_t hidden_end = bytes.size();
    if (auto const start = login_packet_start(bytes)) {
        // Clamped to the packet size, so a login cut short hides only the bytes it has.
        hidden_begin = std::min(bytes.size(), *start + LOGIN_PASSWORD_OFFSET);
        hidden_end = std::min(bytes.size(), hidden_begin + LOGIN_PASSWORD_BYTES);
    }
    std::string line = "Send [";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i >= hidden_begin && i < hidden_end) {
            // The marker stands in for the whole hidden range, written once at its first byte,
            // with a separator unless it opens the list.
            if (i == hidden_begin)
                line += i == 0 ? "<password hidden>" : ", <password hidden>";
            continue;
        }
        if (i != 0)
            line += ", ";
        fmt::format_to(std::back_inserter(line), "{}", bytes[i]);
    }
    line += ']';
    return line;
}

Link::Link(DatagramSink& transport, packet::SequencerLimits limits, packet::GamePacketParser parse_game)
    : m_transport(transport)
    , m_sequencer(limits, parse_game)
{
}

Result<void, SendError> Link::send_unreliable(OutgoingPacket const& packet)
{
    if (packet.empty())
        return Unexpected(SendError { SendErrorKind::InvalidPacketSize });
    if (packet.size() > packet::MAX_PACKET_BYTES)
        return Unexpected(SendError { SendErrorKind::OverflowReliablePacket });
    if (CONNECTION_LOG.enabled(base::LogLevel::Trace))
        CONNECTION_LOG.trace("{}", format_sent_packet_trace(packet.bytes()));

    // Encryption writes into this local buffer, so the caller's packet bytes stay plain; only its
    // first `packet.size()` bytes are sent.
    std::array<uint8_t, packet::MAX_PACKET_BYTES> encrypted {};
    auto const datagram = std::span(encrypted).first(packet.size());
    crypt_encrypt(m_crypt, packet.bytes(), datagram);
    // Counted before the transport is tried, so a failed send still counts as sent.
    m_packets_sent = base::wrap_add_u32(m_packets_sent, 1);
    if (auto sent = m_transport.send_datagram(datagram); !sent)
        return Unexpected(SendError { SendErrorKind::IoError, sent.error() });
    return {};
}

Result<void, SendError> Link::send_reliable(OutgoingPacket const& payload, double now_ms)
{
    auto wrapped = m_sequencer.wrap_reliable(payload, now_ms);
    if (!wrapped) {
        // A zone that stopped acknowledging ends the session at the connection's next poll, with one clear
        // message; until then a packet past the resend list's bounds is dropped as though it went, so that no
        // sender ends the session on its own with a message of its own.
        if (wrapped.error().kind == SendErrorKind::Unacknowledged)
            return {};
        // Every other wrap error, such as a payload that is empty or too large, reaches the
        // caller.
        return Unexpected(wrapped.error());
    }
    return send_unreliable(*wrapped);
}

Result<void, SendError> Link::send_large_reliable(std::span<uint8_t const> message, double now_ms)
{
    if (message.empty())
        return Unexpected(SendError { SendErrorKind::EmptyReliablePacket });
    if (message.size() <= packet::MAX_RELIABLE_PAYLOAD_BYTES)
        return send_reliable(OutgoingPacket::copy_of(message), now_ms);
    // A message whose size is an exact multiple of 512 ends with a full 512-byte tail, since
    // `last` is tested on the end offset.
    for (std::size_t offset = 0; offset < message.size(); offset += CHUNK_PIECE_BYTES) {
        std::size_t const length = std::min(CHUNK_PIECE_BYTES, message.size() - offset);
        bool const last = offset + length == message.size();
        auto chunk = packet::build_core_packet(last ? CoreKind::ChunkTail : CoreKind::ChunkBody);
        chunk.push_bytes(message.subspan(offset, length));
        // A failed piece is only logged and the remaining pieces are still sent; the call reports
        // success either way.
        if (auto sent = send_reliable(chunk, now_ms); !sent)
            CONNECTION_LOG.error("Err: {}", packet::to_string(sent.error()));
    }
    return {};
}

Result<void, SendError> Link::resend_due(double now_ms)
{
    for (auto const& packet : m_sequencer.collect_due_resends(now_ms))
        TRY(send_unreliable(packet));
    return {};
}

void Link::decrypt_received(std::span<uint8_t> datagram)
{
    crypt_decrypt(m_crypt, datagram);
    // Counted after decryption; count_plain_received keeps the same counter for datagrams that are
    // not decrypted.
    m_packets_received = base::wrap_add_u32(m_packets_received, 1);
}

void Link::count_plain_received() { m_packets_received = base::wrap_add_u32(m_packets_received, 1); }

void Link::send_answer(OutgoingPacket const& packet)
{
    if (auto sent = send_unreliable(packet); !sent)
        CONNECTION_LOG.error("Error: {}", packet::to_string(sent.error()));
}

Result<void, ReassemblyError> Link::handle_link_packet(IncomingPacket const& packet, double now_ms)
{
    using P = IncomingPacket;
    if (auto const* reliable = packet.get_if<P::Reliable>()) {
        // An id beyond the window gets no acknowledgement, so the zone sends it again once the window has moved.
        if (m_sequencer.store_reliable(reliable->id, reliable->payload) != packet::ReliableReceipt::BeyondWindow)
            send_answer(packet::build_ack(reliable->id));
    } else if (auto const* ack = packet.get_if<P::Ack>()) {
        m_sequencer.acknowledge(ack->id, now_ms);
    } else if (auto const* body = packet.get_if<P::ChunkBody>()) {
        // Chunk errors from the sequencer go back to the connection, which decides how to drop the
        // message.
        return m_sequencer.append_chunk_body(body->piece.bytes());
    } else if (auto const* tail = packet.get_if<P::ChunkTail>()) {
        return m_sequencer.finish_chunked_message(tail->piece.bytes());
    } else if (auto const* stream = packet.get_if<P::StreamChunk>()) {
        // The sequencer is given the stream's announced total length together with each piece.
        auto appended = m_sequencer.append_stream_chunk(stream->total_length, stream->piece.bytes());
        if (!appended) {
            // The sequencer already ignores the stream's pieces; the zone stops sending them once it hears.
            if (auto cancelled = cancel_stream(now_ms); !cancelled)
                CONNECTION_LOG.error("Error: {}", packet::to_string(cancelled.error()));
        }
        return appended;
    } else if (auto const* cluster = packet.get_if<P::Cluster>()) {
        m_sequencer.split_cluster(cluster->body.bytes());
    } else if (packet.is<P::CancelStream>()) {
        // The zone cancelled its stream: the partial stream is dropped and the cancel is
        // acknowledged unreliably.
        m_sequencer.drop_stream();
        send_answer(packet::build_core_packet(CoreKind::CancelStreamAck));
    } else if (packet.is<P::CancelStreamAck>()) {
        // The zone acknowledged our own cancel, which closes the cancel that cancel_stream opened.
        m_sequencer.finish_stream_cancel();
    }
    return {};
}

Result<void, SendError> Link::cancel_stream(double now_ms)
{
    // The stream is cancelled locally before the request goes out, so pieces still arriving are
    // ignored meanwhile.
    m_sequencer.cancel_stream_locally();
    return send_reliable(packet::build_core_packet(CoreKind::CancelStream), now_ms);
}

}
