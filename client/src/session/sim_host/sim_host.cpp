// The simulation host: its two forms, the loop of the threaded one with its ticker, the publication of each
// step, the wake-up of the event loop, and the one send.
#include "sim_host/sim_host.h"

#include "base/game_time.h"
#include "base/verify.h"
#include "sim_host/sim_host_log_targets.h"
#include "sim_trace/sim_trace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fmt/format.h>
#include <limits>
#include <thread>

namespace quellix::sim_host {

namespace {

// The ticker's last stretch before a boundary is spun rather than slept: the system's sleep is coarser.
constexpr double TICKER_SPIN_MS = 1.0;

void pause_hint()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

void sim_ticker_main(base::Sender<SimCommand> const& commands, std::atomic<bool> const& stop)
{
    while (!stop.load(std::memory_order_acquire)) {
        double const now = base::monotonic_ms();
        // One step a tick, at the start of each.
        double const next = base::ticks_to_ms(std::floor(base::ms_to_ticks(now)) + 1.0);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(next - now));
        for (double left = next - base::monotonic_ms(); left > 0.0 && left <= TICKER_SPIN_MS;
             left = next - base::monotonic_ms())
            pause_hint();
        if (!commands.send(command::Tick {}))
            return;
    }
}

void spawn_sim_ticker(base::Sender<SimCommand> commands, std::shared_ptr<std::atomic<bool>> stop)
{
    auto ticker = base::Thread::spawn(std::string(SIM_TICKER_THREAD_NAME),
        [commands = std::move(commands), stop = std::move(stop)] { sim_ticker_main(commands, *stop); });
    if (!ticker) {
        SIM_HOST_LOG.warn(
            "no tick waker ({}); the simulation falls back to the system timer", base::to_string(ticker.error()));
        return;
    }
    ticker->detach();
}

// Keeps what must survive an overflow of the untaken client events: the installed map (the renderer's tileset
// would otherwise never match the World's map).
void cap_client_events(std::vector<session::ClientEvent>& events)
{
    if (events.size() <= MAX_WAITING_CLIENT_EVENTS)
        return;
    std::vector<session::ClientEvent> kept;
    for (auto& event : events) {
        if (event.get_if<session::MapData>() != nullptr)
            kept.push_back(std::move(event));
    }
    SIM_HOST_LOG.warn("{} view events were not taken in time and were dropped", events.size() - kept.size());
    events = std::move(kept);
}

template <typename T>
void append_moved(std::vector<T>& to, std::vector<T>& from)
{
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Marks a simulation thread that ends without returning normally: a crash unwinds through it. Declared before
// everything the thread body owns, so it is the last thing destroyed.
class CrashWatch {
public:
    CrashWatch(base::Sender<SimOutput> outputs, SimWake waker)
        : m_outputs(std::move(outputs))
        , m_waker(std::move(waker))
    {
    }
    CrashWatch(CrashWatch const&) = delete;
    CrashWatch& operator=(CrashWatch const&) = delete;
    ~CrashWatch()
    {
        if (m_finished)
            return;
        // The slot still holds the last snapshot published whole; the application learns that the session is
        // gone through the same event as a lost connection, with the crash report.
        SimOutput output;
        output.events.emplace_back(sim_event::ConnectionLost { std::string(SIMULATION_CRASHED_ERROR),
            base::current_thread_panic_report(), was_playing, true, std::nullopt });
        (void)m_outputs.send(std::move(output));
        wake_event_loop(m_waker, false);
    }

    void finished() { m_finished = true; }
    bool was_playing { false };

private:
    base::Sender<SimOutput> m_outputs;
    SimWake m_waker;
    bool m_finished { false };
};

}

void wake_event_loop(SimWake const& waker, bool coalesce)
{
    if (coalesce && waker.wake_pending && waker.wake_pending->exchange(true))
        return;
    if (waker.post)
        (void)waker.post();
}

double boundary_wait_ms(double now_ms)
{
    return std::min<double>(base::MS_PER_TICK, std::max(MIN_WAIT_MS, base::ms_to_next_tick(now_ms)));
}

Result<SimCommand, base::RecvError> ChannelWaiter::wait(base::Receiver<SimCommand>& commands, double wait_ms)
{
    auto const deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(wait_ms));
    return commands.recv_until(deadline);
}

SimOutput take_step_output(SimState& state)
{
    SimOutput output;
    output.client_events = std::exchange(state.client->events, {});
    output.sounds = state.client->sounds.take_commands();
    output.events = std::exchange(state.events, {});
    return output;
}

