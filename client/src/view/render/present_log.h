// The record of presented frames that later yields, for each frame, the time it reached the display. It needs
// a source of present statistics (a swap chain that counts presents and reports when the display showed one, or
// a worker that watches each present reach the display); a surface without one records nothing, and draining
// then always gives an empty list.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace quellix::render {

struct PresentEvent {
    /// Whether the display time is known (only the frame the statistics describe).
    bool timed { false };
    double time_ms { 0.0 };
    uint64_t frame_id { 0 };
};

/// A swap chain's present statistics, in the shape the present log reads them.
class PresentStatistics {
public:
    struct Sample {
        uint64_t present_count { 0 };
        uint32_t present_refresh_count { 0 };
        uint32_t sync_refresh_count { 0 };
        /// The statistics' sync instant on the process clock (0 without a high-resolution counter).
        double sync_ms { 0.0 };
    };

    virtual ~PresentStatistics() = default;
    /// The number of the last present, or none when the query failed.
    virtual std::optional<uint64_t> last_present_count() = 0;
    /// The statistics of the latest present the source describes, or none when the query failed.
    virtual std::optional<Sample> frame_statistics() = 0;
    /// The statistics of the presents described since the last call, oldest first; none when the query failed.
    /// A swap chain describes only its latest present; a source that watches every present describes each.
    virtual std::optional<std::vector<Sample>> statistics_since_last_drain() = 0;
    /// The compositor's refresh period, 0 when it gives none.
    virtual double refresh_period_ms() = 0;
    /// Whether the system's high-resolution counter runs (else no event is timed).
    virtual bool counter_available() = 0;
};

inline constexpr std::size_t PRESENT_LOG_CAPACITY = 256;

class PresentLog {
public:
    /// Notes one present of `frame_id` on a surface whose statistics are `statistics` (none without them). A
    /// change of statistics source drops every pending entry.
    void presented(uint64_t frame_id, bool record, std::shared_ptr<PresentStatistics> const& statistics);
    /// Events for frames whose display the system reported since the last call, oldest first.
    std::vector<PresentEvent> drain();
    bool has_statistics() const { return m_statistics != nullptr; }

private:
    struct Pending {
        uint64_t present_count;
        uint64_t frame_id;
    };

    std::shared_ptr<PresentStatistics> m_statistics;
    std::deque<Pending> m_pending;
};

}
