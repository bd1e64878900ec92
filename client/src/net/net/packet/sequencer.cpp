// Reliable delivery and reassembly. Everything a peer sends here is attacker-controlled: ids, lengths, declared
// totals, the type byte that picks a message's cap, and the number of packets. The bounds that hold: kept
// reliable payloads lie within the out-of-order window of ids (each at most 520 bytes), a chunked message and a
// stream each stay within the cap of their type (a file's, or the far smaller one of every other packet), and the
// incoming queue holds only what one handled packet produced, since it is emptied before anything else is
// released. The peer also decides, by acknowledging or not, how long our own reliable packets stay: the resend
// list keeps at most its bounds of them, and a packet past them is refused.
#include "net/packet/sequencer.h"

#include "base/arith.h"
#include "base/verify.h"
#include "net/packet/net_log_targets.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <optional>
#include <utility>

namespace quellix::net::packet {

namespace {

constexpr int64_t MIN_RESEND_TIMEOUT_MS = 250;
constexpr int64_t MAX_RESEND_TIMEOUT_MS = 2000;
constexpr int64_t MAX_RESEND_INTERVAL_MS = 3000;
// A round-trip sample below zero (the clock went back) counts as this.
constexpr int32_t NEGATIVE_SAMPLE_MS = 100;

template <typename T>
void swap_remove(std::vector<T>& items, std::size_t index)
{
    if (index + 1 != items.size())
        items[index] = std::move(items.back());
    items.pop_back();
}

// The type byte of the message whose bytes so far are `held` and then `piece`; none while both are empty.
std::optional<uint8_t> message_type(std::span<uint8_t const> held, std::span<uint8_t const> piece)
{
    if (!held.empty())
        return held.front();
    if (!piece.empty())
        return piece.front();
    return std::nullopt;
}

// The first DROPPED_HEAD_BYTES of `held` followed by `piece`.
std::vector<uint8_t> message_head(std::span<uint8_t const> held, std::span<uint8_t const> piece)
{
    std::vector<uint8_t> head(
        held.begin(), held.begin() + static_cast<std::ptrdiff_t>(std::min(held.size(), DROPPED_HEAD_BYTES)));
    std::size_t const more = std::min(piece.size(), DROPPED_HEAD_BYTES - head.size());
    head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(more));
    return head;
}

}

std::string to_string(ReassemblyError const& error)
{
    if (error.kind == ReassemblyError::Kind::StreamTooLarge)
        return fmt::format("Cancelling a stream of {} bytes: packet type {} is capped at {} bytes", error.size_bytes,
            error.type(), error.cap_bytes);
    return fmt::format("Dropping a chunked message of {} bytes or more: packet type {} is capped at {} bytes",
        error.size_bytes, error.type(), error.cap_bytes);
}

Sequencer::Sequencer(SequencerLimits limits, GamePacketParser parse_game)
    : m_limits(limits)
    , m_parse_game(parse_game)
{
    QX_VERIFY(m_parse_game != nullptr);
}

Result<OutgoingPacket, SendError> Sequencer::wrap_reliable(OutgoingPacket const& payload, double now_ms)
{
    if (payload.empty())
        return Unexpected(SendError { SendErrorKind::EmptyReliablePacket });
    if (payload.size() > MAX_RELIABLE_PAYLOAD_BYTES)
        return Unexpected(SendError { SendErrorKind::OverflowReliablePacket });
    std::size_t const packet_bytes = payload.size() + RELIABLE_HEADER_BYTES;
    if (m_resend_list.size() >= m_limits.resend_list_max_packets
        || packet_bytes > m_limits.resend_list_max_bytes - std::min(m_resend_bytes, m_limits.resend_list_max_bytes)) {
        m_resend_overflowed = true;
        return Unexpected(SendError { SendErrorKind::Unacknowledged });
    }
    uint32_t const id = m_next_send_id;
    m_next_send_id = base::wrap_add_u32(m_next_send_id, 1);
    auto packet = build_reliable(id, payload.bytes());
    m_resend_list.push_back(ReliableEntry { now_ms, packet, id, 1 });
    m_resend_bytes += packet.size();
    return packet;
}

