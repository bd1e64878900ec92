// The control trace's file and its records.
#include "native_latency/control_trace.h"

#include "base/game_time.h"
#include "native_latency/probe_csv.h"
#include "platform/trace_file.h"
#include "simulation/weapon_description.h"

#include <cmath>

namespace quellix::native_latency {

using nlohmann::json;

// A null file makes a closed trace: write and flush then return at once without taking the lock.
ControlTrace::ControlTrace(std::unique_ptr<platform::TraceFile> file, base::Clock const& clock)
    : m_file(std::move(file))
    , m_clock(clock)
{
}

void ControlTrace::write(json record)
{
    if (!m_file)
        return;
    // The lock keeps records from different threads whole and one to a line, and the t_ms stamp is
    // taken and written in the same order as the file.
    std::lock_guard lock(m_mutex);
    record["t_ms"] = m_clock.now_ms();
    // Keys come out in byte order: nlohmann's object is a std::map of std::string.
    std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace);
    line.push_back('\n');
    m_file->write(line);
}

void ControlTrace::flush()
{
    if (!m_file)
        return;
    std::lock_guard lock(m_mutex);
    m_file->flush();
}

std::unique_ptr<platform::TraceFile> open_control_trace_file(bool probe, std::optional<std::string> const& path)
{
    // Without the probe no file is opened, and the null result makes the trace closed.
    if (!probe)
        return nullptr;
    return platform::open_trace_file(path);
}

namespace {

// This is the one trace for the process. Only this file can reach it; it is set at most once and
// never cleared.
std::atomic<ControlTrace*> g_process_trace { nullptr };

}

bool open_process_control_trace(std::unique_ptr<platform::TraceFile> file)
{
    auto trace = std::make_unique<ControlTrace>(std::move(file), base::process_clock());
    ControlTrace* expected = nullptr;
    // Only the first call installs its trace. A later call returns false, and its trace and file
    // are freed on return.
    if (!g_process_trace.compare_exchange_strong(expected, trace.get()))
        return false;
    // Leaked on purpose: records may still come from other threads while statics are destroyed at exit.
    (void)trace.release();
    return true;
}

ControlTrace& process_control_trace()
{
    // The acquire load pairs with the exchange's sequentially consistent store, so the trace's
    // construction is seen before its pointer is used.
    if (auto* trace = g_process_trace.load(std::memory_order_acquire))
        return *trace;
    // Nobody opened it: a closed trace, unless another thread's first use installed one just now.
    (void)open_process_control_trace(nullptr);
    // By now either this thread's closed trace or another thread's trace has been installed, so
    // this load is never null.
    return *g_process_trace.load(std::memory_order_acquire);
}

void write_control_trace_record(json record) { process_control_trace().write(std::move(record)); }

void flush_control_trace() { process_control_trace().flush(); }

ControlMask control_mask(uint64_t actions)
{
    using input::InputAction;
    ControlMask mask = 0;
    InputAction const moves[] = { InputAction::MoveLeft, InputAction::MoveRight, InputAction::MoveForward,
        InputAction::MoveBackward, InputAction::Afterburner };
    for (std::size_t bit = 0; bit < std::size(moves); ++bit) {
        // Each movement action sets the bit of its index: left 0x01, right 0x02, forward 0x04,
        // backward 0x08, afterburner 0x10. Repel is 0x20, so forward with repel gives 0x24.
        if (actions & input::action_bit(moves[bit]))
            mask = static_cast<ControlMask>(mask | (1u << bit));
    }
    if (actions & input::action_bit(InputAction::Repel))
        mask = static_cast<ControlMask>(mask | 0x20u);
    return mask;
}

