// Resources released or replaced while frames are in flight: each waits, as a release action, until every
// submission that may have used it has finished. Submissions are numbered in order on one queue, so "finished
// up to serial n" is one number.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

namespace quellix::render {

class DeferredReleases {
public:
    /// Runs `release` once submission `last_use` (and so every earlier one) has finished.
    void retire(uint64_t last_use, std::function<void()> release)
    {
        m_pending.push_back({ last_use, std::move(release) });
    }
    /// Runs the releases whose submissions are all finished, oldest first.
    void collect(uint64_t completed)
    {
        while (!m_pending.empty() && m_pending.front().first <= completed) {
            auto release = std::move(m_pending.front().second);
            m_pending.pop_front();
            release();
        }
    }
    /// Runs every release (the queue is idle).
    void collect_all() { collect(UINT64_MAX); }

private:
    // Serials only grow, so the queue stays ordered by them.
    std::deque<std::pair<uint64_t, std::function<void()>>> m_pending;
};

}