void Sequencer::acknowledge(uint32_t id, double now_ms)
{
    auto const found = std::find_if(
        m_resend_list.begin(), m_resend_list.end(), [id](ReliableEntry const& entry) { return entry.id == id; });
    if (found == m_resend_list.end())
        return;
    double const send_time_ms = found->send_time_ms;
    uint32_t const tries = found->tries;
    m_resend_bytes -= found->packet.size();
    swap_remove(m_resend_list, static_cast<std::size_t>(found - m_resend_list.begin()));

    if (tries == 1) {
        int32_t sample = base::round_sat_cast<int32_t>(now_ms - send_time_ms);
        if (sample < 0)
            sample = NEGATIVE_SAMPLE_MS;
        // 64-bit intermediates: the results equal the 32-bit formulas for every realistic round trip and saturate
        // instead of wrapping for absurd ones.
        int64_t const srtt = m_srtt_ms;
        int64_t const rttvar = m_rttvar_ms;
        m_rttvar_ms = base::sat_cast<int32_t>((std::llabs(srtt - sample) + 3 * rttvar) / 4);
        m_srtt_ms = base::sat_cast<int32_t>((7 * srtt + sample) / 8);
        return;
    }
    // A resent packet's acknowledgement may answer any of its copies, so it gives no sample; the variance only
    // creeps up toward srtt, which lengthens the timeout a little after losses.
    if (m_rttvar_ms < m_srtt_ms)
        m_rttvar_ms = std::min(m_srtt_ms, base::sat_add<int32_t>(m_rttvar_ms, 10));
}

int32_t Sequencer::resend_timeout_ms() const
{
    int64_t const timeout = int64_t { m_srtt_ms } + 4 * int64_t { m_rttvar_ms };
    return static_cast<int32_t>(std::clamp(timeout, MIN_RESEND_TIMEOUT_MS, MAX_RESEND_TIMEOUT_MS));
}

std::vector<OutgoingPacket> Sequencer::collect_due_resends(double now_ms)
{
    std::vector<OutgoingPacket> due;
    int64_t const timeout = resend_timeout_ms();
    for (auto& entry : m_resend_list) {
        auto const interval = static_cast<double>(std::min(int64_t { entry.tries } * timeout, MAX_RESEND_INTERVAL_MS));
        if (now_ms - entry.send_time_ms > interval) {
            entry.send_time_ms = now_ms;
            entry.tries = base::sat_add<uint32_t>(entry.tries, 1);
            due.push_back(entry.packet);
        }
    }
    return due;
}

ReliableReceipt Sequencer::store_reliable(uint32_t id, PacketBuffer const& payload)
{
    // The id is the peer's: read relative to the next expected id as a signed distance, so that ids half the
    // number range or more ahead count as old.
    auto const distance = static_cast<int32_t>(base::wrap_sub_u32(id, m_next_expected_id));
    if (distance < 0)
        return ReliableReceipt::Duplicate;
    if (static_cast<uint32_t>(distance) >= m_limits.out_of_order_window)
        return ReliableReceipt::BeyondWindow;
    if (std::find(m_out_of_order_ids.begin(), m_out_of_order_ids.end(), id) != m_out_of_order_ids.end())
        return ReliableReceipt::Duplicate;
    m_out_of_order.push_back(OutOfOrderEntry { payload, id });
    m_out_of_order_ids.push_back(id);
    return ReliableReceipt::Stored;
}

IncomingPacket Sequencer::parse(std::span<uint8_t const> bytes) const { return parse_packet(bytes, m_parse_game); }

IncomingPacket Sequencer::next_ordered_packet()
{
    if (!m_incoming.empty()) {
        auto const bytes = std::move(m_incoming.front());
        m_incoming.pop_front();
        return parse(bytes);
    }
    auto const found = std::find(m_out_of_order_ids.begin(), m_out_of_order_ids.end(), m_next_expected_id);
    if (found == m_out_of_order_ids.end())
        return IncomingPacket::Ignored {};
    auto const index = static_cast<std::size_t>(found - m_out_of_order_ids.begin());
    m_next_expected_id = base::wrap_add_u32(m_next_expected_id, 1);
    auto const payload = m_out_of_order[index].payload;
    swap_remove(m_out_of_order, index);
    swap_remove(m_out_of_order_ids, index);
    return parse(payload.bytes());
}