SimLoop::SimLoop(SimState& state, base::Receiver<SimCommand>& commands, std::shared_ptr<SnapshotSlot> slot,
    base::Sender<SimOutput> outputs, std::shared_ptr<std::atomic<bool>> stop, SimWake waker, CommandWaiter& waiter)
    : m_state(state)
    , m_commands(commands)
    , m_slot(std::move(slot))
    , m_outputs(std::move(outputs))
    , m_stop(std::move(stop))
    , m_waker(std::move(waker))
    , m_waiter(waiter)
{
}

bool SimLoop::run_pass()
{
    if (m_stop->load(std::memory_order_acquire)) {
        // The application sends Shutdown just before it drops the host; when the drop's flag overtakes a busy
        // step, the goodbye still waits in the channel, and the zone would otherwise keep the player until it
        // times the link out.
        while (auto waiting = m_commands.try_recv()) {
            if (std::holds_alternative<command::Shutdown>(*waiting)) {
                apply_sim_command(m_state, std::move(*waiting));
                break;
            }
        }
        return false;
    }
    auto first = m_waiter.wait(m_commands, boundary_wait_ms(m_state.clock.now_ms()));
    if (!first) {
        if (first.error() == base::RecvError::Disconnected)
            return false;
        return step_and_publish();
    }
    // A batch: the first command and, unless it asks for a step at once, up to 255 more already waiting.
    std::optional<SimCommand> next = std::move(*first);
    for (std::size_t applied = 0; next; ++applied) {
        bool const packets = std::holds_alternative<command::Packets>(*next);
        bool const shutdown = std::holds_alternative<command::Shutdown>(*next);
        apply_sim_command(m_state, std::move(*next));
        next.reset();
        if (shutdown)
            return false;
        if (packets || applied + 1 >= MAX_COMMANDS_PER_BATCH)
            break;
        if (auto waiting = m_commands.try_recv())
            next = std::move(*waiting);
    }
    return step_and_publish();
}

bool SimLoop::step_and_publish()
{
    (void)step_sim(m_state);

    auto snapshot = session::snapshot_world(m_state.client->world);
    if (auto slot = m_slot->lock())
        **slot = std::move(snapshot);
    auto output = take_step_output(m_state);
    if (!output.empty() && !m_outputs.send(std::move(output)))
        return false;
    wake_event_loop(m_waker, sim_trace::coalesce_sim_wake());
    return true;
}

struct SimHost::Local {
    std::unique_ptr<SimState> state;
    /// Commands from other threads, applied at the next step.
    base::Sender<SimCommand> inbox_sender;
    base::Receiver<SimCommand> inbox;
};

struct SimHost::Threaded {
    base::Sender<SimCommand> commands;
    base::Receiver<SimOutput> outputs;
    std::vector<session::ClientEvent> client_events;
    std::vector<session::SoundCommand> sounds;
    std::vector<SimEvent> events;
    std::shared_ptr<SnapshotSlot> slot;
    session::WorldSnapshot snapshot;
    std::shared_ptr<std::atomic<bool>> stop;
    base::Thread thread;
    /// The session's clock: a command's creation is stamped on the clock its latency is measured on.
    base::Clock const* clock { &base::process_clock() };
};

SimHost SimHost::local(std::unique_ptr<session::Client> client, sim_input::SimInput input,
    persistence::GameSettings settings, StepHooks hooks)
{
    QX_VERIFY(client != nullptr);
    auto [sender, receiver] = base::make_channel<SimCommand>();
    auto& clock = client->clock;
    auto state = std::make_unique<SimState>(std::move(client), std::move(input), std::move(settings), clock);
    state->hooks = hooks;
    SimHost host;
    host.m_local = std::make_unique<Local>(Local { std::move(state), std::move(sender), std::move(receiver) });
    return host;
}

