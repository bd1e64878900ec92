// The drawable acquisition worker.
#include "render/native_acquire.h"

#include "base/verify.h"
#include "render/render_log_targets.h"

#include <fmt/format.h>

namespace quellix::render {

namespace {

// Elapsed milliseconds from `from` to `to`, fractions kept; negative when `to` comes first.
double ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}

// The constructor is private, so the acquirer is built with new rather than make_unique. The
// worker gets only the far ends of both channels, the wake callback and the clock by reference.
// Because run is static and never touches the acquirer, the thread may start before m_thread is
// set.
std::unique_ptr<DrawableAcquirer> DrawableAcquirer::spawn(Wake wake, base::Clock const& clock, bool stamping)
{
    auto [request_sender, request_receiver] = base::make_channel<Request>();
    auto [result_sender, result_receiver] = base::make_channel<AcquireResult>();
    std::unique_ptr<DrawableAcquirer> acquirer(
        new DrawableAcquirer(std::move(request_sender), std::move(result_receiver), clock, stamping));
    auto thread = base::Thread::spawn(DRAWABLE_ACQUIRE_THREAD,
        [requests = std::make_shared<base::Receiver<Request>>(std::move(request_receiver)),
            results = std::make_shared<base::Sender<AcquireResult>>(std::move(result_sender)), wake = std::move(wake),
            &clock]() mutable { run(std::move(*requests), std::move(*results), std::move(wake), clock); });
    if (!thread)
        base::panic(fmt::format("spawn drawable acquisition worker: {}", base::to_string(thread.error())));
    acquirer->m_thread = std::move(*thread);
    return acquirer;
}

DrawableAcquirer::DrawableAcquirer(
    base::Sender<Request> requests, base::Receiver<AcquireResult> results, base::Clock const& clock, bool stamping)
    : m_requests(std::move(requests))
    , m_results(std::move(results))
    , m_clock(clock)
    , m_stamping(stamping)
{
}

DrawableAcquirer::~DrawableAcquirer()
{
    // Closing the request channel ends the worker's loop; joining makes sure it has let go of the surface (and
    // so of the device) before whoever owns them tears them down.
    m_requests.reset();
    if (m_thread.joinable())
        m_thread.join();
}

// m_in_flight is cleared only when take_acquired receives a result, so a call before then is
// dropped whole, surface and config included. If the generation is raised from 4 to 5 after
// sending, the result comes back as 4 and is discarded, and the next request carries 5, so the
// worker configures again.
void DrawableAcquirer::request_acquire(std::shared_ptr<PresentSurface> surface, SurfaceConfig const& config)
{
    if (m_in_flight)
        return;
    m_in_flight = true;
    Request request { m_generation, std::move(surface), m_stamping, 0.0, {}, config };
    // Without stamping no clock is read: request_ms stays 0 and sent keeps its default.
    if (m_stamping) {
        request.request_ms = m_clock.now_ms();
        request.sent = std::chrono::steady_clock::now();
    }
    if (!m_requests->send(std::move(request)))
        base::panic("drawable acquisition worker unavailable");
}

// try_recv never blocks. An empty channel gives none; a disconnected one means the worker has
// returned, which is fatal.
std::optional<AcquireResult> DrawableAcquirer::take_acquired()
{
    auto received = m_results.try_recv();
    if (!received) {
        if (received.error() == base::RecvError::Disconnected)
            base::panic("drawable acquisition worker stopped");
        return std::nullopt;
    }
    AcquireResult result = std::move(*received);
    // result_wait_ms is how long the finished result waited before the main thread took it; finish
    // is set only for stamped requests.
    if (result.stamps.stamped && result.finish)
        result.stamps.result_wait_ms = ms_between(*result.finish, std::chrono::steady_clock::now());
    // Cleared before the generation check, so a stale result still frees the slot for the next
    // request.
    m_in_flight = false;
    if (result.generation != m_generation)
        return std::nullopt; // Acquired under an outdated configuration: the texture goes back, never drawn.
    return result;
}

void DrawableAcquirer::run(
    base::Receiver<Request> requests, base::Sender<AcquireResult> results, Wake wake, base::Clock const& clock)
{
    std::optional<uint64_t> configured_generation;
    for (;;) {
        // Fails once the destructor has closed the request channel, which ends the worker; empty
        // configured_generation makes the first request configure.
        auto received = requests.recv();
        if (!received)
            return;
        Request request = std::move(*received);
        AcquireResult result;
        result.generation = request.generation;
        result.stamps.stamped = request.stamped;
        result.stamps.request_ms = request.request_ms;
        auto const taken_up = std::chrono::steady_clock::now();
        if (request.stamped)
            result.stamps.queue_ms = ms_between(request.sent, taken_up);

        // A failed configuration is only logged and the generation still counts as configured, so
        // it is tried again only after a raise.
        if (configured_generation != request.generation) {
            if (auto configured = request.surface->configure(request.config); !configured)
                NATIVE_ACQUIRE_LOG.error("surface configuration failed: {}", configured.error());
            configured_generation = request.generation;
        }

        auto const start = std::chrono::steady_clock::now();
        if (request.stamped)
            result.stamps.prepare_ms = ms_between(taken_up, start);
        result.outcome = request.surface->acquire();
        auto const end = std::chrono::steady_clock::now();
        result.acquire_ms = ms_between(start, end);
        result.end_ms = clock.now_ms();
        if (request.stamped)
            result.finish = end;
        // Dropped before the result is sent, so the worker holds no surface while it waits for the
        // next request.
        request.surface.reset();

        // A result the main thread will never take gives its texture back as it is dropped here.
        if (!results.send(std::move(result)))
            return;
        // When the event loop takes no more events the worker returns, dropping its ends of both
        // channels.
        if (!wake())
            return;
    }
}

}