bool Sequencer::has_ordered_packet() const
{
    return !m_incoming.empty()
        || std::find(m_out_of_order_ids.begin(), m_out_of_order_ids.end(), m_next_expected_id)
        != m_out_of_order_ids.end();
}

void Sequencer::split_cluster(std::span<uint8_t const> body)
{
    // Each sub-packet's length byte is checked against what remains before its bytes are taken.
    std::size_t position = 0;
    while (position < body.size()) {
        std::size_t const remaining = body.size() - position;
        std::size_t const length = body[position];
        if (length >= remaining) {
            SEQUENCER_LOG.warn(
                "Dropping malformed cluster tail: sub-packet declares {} bytes, {} remain", length, remaining - 1);
            return;
        }
        auto const sub_packet = body.subspan(position + 1, length);
        m_incoming.emplace_back(sub_packet.begin(), sub_packet.end());
        position += length + 1;
    }
}

std::size_t Sequencer::cap_for(uint8_t type) const
{
    std::size_t const cap = m_limits.cap_for(type);
    return type == FILE_PACKET_TYPE ? std::min(cap, m_file_allowance) : cap;
}

Result<void, ReassemblyError> Sequencer::append_chunk_body(std::span<uint8_t const> piece)
{
    if (m_chunk_dropped)
        return {};
    auto const type = message_type(m_chunk_buffer, piece);
    if (!type)
        return {};
    // The buffer never holds more than the cap, so the subtraction cannot wrap.
    std::size_t const cap = cap_for(*type);
    if (piece.size() > cap - std::min(m_chunk_buffer.size(), cap)) {
        ReassemblyError error { ReassemblyError::Kind::ChunkedMessageTooLarge, m_chunk_buffer.size() + piece.size(),
            cap, message_head(m_chunk_buffer, piece) };
        m_chunk_buffer.clear();
        m_chunk_buffer.shrink_to_fit();
        m_chunk_dropped = true;
        return Unexpected(std::move(error));
    }
    m_chunk_buffer.insert(m_chunk_buffer.end(), piece.begin(), piece.end());
    return {};
}

Result<void, ReassemblyError> Sequencer::finish_chunked_message(std::span<uint8_t const> piece)
{
    // The tail ends the message in every case: the next piece begins a new one.
    if (std::exchange(m_chunk_dropped, false))
        return {};
    auto appended = append_chunk_body(piece);
    if (!appended) {
        m_chunk_dropped = false;
        return appended;
    }
    // The buffer keeps its storage for the next message.
    m_incoming.emplace_front(m_chunk_buffer.begin(), m_chunk_buffer.end());
    m_chunk_buffer.clear();
    return {};
}

void Sequencer::drop_stream_storage()
{
    m_stream_buffer.clear();
    m_stream_buffer.shrink_to_fit();
}

Result<void, ReassemblyError> Sequencer::append_stream_chunk(uint32_t declared_total, std::span<uint8_t const> piece)
{
    if (m_stream_cancelled)
        return {};
    // The declared total is the peer's: a stream that claims more than its cap could only complete past it.
    if (auto const type = message_type(m_stream_buffer, piece)) {
        std::size_t const cap = cap_for(*type);
        std::size_t const received = m_stream_buffer.size();
        if (declared_total > cap || piece.size() > cap - std::min(received, cap)) {
            ReassemblyError error { ReassemblyError::Kind::StreamTooLarge,
                std::max<std::size_t>(declared_total, received + piece.size()), cap,
                message_head(m_stream_buffer, piece) };
            cancel_stream_locally();
            return Unexpected(std::move(error));
        }
    }
    m_stream_buffer.insert(m_stream_buffer.end(), piece.begin(), piece.end());
    SEQUENCER_LOG.trace("Downloading {}/{}", m_stream_buffer.size(), declared_total);
    if (m_stream_buffer.size() >= declared_total) {
        m_incoming.push_front(std::move(m_stream_buffer));
        m_stream_buffer = {};
    }
    return {};
}

void Sequencer::cancel_stream_locally()
{
    drop_stream_storage();
    m_stream_cancelled = true;
}

void Sequencer::drop_stream() { drop_stream_storage(); }

void Sequencer::finish_stream_cancel()
{
    m_stream_cancelled = false;
    drop_stream_storage();
}

}