namespace {

json pose_object(int32_t x, int32_t y, player::PlayerId player, uint8_t direction)
{
    return json { { "direction", direction }, { "player", player }, { "x", x }, { "y", y } };
}

// The key is written as null when no input has been recorded, so it stays in the record.
json optional_id(std::optional<uint64_t> id) { return id ? json(*id) : json(nullptr); }

uint32_t world_tick(session::World const& world) { return world.arena.tick; }

// Records are written only while the trace is open and the world is a tutorial.
bool traced(ControlTrace const& trace, session::World const& world) { return trace.open() && world.tutorial; }

/// Drops the oldest entry of a full queue, writing the eviction record for it.
template <typename T, typename Id>
void make_room(ControlTrace& trace, std::deque<T>& queue, char const* kind, Id id_of)
{
    // Evicting while the size is at least CONTROL_TRACE_QUEUE leaves room for the push that
    // follows, so the queue never holds more than that. Each evicted id gets a record so the
    // reader knows it will get no result.
    while (queue.size() >= CONTROL_TRACE_QUEUE) {
        uint64_t const id = id_of(queue.front());
        queue.pop_front();
        trace.write(json { { "id", id }, { "kind", kind } });
    }
}

}

json trace_pose(player::Player const* player)
{
    // There is no pose when there is no player or its position is not valid.
    if (!player || player->position_valid == 0)
        return nullptr;
    return pose_object(player->position.x, player->position.y, player->id, player->rotation);
}

void trace_input_received(ControlTrace& trace, session::World& world, double received_ms,
    std::optional<std::pair<uint64_t, double>> source, ControlMask before, ControlMask after)
{
    if (!traced(trace, world))
        return;
    uint64_t const id = trace.next_id();
    trace.write(json {
        { "after", after },
        { "before", before },
        { "id", id },
        { "kind", "input" },
        { "pose", trace_pose(world.players.player()) },
        { "posted_ms", source ? json(source->second) : json(nullptr) },
        { "received_ms", received_ms },
        { "source_id", source ? json(source->first) : json(nullptr) },
        { "tick", world_tick(world) },
    });
    // An unchanged mask only gets its record: it does not become the latest input or wait for a
    // tick.
    if (before == after)
        return;
    auto& block = world.control_trace;
    block.latest_input_id = id;
    // Only the repel bit going from clear to set marks an input; the repel_spawn records name that
    // input.
    if ((before & 0x20) == 0 && (after & 0x20) != 0)
        block.repel_input_id = id;
    make_room(trace, block.input_ticks_pending, "input_evicted", [](uint64_t waiting) { return waiting; });
    block.input_ticks_pending.push_back(id);
}

void trace_forecast_check(ControlTrace& trace, session::World& world, input::ActionSets const& input)
{
    if (!traced(trace, world))
        return;
    auto& block = world.control_trace;
    uint32_t const tick = world_tick(world);
    player::PlayerId const own_id = world.players.own_id();
    for (auto const& weapon : world.arena.weapons.weapons) {
        // An own repel whose spawn tick is this tick is tied to the input that last pressed repel.
        if (weapon.description.type == simulation::WEAPON_REPEL && weapon.owner == own_id && weapon.spawn_tick == tick)
            trace.write(json { { "input", optional_id(block.repel_input_id) }, { "kind", "repel_spawn" },
                { "player", own_id }, { "spawn_tick", tick } });
    }
    ControlMask const controls = control_mask(input.held);
    // Every input queued since the previous check is resolved at this tick, together with the
    // controls held now.
    while (!block.input_ticks_pending.empty()) {
        uint64_t const id = block.input_ticks_pending.front();
        block.input_ticks_pending.pop_front();
        trace.write(json { { "controls", controls }, { "id", id }, { "kind", "input_tick" },
            { "latest_input", optional_id(block.latest_input_id) }, { "tick", tick } });
    }
    auto const* own = world.players.player();
    bool const actual_valid = own && own->position_valid != 0;
    while (!block.forecasts_pending.empty()) {
        auto const forecast = block.forecasts_pending.front();
        block.forecasts_pending.pop_front();
        // A forecast is compared only when all of these hold: the own pose is valid, this tick is
        // exactly one after the forecast's, the player is the same, and the rotation is one of the
        // 40 steps 0 to 39.
        bool const matched = actual_valid && base::tick_diff(tick, forecast.tick) == 1 && own->id == forecast.player
            && own->rotation < 40;
        // This tells whether the held controls and the latest input are still the ones the
        // forecast was made with.
        bool const unchanged = forecast.controls == controls && block.latest_input_id == forecast.latest_input;
        json position_error = nullptr;
        json direction_error = nullptr;
        if (matched) {
            // The position difference is divided by 1000 into the pixels that the error key names.
            double const dx = (static_cast<double>(forecast.x) - own->position.x) / 1000.0;
            double const dy = (static_cast<double>(forecast.y) - own->position.y) / 1000.0;
            position_error = std::hypot(dx, dy);
            // The error wraps around the 40 steps: forecast 39 against actual 1 gives d = 38 and
            // an error of min(38, 2) = 2.
            int const d = std::abs(static_cast<int>(forecast.direction) - static_cast<int>(own->rotation));
            direction_error = std::min(d, 40 - d);
        }
        trace.write(json {
            { "actual", actual_valid ? trace_pose(own) : json(nullptr) },
            { "direction_error_steps", direction_error },
            { "id", forecast.id },
            { "kind", "forecast_result" },
            { "matched_tick_and_player", matched },
            { "position_error_px", position_error },
            { "tick", tick },
            { "unchanged_controls", unchanged },
        });
    }
}

