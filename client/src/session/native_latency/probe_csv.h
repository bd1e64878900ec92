// The input latency probe's CSV: one row per stage a probe record passes (the application's dispatch, the
// simulation's receipt, the tick that applied it, the frame that showed it) and three counters at the end.
//
// Threads: one ProbeCsv per process, installed at most once; its mutex serialises the row writers, which run on
// the main thread (dispatch, sample and snapshot rows), the simulation thread (sim and tick rows) and at exit.
// Every writer does nothing while no ProbeCsv is installed. The counters are atomic.
#pragma once

#include "base/clock.h"
#include "native_latency/trace_types.h"
#include "platform/trace_file.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace quellix::native_latency {

inline constexpr std::string_view PROBE_CSV_HEADER = "kind,id,posted_ms,observed_ms,elapsed_ms\n";
/// Dispatch records waiting for a drawn frame at most; the oldest goes when a newer one arrives.
inline constexpr std::size_t PROBE_DISPATCH_RING_RECORDS = 256;

/// The World's two probe queues: records the simulation received, and records a tick applied.
struct ProbeQueues {
    std::deque<ProbeRecord>& pending;
    std::deque<ProbeRecord>& ticked;
};

/// Appends `record` to a World probe queue, dropping the oldest when it is full.
void push_probe_record(std::deque<ProbeRecord>& queue, ProbeRecord const& record);

class ProbeCsv {
public:
    /// The header goes into the file's buffer at once. The clock stamps observed_ms and elapsed_ms.
    ProbeCsv(std::unique_ptr<platform::TraceFile> file, base::Clock const& clock);

    void write_row(std::string_view kind, ProbeRecord const& record);
    /// A "dispatch" row, and the record joins the dispatch ring.
    void write_dispatch_row(ProbeRecord const& record);
    /// Every pending record, oldest first, gets a "tick" row and moves to ticked.
    void write_tick_rows(ProbeQueues queues);
    /// "sample" rows for the dispatch ring (emptied), then "snapshot" rows for ticked records not yet written.
    void write_sample_rows(std::deque<ProbeRecord> const& ticked);
    /// The three counter rows, then the file is written out.
    void write_counters(uint64_t app_updates, uint64_t sim_updates, uint64_t zero_tick_updates);
    void flush();

private:
    void row_locked(std::string_view kind, ProbeRecord const& record);

    std::mutex m_mutex;
    std::unique_ptr<platform::TraceFile> m_file;
    base::Clock const& m_clock;
    std::deque<ProbeRecord> m_dispatch_ring;
    std::optional<uint64_t> m_last_snapshot;
};

/// Process-wide counters, counted only while a ProbeCsv is installed.
struct ProbeCounters {
    std::atomic<uint64_t> app_updates { 0 };
    std::atomic<uint64_t> sim_updates { 0 };
    std::atomic<uint64_t> zero_tick_updates { 0 };
};
ProbeCounters& probe_counters();

/// Installs the process's ProbeCsv; false (and `csv` flushed and dropped) when one was installed already.
bool install_probe_csv(std::unique_ptr<ProbeCsv> csv);
/// The installed ProbeCsv, or none.
ProbeCsv* installed_probe_csv();

// The writers on the installed ProbeCsv; each does nothing without one.
void write_probe_row(std::string_view kind, ProbeRecord const& record);
void write_probe_dispatch_row(ProbeRecord const& record);
void write_probe_tick_rows(ProbeQueues queues);
void write_probe_sample_rows(std::deque<ProbeRecord> const& ticked);
void write_probe_counters();
/// One simulation step ran `ticks` ticks: the step counters.
void count_probe_step(uint32_t ticks);
void count_probe_app_update();

}
