// Fixed-seed loss, duplication and delay. Draws use the engine's raw output, which the standard fixes, so a
// seed gives the same run everywhere.
#include "support/test_zone/lossy_link.h"

#include <algorithm>

namespace quellix::test {

LossyLink::LossyLink(LossyLinkOptions options)
    : m_options(options)
    , m_random(options.seed)
{
}

// The top 53 bits scaled by 2^-53 give an even draw in [0, 1) that never reaches 1, so a chance of
// 1 always fires and a chance of 0 never does.
double LossyLink::draw() { return static_cast<double>(m_random() >> 11) * 0x1.0p-53; }

void LossyLink::send(LinkDirection direction, std::span<uint8_t const> datagram, double now_ms)
{
    ++m_stats.sent;
    // The draws come in a fixed order (loss, duplicate, then one delay per copy); reordering them
    // changes every later outcome for a seed.
    if (draw() < m_options.loss) {
        ++m_stats.dropped;
        return;
    }
    int copies = 1;
    if (draw() < m_options.duplicate) {
        ++m_stats.duplicated;
        copies = 2;
    }
    // Both copies share one order, so the later copy is not counted as overtaken.
    uint64_t const order = m_next_order++;
    auto& queue = m_in_flight[static_cast<int>(direction)];
    for (int copy = 0; copy < copies; ++copy) {
        double const delay = m_options.min_delay_ms + draw() * (m_options.max_delay_ms - m_options.min_delay_ms);
        queue.push_back(InFlight { now_ms + delay, order, std::vector<uint8_t>(datagram.begin(), datagram.end()) });
    }
}

std::optional<std::vector<uint8_t>> LossyLink::receive(LinkDirection direction, double now_ms)
{
    int const side = static_cast<int>(direction);
    auto& queue = m_in_flight[side];
    // Equal arrivals go in send order, so with no delay the queue is first in, first out.
    auto const earliest = std::min_element(queue.begin(), queue.end(), [](InFlight const& a, InFlight const& b) {
        return a.arrival_ms < b.arrival_ms || (a.arrival_ms == b.arrival_ms && a.order < b.order);
    });
    if (earliest == queue.end() || earliest->arrival_ms > now_ms)
        return std::nullopt;
    auto bytes = std::move(earliest->bytes);
    // The flag is needed because order 0 is both the starting mark and a real datagram's order.
    if (m_delivered_any[side] && earliest->order < m_last_delivered_order[side])
        ++m_stats.overtaken;
    m_last_delivered_order[side] = std::max(m_last_delivered_order[side], earliest->order);
    m_delivered_any[side] = true;
    queue.erase(earliest);
    ++m_stats.delivered;
    return bytes;
}

}
