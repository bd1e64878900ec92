// Present timing from a swapchain that can tell when each of its presents reached the display: the
// "present-wait" worker waits for the presents one after another, in the order they were queued, and stamps on
// the process clock the moment each was shown. The main thread reads those stamps as present statistics, which
// the present log turns into timed present events for frame pacing and the frame trace. The wait itself is a
// PresentWaiter, so the worker runs against a scripted one in tests.
//
// Threads: the main thread queues presents and takes the stamps; the worker waits and stamps. One mutex guards
// the two bounded queues and the flags between them; the waiter is used by the worker alone. A wait never
// blocks longer than one slice, so a stop is seen within a slice and the worker is joined before the swapchain
// it waits on goes away.
#pragma once

#include "base/clock.h"
#include "base/thread.h"
#include "render/present_log.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quellix::render {

enum class PresentWaitStatus : uint8_t {
    /// The present (or a later one) has reached the display.
    Shown,
    /// Not shown before the wait's time-out.
    NotYet,
    /// The swapchain can no longer be waited on (out of date, or its surface is gone); whatever replaces it has
    /// a worker of its own.
    Ended,
    /// The wait failed: a lost device or another error.
    Failed,
};

struct PresentWaitOutcome {
    PresentWaitStatus status { PresentWaitStatus::NotYet };
    /// For Failed: what went wrong, for the log.
    std::string detail;
};

class PresentWaiter {
public:
    virtual ~PresentWaiter() = default;
    /// Waits at most `timeout_ns` until the present numbered `present_id`, or a later one, has been shown; a
    /// time-out of 0 asks without waiting.
    virtual PresentWaitOutcome wait(uint64_t present_id, uint64_t timeout_ns) = 0;
};

/// Presents queued for the worker, and stamps waiting for the main thread, each at most this many (the oldest
/// goes first).
inline constexpr std::size_t PRESENT_WAIT_QUEUE = 256;
/// The longest one wait call blocks: the worker sees a stop request within it.
inline constexpr uint64_t PRESENT_WAIT_SLICE_NS = 10'000'000;
/// A present not shown after this many slices (one second) is given up; it is reported without a time.
inline constexpr uint32_t PRESENT_WAIT_SLICES = 100;

/// The worker thread's name in logs; the OS gets it shortened to 15 bytes.
inline constexpr char const* PRESENT_WAIT_THREAD = "present-wait";

/// The present statistics of one swapchain, gathered by its "present-wait" worker. The present count is the
/// swapchain's present id; each present shown while the worker waited for it is described with its stamp as
/// the sync time and equal refresh counts, so the present log takes the stamp as its display time. A present
/// that was already shown when the worker came to it, or that was given up, is not described: the log reports
/// it without a time once a later one is. Where presents may be replaced before they are shown (mailbox), a
/// wait also ends when a later one is shown, so a replaced present gets that one's time; pacing does not run
/// under such modes.
class PresentWaitTiming final : public PresentStatistics {
public:
    /// Starts the worker for `waiter`; stamps are read from `clock`, which must outlive the timing. A failed
    /// wait is logged only while `failure_logged` is false, which it then becomes (one flag per window, so a
    /// swapchain replaced again and again says it once). None when the thread cannot be started.
    static std::shared_ptr<PresentWaitTiming> start(std::shared_ptr<PresentWaiter> waiter, base::Clock const& clock,
        std::shared_ptr<std::atomic<bool>> failure_logged);
    /// Stops and joins the worker.
    ~PresentWaitTiming() override;
    PresentWaitTiming(PresentWaitTiming const&) = delete;
    PresentWaitTiming& operator=(PresentWaitTiming const&) = delete;

    /// The present numbered `present_id` was queued to the display (ids grow); the worker will wait for it.
    void queued(uint64_t present_id);
    /// The last present was refused: there is no present count until the next one is queued.
    void not_queued();
    /// Asks the worker to stop and waits for it to end (within one slice). Later presents are not waited for.
    void stop();

    std::optional<uint64_t> last_present_count() override;
    /// The latest present described (it stays to be drained).
    std::optional<Sample> frame_statistics() override;
    std::optional<std::vector<Sample>> statistics_since_last_drain() override;
    /// The refresh counts are equal in every sample, so no period enters the display times.
    double refresh_period_ms() override { return 0.0; }
    bool counter_available() override { return true; }

private:
    PresentWaitTiming(base::Clock const& clock, std::shared_ptr<std::atomic<bool>> failure_logged);
    void run(PresentWaiter& waiter);
    std::optional<uint64_t> next_present();
    bool stopping() const;
    void end(PresentWaitOutcome const& outcome);

    base::Clock const& m_clock;
    std::shared_ptr<std::atomic<bool>> m_failure_logged;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<uint64_t> m_pending;
    std::deque<Sample> m_shown;
    std::optional<Sample> m_latest;
    std::optional<uint64_t> m_last_queued;
    bool m_stopping { false };
    bool m_ended { false };
    base::Thread m_thread;
};

}
