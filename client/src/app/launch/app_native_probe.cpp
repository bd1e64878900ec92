// The probe's poster on the event loop and the application's handle on the running probe.
#include "launch/app_native_probe.h"

#include "app_events/app_event.h"
#include "base/arith.h"
#include "native_latency/control_trace.h"
#include "native_latency/native_probe.h"

#include <charconv>
#include <fmt/format.h>

namespace quellix::app {

namespace {

// Passes the probe's requests to the event loop as application events; each post returns whether
// the loop's proxy accepted the event.
class ProxyPoster final : public native_latency::ProbePoster {
public:
    explicit ProxyPoster(EventLoopProxy proxy)
        : m_proxy(std::move(proxy))
    {
    }
    bool post_dispatch(native_latency::ProbeRecord const& record) override
    {
        // The record travels encoded; write_dispatch_row decodes it again on the loop's side
        // before writing the row.
        return m_proxy.send_event(app_event::ProbeDispatch { native_latency::encode_probe_record(record) }).has_value();
    }
    bool post_key(uint8_t key, bool down, uint64_t id, double posted_ms) override
    {
        return m_proxy.send_event(app_event::ProbeSyntheticKey { id, posted_ms, key, down }).has_value();
    }
    bool post_lifecycle(native_latency::LifecycleStep step) override
    {
        return m_proxy.send_event(app_event::ProbeLifecycleStep { step }).has_value();
    }
    bool post_exit() override { return m_proxy.send_event(app_event::Exit {}).has_value(); }

private:
    EventLoopProxy m_proxy;
};

}

AppNativeProbe::AppNativeProbe(native_latency::ProbeHandle handle, native_latency::ControlTrace* trace)
    : m_handle(std::move(handle))
    , m_trace(trace)
{
}

native_latency::ControlTrace& AppNativeProbe::trace()
{
    // The process's trace, which the entry opened at start, as every other writer has it.
    return m_trace ? *m_trace : native_latency::process_control_trace();
}

void AppNativeProbe::count_update() { native_latency::count_probe_app_update(); }

void AppNativeProbe::control_trace(std::string_view kind, uint64_t token)
{
    // A cancellation names no dispatch: whichever was pending is gone.
    if (kind == "dispatch_cancel")
        trace().write({ { "kind", kind } });
    else
        trace().write({ { "id", token }, { "kind", kind } });
}

void AppNativeProbe::flush_control_trace() { trace().flush(); }

void AppNativeProbe::write_dispatch_row(std::array<uint8_t, 32> const& record)
{
    native_latency::write_probe_dispatch_row(native_latency::decode_probe_record(record));
}

void AppNativeProbe::finish() { m_handle.finish(); }

namespace {

// Accepts only a whole, non-empty decimal that fits 32 bits: "12a", "" and a value past the range
// all give nullopt.
std::optional<uint32_t> parse_u32(std::string_view text)
{
    uint32_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Splits at the first 'x', so "1920x1080" gives (1920, 1080), while "1920x1080x2" fails because
// the height text "1080x2" has trailing characters. Widths outside 640 to 7680 and heights outside
// 480 to 4320 are refused.
std::optional<std::pair<uint32_t, uint32_t>> parse_native_size(std::string_view text)
{
    auto const x = text.find('x');
    if (x == std::string_view::npos)
        return std::nullopt;
    auto const width = parse_u32(text.substr(0, x));
    auto const height = parse_u32(text.substr(x + 1));
    if (!width || !height || *width < 640 || *width > 7680 || *height < 480 || *height > 4320)
        return std::nullopt;
    return std::pair { *width, *height };
}

}

// Each switch is on only for the exact text "1"; an absent value or any other text such as "true"
// leaves it off. The size stays empty when it is absent or fails to parse.
ProbeWindowSwitches parse_probe_window_switches(std::optional<std::string> const& focus,
    std::optional<std::string> const& largest_monitor, std::optional<std::string> const& size)
{
    ProbeWindowSwitches switches;
    switches.focus = focus == "1";
    switches.largest_monitor = largest_monitor == "1";
    if (size)
        switches.size = parse_native_size(*size);
    return switches;
}

// The product is taken in 64 bits.
uint64_t monitor_area(platform::Monitor const& monitor) { return uint64_t { monitor.width } * monitor.height; }

// Because of >=, a tie goes to the later monitor: two 1920x1080 monitors select index 1. An empty
// list gives nullopt.
std::optional<platform::Monitor> largest_monitor(std::span<platform::Monitor const> monitors)
{
    if (monitors.empty())
        return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < monitors.size(); ++i) {
        if (monitor_area(monitors[i]) >= monitor_area(monitors[best]))
            best = i;
    }
    return monitors[best];
}

// The window sits 100 pixels right of and below the monitor's origin. A monitor with no origin is
// treated as starting at (0, 0), giving (100, 100).
std::pair<int32_t, int32_t> probe_window_position(platform::Monitor const& monitor)
{
    auto const [x, y] = monitor.origin.value_or(std::pair { 0, 0 });
    return { base::sat_add_i32(x, 100), base::sat_add_i32(y, 100) };
}

std::string selected_monitor_line(platform::Monitor const& monitor)
{
    return fmt::format("native probe: selected monitor {}, size {}x{}, scale {}", monitor.name.value_or("(no name)"),
        monitor.width, monitor.height, monitor.scale);
}

// Without a probe, dispatch is always Off. With one, only the exact texts "late" and "double"
// select a mode; anything else, including no value, is Off.
DispatchMode native_dispatch_mode(std::optional<std::string> const& probe, std::optional<std::string> const& dispatch)
{
    if (!probe)
        return DispatchMode::Off;
    if (dispatch == "late")
        return DispatchMode::Late;
    if (dispatch == "double")
        return DispatchMode::Double;
    return DispatchMode::Off;
}

// The trace pointer is read before `start` is moved into the probe. The CSV path and thread
// settings from the launch environment replace whatever `start` carried. A probe that fails to
// start yields nullptr.
std::unique_ptr<AppNativeProbe> start_app_native_probe(
    EventLoopProxy proxy, LaunchConfig const& launch, native_latency::ProbeStart start)
{
    auto* trace = start.trace;
    start.csv_path = launch.environment.probe.csv_path;
    start.settings = launch.environment.probe.thread;
    auto handle = native_latency::start_native_probe(
        std::make_unique<ProxyPoster>(std::move(proxy)), launch.tutorial, std::move(start));
    if (!handle)
        return nullptr;
    return std::make_unique<AppNativeProbe>(std::move(*handle), trace);
}

}
