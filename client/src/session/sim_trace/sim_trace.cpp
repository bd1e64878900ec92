// The simulation trace, the trace drive and the simulation's switches.
#include "sim_trace/sim_trace.h"

#include "base/env.h"
#include "base/poisonable.h"
#include "input/input_action.h"
#include "platform/trace_file.h"
#include "session/chat_commands.h"
#include "session/client.h"
#include "sim_input/sim_input.h"
#include "sim_trace/sim_trace_log_targets.h"

#include <fmt/format.h>

namespace quellix::sim_trace {

namespace {

constexpr double DEFAULT_THRUST_SECONDS = 2.0;
constexpr uint8_t DRIVE_SHIP = 1;

}

// The writer state (file, pass counter, reused row buffer) is shared by every thread that writes
// rows, so it sits behind one poisonable lock.
struct SimTrace::State {
    struct Writer {
        std::unique_ptr<platform::TraceFile> file;
        uint64_t pass { 0 };
        fmt::memory_buffer row;
    };
    base::Poisonable<Writer> writer;

    // Formats one row with `format` into the writer's own buffer and hands it to the file whole, at once.
    template <typename Format>
    void write_row(Format format)
    {
        // Formatting, writing and flushing all happen under this one lock, so rows from two
        // threads never interleave and pass numbers follow the order in the file. When lock()
        // yields nothing, or no file was opened, the row is dropped without notice.
        auto locked = writer.lock();
        if (!locked || !(*locked)->file)
            return;
        auto& w = **locked;
        // The buffer is reused from row to row, so it is cleared first; otherwise the previous
        // row's bytes would be written again.
        w.row.clear();
        format(w);
        w.file->write(std::string_view(w.row.data(), w.row.size()));
        w.file->flush();
    }
};

SimTrace::SimTrace(std::optional<std::string> const& path, base::Clock const& clock)
    : m_state(std::make_unique<State>())
    , m_clock(clock)
{
    if (!path)
        return;
    // Opened as the other traces are: readable by its owner only, and never holding the simulation when it is a
    // pipe whose reader does not keep up or has gone.
    auto opened = platform::TraceFile::create(*path);
    // On failure the warning is the only trace of the path. m_enabled stays false, so every row
    // method returns before taking the lock.
    if (!opened) {
        SIM_TRACE_LOG.warn("sim trace {}: {}", *path, opened.error().message());
        return;
    }
    auto file = std::move(opened.value());
    // The header is written before the file is handed to the shared writer, so no row can come
    // before it.
    file->write(SIM_TRACE_HEADER);
    file->flush();
    if (auto writer = m_state->writer.lock())
        (*writer)->file = std::move(file);
    m_enabled = true;
    SIM_TRACE_LOG.info("sim trace → {}", *path);
}

SimTrace::~SimTrace()
{
    // The file is released under the lock, so a writer running at the same time sees a null file
    // and skips its row instead of touching a closed one.
    if (auto writer = m_state->writer.lock())
        (*writer)->file.reset();
}

void SimTrace::write_step_row(uint32_t ticks, uint32_t packets_sent, uint32_t rtt_ms)
{
    if (!m_enabled)
        return;
    m_state->write_row([&](State::Writer& w) {
        // A step row has five columns matching the header, for example "0,1234.567,3,5,40". The
        // pass is incremented inside the lock, so each step row gets its own number.
        fmt::format_to(
            std::back_inserter(w.row), "{},{:.3f},{},{},{}\n", w.pass, m_clock.now_ms(), ticks, packets_sent, rtt_ms);
        ++w.pass;
    });
}

void SimTrace::record_dispatch_latency(double latency_ms)
{
    if (!m_enabled)
        return;
    m_state->write_row([&](State::Writer& w) {
        // A command row leaves the fifth column empty (the trailing comma) so it still has the
        // header's five fields. It reads the pass counter nowhere and never changes it.
        fmt::format_to(std::back_inserter(w.row), "cmd,{:.3f},{:.3f},\n", m_clock.now_ms(), latency_ms);
    });
}

SimTrace& process_sim_trace()
{
    // A function-local static is built once, at the first call, with initialisation safe across
    // threads. The variable is read then, and later changes to it have no effect.
    static SimTrace trace(base::env_var("QUELLIX_SIM_TRACE"), base::process_clock());
    return trace;
}

void write_sim_trace_row(uint32_t ticks, uint32_t packets_sent, uint32_t rtt_ms)
{
    process_sim_trace().write_step_row(ticks, packets_sent, rtt_ms);
}

void record_dispatch_latency(double latency_ms) { process_sim_trace().record_dispatch_latency(latency_ms); }

// Matching is exact and case-sensitive. An unset value compares unequal to both strings and gives
// None.
DriveMode parse_drive_mode(std::optional<std::string> const& value)
{
    if (value == "pan")
        return DriveMode::Pan;
    if (value == "fly")
        return DriveMode::Fly;
    return DriveMode::None;
}

// start_ms marks the first call that found a usable own player. ship_requested keeps the fly
// drive's ship request to a single call per drive.
struct TraceDrive::State {
    struct Drive {
        std::optional<double> start_ms;
        bool ship_requested { false };
    };
    base::Poisonable<Drive> drive;
};

TraceDrive::TraceDrive(DriveMode mode, double thrust_seconds)
    : m_state(std::make_unique<State>())
    , m_mode(mode)
    , m_thrust_seconds(thrust_seconds)
{
}

TraceDrive::~TraceDrive() = default;

void TraceDrive::apply(session::Client& client, sim_input::SimInput& input, double now_ms)
{
    if (m_mode == DriveMode::None)
        return;
    // Until the own player exists with its position flag set, the drive does nothing and its clock
    // does not start.
    auto const* own = client.world.players.find_player(client.connection.own_player_id());
    if (own == nullptr || own->position_valid == 0)
        return;
    auto drive = m_state->drive.lock();
    if (!drive)
        return;
    auto& d = **drive;
    if (!d.start_ms)
        d.start_ms = now_ms;
    // For example, if the first usable call comes at 5000 ms, then at 8000 ms t is 3.0 s.
    double const t = (now_ms - *d.start_ms) / 1000.0;
    auto& held = input.actions.actions.held;
    // set_bit changes only the drive's one action bit. Clearing it also clears that action when a
    // key held it.
    auto const set_bit = [&](input::InputAction action, bool on) {
        if (on)
            held |= input::action_bit(action);
        else
            held &= ~input::action_bit(action);
    };
    if (m_mode == DriveMode::Fly) {
        if (t >= 1.0 && !d.ship_requested) {
            d.ship_requested = true;
            (void)session::request_ship_change(client, DRIVE_SHIP);
        }
        // With the default 2 s of thrust, MoveForward is held for t in [3, 5) and cleared on every
        // call outside that window.
        set_bit(input::InputAction::MoveForward, t >= 3.0 && t < 3.0 + m_thrust_seconds);
    } else {
        set_bit(input::InputAction::MoveRight, t >= 1.0 && t < 30.0);
    }
    // The effective set is recomputed from the changed held set so that the client tick sees the
    // drive's bits.
    input.actions.actions.effective = input::effective_action_bits(held);
}

TraceDrive& process_trace_drive()
{
    static TraceDrive drive = [] {
        double thrust = DEFAULT_THRUST_SECONDS;
        if (auto text = base::env_var("QUELLIX_TRACE_THRUST_S")) {
            char* end = nullptr;
            // The value is accepted only when strtod consumes the whole text and the result lies
            // in [0, 1e6). "2.5" is taken; "2s", "-1" and "nan" fall back to 2 s.
            double const value = std::strtod(text->c_str(), &end);
            if (end != text->c_str() && *end == '\0' && value >= 0.0 && value < 1e6)
                thrust = value;
        }
        auto const value = base::env_var("QUELLIX_TRACE_DRIVE");
        auto const mode = parse_drive_mode(value);
        // An unset variable is silent; a set but unknown value gets a warning and the drive stays
        // off.
        if (value && mode == DriveMode::None)
            SIM_TRACE_LOG.warn("QUELLIX_TRACE_DRIVE={:?} is not pan|fly; ignoring", *value);
        return TraceDrive(mode, thrust);
    }();
    return drive;
}

void apply_trace_drive(session::Client& client, sim_input::SimInput& input)
{
    process_trace_drive().apply(client, input, client.clock.now_ms());
}

bool coalesce_sim_wake()
{
    // Each switch is a function-local static const, so the environment is read once per process.
    static bool const on = base::env_switch_not_off("QUELLIX_COALESCE_SIM_WAKE");
    return on;
}

bool local_input_prediction()
{
    static bool const on = base::env_switch_on("QUELLIX_LOCAL_INPUT_PREDICTION");
    return on;
}

}
