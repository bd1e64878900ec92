// DrawableAcquirer: the "drawable-acquire" worker, which acquires the next surface texture off the main thread.
// The main thread sends at most one request at a time and takes finished results without waiting; the worker
// configures the surface when the request's generation differs from the one it last configured under, acquires,
// stamps the times, sends the result back and wakes the event loop.
//
// Ownership: the main thread owns the acquirer (request sender, result receiver, generation, in-flight flag);
// the worker owns the request receiver and the result sender. The surface travels with each request as a shared
// reference, so the worker always uses the current one and lets go of it after each request. While an acquirer
// exists only the worker configures the surface; the main thread asks for a configuration by raising the
// generation. At most one request is outstanding, so each channel never holds more than one message.
#pragma once

#include "base/channel.h"
#include "base/clock.h"
#include "base/thread.h"
#include "render/surface.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quellix::render {

/// The worker's timestamps of one acquisition, kept by the render state for the frame trace.
struct AcquireStamps {
    bool stamped { false };
    double request_ms { 0.0 };
    double queue_ms { 0.0 };
    double prepare_ms { 0.0 };
    double result_wait_ms { 0.0 };
};

struct AcquireResult {
    AcquireStamps stamps;
    RawAcquire outcome;
    /// The monotonic instant the acquisition ended; only when stamped.
    std::optional<std::chrono::steady_clock::time_point> finish;
    /// Process clock at the end of the acquisition, and the acquisition call's own duration (always).
    double end_ms { 0.0 };
    double acquire_ms { 0.0 };
    uint64_t generation { 0 };
};

class DrawableAcquirer {
public:
    /// Posts the DrawableAcquired event; false when the event loop no longer takes events.
    using Wake = std::function<bool()>;

    /// Starts the worker. `clock` gives the process-clock stamps and must outlive the acquirer; `stamping` is
    /// whether QUELLIX_FRAME_TRACE was present. A failure to start the thread is fatal.
    static std::unique_ptr<DrawableAcquirer> spawn(Wake wake, base::Clock const& clock, bool stamping);

    /// Closes the request channel and waits for the worker to let go of the surface.
    ~DrawableAcquirer();
    DrawableAcquirer(DrawableAcquirer const&) = delete;
    DrawableAcquirer& operator=(DrawableAcquirer const&) = delete;

    /// Sends one request; does nothing while one is in flight.
    void request_acquire(std::shared_ptr<PresentSurface> surface, SurfaceConfig const& config);
    /// A finished acquisition, without waiting; none while the worker is busy, and none (its texture given back)
    /// when it was acquired under an older generation.
    std::optional<AcquireResult> take_acquired();

    /// The surface must be configured again before the next acquisition.
    void raise_generation() { ++m_generation; }

private:
    struct Request {
        uint64_t generation;
        std::shared_ptr<PresentSurface> surface;
        bool stamped;
        double request_ms;
        std::chrono::steady_clock::time_point sent;
        SurfaceConfig config;
    };

    DrawableAcquirer(
        base::Sender<Request> requests, base::Receiver<AcquireResult> results, base::Clock const& clock, bool stamping);
    static void run(
        base::Receiver<Request> requests, base::Sender<AcquireResult> results, Wake wake, base::Clock const& clock);

    std::optional<base::Sender<Request>> m_requests;
    base::Receiver<AcquireResult> m_results;
    base::Thread m_thread;
    base::Clock const& m_clock;
    uint64_t m_generation { 0 };
    bool m_in_flight { false };
    bool m_stamping;
};

/// The worker thread's name in logs; the OS gets it shortened to 15 bytes.
inline constexpr char const* DRAWABLE_ACQUIRE_THREAD = "drawable-acquire";

}
