// The reader queue's push and drain, and the connection's received-packet queue.
#include "net/reader_queue.h"

#include <algorithm>
#include <utility>

namespace quellix::net {

namespace {

double age_ms(ReceivedPacket const& entry, double now_ms) { return std::max(0.0, now_ms - entry.received_ms); }

bool is_stale(ReceivedPacket const& entry, double now_ms)
{
    return entry.kind == ReceivedPacket::Kind::Data && age_ms(entry, now_ms) > STALE_DATAGRAM_MS;
}

}

bool ReaderQueue::push(ReceivedPacket entry)
{
    std::lock_guard lock(m_mutex);
    if (entry.kind == ReceivedPacket::Kind::ReceiveError) {
        // The reader ends after an error: what waited before it can no longer be told apart from what was lost,
        // and the error must reach the connection at once.
        m_entries.clear();
    } else if (m_entries.size() >= READER_QUEUE_CAPACITY) {
        // The reliable layer recovers what mattered in it.
        return false;
    }
    m_entries.push_back(std::move(entry));
    if (m_wake_pending)
        return false;
    m_wake_pending = true;
    return true;
}

std::vector<ReceivedPacket> ReaderQueue::drain(double now_ms)
{
    std::lock_guard lock(m_mutex);
    m_wake_pending = false;
    std::vector<ReceivedPacket> delivered;
    delivered.reserve(m_entries.size());
    for (auto& entry : m_entries) {
        if (!is_stale(entry, now_ms))
            delivered.push_back(std::move(entry));
    }
    m_entries.clear();
    return delivered;
}

bool ReceivedPacketQueue::deliver(ReceivedPacket entry)
{
    if (entry.kind == ReceivedPacket::Kind::ReceiveError)
        m_entries.clear();
    else if (m_entries.size() >= RECEIVED_QUEUE_CAPACITY)
        return false;
    m_entries.push_back(std::move(entry));
    return true;
}

std::optional<ReceivedPacket> ReceivedPacketQueue::take(double now_ms)
{
    while (!m_entries.empty()) {
        ReceivedPacket entry = std::move(m_entries.front());
        m_entries.pop_front();
        if (!is_stale(entry, now_ms))
            return entry;
    }
    return std::nullopt;
}

}