Result<SimHost, base::ThreadError> SimHost::spawn(std::unique_ptr<session::Client> client, sim_input::SimInput input,
    persistence::GameSettings settings, SimWake waker, HostOptions options)
{
    QX_VERIFY(client != nullptr);
    auto [commands, command_receiver] = base::make_channel<SimCommand>();
    auto [output_sender, outputs] = base::make_channel<SimOutput>();
    auto threaded = std::make_unique<Threaded>(Threaded {
        commands, std::move(outputs), {}, {}, {}, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false), {} });
    threaded->snapshot = session::snapshot_world(client->world);
    threaded->slot = std::make_shared<SnapshotSlot>(threaded->snapshot);

    base::Clock const& clock = options.clock ? *options.clock : base::process_clock();
    threaded->clock = &clock;
    auto waiter = options.waiter ? options.waiter : std::make_shared<ChannelWaiter>();
    // The closure owns everything the thread needs; the std::function that carries it must be copyable, so the
    // move-only parts travel behind a shared pointer that only the thread uses.
    struct Start {
        std::unique_ptr<session::Client> client;
        sim_input::SimInput input;
        persistence::GameSettings settings;
        base::Receiver<SimCommand> commands;
    };
    auto start = std::make_shared<Start>(
        Start { std::move(client), std::move(input), std::move(settings), std::move(command_receiver) });
    auto thread = base::Thread::spawn(std::string(SIM_THREAD_NAME),
        [start, reader_sender = commands, outputs = std::move(output_sender), slot = threaded->slot,
            stop = threaded->stop, waker, waiter, &clock, hooks = options.hooks]() mutable {
            CrashWatch watch(outputs, waker);
            try {
                SimState state(std::move(start->client), std::move(start->input), std::move(start->settings), clock);
                state.hooks = hooks;
                auto receiver = std::move(start->commands);
                start.reset();
                start_sim_packet_reader(state, [reader_sender](std::shared_ptr<net::ReaderQueue> const& queue) {
                    (void)reader_sender.send(command::Packets { queue });
                });
                SimLoop loop(state, receiver, slot, outputs, stop, waker, *waiter);
                while (loop.run_pass())
                    watch.was_playing = state.was_playing;
            } catch (std::exception const& error) {
                base::panic(fmt::format("uncaught exception in thread '{}': {}", SIM_THREAD_NAME, error.what()));
            }
            watch.finished();
        });
    if (!thread)
        return Unexpected(thread.error());
    threaded->thread = std::move(*thread);
    if (options.ticker)
        spawn_sim_ticker(commands, threaded->stop);
    SimHost host;
    host.m_threaded = std::move(threaded);
    return host;
}

SimHost::SimHost(SimHost&&) noexcept = default;

SimHost::~SimHost()
{
    if (!m_threaded)
        return;
    m_threaded->stop->store(true, std::memory_order_release);
    (void)m_threaded->commands.send(command::Mode { false });
    m_threaded->thread.join();
}

void SimHost::step(float)
{
    if (m_local) {
        while (auto waiting = m_local->inbox.try_recv())
            apply_sim_command(*m_local->state, std::move(*waiting));
        (void)step_sim(*m_local->state);
        return;
    }
    auto& t = *m_threaded;
    if (auto slot = t.slot->lock())
        t.snapshot = **slot;
    for (auto& output : t.outputs.drain()) {
        append_moved(t.client_events, output.client_events);
        append_moved(t.sounds, output.sounds);
        append_moved(t.events, output.events);
    }
    cap_client_events(t.client_events);
    if (t.sounds.size() > MAX_WAITING_SOUNDS)
        t.sounds.clear();
}

session::World const& SimHost::world() const
{
    if (m_local)
        return m_local->state->client->world;
    return *m_threaded->snapshot;
}

std::vector<session::ClientEvent> SimHost::take_client_events()
{
    if (m_local)
        return std::exchange(m_local->state->client->events, {});
    return std::exchange(m_threaded->client_events, {});
}

std::vector<session::SoundCommand> SimHost::take_sounds()
{
    if (m_local)
        return m_local->state->client->sounds.take_commands();
    return std::exchange(m_threaded->sounds, {});
}

std::vector<SimEvent> SimHost::take_events()
{
    if (m_local)
        return std::exchange(m_local->state->events, {});
    return std::exchange(m_threaded->events, {});
}

void SimHost::send(SimCommand command)
{
    if (m_local) {
        if (auto* run = std::get_if<command::Run>(&command)) {
            sim_trace::record_dispatch_latency(0.0);
            apply_operation(*m_local->state, std::move(run->operation));
            return;
        }
        // Commands keep the order they were sent in across threads, as on a threaded host's channel: what a worker
        // sent before this one (a lookup's answer before the Abandon of its try) is applied first.
        while (auto waiting = m_local->inbox.try_recv())
            apply_sim_command(*m_local->state, std::move(*waiting));
        apply_sim_command(*m_local->state, std::move(command));
        return;
    }
    if (auto* run = std::get_if<command::Run>(&command))
        run->created_ms = m_threaded->clock->now_ms();
    (void)m_threaded->commands.send(std::move(command));
}

CommandSender SimHost::command_sender() const
{
    return CommandSender(m_local ? m_local->inbox_sender : m_threaded->commands);
}

}
