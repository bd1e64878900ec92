// The probe's CSV rows and counters.
#include "native_latency/probe_csv.h"

#include <fmt/format.h>

#include <cstring>

namespace quellix::native_latency {

// The queue is capped at WORLD_PROBE_QUEUE_RECORDS, and the oldest records are dropped first, so
// after the push its size never exceeds the cap.
void push_probe_record(std::deque<ProbeRecord>& queue, ProbeRecord const& record)
{
    while (queue.size() >= WORLD_PROBE_QUEUE_RECORDS)
        queue.pop_front();
    queue.push_back(record);
}

ProbeCsv::ProbeCsv(std::unique_ptr<platform::TraceFile> file, base::Clock const& clock)
    : m_file(std::move(file))
    , m_clock(clock)
{
    if (m_file)
        m_file->write(PROBE_CSV_HEADER);
}

// The caller holds the mutex. Elapsed is a fresh clock read minus posted_ms: posted at 100 and
// observed near 112.5 gives about 12.500.
void ProbeCsv::row_locked(std::string_view kind, ProbeRecord const& record)
{
    if (!m_file)
        return;
    double const observed = m_clock.now_ms();
    double const elapsed = m_clock.now_ms() - record.posted_ms;
    m_file->write(fmt::format("{},{},{:.3f},{:.3f},{:.3f}\n", kind, record.id, record.posted_ms, observed, elapsed));
}

void ProbeCsv::write_row(std::string_view kind, ProbeRecord const& record)
{
    std::lock_guard lock(m_mutex);
    row_locked(kind, record);
}

// The ring keeps only the newest 256 dispatch records; older ones are dropped without a sample
// row.
void ProbeCsv::write_dispatch_row(ProbeRecord const& record)
{
    std::lock_guard lock(m_mutex);
    row_locked("dispatch", record);
    while (m_dispatch_ring.size() >= PROBE_DISPATCH_RING_RECORDS)
        m_dispatch_ring.pop_front();
    m_dispatch_ring.push_back(record);
}

// ProbeQueues holds references, so this empties the World's pending queue and fills its ticked
// queue in place, under the same cap.
void ProbeCsv::write_tick_rows(ProbeQueues queues)
{
    std::lock_guard lock(m_mutex);
    while (!queues.pending.empty()) {
        auto const record = queues.pending.front();
        queues.pending.pop_front();
        row_locked("tick", record);
        push_probe_record(queues.ticked, record);
    }
}

// Snapshot rows skip ids already written. If the last written id is 5 and ticked holds 4, 5, 6 and
// 7, rows go out for 6 and 7, and the last becomes 7.
void ProbeCsv::write_sample_rows(std::deque<ProbeRecord> const& ticked)
{
    std::lock_guard lock(m_mutex);
    while (!m_dispatch_ring.empty()) {
        row_locked("sample", m_dispatch_ring.front());
        m_dispatch_ring.pop_front();
    }
    for (auto const& record : ticked) {
        if (m_last_snapshot && record.id <= *m_last_snapshot)
            continue;
        row_locked("snapshot", record);
        m_last_snapshot = record.id;
    }
}

// Each counter row puts its name in the kind column and its value in the id column, with elapsed
// 0.
void ProbeCsv::write_counters(uint64_t app_updates, uint64_t sim_updates, uint64_t zero_tick_updates)
{
    std::lock_guard lock(m_mutex);
    if (!m_file)
        return;
    std::pair<std::string_view, uint64_t> const counters[] = {
        { "app_updates", app_updates },
        { "sim_updates", sim_updates },
        { "zero_tick_updates", zero_tick_updates },
    };
    for (auto const& [name, value] : counters) {
        double const posted = m_clock.now_ms();
        double const observed = m_clock.now_ms();
        m_file->write(fmt::format("{},{},{:.3f},{:.3f},0\n", name, value, posted, observed));
    }
    m_file->flush();
}

void ProbeCsv::flush()
{
    std::lock_guard lock(m_mutex);
    if (m_file)
        m_file->flush();
}

namespace {

// Leaked on purpose: the simulation thread may still write a row while the process's statics are destroyed.
std::atomic<ProbeCsv*> g_installed { nullptr };

}

// The counters are never freed, so steps counted during static destruction still reach live
// atomics.
ProbeCounters& probe_counters()
{
    static auto* counters = new ProbeCounters;
    return *counters;
}

// The first install wins, and the released pointer is never deleted. A losing CSV is flushed and
// then destroyed when this function returns.
bool install_probe_csv(std::unique_ptr<ProbeCsv> csv)
{
    ProbeCsv* expected = nullptr;
    if (g_installed.compare_exchange_strong(expected, csv.get())) {
        (void)csv.release();
        return true;
    }
    csv->flush();
    return false;
}

// The acquire load sees the fully constructed CSV that the install's compare-exchange published.
ProbeCsv* installed_probe_csv() { return g_installed.load(std::memory_order_acquire); }

void write_probe_row(std::string_view kind, ProbeRecord const& record)
{
    if (auto* csv = installed_probe_csv())
        csv->write_row(kind, record);
}

void write_probe_dispatch_row(ProbeRecord const& record)
{
    if (auto* csv = installed_probe_csv())
        csv->write_dispatch_row(record);
}

void write_probe_tick_rows(ProbeQueues queues)
{
    if (auto* csv = installed_probe_csv())
        csv->write_tick_rows(queues);
}

void write_probe_sample_rows(std::deque<ProbeRecord> const& ticked)
{
    if (auto* csv = installed_probe_csv())
        csv->write_sample_rows(ticked);
}

void write_probe_counters()
{
    if (auto* csv = installed_probe_csv()) {
        auto& counters = probe_counters();
        csv->write_counters(
            counters.app_updates.load(), counters.sim_updates.load(), counters.zero_tick_updates.load());
    }
}

// Steps count only while a CSV is installed; a zero-tick step counts in both sim_updates and
// zero_tick_updates.
void count_probe_step(uint32_t ticks)
{
    if (!installed_probe_csv())
        return;
    auto& counters = probe_counters();
    counters.sim_updates.fetch_add(1);
    if (ticks == 0)
        counters.zero_tick_updates.fetch_add(1);
}

void count_probe_app_update()
{
    if (installed_probe_csv())
        probe_counters().app_updates.fetch_add(1);
}

}
