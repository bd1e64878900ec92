// The probe's start and thread.
#include "native_latency/native_probe.h"

#include "base/parse_int.h"
#include "base/verify.h"
#include "input/key_code.h"
#include "native_latency/native_latency_log_targets.h"
#include "platform/trace_file.h"

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

namespace quellix::native_latency {

namespace {

/// The time to the first key, ms.
constexpr double FIRST_KEY_MS = 2000.0;
// The wait before each dispatch post, chosen by dispatch number mod 4, gives the uneven 7 to 17 ms
// cadence.
constexpr std::array<double, 4> DISPATCH_SLEEP_MS { 7.0, 11.0, 13.0, 17.0 };
// Indexed by key number mod 4, these are the ms to the next key after right press, right release,
// left press and left release.
constexpr std::array<double, 4> TURN_GAP_MS { 37.0, 61.0, 43.0, 59.0 };
/// A repel press is held 40 ms; presses come every 1.203 s.
constexpr double REPEL_HOLD_MS = 40.0;
// 40 ms held plus 1163 ms released makes the 1203 ms press period.
constexpr double REPEL_REST_MS = 1163.0;
constexpr uint8_t REPEL_KEY = 0;

}

// A missing value, an unparsable one, or one outside 1 to 300 gives none, which run_native_probe
// treats as no time limit.
std::optional<uint32_t> parse_probe_seconds(std::optional<std::string> const& value)
{
    if (!value)
        return std::nullopt;
    auto const parsed = base::parse_decimal<uint32_t>(*value);
    if (!parsed || *parsed < 1 || *parsed > MAX_PROBE_SECONDS)
        return std::nullopt;
    return *parsed;
}

std::optional<ProbeKey> probe_key(ProbeThreadSettings const& settings, uint64_t i)
{
    // Even numbers press and odd numbers release. Key 0 goes down and the next key follows 40 ms
    // later; key 1 goes up and the next follows 1163 ms later.
    if (settings.repel_keys) {
        bool const down = i % 2 == 0;
        return ProbeKey { REPEL_KEY, down, ProbeKeyKind::Repel, down ? REPEL_HOLD_MS : REPEL_REST_MS };
    }
    if (settings.prediction_keys) {
        auto const right = static_cast<uint8_t>(input::KeyCode::ArrowRight);
        auto const left = static_cast<uint8_t>(input::KeyCode::ArrowLeft);
        std::size_t const n = i % 4;
        // n = 0 presses right (next in 37 ms), 1 releases right (61), 2 presses left (43), 3
        // releases left (59).
        return ProbeKey { n < 2 ? right : left, n % 2 == 0, ProbeKeyKind::Turn, TURN_GAP_MS[n] };
    }
    return std::nullopt;
}

bool post_synthetic_key(ProbePoster& poster, ControlTrace& trace, base::Clock const& clock, uint8_t key, bool down,
    uint64_t id, ProbeKeyKind kind)
{
    // The record is written before the post, with the same posted_ms the poster gets, and it is
    // written even when the post is refused.
    double const posted_ms = clock.now_ms();
    trace.write(nlohmann::json { { "action", kind == ProbeKeyKind::Repel ? "repel" : "turn" }, { "down", down },
        { "id", id }, { "kind", "synthetic_key_post" }, { "posted_ms", posted_ms } });
    return poster.post_key(key, down, id, posted_ms);
}

void run_native_probe(ProbeThreadSettings const& settings, ProbePoster& poster, ControlTrace& trace,
    base::Clock const& clock, ProbeSleep const& sleep, std::atomic<bool> const& stop)
{
    // All schedule times are ms since the thread started; the first key is due 2000 ms in.
    double const start_ms = clock.now_ms();
    double next_key_ms = FIRST_KEY_MS;
    uint64_t key_number = 0;
    uint64_t dispatch = 0;
    std::size_t lifecycle_played = 0;
    while (!stop.load()) {
        double const t = clock.now_ms() - start_ms;
        double const whole_seconds = std::floor(t / 1000.0);
        // Whole seconds decide: with seconds = 3, the run ends on the first pass at or after 3000
        // ms, after posting exit; the post's result is ignored.
        if (settings.seconds && whole_seconds >= *settings.seconds) {
            (void)poster.post_exit();
            return;
        }
        // Step k plays once whole seconds reach k + 2: Resize at 2 s, ResizeAgain at 3, Minimise
        // at 4 and Restore at 5, with at most one step per pass.
        if (settings.lifecycle && lifecycle_played < LIFECYCLE_STEPS.size()
            && whole_seconds >= static_cast<double>(lifecycle_played + 2)) {
            (void)poster.post_lifecycle(LIFECYCLE_STEPS[lifecycle_played]);
            ++lifecycle_played;
        }
        // At most one key goes out per pass. When probe_key gives none, neither the schedule nor
        // the key number moves.
        if (t >= next_key_ms) {
            if (auto const key = probe_key(settings, key_number)) {
                (void)post_synthetic_key(poster, trace, clock, key->key, key->down, key_number, key->kind);
                // The next time builds on the schedule, not on the clock, so a late pass leaves
                // later keys due sooner and they catch up one per pass.
                next_key_ms += key->next_after_ms;
                ++key_number;
            }
        }
        // Stop is checked again after the wait, so a stop raised during the sleep posts no further
        // dispatch.
        sleep(DISPATCH_SLEEP_MS[dispatch % 4]);
        if (stop.load())
            return;
        double const now = clock.now_ms();
        // The dispatch is stamped after the wait. A refused post means the event loop no longer
        // takes events, and the thread ends.
        if (!poster.post_dispatch(ProbeRecord { dispatch, now }))
            return;
        ++dispatch;
    }
}

ProbeHandle::ProbeHandle(std::shared_ptr<std::atomic<bool>> stop, base::Thread thread)
    : m_stop(std::move(stop))
    , m_thread(std::move(thread))
{
}

// Destruction only raises the stop flag; joining the thread and writing the counters happen in
// finish.
ProbeHandle::~ProbeHandle()
{
    if (m_stop)
        m_stop->store(true);
}

// The counters are written only after the thread is joined, so no post from this probe follows
// them.
void ProbeHandle::finish()
{
    if (m_stop)
        m_stop->store(true);
    if (m_thread.joinable())
        m_thread.join();
    write_probe_counters();
}

// The checks run in this order: CSV path, tutorial, file creation, install. A failed install, when
// a CSV is already installed, starts no thread.
std::optional<ProbeHandle> start_native_probe(std::unique_ptr<ProbePoster> poster, bool tutorial, ProbeStart start)
{
    auto const& path = start.csv_path;
    if (!path)
        return std::nullopt;
    if (!tutorial) {
        NATIVE_LATENCY_LOG.warn("QUELLIX_NATIVE_PROBE requires --tutorial");
        return std::nullopt;
    }
    auto opened = platform::TraceFile::create(*path);
    if (!opened) {
        NATIVE_LATENCY_LOG.error("native probe {}: {}", *path, opened.error().message());
        return std::nullopt;
    }
    if (!start.install(std::make_unique<ProbeCsv>(std::move(opened.value()), *start.clock)))
        return std::nullopt;
    auto const settings = start.settings;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The thread keeps raw pointers to the trace and the clock, so both must outlive it; the
    // poster is shared into the thread.
    ControlTrace* trace = start.trace ? start.trace : &process_control_trace();
    base::Clock const* clock = start.clock;
    // The thread has no name of its own: it only posts events and writes control-trace records.
    auto thread = base::Thread::spawn(
        "", [settings, poster = std::shared_ptr<ProbePoster>(std::move(poster)), trace, clock, stop] {
            run_native_probe(
                settings, *poster, *trace, *clock,
                [](double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }, *stop);
        });
    QX_VERIFY(thread.has_value());
    return ProbeHandle(std::move(stop), std::move(*thread));
}

}
