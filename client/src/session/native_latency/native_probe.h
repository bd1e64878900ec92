// The input latency probe's start and its thread. The probe runs only when QUELLIX_NATIVE_PROBE names a CSV file
// and the offline tutorial was asked for. Its thread posts numbered dispatch events to the window's event loop at
// an uneven cadence of 7 to 17 ms and, when asked, synthetic key presses and window lifecycle steps; it ends on
// its stop flag, when its duration has passed (after asking the application to exit) or when the event loop no
// longer takes events. It never touches the CSV: the stages the events pass write the rows.
#pragma once

#include "base/clock.h"
#include "base/thread.h"
#include "native_latency/control_trace.h"
#include "native_latency/probe_csv.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quellix::native_latency {

/// The probe's scripted window changes, in the order it plays them, one a second from its second second. The
/// numbers are those its log lines give.
enum class LifecycleStep : uint8_t {
    /// The window asks for an inner size of 900 x 600.
    Resize = 0,
    /// And then of 1100 x 700.
    ResizeAgain = 1,
    Minimise = 2,
    /// Restored, focused and drawn again.
    Restore = 3,
};
inline constexpr std::array<LifecycleStep, 4> LIFECYCLE_STEPS { LifecycleStep::Resize, LifecycleStep::ResizeAgain,
    LifecycleStep::Minimise, LifecycleStep::Restore };

/// What the probe's thread asks of the event loop; each post says whether the loop took the event.
class ProbePoster {
public:
    virtual ~ProbePoster() = default;
    virtual bool post_dispatch(ProbeRecord const& record) = 0;
    virtual bool post_key(uint8_t key, bool down, uint64_t id, double posted_ms) = 0;
    virtual bool post_lifecycle(LifecycleStep step) = 0;
    virtual bool post_exit() = 0;
};

/// The longest run a duration may ask for, seconds.
inline constexpr uint32_t MAX_PROBE_SECONDS = 300;

struct ProbeThreadSettings {
    /// Whole seconds, 1 to 300; none runs until stopped.
    std::optional<uint32_t> seconds;
    bool lifecycle { false };
    bool repel_keys { false };
    bool prediction_keys { false };
};

/// QUELLIX_NATIVE_PROBE_SECONDS: an optional "+" and digits only, counted when 1 to 300.
std::optional<uint32_t> parse_probe_seconds(std::optional<std::string> const& value);

enum class ProbeKeyKind : uint8_t { Turn, Repel };

/// The i-th synthetic key: its key number, press or release, kind, and the time to the next key (ms). None when
/// neither key switch is on; the repel pattern wins when both are.
struct ProbeKey {
    uint8_t key { 0 };
    bool down { false };
    ProbeKeyKind kind { ProbeKeyKind::Turn };
    double next_after_ms { 0.0 };
};
std::optional<ProbeKey> probe_key(ProbeThreadSettings const& settings, uint64_t i);

/// Writes the "synthetic_key_post" control-trace record, then posts the key.
bool post_synthetic_key(ProbePoster& poster, ControlTrace& trace, base::Clock const& clock, uint8_t key, bool down,
    uint64_t id, ProbeKeyKind kind);

/// How the thread waits; the real one sleeps, tests move a manual clock.
using ProbeSleep = std::function<void(double ms)>;

/// The thread's loop, run until it stops. `clock` is the process clock of the posting stamps and of `t`.
void run_native_probe(ProbeThreadSettings const& settings, ProbePoster& poster, ControlTrace& trace,
    base::Clock const& clock, ProbeSleep const& sleep, std::atomic<bool> const& stop);

/// The running probe: its stop flag and thread. Finishing stops and joins the thread and writes the counters.
class ProbeHandle {
public:
    ProbeHandle(std::shared_ptr<std::atomic<bool>> stop, base::Thread thread);
    ProbeHandle(ProbeHandle&&) = default;
    ProbeHandle& operator=(ProbeHandle&&) = default;
    ~ProbeHandle();
    void finish();

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
    base::Thread m_thread;
};

/// What start_native_probe needs besides the poster: what the environment asked for (the CSV's path, none for no
/// probe, and the thread's settings), the clock, the control trace and where the process's CSV is installed.
/// The application fills the first two from its launch environment; tests give their own.
struct ProbeStart {
    std::optional<std::string> csv_path;
    ProbeThreadSettings settings;
    base::Clock const* clock = &base::process_clock();
    ControlTrace* trace = nullptr;
    std::function<bool(std::unique_ptr<ProbeCsv>)> install = install_probe_csv;
};

/// Starts the probe when `start` names its CSV and `tutorial` is set; none otherwise (with the warning
/// "QUELLIX_NATIVE_PROBE requires --tutorial" when only the tutorial is missing).
std::optional<ProbeHandle> start_native_probe(
    std::unique_ptr<ProbePoster> poster, bool tutorial, ProbeStart start = {});

}