void trace_forecast(ControlTrace& trace, session::World& world, input::ActionSets const& input,
    std::optional<ForecastSample> const& sample, bool prediction_enabled)
{
    if (!traced(trace, world))
        return;
    auto& block = world.control_trace;
    uint32_t const tick = world_tick(world);
    ControlMask const controls = control_mask(input.held);
    // The checkpoint is kept for every forecast, eligible or not.
    block.forecast_checkpoint = ForecastCheckpoint { tick, controls, block.latest_input_id };
    uint64_t const id = trace.next_id();
    std::optional<PendingForecast> pending;
    json endpoint = nullptr;
    if (sample) {
        // Rotation is taken modulo 40000 and made non-negative, because fmod keeps the sign of a
        // negative sum; each 1000 is one step. Example: 39500 plus 1200 gives 700, which is step
        // 0, and -300 becomes 39700, which is step 39.
        double r = std::fmod(static_cast<double>(sample->start_rotation) + sample->rotation_change, 40000.0);
        if (r < 0.0)
            r += 40000.0;
        // With r below 40000 the step is at most 39, and the clamp keeps the cast defined whatever
        // r is.
        auto const direction = static_cast<uint8_t>(std::clamp(std::floor(r / 1000.0), 0.0, 255.0));
        pending = PendingForecast { block.latest_input_id, id, tick, sample->end_x, sample->end_y, sample->player,
            direction, controls };
        endpoint = pose_object(sample->end_x, sample->end_y, sample->player, direction);
    }
    trace.write(json {
        { "controls", controls },
        { "eligible", sample.has_value() },
        { "endpoint", endpoint },
        { "id", id },
        { "input", optional_id(block.latest_input_id) },
        { "kind", "forecast" },
        { "prediction_enabled", prediction_enabled },
        { "tick", tick },
    });
    // Only an eligible forecast is queued for trace_forecast_check to compare.
    if (!pending)
        return;
    make_room(trace, block.forecasts_pending, "forecast_evicted", [](PendingForecast const& f) { return f.id; });
    block.forecasts_pending.push_back(*pending);
}

void write_tick_records(session::Client& client, session::SimInput const& input)
{
    auto& world = client.world;
    // Probe rows are written first. Then the forecast check runs against the process trace with
    // this tick's held actions.
    write_probe_tick_rows({ world.dispatch_ring, world.probe_ticked });
    trace_forecast_check(process_control_trace(), world, input.actions);
}

std::optional<json> trace_frame_sample(
    ControlTrace& trace, session::World const& world, FramePreview const& preview, uint64_t frame)
{
    // The record is built here but not written. None is built while the trace is closed or outside
    // a tutorial.
    if (!trace.open() || !world.tutorial)
        return std::nullopt;
    json const base = trace_pose(world.players.player());
    // "rendered" is the preview pose while a preview is active, and otherwise the same pose as
    // base.
    return json {
        { "base", base },
        { "frame", frame },
        { "input", optional_id(world.control_trace.latest_input_id) },
        { "kind", "submitted_frame" },
        { "preview", preview.active },
        { "rendered", preview.active ? pose_object(preview.x, preview.y, preview.player, preview.direction) : base },
        { "repels", json::array() },
        { "sample_ms", trace.now_ms() },
        { "tick", world_tick(world) },
    };
}

}
