// The zone's link layer for tests. Ids are read as distances from the next id to release, signed, as the zone
// does; the zone keeps whatever the client sends (tests only).
#include "support/test_zone/test_zone.h"

#include "support/wire_bytes.h"

#include <cstring>
#include <stdexcept>

namespace quellix::test {

namespace {

void require(bool condition, char const* what)
{
    if (!condition)
        throw std::logic_error(what);
}

}

TestZone::TestZone(ZoneDatagramOut& out, TestZoneOptions options)
    : m_out(out)
    , m_options(options)
{
}

void TestZone::send_now(std::span<uint8_t const> packet)
{
    if (m_silent)
        return;
    auto const datagram = m_cipher.encrypt(packet);
    m_out.send_to_client(datagram);
}

void TestZone::send_unreliable(std::span<uint8_t const> packet)
{
    require(!packet.empty() && packet.size() <= 520, "zone packet of 1 to 520 bytes");
    send_now(packet);
}

void TestZone::send_reliable(std::vector<uint8_t> payload)
{
    require(!payload.empty() && payload.size() <= 514, "reliable payload of 1 to 514 bytes");
    m_queue.push_back(Queued { std::move(payload), false });
}

void TestZone::send_cluster(std::vector<std::vector<uint8_t>> const& packets, bool reliable)
{
    std::vector<uint8_t> cluster { 0x00, 0x0E };
    for (auto const& packet : packets) {
        require(!packet.empty() && packet.size() <= 255, "cluster sub-packet of 1 to 255 bytes");
        cluster.push_back(static_cast<uint8_t>(packet.size()));
        cluster.insert(cluster.end(), packet.begin(), packet.end());
    }
    if (reliable)
        send_reliable(std::move(cluster));
    else
        send_unreliable(cluster);
}

void TestZone::send_chunked(std::span<uint8_t const> message, std::size_t piece_bytes)
{
    require(piece_bytes >= 1 && piece_bytes <= 512, "chunk piece of 1 to 512 bytes");
    std::size_t offset = 0;
    do {
        std::size_t const length = std::min(piece_bytes, message.size() - offset);
        bool const last = offset + length == message.size();
        std::vector<uint8_t> piece { 0x00, static_cast<uint8_t>(last ? 0x09 : 0x08) };
        piece.insert(piece.end(), message.begin() + static_cast<std::ptrdiff_t>(offset),
            message.begin() + static_cast<std::ptrdiff_t>(offset + length));
        send_reliable(std::move(piece));
        offset += length;
    } while (offset < message.size());
}

void TestZone::send_stream(std::span<uint8_t const> message, std::size_t piece_bytes)
{
    require(piece_bytes >= 1 && piece_bytes <= 508, "stream piece of 1 to 508 bytes");
    auto const total = static_cast<uint32_t>(message.size());
    std::size_t offset = 0;
    do {
        std::size_t const length = std::min(piece_bytes, message.size() - offset);
        std::vector<uint8_t> piece { 0x00, 0x0A };
        append_u32(piece, total);
        piece.insert(piece.end(), message.begin() + static_cast<std::ptrdiff_t>(offset),
            message.begin() + static_cast<std::ptrdiff_t>(offset + length));
        m_queue.push_back(Queued { std::move(piece), true });
        offset += length;
    } while (offset < message.size());
}

void TestZone::tick(double now_ms)
{
    if (!m_client_confirmed)
        return;
    for (auto& [id, entry] : m_in_flight) {
        if (now_ms - entry.sent_ms >= m_options.resend_after_ms) {
            entry.sent_ms = now_ms;
            ++m_resends;
            send_now(entry.packet);
        }
    }
    while (m_in_flight.size() < m_options.send_window && !m_queue.empty()) {
        auto queued = std::move(m_queue.front());
        m_queue.pop_front();
        std::vector<uint8_t> packet { 0x00, 0x03 };
        append_u32(packet, m_next_send_id);
        packet.insert(packet.end(), queued.payload.begin(), queued.payload.end());
        send_now(packet);
        m_in_flight.emplace(m_next_send_id, InFlight { std::move(packet), now_ms });
        ++m_next_send_id;
    }
}

void TestZone::send_disconnect()
{
    std::vector<uint8_t> const order { 0x00, 0x07 };
    send_now(order);
}

void TestZone::answer_sync(std::span<uint8_t const> request)
{
    if (m_clock == nullptr)
        return;
    // The zone answers at once: it received the request and sends the answer at the same moment.
    auto const answer = m_clock->answer(request, m_now_ms, m_now_ms);
    if (!answer)
        return;
    ++m_sync_answers;
    if (answer->size() > 10)
        ++m_precise_sync_answers;
    send_now(*answer);
}

void TestZone::receive_datagram(std::span<uint8_t const> datagram, double now_ms)
{
    m_now_ms = now_ms;
    if (datagram.empty())
        return;
    // The key request always travels plain, also when the client sends it again after the zone switched
    // encryption on.
    if (datagram.size() == 8 && datagram[0] == 0x00 && datagram[1] == 0x01) {
        m_client_key = read_u32(datagram, 2);
        uint32_t const server_key = m_options.encrypt ? 0u - m_client_key : m_client_key;
        std::vector<uint8_t> answer { 0x00, 0x02 };
        append_u32(answer, server_key);
        if (!m_silent)
            m_out.send_to_client(answer);
        m_cipher = ZoneCipher(m_options.encrypt ? server_key : 0);
        m_key_answered = true;
        return;
    }
    if (m_key_answered)
        m_client_confirmed = true;
    handle_packet(m_cipher.decrypt(datagram));
}

void TestZone::take_game_packet(std::span<uint8_t const> packet, bool reliable)
{
    (reliable ? m_delivered : m_unreliable).emplace_back(packet.begin(), packet.end());
    m_in_order.push_back(ClientPacket { std::vector<uint8_t>(packet.begin(), packet.end()), reliable });
}

// A cluster's sub-packets (a length byte, then that many bytes) are taken as though each had come alone; a
// length past the cluster's end ends it.
void TestZone::handle_cluster(std::span<uint8_t const> cluster, bool reliable)
{
    std::size_t offset = 2;
    while (offset < cluster.size()) {
        std::size_t const length = cluster[offset];
        if (length == 0 || offset + 1 + length > cluster.size())
            return;
        auto const sub = cluster.subspan(offset + 1, length);
        if (reliable)
            handle_released(std::vector<uint8_t>(sub.begin(), sub.end()));
        else
            handle_packet(sub);
        offset += 1 + length;
    }
}

void TestZone::handle_packet(std::span<uint8_t const> packet)
{
    if (packet[0] != 0x00) {
        take_game_packet(packet, false);
        return;
    }
    if (packet.size() < 2)
        return;
    switch (packet[1]) {
    case 0x03: {
        if (packet.size() < 7)
            return;
        uint32_t const id = read_u32(packet, 2);
        if (m_options.acknowledge) {
            std::vector<uint8_t> ack { 0x00, 0x04 };
            append_u32(ack, id);
            send_now(ack);
        }
        auto const distance = static_cast<int32_t>(id - m_next_release_id);
        if (distance < 0 || m_waiting.contains(id)) {
            ++m_duplicate_reliables;
            return;
        }
        m_waiting.emplace(id, std::vector<uint8_t>(packet.begin() + 6, packet.end()));
        for (auto next = m_waiting.find(m_next_release_id); next != m_waiting.end();
             next = m_waiting.find(m_next_release_id)) {
            auto payload = std::move(next->second);
            m_waiting.erase(next);
            ++m_next_release_id;
            handle_released(payload);
        }
        return;
    }
    case 0x04:
        if (packet.size() >= 6)
            m_in_flight.erase(read_u32(packet, 2));
        return;
    case 0x05:
        answer_sync(packet);
        return;
    case 0x07:
        m_client_disconnected = true;
        return;
    case 0x0E:
        handle_cluster(packet, false);
        return;
    default:
        return;
    }
}

void TestZone::handle_released(std::vector<uint8_t> const& payload)
{
    if (payload[0] != 0x00) {
        take_game_packet(payload, true);
        return;
    }
    if (payload.size() < 2)
        return;
    switch (payload[1]) {
    case 0x08:
        m_chunk.insert(m_chunk.end(), payload.begin() + 2, payload.end());
        return;
    case 0x09: {
        m_chunk.insert(m_chunk.end(), payload.begin() + 2, payload.end());
        auto const message = std::move(m_chunk);
        m_chunk.clear();
        take_game_packet(message, true);
        return;
    }
    case 0x0E:
        handle_cluster(payload, true);
        return;
    case 0x0B: {
        // The client cancelled the stream: the pieces not yet sent are dropped, and the acknowledgement follows
        // the pieces already in flight.
        ++m_cancel_requests;
        std::erase_if(m_queue, [](Queued const& queued) { return queued.stream_piece; });
        m_queue.push_back(Queued { { 0x00, 0x0C }, false });
        return;
    }
    default:
        return;
    }
}

}
