// Pending presents and their display times.
#include "render/present_log.h"

namespace quellix::render {

// A new source, or none, drops every pending entry, because their present counts belong to the old
// one. The count is read right after the present and paired with its frame; past 256 entries the
// oldest goes.
void PresentLog::presented(uint64_t frame_id, bool record, std::shared_ptr<PresentStatistics> const& statistics)
{
    if (statistics != m_statistics) {
        m_pending.clear();
        m_statistics = statistics;
    }
    if (!record || !m_statistics)
        return;
    auto const count = m_statistics->last_present_count();
    if (!count)
        return;
    m_pending.push_back({ *count, frame_id });
    if (m_pending.size() > PRESENT_LOG_CAPACITY)
        m_pending.pop_front();
}

std::vector<PresentEvent> PresentLog::drain()
{
    std::vector<PresentEvent> events;
    if (!m_statistics || m_pending.empty())
        return events;
    auto const samples = m_statistics->statistics_since_last_drain();
    if (!samples)
        return events;
    double const period = m_statistics->refresh_period_ms();
    bool const counter = m_statistics->counter_available();
    // Entries up to a described present are reported; only the described one has its display time.
    for (auto const& sample : *samples) {
        double const sync = counter ? sample.sync_ms : 0.0;
        // The unsigned difference cast to int32 keeps a present before its sync negative: 99 - 100
        // gives -1, so with a 16.7 ms period and sync 5000 the time is 4983.3.
        auto const refreshes = static_cast<int32_t>(sample.present_refresh_count - sample.sync_refresh_count);
        double const time = period * static_cast<double>(refreshes) + sync;
        // Older entries share this time but are reported untimed.
        while (!m_pending.empty() && m_pending.front().present_count <= sample.present_count) {
            auto const entry = m_pending.front();
            m_pending.pop_front();
            events.push_back({ counter && entry.present_count == sample.present_count, time, entry.frame_id });
        }
    }
    return events;
}

}
