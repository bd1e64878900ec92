// The "present-wait" worker and the statistics it gathers.
#include "render/present_wait.h"

#include "render/render_log_targets.h"

namespace quellix::render {

std::shared_ptr<PresentWaitTiming> PresentWaitTiming::start(
    std::shared_ptr<PresentWaiter> waiter, base::Clock const& clock, std::shared_ptr<std::atomic<bool>> failure_logged)
{
    std::shared_ptr<PresentWaitTiming> timing(new PresentWaitTiming(clock, std::move(failure_logged)));
    // The worker reaches the timing through a plain pointer: the timing joins it before it goes.
    auto thread = base::Thread::spawn(
        PRESENT_WAIT_THREAD, [self = timing.get(), waiter = std::move(waiter)] { self->run(*waiter); });
    if (!thread) {
        PRESENT_WAIT_LOG.warn("no present timing: the {} thread did not start ({})", PRESENT_WAIT_THREAD,
            base::to_string(thread.error()));
        return nullptr;
    }
    timing->m_thread = std::move(*thread);
    return timing;
}

PresentWaitTiming::PresentWaitTiming(base::Clock const& clock, std::shared_ptr<std::atomic<bool>> failure_logged)
    : m_clock(clock)
    , m_failure_logged(std::move(failure_logged))
{
}

PresentWaitTiming::~PresentWaitTiming() { stop(); }

void PresentWaitTiming::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_pending.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void PresentWaitTiming::queued(uint64_t present_id)
{
    {
        std::lock_guard lock(m_mutex);
        m_last_queued = present_id;
        if (m_stopping || m_ended)
            return;
        // A worker this far behind has given up on the oldest: they are reported without a time.
        m_pending.push_back(present_id);
        if (m_pending.size() > PRESENT_WAIT_QUEUE)
            m_pending.pop_front();
    }
    m_changed.notify_all();
}

void PresentWaitTiming::not_queued()
{
    std::lock_guard lock(m_mutex);
    m_last_queued.reset();
}

std::optional<uint64_t> PresentWaitTiming::last_present_count()
{
    std::lock_guard lock(m_mutex);
    return m_last_queued;
}

std::optional<PresentStatistics::Sample> PresentWaitTiming::frame_statistics()
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

std::optional<std::vector<PresentStatistics::Sample>> PresentWaitTiming::statistics_since_last_drain()
{
    std::lock_guard lock(m_mutex);
    std::vector<Sample> samples(m_shown.begin(), m_shown.end());
    m_shown.clear();
    return samples;
}

std::optional<uint64_t> PresentWaitTiming::next_present()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopping || !m_pending.empty(); });
    if (m_stopping)
        return std::nullopt;
    uint64_t const id = m_pending.front();
    m_pending.pop_front();
    return id;
}

bool PresentWaitTiming::stopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void PresentWaitTiming::end(PresentWaitOutcome const& outcome)
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_pending.clear();
    }
    if (outcome.status == PresentWaitStatus::Failed && !m_failure_logged->exchange(true))
        PRESENT_WAIT_LOG.warn("present timing stopped: {}; frames are no longer timed", outcome.detail);
}

void PresentWaitTiming::run(PresentWaiter& waiter)
{
    while (auto const id = next_present()) {
        // A present already shown when the worker comes to it was shown at some unknown time before now: it
        // counts as shown, but without a time.
        auto outcome = waiter.wait(*id, 0);
        bool const shown_before = outcome.status == PresentWaitStatus::Shown;
        for (uint32_t slice = 0;
             outcome.status == PresentWaitStatus::NotYet && slice < PRESENT_WAIT_SLICES && !stopping(); ++slice)
            outcome = waiter.wait(*id, PRESENT_WAIT_SLICE_NS);

        switch (outcome.status) {
        case PresentWaitStatus::Shown:
            if (!shown_before) {
                double const shown_ms = m_clock.now_ms();
                Sample const sample { *id, 0, 0, shown_ms };
                std::lock_guard lock(m_mutex);
                m_latest = sample;
                m_shown.push_back(sample);
                if (m_shown.size() > PRESENT_WAIT_QUEUE)
                    m_shown.pop_front();
            }
            break;
        case PresentWaitStatus::NotYet:
            // Given up (or stopping): the present is reported without a time once a later one is shown.
            break;
        case PresentWaitStatus::Ended:
        case PresentWaitStatus::Failed:
            end(outcome);
            return;
        }
    }
}

}
